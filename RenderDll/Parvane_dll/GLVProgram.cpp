// Parvane's vertex programs and its factory of them. Every NV entry point is checked before its
// call: a driver without vertex programs leaves them null, and the program then does nothing.
#include "RenderDll/Parvane_dll/GLVProgram.h"

#include <cstdio>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "Shared/Parser.h"
#include "Shared/RendMemory.h"

float gfVPParamScratch[4];

namespace
{
CVProgram* MakeVProgram()
{
  CVProgram_GL* p = RendNewTagged<CVProgram_GL>("new CVProgram");
  if (p)
    p->mTarget = GL_VERTEX_PROGRAM_NV;
  return p;
}

struct SNamedEnum
{
  const char* mName;
  GLenum mValue;
};
const SNamedEnum kMatrices[] = {
    {"GL_MODELVIEW_PROJECTION_NV", GL_MODELVIEW_PROJECTION_NV},
    {"GL_MODELVIEW", GL_MODELVIEW},
    {"GL_MATRIX0_NV", GL_MATRIX0_NV}, {"GL_MATRIX1_NV", GL_MATRIX0_NV + 1},
    {"GL_MATRIX2_NV", GL_MATRIX0_NV + 2}, {"GL_MATRIX3_NV", GL_MATRIX0_NV + 3},
    {"GL_MATRIX4_NV", GL_MATRIX0_NV + 4}, {"GL_MATRIX5_NV", GL_MATRIX0_NV + 5},
    {"GL_MATRIX6_NV", GL_MATRIX0_NV + 6}, {"GL_MATRIX7_NV", GL_MATRIX0_NV + 7},
};
const SNamedEnum kTransforms[] = {
    {"GL_IDENTITY_NV", GL_IDENTITY_NV},
    {"GL_INVERSE_NV", GL_INVERSE_NV},
    {"GL_TRANSPOSE_NV", GL_TRANSPOSE_NV},
    {"GL_INVERSE_TRANSPOSE_NV", GL_INVERSE_TRANSPOSE_NV},
};

template <size_t N>
bool FindEnum(const SNamedEnum (&table)[N], const char* name, GLenum* out)
{
  for (const SNamedEnum& e : table)
    if (!_stricmp(e.mName, name))
    {
      *out = e.mValue;
      return true;
    }
  return false;
}

// "register matrix transform": the names are words of at most 63 characters, the register in C
// notation. A name outside the tables refuses the entry: the driver would get no valid value.
void CompileTrackMatrix(CVProgram_GL* vp, char* name, char* data, SEffector* ef)
{
  const char* efName = ef ? ef->mName : "";
  if (!name && !data)
  {
    gpConsole->LevelPrintf(3, "Missing parameters for TrackMatrix int Effector '%s'\n", efName);
    return;
  }
  int address = 0;
  char matrix[64];
  char transform[64];
  STrackMatrix t;
  if (sscanf(data ? data : name, "%i %63s %63s", &address, matrix, transform) < 3 ||
      !FindEnum(kMatrices, matrix, &t.mMatrix) || !FindEnum(kTransforms, transform, &t.mTransform))
  {
    gpConsole->LevelPrintf(3, "Invalid parameters for TrackMatrix int Effector '%s'\n", efName);
    return;
  }
  t.mAddress = address;
  vp->mTrackMatrices.AddElem(t);
}

// Evaluates and loads every record that names a register.
void LoadParams(GLenum target, const TArray<SShaderParam>& params)
{
  if (!glProgramParameter4fvNV)
    return;
  LoadShaderParams(params, gfVPParamScratch,
                   [target](int reg, const float* v) { glProgramParameter4fvNV(target, (GLuint)reg, v); });
}
}  // namespace

CVProgram* CVProgram::mfForName(const char* name, int mustExist)
{
  return VProgramForName(name, mustExist, MakeVProgram);
}

void CVProgram::mfClearAll()
{
  VProgramClearAll();
}

// ---- the program object ----

