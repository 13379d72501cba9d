// Parvane's vertex programs: NV vertex programs with the matrices the driver tracks into their
// constant registers and the registers the renderer loads from parameter blocks.
#pragma once

#include "Platform/WGL/GLDefsNV.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "Shared/TArray.h"

// One matrix the driver keeps in four constant registers.
struct STrackMatrix
{
  int mAddress;         // first of the four registers
  GLenum mMatrix;       // GL_MODELVIEW_PROJECTION_NV, GL_MODELVIEW, GL_MATRIX0_NV..7
  GLenum mTransform;    // GL_IDENTITY_NV, GL_INVERSE_NV, GL_TRANSPOSE_NV, GL_INVERSE_TRANSPOSE_NV
};

// The OpenGL program object of an NV program.
class CNVProgram : public CVProgram
{
public:
  ~CNVProgram() override;     // deletes the program name when one was generated
  // Generates the program name once.
  void mfGenName();

  int mbNameGenerated;        // 1 once mProgram holds a generated name
  GLenum mTarget;             // GL_VERTEX_PROGRAM_NV
  GLuint mProgram;
};

class CVProgram_GL : public CNVProgram
{
public:
  ~CVProgram_GL() override;
  // Reads TrackMatrix, Script, StatParam and DynParam entries; 0 for a script without "!!VP1.0".
  int mfCompile(char* text, SEffector* ef) override;
  // Loads the program, its tracked matrices and static parameters, once; 1.
  int mfActivate() override;
  // Binds and enables the program and loads its dynamic parameters, or disables it. 0 before
  // the first activation.
  int mfSet(int enable) override;

  // One parameter block into the static or dynamic parameters; 1.
  int mfCompileParams(char* text, SEffector* ef, int dynamic);
  // Loads `length` characters of program text, printing where the driver found an error.
  void mfLoadProgram(int length, const char* text);
  // Frees the script, the tracked matrices and the parameter records.
  void mfFreeCode();

  char* mpScript;                       // from "!!VP1.0" to the end of its section; owned
  TArray<STrackMatrix> mTrackMatrices;
  TArray<SShaderParam> mStatParams;     // loaded once, at activation
  TArray<SShaderParam> mDynParams;      // loaded at every use
};

// Where a parameter record's four values are evaluated before each load.
extern float gfVPParamScratch[4];
