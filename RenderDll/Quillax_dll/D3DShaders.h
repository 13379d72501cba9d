// Quillax's pixel shaders and vertex shaders: Direct3D 8 assembly text ("ps.1.0", "vs.1.0")
// assembled through D3DX8 when a layer first uses it, the vertex declaration of a vertex shader,
// and the constant registers loaded from parameter blocks once or at every use.
#pragma once

#include "Platform/D3D8/D3D8.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "Shared/TArray.h"

// What the two kinds of shader keep alike: the text, the device's handle and the constants.
struct SD3DShaderCode
{
  // One parameter block into the static or dynamic parameters; 1.
  int mfCompileParams(char* text, SEffector* ef, int dynamic);
  // One component of a parameter record, read as every back-end reads it.
  int mfCompileComponent(int slot, SShaderParam* param, const char* type, char* text, SEffector* ef);
  // Frees the script and the parameter records.
  void mfFreeCode();

  char* mpScript;                       // from the header to the end of its section; owned
  DWORD mHandle;                        // the device shader, 0 when there is none
  int mnHandleDevice;                   // gnD3DDeviceGeneration of the device mHandle belongs to
  TArray<SShaderParam> mStatParams;     // loaded once, at activation
  TArray<SShaderParam> mDynParams;      // loaded at every use
};

class CPShader_D3D : public CPShader, public SD3DShaderCode
{
public:
  ~CPShader_D3D() override;
  // Reads Script, StatParam and DynParam entries; 0 for a script without "ps.1.0".
  int mfCompile(char* text, SEffector* ef) override;
  // Assembles and creates the device shader and loads the static parameters, once; 0 when the
  // text does not assemble or the device refuses it.
  int mfActivate() override;
  // Sets the device shader and loads the dynamic parameters, or sets none. 0 before the first
  // activation.
  int mfSet(int enable) override;

  int mbActivated;                      // 1 after the first mfActivate

private:
  // Assembles and creates the device shader on `device` and loads the static parameters.
  int mfCreateOnDevice(IDirect3DDevice8* device);
};

class CVProgram_D3D : public CVProgram, public SD3DShaderCode
{
public:
  ~CVProgram_D3D() override;
  // Reads Declarations, Script, StatParam and DynParam entries; 0 for a script without "vs.1.0".
  int mfCompile(char* text, SEffector* ef) override;
  // Assembles and creates the device shader with the declaration and loads the static
  // parameters, once (the base's mbSetUp says it was done); 0 when the text does not assemble,
  // the declaration does not end, or the device refuses it.
  int mfActivate() override;
  // Sets the device shader and loads the dynamic parameters, or goes back to the fixed function
  // with positions only. 0 before the first activation.
  int mfSet(int enable) override;

  // Appends the tokens of a declaration text; 1 when at least one was appended.
  int mfCompileDeclarations(char* text, SEffector* ef);

  TArray<DWORD> mDeclaration;           // declaration tokens in script order; the script ends them

private:
  // Assembles and creates the device shader on `device` with the declaration and loads the
  // static parameters.
  int mfCreateOnDevice(IDirect3DDevice8* device);
};

// The count of tokens of a declaration up to and including its end token, a constant's data
// counted with it; -1 when no end lies within `count` tokens.
int D3DVSDLength(const DWORD* tokens, int count);

// Where a parameter record's four values are evaluated before each load.
extern float gfD3DPSParamScratch[4];
extern float gfD3DVSParamScratch[4];
