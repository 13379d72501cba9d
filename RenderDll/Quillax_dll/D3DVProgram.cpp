// Quillax's vertex shaders and its factory of them, with the declaration that maps the vertex
// stream to their input registers, written in scripts with the names of the declaration macros.
#include <cstdio>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DShadersInternal.h"
#include "Shared/Parser.h"
#include "Shared/RendMemory.h"

float gfD3DVSParamScratch[4];

namespace
{
// The fixed-function vertex format a vertex shader leaves behind: positions only (D3DFVF_XYZ).
const DWORD kFVFPositions = 2;

CVProgram* MakeVProgram()
{
  return RendNewTagged<CVProgram_D3D>("new CVProgram");
}

IDirect3DDevice8* Device()
{
  return gpRenderD3D ? gpRenderD3D->mpDevice : nullptr;
}

void LoadVSConstants(IDirect3DDevice8* device, const TArray<SShaderParam>& params)
{
  LoadShaderParams(params, gfD3DVSParamScratch,
                   [device](int reg, const float* v) { device->SetVertexShaderConstant((DWORD)reg, v, 1); });
}

// ---- declaration tokens ----

// How a declaration keyword's value is read.
enum EDeclValue
{
  DV_NONE,      // no value
  DV_INT,       // one number
  DV_TWO_INTS,  // two numbers: "(a b)"
  DV_REG,       // a register word and a type word: "(D3DVSDE_POSITION D3DVSDT_FLOAT3)"
};

// A value's place in its token: `bits` wide from bit `shift`, at least `min`.
struct SDeclField
{
  int mShift;
  int mBits;
  int mMin;
};

struct SDeclKeyword
{
  SParseToken mToken;
  EDeclValue mValue;
  DWORD mBase;            // the token's fixed bits
  SDeclField mFields[2];  // where the first and second value go; a value must fit its field, so
                          // that it cannot change the token's kind or another field
};

// Rows in the order the reader tries them: a keyword that begins another comes after it.
const SDeclKeyword kDeclKeywords[] = {
    {{4, "DWORD"}, DV_INT, 0, {{0, 32, INT32_MIN}, {}}},
    {{2, "D3DVSD_STREAM_TESS"}, DV_NONE, D3DVSD_STREAM_TESS(), {}},
    {{1, "D3DVSD_STREAM"}, DV_INT, D3DVSD_STREAM(0), {{0, 28, 0}, {}}},
    {{3, "D3DVSD_CONST"}, DV_TWO_INTS, D3DVSD_CONST(0, 0), {{0, 25, 0}, {25, 4, 1}}},       // address, count
    {{5, "D3DVSD_END"}, DV_NONE, D3DVSD_END(), {}},
    {{6, "D3DVSD_NOP"}, DV_NONE, D3DVSD_NOP(), {}},
    {{7, "D3DVSD_SKIP"}, DV_INT, D3DVSD_SKIP(0), {{16, 12, 0}, {}}},                      // 32-bit words
    {{8, "D3DVSD_TESSNORMAL"}, DV_TWO_INTS, D3DVSD_TESSNORMAL(0, 0), {{20, 8, 0}, {0, 16, 0}}},  // in, out
    {{9, "D3DVSD_TESSUV"}, DV_INT, D3DVSD_TESSUV(0), {{0, 16, 0}, {}}},
    {{10, "D3DVSD_REG"}, DV_REG, D3DVSD_REG(0, 0), {{0, 16, 0}, {16, 4, 0}}},              // register, type
};

struct SNamedValue
{
  const char* mName;
  int mValue;
};

// The input registers the "vs.1.0" programs of our scripts read.
const SNamedValue kVertexRegisters[] = {
    {"D3DVSDE_POSITION", 0},   {"D3DVSDE_BLENDWEIGHT", 1}, {"D3DVSDE_NORMAL", 2},
    {"D3DVSDE_PSIZE", 3},      {"D3DVSDE_DIFFUSE", 4},     {"D3DVSDE_SPECULAR", 5},
    {"D3DVSDE_TEXCOORD0", 6},  {"D3DVSDE_TEXCOORD1", 7},   {"D3DVSDE_TEXCOORD2", 8},
    {"D3DVSDE_TEXCOORD3", 9},  {"D3DVSDE_TEXCOORD4", 10},  {"D3DVSDE_TEXCOORD5", 11},
    {"D3DVSDE_TEXCOORD6", 12}, {"D3DVSDE_TEXCOORD7", 13},
};

const SNamedValue kVertexTypes[] = {
    {"D3DVSDT_FLOAT1", 0}, {"D3DVSDT_FLOAT2", 1},   {"D3DVSDT_FLOAT3", 2},
    {"D3DVSDT_FLOAT4", 3}, {"D3DVSDT_D3DCOLOR", 4}, {"D3DVSDT_UBYTE4", 5},
};

template <size_t N>
bool FindNamed(const SNamedValue (&table)[N], const char* name, int* out)
{
  for (const SNamedValue& e : table)
    if (!_stricmp(e.mName, name))
    {
      *out = e.mValue;
      return true;
    }
  return false;
}

// The two words of a D3DVSD_REG value as numbers: true when read, false for a word that is
// missing or outside the tables (reported by its name, empty when missing).
bool ReadRegisterWords(const char* v, long long values[2], const char* efName)
{
  char reg[64] = {};
  char type[64] = {};
  sscanf(v, "%63s %63s", reg, type);
  int n = 0;
  if (reg[0] >= '0' && reg[0] <= '9')
    values[0] = strtoll(reg, nullptr, 10);
  else if (FindNamed(kVertexRegisters, reg, &n))
    values[0] = n;
  else
  {
    gpConsole->LevelPrintf(3, "Unknown Vertex register '%s' for token D3DVSD_REG in Vertex Shader Declarations for Effector '%s'\n",
                           reg, efName);
    return false;
  }
  if (!FindNamed(kVertexTypes, type, &n))
  {
    gpConsole->LevelPrintf(3, "Unknown Vertex register type '%s' for token D3DVSD_REG in Vertex Shader Declarations for Effector '%s'\n",
                           type, efName);
    return false;
  }
  values[1] = n;
  return true;
}

// The token of one entry; false when the entry adds none (its fault reported). A number that is
// not written reads as 0, as the script reader gives it; the register words of D3DVSD_REG must
// name something.
bool MakeDeclToken(const SDeclKeyword& k, char* name, char* data, const char* efName, DWORD* token)
{
  const char* v = EfValue(name, data);
  if (!v)
    v = "";
  long long values[2] = {0, 0};
  int count = 0;
  switch (k.mValue)
  {
  case DV_NONE:
    break;
  case DV_INT:
    count = 1;
    values[0] = strtoll(v, nullptr, 0);
    break;
  case DV_TWO_INTS:
    count = 2;
    sscanf(v, "%lld %lld", &values[0], &values[1]);
    break;
  case DV_REG:
    count = 2;
    if (!ReadRegisterWords(v, values, efName))
      return false;
    break;
  }

  // Each value must fit its bits, or it would change the token's kind or another field.
  DWORD t = k.mBase;
  for (int i = 0; i < count; i++)
  {
    const SDeclField& f = k.mFields[i];
    const long long limit = 1LL << f.mBits;
    if (values[i] < f.mMin || values[i] >= limit)
    {
      gpConsole->LevelPrintf(3, "Value %lld out of range for token %s in Vertex Shader Declarations for Effector '%s'\n",
                             values[i], k.mToken.name, efName);
      return false;
    }
    t |= (DWORD)((unsigned long long)values[i] << f.mShift);
  }
  *token = t;
  return true;
}
}  // namespace