CNVProgram::~CNVProgram()
{
  if (mbNameGenerated && glDeleteProgramsNV)
    glDeleteProgramsNV(1, &mProgram);
}

void CNVProgram::mfGenName()
{
  if (mbNameGenerated || !glGenProgramsNV)
    return;
  glGenProgramsNV(1, &mProgram);
  mbNameGenerated = 1;
}

// ---- the vertex program ----

CVProgram_GL::~CVProgram_GL()
{
  mfFreeCode();
}

void CVProgram_GL::mfFreeCode()
{
  RendDelete(mpScript);
  mpScript = nullptr;
  FreeShaderParams(mStatParams);
  FreeShaderParams(mDynParams);
  mTrackMatrices.Free();
}

int CVProgram_GL::mfCompile(char* text, SEffector* ef)
{
  static const SParseToken kKeywords[] = {{1, "TrackMatrix"}, {2, "Script"}, {3, "StatParam"},
                                          {4, "DynParam"}, {0, nullptr}};
  int result = 1;
  RGUARD("CVProgram_GL::mfCompile")
  {
    // A declaration compiled again (the hardware scripts' effectors compiled for another device)
    // replaces what the last compile read, as a first compile reads it: its parameters and
    // tracked matrices are not appended to the old ones.
    mfFreeCode();
    result = ReadProgramSections(text, kKeywords, "!!VP1.0", ef, &mpScript, mStatParams, mDynParams,
                                 [&](int, char* name, char* data) { CompileTrackMatrix(this, name, data, ef); });
  }
  RUNGUARD;
  return result;
}

int CVProgram_GL::mfCompileParams(char* text, SEffector* ef, int dynamic)
{
  return ParseParamBlock(text, ef, dynamic ? mDynParams : mStatParams);
}

void CVProgram_GL::mfLoadProgram(int length, const char* text)
{
  mfGenName();
  if (!glLoadProgramNV)
    return;
  glLoadProgramNV(mTarget, mProgram, length, (const GLubyte*)text);

  // Where the driver stopped: up to 30 characters from 10 before it.
  GLint pos = -1;
  if (glGetIntegerv)
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_NV, &pos);
  if (pos == -1)
    return;
  gpConsole->LevelPrintf(3, "program error:\n");
  int from = pos < 10 ? 0 : pos - 10;
  for (int i = from; i < from + 30 && i < length - 1; i++)
    gpConsole->LevelPrintf(3, "%c", text[i]);
  gpConsole->LevelPrintf(3, "\n");
}

int CVProgram_GL::mfActivate()
{
  if (mbSetUp)
    return 1;
  RGUARD("CVProgram_GL::mfActivate")
  {
    mbSetUp = 1;
    mfGenName();
    if (glBindProgramNV)
      glBindProgramNV(mTarget, mProgram);
    if (mpScript)
      mfLoadProgram((int)strlen(mpScript), mpScript);
    for (int i = 0; i < mTrackMatrices.Num() && glTrackMatrixNV; i++)
      glTrackMatrixNV(mTarget, (GLuint)mTrackMatrices[i].mAddress, mTrackMatrices[i].mMatrix,
                      mTrackMatrices[i].mTransform);
    LoadParams(mTarget, mStatParams);
    if (glBindProgramNV)
      glBindProgramNV(mTarget, 0);
  }
  RUNGUARD;
  return 1;
}

int CVProgram_GL::mfSet(int enable)
{
  if (!mbSetUp)
    return 0;
  RGUARD("CVProgram_GL::mfSet")
  {
    // Without vertex programs the target is unknown to the driver: nothing to switch.
    if (!glBindProgramNV)
      return 1;
    if (!enable)
    {
      glDisable(mTarget);
      return 1;
    }
    mfGenName();
    glBindProgramNV(mTarget, mProgram);
    glEnable(mTarget);
    LoadParams(mTarget, mDynParams);
  }
  RUNGUARD;
  return 1;
}
