// The registries of vertex programs and pixel shaders until the back-ends build the programs: a
// declaration keeps its text under its name and stays "not compiled".
#include <cstdio>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/HWShaders.h"
#include "Shared/TArray.h"

static TArray<CVProgram*> sVPrograms;
static TArray<CPShader*> sPShaders;

// Keeps a copy of the declaration text; 0 when it cannot be kept.
static int KeepText(char** slot, const char* text)
{
  RendDelete(*slot);
  *slot = nullptr;
  size_t n = strlen(text ? text : "") + 1;
  *slot = (char*)RendAlloc(n, "malloc");
  if (!*slot)
    return 0;
  memcpy(*slot, text ? text : "", n);
  return 1;
}

template <class T>
static T* FindOrMake(TArray<T*>& reg, const char* name, int findOnly, const char* missing,
                     const char* tag)
{
  for (int i = 0; i < reg.Num(); i++)
    if (!_stricmp(reg[i]->mName, name))
      return reg[i];
  if (findOnly)
  {
    gpConsole->LevelPrintf(3, missing, name);
    return nullptr;
  }
  T* p = RendNewTagged<T>(tag);
  if (!p)
    return nullptr;
  snprintf(p->mName, sizeof(p->mName), "%s", name);
  p->mpText = nullptr;
  p->mbCompiled = 0;
  p->mnActivations = 0;
  if (reg.AddElem(p) < 0)
  {
    RendDestroy(p);
    return nullptr;
  }
  return p;
}

template <class T>
static void Unregister(TArray<T*>& reg, T* p)
{
  for (int i = 0; i < reg.Num(); i++)
    if (reg[i] == p)
    {
      memmove(&reg[i], &reg[i + 1], sizeof(T*) * (size_t)(reg.Num() - i - 1));
      reg.mnUse--;
      break;
    }
  if (!reg.Num())
    reg.Free();
}

CVProgram::~CVProgram()
{
  RendDelete(mpText);
  Unregister(sVPrograms, this);
}
int CVProgram::mfCompile(char* text, SEffector*) { return KeepText(&mpText, text); }
void CVProgram::mfActivate() { mnActivations++; }

CVProgram* CVProgram::mfForName(const char* name, int findOnly)
{
  return FindOrMake(sVPrograms, name ? name : "", findOnly, "Couldn't find VertexProgram '%s'\n",
                    "new CVProgram");
}

void CVProgram::mfClearAll()
{
  while (sVPrograms.Num())
    RendDestroy(sVPrograms[sVPrograms.Num() - 1]);
}

CPShader::~CPShader()
{
  RendDelete(mpText);
  Unregister(sPShaders, this);
}
int CPShader::mfCompile(char* text, SEffector*) { return KeepText(&mpText, text); }
void CPShader::mfActivate() { mnActivations++; }

CPShader* CPShader::mfForName(const char* name, int findOnly)
{
  return FindOrMake(sPShaders, name ? name : "", findOnly, "Couldn't find Pixel Shader '%s'\n",
                    "new CPShader");
}

void CPShader::mfClearAll()
{
  while (sPShaders.Num())
    RendDestroy(sPShaders[sPShaders.Num() - 1]);
}

int VProgramCount() { return sVPrograms.Num(); }
CVProgram* VProgramAt(int i) { return sVPrograms[i]; }
int PShaderCount() { return sPShaders.Num(); }
CPShader* PShaderAt(int i) { return sPShaders[i]; }