int D3DVSDLength(const DWORD* tokens, int count)
{
  int i = 0;
  while (i < count)
  {
    const DWORD t = tokens[i++];
    const DWORD kind = t >> 29;
    if (kind == D3DVSD_END() >> 29)
      return i;
    // A constant token carries its data: four words for each register.
    if (kind == D3DVSD_CONST(0, 0) >> 29)
      i += 4 * (int)((t >> 25) & 0xF);
  }
  return -1;
}

CVProgram* CVProgram::mfForName(const char* name, int mustExist)
{
  return VProgramForName(name, mustExist, MakeVProgram, true);
}

void CVProgram::mfClearAll()
{
  VProgramClearAll();
}

CVProgram_D3D::~CVProgram_D3D()
{
  mfFreeCode();
  // A handle of a device that is gone means nothing to the one that replaced it.
  if (mHandle && Device() && mnHandleDevice == gnD3DDeviceGeneration)
  {
    if (gpRenderD3D->mCurVertexShader == mHandle)
      gpRenderD3D->mCurVertexShader = 0;
    Device()->DeleteVertexShader(mHandle);
  }
  mDeclaration.Free();
}

int CVProgram_D3D::mfCompile(char* text, SEffector* ef)
{
  int result = 1;
  RGUARD("CVProgram_D3D::mfCompile")
  {
    result = D3DCompileShaderText(this, text, ef, "vs.1.0", this);
  }
  RUNGUARD;
  return result;
}

