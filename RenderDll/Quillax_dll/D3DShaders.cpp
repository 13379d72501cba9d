// Quillax's pixel shaders and its factory of them, and what its vertex shaders share with them:
// the compile of the shader text, the assembly, and the constant registers.
#include "RenderDll/Quillax_dll/D3DShaders.h"

#include "Platform/D3DX8/D3DX8.h"
#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DShadersInternal.h"
#include "Shared/Parser.h"
#include "Shared/RendMemory.h"

float gfD3DPSParamScratch[4];

// ---- what both kinds share ----

int SD3DShaderCode::mfCompileParams(char* text, SEffector* ef, int dynamic)
{
  return ParseParamBlock(text, ef, dynamic ? mDynParams : mStatParams);
}

int SD3DShaderCode::mfCompileComponent(int slot, SShaderParam* param, const char* type, char* text,
                                       SEffector* ef)
{
  return ParseParamComp(slot, param, type, text, ef);
}

void SD3DShaderCode::mfFreeCode()
{
  RendDelete(mpScript);
  mpScript = nullptr;
  FreeShaderParams(mStatParams);
  FreeShaderParams(mDynParams);
}

int D3DCompileShaderText(SD3DShaderCode* code, char* text, SEffector* ef, const char* header,
                         CVProgram_D3D* declarations)
{
  // The pixel shader's table is the vertex shader's without its first row.
  static const SParseToken kKeywords[] = {{1, "Declarations"}, {2, "Script"}, {3, "StatParam"},
                                          {4, "DynParam"}, {0, nullptr}};
  const SParseToken* table = declarations ? kKeywords : kKeywords + 1;
  // A declaration compiled again (the hardware scripts' effectors compiled for another device)
  // replaces what the last compile read, as a first compile reads it: its parameters and tokens
  // are not appended to the old ones.
  code->mfFreeCode();
  if (declarations)
    declarations->mDeclaration.Free();
  return ReadProgramSections(text, table, header, ef, &code->mpScript, code->mStatParams, code->mDynParams,
                             [&](int, char* name, char* data) {
                               char* v = EfValue(name, data);
                               if (EfEmpty(v))
                                 gpConsole->LevelPrintf(3, "Missing parameters for Declarations in Effector '%s'\n",
                                                        ef ? ef->mName : "");
                               else
                                 declarations->mfCompileDeclarations(v, ef);
                             });
}

LPD3DXBUFFER D3DAssembleScript(const char* script)
{
  LPD3DXBUFFER compiled = nullptr;
  if (!script)
    return nullptr;
  if (FAILED(D3DXAssembleShader(script, (UINT)strlen(script), 0, nullptr, &compiled, nullptr)))
  {
    if (compiled)
      compiled->Release();
    return nullptr;
  }
  return compiled;
}

void D3DCheckRegisters(SD3DShaderCode* code, int count, const char* kind, const char* name)
{
  for (TArray<SShaderParam>* params : {&code->mStatParams, &code->mDynParams})
    for (int i = 0; i < params->Num(); i++)
    {
      SShaderParam& p = (*params)[i];
      if (p.mReg >= 0 && p.mReg < count)
        continue;
      // A block that named no register has been reported at its compile already.
      if (p.mReg != -1)
        gpConsole->LevelPrintf(3, "Constant register %d of %s '%s' is out of range (%d registers)\n", p.mReg,
                               kind, name, count);
      p.mReg = -1;
    }
}

// ---- pixel shaders ----

namespace
{
CPShader* MakePShader()
{
  return RendNewTagged<CPShader_D3D>("new CPShader");
}

IDirect3DDevice8* Device()
{
  return gpRenderD3D ? gpRenderD3D->mpDevice : nullptr;
}

void LoadPSConstants(IDirect3DDevice8* device, const TArray<SShaderParam>& params)
{
  LoadShaderParams(params, gfD3DPSParamScratch,
                   [device](int reg, const float* v) { device->SetPixelShaderConstant((DWORD)reg, v, 1); });
}
}  // namespace

CPShader* CPShader::mfForName(const char* name, int mustExist)
{
  return PShaderForName(name, mustExist, MakePShader, true);
}

void CPShader::mfClearAll()
{
  PShaderClearAll();
}

CPShader_D3D::~CPShader_D3D()
{
  mfFreeCode();
  // A handle of a device that is gone means nothing to the one that replaced it.
  if (mHandle && Device() && mnHandleDevice == gnD3DDeviceGeneration)
    Device()->DeletePixelShader(mHandle);
}

int CPShader_D3D::mfCompile(char* text, SEffector* ef)
{
  int result = 1;
  RGUARD("CPShader_D3D::mfCompile")
  {
    result = D3DCompileShaderText(this, text, ef, "ps.1.0", nullptr);
  }
  RUNGUARD;
  return result;
}

int CPShader_D3D::mfActivate()
{
  if (mbActivated)
    return 1;
  int result = 0;
  RGUARD("CPShader_D3D::mfActivate")
  {
    // Activated whatever follows: a shader that fails stays without a device shader.
    mbActivated = 1;
    D3DCheckRegisters(this, (int)D3DPS_CONSTANTS, "Pixel Shader", mName);
    IDirect3DDevice8* device = Device();
    result = device ? mfCreateOnDevice(device) : 0;
  }
  RUNGUARD;
  return result;
}

int CPShader_D3D::mfCreateOnDevice(IDirect3DDevice8* device)
{
  mHandle = 0;
  mnHandleDevice = gnD3DDeviceGeneration;
  LPD3DXBUFFER compiled = D3DAssembleScript(mpScript);
  if (!compiled)
    return 0;
  HRESULT hr = device->CreatePixelShader((const DWORD*)compiled->GetBufferPointer(), &mHandle);
  compiled->Release();
  if (FAILED(hr))
  {
    mHandle = 0;
    return 0;
  }
  device->SetPixelShader(mHandle);
  LoadPSConstants(device, mStatParams);
  device->SetPixelShader(0);
  return 1;
}

int CPShader_D3D::mfSet(int enable)
{
  if (!mbActivated)
    return 0;
  RGUARD("CPShader_D3D::mfSet")
  {
    IDirect3DDevice8* device = Device();
    if (!device)
      return 1;
    if (!enable)
    {
      device->SetPixelShader(0);
      return 1;
    }
    // A device made again (lost and reset, or a restart) has none of the old one's shaders.
    if (mHandle && mnHandleDevice != gnD3DDeviceGeneration)
      mfCreateOnDevice(device);
    device->SetPixelShader(mHandle);
    LoadPSConstants(device, mDynParams);
  }
  RUNGUARD;
  return 1;
}