int CVProgram_D3D::mfCompileDeclarations(char* text, SEffector* ef)
{
  static SParseToken sKeywords[sizeof(kDeclKeywords) / sizeof(kDeclKeywords[0]) + 1];
  if (!sKeywords[0].name)
    for (size_t i = 0; i < sizeof(kDeclKeywords) / sizeof(kDeclKeywords[0]); i++)
      sKeywords[i] = kDeclKeywords[i].mToken;
  const char* efName = ef ? ef->mName : "";
  int appended = 0;
  char* cur = text;
  char* name;
  char* data;
  int id;
  while (cur && (id = ParseGetObject(&cur, sKeywords, &name, &data)) > 0)
  {
    for (const SDeclKeyword& k : kDeclKeywords)
    {
      DWORD token;
      if (k.mToken.id == id && MakeDeclToken(k, name, data, efName, &token) && mDeclaration.AddElem(token) >= 0)
        appended++;
    }
  }
  if (!appended)
    return 0;
  mDeclaration.Shrink();
  return 1;
}

int CVProgram_D3D::mfActivate()
{
  if (mbSetUp)
    return 1;
  int result = 0;
  RGUARD("CVProgram_D3D::mfActivate")
  {
    // Activated whatever follows: a program that fails stays without a device shader.
    mbSetUp = 1;
    IDirect3DDevice8* device = Device();
    if (!device)
      return 0;
    D3DCheckRegisters(this, (int)gpRenderD3D->mCaps.MaxVertexShaderConst, "Vertex Shader", mName);

    // The device reads the declaration up to its end token: one that does not end is refused
    // (an empty one was reported at its compile).
    if (D3DVSDLength(mDeclaration.mData, mDeclaration.Num()) < 0)
    {
      if (mDeclaration.Num())
        gpConsole->LevelPrintf(3, "Vertex Shader Declarations of '%s' don't end with D3DVSD_END\n", mName);
      return 0;
    }
    result = mfCreateOnDevice(device);
  }
  RUNGUARD;
  return result;
}

int CVProgram_D3D::mfCreateOnDevice(IDirect3DDevice8* device)
{
  mHandle = 0;
  mnHandleDevice = gnD3DDeviceGeneration;
  LPD3DXBUFFER compiled = D3DAssembleScript(mpScript);
  if (!compiled)
    return 0;
  HRESULT hr = device->CreateVertexShader(mDeclaration.mData, (const DWORD*)compiled->GetBufferPointer(),
                                          &mHandle, 0);
  compiled->Release();
  if (FAILED(hr))
  {
    mHandle = 0;
    return 0;
  }
  device->SetVertexShader(mHandle);
  LoadVSConstants(device, mStatParams);
  device->SetVertexShader(kFVFPositions);
  return 1;
}

int CVProgram_D3D::mfSet(int enable)
{
  if (!mbSetUp)
    return 0;
  RGUARD("CVProgram_D3D::mfSet")
  {
    IDirect3DDevice8* device = Device();
    if (!device)
      return 1;
    // A device made again (lost and reset, or a restart) has none of the old one's shaders; only
    // a program that was made once is made again (its declaration was checked then).
    if (enable && mHandle && mnHandleDevice != gnD3DDeviceGeneration)
      mfCreateOnDevice(device);
    // The batch's hand-overs to the device keep the shader that is on.
    gpRenderD3D->mCurVertexShader = enable ? mHandle : 0;
    if (!enable)
    {
      device->SetVertexShader(kFVFPositions);
      return 1;
    }
    device->SetVertexShader(mHandle);
    LoadVSConstants(device, mDynParams);
  }
  RUNGUARD;
  return 1;
}
