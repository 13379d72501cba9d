// Quillax's pixel shaders and vertex shaders: the registries, the compile of their effector text
// and of vertex declarations into tokens, the device calls of activation and use with the
// constants they load, their failures, the effector files of the tree, and shaders drawn on Mesa.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/EGL/MesaEGL.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DShaders.h"
#include "tests/direct3d/D3DTestRenderer.h"
#include "tests/support/ImageCheck.h"

namespace
{
const int kTolerance = 3;

class D3DShaders : public CD3DRendererTest
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(SetRes(), 1) << Printed();
    snprintf(mEf.mName, sizeof(mEf.mName), "Skin");
  }

  CPShader_D3D* Shader(const char* name, const std::string& text, int* result = nullptr)
  {
    CPShader_D3D* ps = static_cast<CPShader_D3D*>(CPShader::mfForName(name, 0));
    std::string copy = text;
    const int r = ps->mfCompile(copy.data(), &mEf);
    if (result)
      *result = r;
    return ps;
  }
  CVProgram_D3D* Program(const char* name, const std::string& text, int* result = nullptr)
  {
    CVProgram_D3D* vp = static_cast<CVProgram_D3D*>(CVProgram::mfForName(name, 0));
    std::string copy = text;
    const int r = vp->mfCompile(copy.data(), &mEf);
    if (result)
      *result = r;
    return vp;
  }
  // The tokens of one declaration text, and what compiling it gave.
  std::vector<DWORD> Declare(const std::string& text, int* result = nullptr)
  {
    CVProgram_D3D* vp = static_cast<CVProgram_D3D*>(CVProgram::mfForName("Decl", 0));
    vp->mDeclaration.Free();
    std::string copy = text;
    const int r = vp->mfCompileDeclarations(copy.data(), &mEf);
    if (result)
      *result = r;
    return std::vector<DWORD>(vp->mDeclaration.mData, vp->mDeclaration.mData + vp->mDeclaration.Num());
  }

  std::string Level3() const { return Printed(3); }
  void Clear()
  {
    mHost.mConsole.mMessages.clear();
    D3D8StandIn().mCalls.clear();
  }
  static std::vector<std::string> Calls() { return D3D8StandIn().mCalls; }
  static std::string Hex(DWORD v)
  {
    char b[16];
    snprintf(b, sizeof(b), "0x%x", v);
    return b;
  }
  std::vector<float> PSConstant(DWORD reg)
  {
    std::vector<float> v(4, -1.0f);
    mpR->mpDevice->GetPixelShaderConstant(reg, v.data(), 1);
    return v;
  }
  std::vector<float> VSConstant(DWORD reg)
  {
    std::vector<float> v(4, -1.0f);
    mpR->mpDevice->GetVertexShaderConstant(reg, v.data(), 1);
    return v;
  }

  // ---- drawing on Mesa ----

  // The device ready for screen and clip-space quads without depth, culling or lighting.
  void DrawState()
  {
    IDirect3DDevice8* d = mpR->mpDevice;
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetTexture(0, nullptr);
    mpR->mfClearColor(3, 0.0f, 0.0f, 0.0f, 1.0f);
  }
  // A screen quad over pixels x0..x1 - 1, y0..y1 - 1 of one colour, through the fixed function's
  // pretransformed format unless a vertex shader is set.
  void ScreenQuad(int x0, int y0, int x1, int y1, DWORD colour, bool setFormat = true)
  {
    struct SVertex
    {
      float x, y, z, rhw;
      DWORD colour;
    };
    const float l = x0 - 0.5f, r = x1 - 0.5f, t = y0 - 0.5f, b = y1 - 0.5f;
    const SVertex v[4] = {{l, t, 0.5f, 1, colour}, {r, t, 0.5f, 1, colour}, {l, b, 0.5f, 1, colour},
                          {r, b, 0.5f, 1, colour}};
    if (setFormat)
      mpR->mpDevice->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(mpR->mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SVertex)), D3D_OK);
  }
  // The back buffer as red, green, blue, alpha rows.
  std::vector<uint8_t> Frame(int* w, int* h)
  {
    std::vector<BYTE> bgra;
    EXPECT_TRUE(mpR->mpDevice->ReadBackBuffer(&bgra, w, h));
    std::vector<uint8_t> rgba(bgra.size());
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
    {
      rgba[i] = bgra[i + 2];
      rgba[i + 1] = bgra[i + 1];
      rgba[i + 2] = bgra[i];
      rgba[i + 3] = 255;
    }
    return rgba;
  }

  SEffector mEf = {};
};

// ---- registries and compile ----

// Names ignore case; unlike the OpenGL lookup an empty name is a name; a name that must exist and
// does not is reported.
TEST_F(D3DShaders, RegistriesFindMakeAndReportByName)
{
  Clear();
  EXPECT_EQ(CPShader::mfForName(nullptr, 0), nullptr);
  CPShader* empty = CPShader::mfForName("", 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(CPShader::mfForName("", 1), empty);
  CPShader* a = CPShader::mfForName("Tint", 0);
  EXPECT_EQ(CPShader::mfForName("TINT", 1), a);
  EXPECT_EQ(a->mId, 1);
  EXPECT_EQ(CPShader::mfForName("Other", 1), nullptr);
  CVProgram* vp = CVProgram::mfForName("", 0);
  ASSERT_NE(vp, nullptr);
  EXPECT_EQ(CVProgram::mfForName("Sway", 1), nullptr);
  EXPECT_EQ(Level3(), "Couldn't find Pixel Shader 'Other'\nCouldn't find VertexProgram 'Sway'\n");
  CPShader::mfClearAll();
  CVProgram::mfClearAll();
  EXPECT_EQ(PShaderCount(), 0);
  EXPECT_EQ(VProgramCount(), 0);
  EXPECT_TRUE(Calls().empty()) << "shaders never activated make no device call";
}

// The script keeps its text from the header on; a section without the header fails the compile.
TEST_F(D3DShaders, ScriptKeepsTheTextFromItsHeaderOn)
{
  int result = -1;
  CPShader_D3D* ps = Shader("Flat", "Script { // flat colour\n\n  ps.1.0\n  mov r0, c1\n}\n"
                                    "StatParam { Reg = 1 Comp = 0.5 }\nDynParam { Reg = 2 All = 1 }", &result);
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(ps->mpScript, "ps.1.0\n  mov r0, c1\n");
  EXPECT_EQ(ps->mStatParams.Num(), 1);
  EXPECT_EQ(ps->mDynParams.Num(), 1);
  EXPECT_EQ(Level3(), "");

  CVProgram_D3D* vp = Program("Move", "Script { vs.1.0 mov oPos, v0 }");
  EXPECT_STREQ(vp->mpScript, "vs.1.0 mov oPos, v0 ");

  Shader("NoHeader", "Script { mov r0, c1 }", &result);
  EXPECT_EQ(result, 0);
  Program("NoHeader", "Script { ps.1.0 mov r0, c1 }", &result);
  EXPECT_EQ(result, 0) << "a pixel shader's header is no vertex shader's";
  Program("NoValue", "Declarations Script { vs.1.0 mov oPos, v0 }", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Level3(), "Invalid script\nInvalid script\nMissing parameters for Declarations in Effector 'Skin'\n");
}

// A shader or program compiled again (the hardware scripts' effectors compiled for another
// device) reads as its first compile: its parameters and declaration tokens replace the last
// compile's, and the host gets back the blocks the last compile took.
TEST_F(D3DShaders, CompiledAgainReplacesWhatTheLastCompileRead)
{
  const std::string shader = "Script { ps.1.0 mov r0, c1 }\nStatParam { Reg = 1 Comp = 0.5 }\n"
                             "DynParam { Reg = 2 Comp 'Wave' (Type = Sin Level = 0 Amp = 1 Phase = 0 "
                             "Freq = 1) }";
  const std::string program = "Declarations { D3DVSD_STREAM = 0 D3DVSD_REG (D3DVSDE_POSITION "
                              "D3DVSDT_FLOAT3) D3DVSD_END }\nScript { vs.1.0 mov oPos, v0 }\n"
                              "StatParam { Reg = 4 All = 1 }\nDynParam { Reg = 5 Comp = 2 }";
  CPShader_D3D* ps = Shader("Again", shader);
  CVProgram_D3D* vp = Program("Again", program);
  const int blocks = mHost.mMemory.LiveBlocks();
  const std::vector<DWORD> tokens(vp->mDeclaration.mData, vp->mDeclaration.mData + vp->mDeclaration.Num());
  for (int again = 0; again < 3; again++)
  {
    EXPECT_EQ(Shader("Again", shader), ps);
    EXPECT_EQ(Program("Again", program), vp);
  }
  EXPECT_EQ(ps->mStatParams.Num(), 1);
  EXPECT_EQ(ps->mDynParams.Num(), 1);
  EXPECT_EQ(vp->mStatParams.Num(), 1);
  EXPECT_EQ(vp->mDynParams.Num(), 1);
  EXPECT_EQ(std::vector<DWORD>(vp->mDeclaration.mData, vp->mDeclaration.mData + vp->mDeclaration.Num()),
            tokens);
  EXPECT_STREQ(vp->mpScript, "vs.1.0 mov oPos, v0 ");
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), blocks);
}

// ---- declarations ----

// Each keyword's token as Direct3D 8's declaration macros make it.
TEST_F(D3DShaders, DeclarationsBecomeTheTokensOfTheirMacros)
{
  struct Case
  {
    const char* text;
    std::vector<DWORD> tokens;
  };
  const Case cases[] = {
      {"D3DVSD_STREAM = 0 D3DVSD_REG (D3DVSDE_POSITION D3DVSDT_FLOAT3)\n"
       "D3DVSD_REG (d3dvsde_texcoord0 D3DVSDT_FLOAT2) D3DVSD_END",
       {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(6, D3DVSDT_FLOAT2), D3DVSD_END()}},
      {"D3DVSD_STREAM_TESS D3DVSD_STREAM = 1", {D3DVSD_STREAM_TESS(), D3DVSD_STREAM(1)}},
      {"D3DVSD_REG { 3 D3DVSDT_D3DCOLOR } D3DVSD_REG (D3DVSDE_TEXCOORD7 D3DVSDT_UBYTE4)",
       {D3DVSD_REG(3, D3DVSDT_D3DCOLOR), D3DVSD_REG(13, D3DVSDT_UBYTE4)}},
      {"D3DVSD_CONST (4 2) DWORD = 0x3F800000 DWORD = 0xBF800000 DWORD = 0 DWORD = 1 DWORD = 2 DWORD = 3 "
       "DWORD = 4 DWORD = 5",
       {D3DVSD_CONST(4, 2), 0x3F800000, 0xBF800000, 0, 1, 2, 3, 4, 5}},
      {"D3DVSD_SKIP = 2 D3DVSD_TESSNORMAL (0 3) D3DVSD_TESSUV = 7 D3DVSD_NOP",
       {D3DVSD_SKIP(2), D3DVSD_TESSNORMAL(0, 3), D3DVSD_TESSUV(7), D3DVSD_NOP()}},
      // Numbers left out read as 0, as the script reader gives them.
      {"D3DVSD_STREAM D3DVSD_TESSUV D3DVSD_TESSNORMAL (5) D3DVSD_END",
       {0x20000000, D3DVSD_TESSUV(0), D3DVSD_TESSNORMAL(5, 0), D3DVSD_END()}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    int result = -1;
    EXPECT_EQ(Declare(c.text, &result), c.tokens);
    EXPECT_EQ(result, 1);
  }
  EXPECT_EQ(Level3(), "");
}

// Entries that would give no valid token are reported and add none; a text of only those gives 0.
TEST_F(D3DShaders, FaultyDeclarationEntriesAreReportedAndAddNoToken)
{
  const std::string longWord(200, 'R');
  int result = -1;
  EXPECT_EQ(Declare("D3DVSD_REG (D3DVSDE_BLENDINDICES D3DVSDT_FLOAT3)\n"
                    "D3DVSD_REG (D3DVSDE_NORMAL D3DVSDT_SHORT2)\n"
                    "D3DVSD_REG (" + longWord + " D3DVSDT_FLOAT3)\n"
                    "D3DVSD_REG (D3DVSDE_NORMAL)\n"
                    "D3DVSD_CONST (0 16)\nD3DVSD_CONST (0 0)\nD3DVSD_CONST\n"
                    "D3DVSD_REG (70000 D3DVSDT_FLOAT1)\nD3DVSD_TESSNORMAL (256 0)\n",
                    &result),
            std::vector<DWORD>{});
  EXPECT_EQ(result, 0);
  const std::string tail = " in Vertex Shader Declarations for Effector 'Skin'\n";
  EXPECT_EQ(Level3(), "Unknown Vertex register 'D3DVSDE_BLENDINDICES' for token D3DVSD_REG" + tail +
                          "Unknown Vertex register type 'D3DVSDT_SHORT2' for token D3DVSD_REG" + tail +
                          "Unknown Vertex register '" + std::string(63, 'R') + "' for token D3DVSD_REG" + tail +
                          "Unknown Vertex register type '' for token D3DVSD_REG" + tail +
                          "Value 16 out of range for token D3DVSD_CONST" + tail +
                          "Value 0 out of range for token D3DVSD_CONST" + tail +
                          "Value 0 out of range for token D3DVSD_CONST" + tail +
                          "Value 70000 out of range for token D3DVSD_REG" + tail +
                          "Value 256 out of range for token D3DVSD_TESSNORMAL" + tail);
}

// The length a device reads: up to the end token, a constant's data skipped, never past the array.
TEST_F(D3DShaders, DeclarationLengthStopsAtItsEndWithinTheArray)
{
  const DWORD ended[] = {D3DVSD_STREAM(0), D3DVSD_CONST(0, 1), D3DVSD_END(), D3DVSD_END(), 0, 0, D3DVSD_END()};
  EXPECT_EQ(D3DVSDLength(ended, 7), 7) << "the end token inside the constant's data is data";
  EXPECT_EQ(D3DVSDLength(ended, 6), -1);
  const DWORD shortConst[] = {D3DVSD_CONST(0, 15), D3DVSD_END()};
  EXPECT_EQ(D3DVSDLength(shortConst, 2), -1);
  EXPECT_EQ(D3DVSDLength(nullptr, 0), -1);
}
// ---- failures ----

// A text the assembler refuses: activation gives 0 without a message, and every use then sets no
// shader (handle 0), still with its constants.
TEST_F(D3DShaders, ShadersThatDoNotAssembleSetNoShader)
{
  CPShader_D3D* ps = Shader("Bad", "Script { ps.1.0\n bogus r0 }\nDynParam { Reg = 3 Comp = 0.25 }");
  CVProgram_D3D* vp = Program("Bad", "Declarations { D3DVSD_STREAM = 0 D3DVSD_REG (0 D3DVSDT_FLOAT3) D3DVSD_END }\n"
                                     "Script { vs.1.0\n bogus oPos }\nDynParam { Reg = 5 Comp = 1 }");
  Clear();
  EXPECT_EQ(ps->mfSet(1), 0) << "not yet activated";
  EXPECT_EQ(vp->mfSet(1), 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(ps->mfActivate(), 0);
  EXPECT_EQ(vp->mfActivate(), 0);
  EXPECT_EQ(ps->mHandle, 0u);
  EXPECT_EQ(vp->mHandle, 0u);
  EXPECT_EQ(ps->mfActivate(), 1) << "activation runs once";
  EXPECT_EQ(Level3(), "");
  EXPECT_EQ(Calls(), std::vector<std::string>{}) << "nothing reaches the device";
  EXPECT_EQ(ps->mfSet(1), 1);
  EXPECT_EQ(vp->mfSet(1), 1);
  EXPECT_EQ(ps->mfSet(0), 1);
  EXPECT_EQ(vp->mfSet(0), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetPixelShader(0x0)", "SetPixelShaderConstant(3, 1)",
                                               "SetVertexShader(0x0)", "SetVertexShaderConstant(5, 1)",
                                               "SetPixelShader(0x0)", "SetVertexShader(0x2)"}));
}

// A register past the device's constants is reported once, at activation, and never loaded.
TEST_F(D3DShaders, ConstantRegistersOutsideTheDeviceAreReportedAndSkipped)
{
  CPShader_D3D* ps = Shader("Wide", "Script { ps.1.0 mov r0, c0 }\nStatParam { Reg = 8 Comp = 1 }\n"
                                    "DynParam { Reg = 7 Comp = 1 }\nDynParam { Reg = -2 Comp = 1 }\n"
                                    "DynParam { Comp = 1 }");
  CVProgram_D3D* vp = Program("Wide", "Script { vs.1.0 mov oPos, v0 }\nStatParam { Reg = 96 Comp = 1 }\n"
                                      "DynParam { Reg = 95 Comp = 1 }");
  Clear();
  ps->mfActivate();
  vp->mfActivate();
  EXPECT_EQ(Level3(), "Constant register 8 of Pixel Shader 'Wide' is out of range (8 registers)\n"
                      "Constant register -2 of Pixel Shader 'Wide' is out of range (8 registers)\n"
                      "Constant register 96 of Vertex Shader 'Wide' is out of range (96 registers)\n");
  D3D8StandIn().mCalls.clear();
  ps->mfSet(1);
  vp->mfSet(1);
  std::vector<std::string> loads;
  for (const std::string& c : Calls())
    if (c.find("Constant(") != std::string::npos)
      loads.push_back(c);
  EXPECT_EQ(loads, (std::vector<std::string>{"SetPixelShaderConstant(7, 1)", "SetVertexShaderConstant(95, 1)"}));
}

// A declaration the device would read past its end is refused before it reaches the device.
TEST_F(D3DShaders, DeclarationsWithoutAnEndAreRefused)
{
  const char* cases[] = {
      "D3DVSD_STREAM = 0 D3DVSD_REG (0 D3DVSDT_FLOAT3)",
      "D3DVSD_STREAM = 0 D3DVSD_CONST (0 2) DWORD = 1 D3DVSD_END",  // the end is the constant's data
  };
  for (const char* declaration : cases)
  {
    SCOPED_TRACE(declaration);
    CVProgram_D3D* vp = Program("Open", std::string("Declarations { ") + declaration +
                                            " }\nScript { vs.1.0\n mov oPos, v0 }");
    Clear();
    EXPECT_EQ(vp->mfActivate(), 0);
    EXPECT_EQ(Level3(), "Vertex Shader Declarations of 'Open' don't end with D3DVSD_END\n");
    EXPECT_TRUE(Calls().empty());
    RendDestroy(vp);
  }
  // No declaration at all: no device shader, and nothing to say about an end.
  CVProgram_D3D* none = Program("None", "Script { vs.1.0\n mov oPos, v0 }");
  Clear();
  EXPECT_EQ(none->mfActivate(), 0);
  EXPECT_EQ(Level3(), "");
}

// ---- activation and use ----

// Activation assembles and creates the shader and loads its static constants, bound for the
// while, once; each use sets it and loads its dynamic constants at the time of the use.
TEST_F(D3DShaders, PixelShaderLoadsStaticConstantsOnceAndDynamicOnesAtEveryUse)
{
  RBFillTables();
  CPShader_D3D* ps = Shader("Tint", "Script { ps.1.0\n tex t0\n mul r0, t0, c2\n}\n"
                                    "StatParam { Reg = 2 Comp = 0.5 }\n"
                                    "DynParam { Reg = 3 Comp 'Wave' (Type = Sawtooth Level = 0 Amp = 1 Phase = 0 "
                                    "Freq = 1) Comp = 3 }");
  Clear();
  ASSERT_EQ(ps->mfActivate(), 1) << Level3();
  ASSERT_NE(ps->mHandle, 0u);
  const std::string h = Hex(ps->mHandle);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CreatePixelShader()", "SetPixelShader(" + h + ")",
                                               "SetPixelShaderConstant(2, 1)", "SetPixelShader(0x0)"}));
  EXPECT_EQ(PSConstant(2), (std::vector<float>{0.5f, 0, 0, 0}));
  Clear();
  EXPECT_EQ(ps->mfActivate(), 1);
  EXPECT_TRUE(Calls().empty()) << "once only";
  for (float t : {0.25f, 0.5f})
  {
    gTime = t;
    Clear();
    EXPECT_EQ(ps->mfSet(1), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetPixelShader(" + h + ")", "SetPixelShaderConstant(3, 1)"}));
    EXPECT_EQ(PSConstant(3), (std::vector<float>{t, 3, 0, 0}));
  }
  Clear();
  EXPECT_EQ(ps->mfSet(0), 1);
  RendDestroy(ps);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetPixelShader(0x0)", "DeletePixelShader(" + h + ")"}));
  EXPECT_EQ(PShaderAt(0), nullptr);
}

// The vertex shader takes its declaration; off, the device goes back to positions only.
TEST_F(D3DShaders, VertexShaderLoadsStaticConstantsOnceAndDynamicOnesAtEveryUse)
{
  RBFillTables();
  CVProgram_D3D* vp = Program("Sway", "Declarations { D3DVSD_STREAM = 0 D3DVSD_REG (D3DVSDE_POSITION D3DVSDT_FLOAT3) "
                                      "D3DVSD_END }\n"
                                      "Script { vs.1.0\n add oPos, v0, c4\n mov oD0, c9\n}\n"
                                      "StatParam { Reg = 9 Comp = 1 Comp = 0.5 }\n"
                                      "DynParam { Reg = 4 All 'Wave' (Type = Sawtooth Level = 0 Amp = 1 Phase = 0 "
                                      "Freq = 1) }");
  Clear();
  ASSERT_EQ(vp->mfActivate(), 1) << Level3();
  ASSERT_NE(vp->mHandle, 0u);
  const std::string h = Hex(vp->mHandle);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CreateVertexShader(0)", "SetVertexShader(" + h + ")",
                                               "SetVertexShaderConstant(9, 1)", "SetVertexShader(0x2)"}));
  EXPECT_EQ(VSConstant(9), (std::vector<float>{1, 0.5f, 0, 0}));
  gTime = 0.25f;
  Clear();
  EXPECT_EQ(vp->mfSet(1), 1);
  EXPECT_EQ(vp->mfSet(0), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetVertexShader(" + h + ")", "SetVertexShaderConstant(4, 1)",
                                               "SetVertexShader(0x2)"}));
  EXPECT_EQ(VSConstant(4), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
  Clear();
  CVProgram::mfClearAll();
  EXPECT_EQ(Calls(), std::vector<std::string>{"DeleteVertexShader(" + h + ")"});
}

// The effector files of the tree: every declaration compiles without a word and activates.
TEST_F(D3DShaders, TreeEffectorFilesDeclareShadersThatActivate)
{
  std::string common = std::string(YELVAR_SCRIPTS_DIR) + "/";
  std::string hardware = std::string(YELVAR_SCRIPTS_DIR) + "/../EffectorsHW/";
  gEffectorsPath[0] = common.data();
  gEffectorsPath[1] = hardware.data();
  mHost.mVariables.Set("r_UseHWEffectors", "1");
  struct Level
  {
    int feature;
    int programs, shaders;
  };
  for (Level level : {Level{RFT_HW_GF2, 1, 0}, Level{RFT_HW_GF3, 1, 4}})
  {
    SCOPED_TRACE(level.feature);
    EffectorShutdown();
    mpR->mFeatures = (mpR->mFeatures & ~(RFT_HW_GF2 | RFT_HW_GF3)) | level.feature;
    Clear();
    gEf.mfInit();
    // The default texture this fixture never loaded is another matter.
    std::string said;
    for (const SConsoleMessage& m : mHost.mConsole.mMessages)
      if (m.mKind == SConsoleMessage::Level && m.mLevel == 3 && !strstr(m.mText.c_str(), "Couldn't load Texture"))
        said += m.mText;
    EXPECT_EQ(said, "");
    EXPECT_EQ(VProgramCount(), level.programs);
    EXPECT_EQ(PShaderCount(), level.shaders);
    for (int i = 0; i < VProgramCount(); i++)
      EXPECT_EQ(VProgramAt(i)->mfActivate(), 1) << VProgramAt(i)->mName;
    for (int i = 0; i < PShaderCount(); i++)
      EXPECT_EQ(PShaderAt(i)->mfActivate(), 1) << PShaderAt(i)->mName;
  }
  mHost.mVariables.Set("r_UseHWEffectors", "0");
}

// ---- drawn on Mesa ----

// A pixel shader that outputs a constant colour covers the vertex colour; switched off, the fixed
// function draws the vertex colour again.
TEST_F(D3DShaders, PixelShaderDrawsItsConstantColour)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  CPShader_D3D* ps = Shader("Flat", "Script { ps.1.0\n mov r0, c1\n}\nStatParam { Reg = 1 Comp = 1 Comp = 0.5 "
                                    "Comp = 0.25 Comp = 1 }");
  ASSERT_EQ(ps->mfActivate(), 1);
  DrawState();
  ps->mfSet(1);
  ScreenQuad(100, 100, 300, 200, 0xFF00FF00);
  ps->mfSet(0);
  ScreenQuad(400, 100, 500, 200, 0xFF00FF00);
  int w = 0, h = 0;
  const std::vector<uint8_t> rgba = Frame(&w, &h);
  const std::vector<SPixelProbe> probes = {{100, 100, {255, 128, 64, -1}}, {299, 199, {255, 128, 64, -1}},
                                           {200, 150, {255, 128, 64, -1}}, {99, 150, {0, 0, 0, -1}},
                                           {450, 150, {0, 255, 0, -1}}};
  EXPECT_TRUE(PixelsNear(rgba.data(), w, h, probes, kTolerance, "constant"));
}

// A vertex shader moves the quad by a dynamic constant, loaded again for each draw.
TEST_F(D3DShaders, VertexShaderOffsetsPositionsByItsDynamicConstant)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  RBFillTables();
  CVProgram_D3D* vp = Program("Slide", "Declarations { D3DVSD_STREAM = 0 D3DVSD_REG (D3DVSDE_POSITION D3DVSDT_FLOAT3) "
                                       "D3DVSD_REG (D3DVSDE_DIFFUSE D3DVSDT_D3DCOLOR) D3DVSD_END }\n"
                                       "Script { vs.1.0\n add oPos, v0, c4\n mov oD0, v4\n}\n"
                                       "DynParam { Reg = 4 Comp 'Wave' (Type = Sawtooth Level = 0 Amp = 1 Phase = 0 "
                                       "Freq = 1) }");
  ASSERT_EQ(vp->mfActivate(), 1);
  struct SVertex
  {
    float x, y, z;
    DWORD colour;
  };
  // Clip space: x -0.5..0, y -0.5..0.5; the wave's value moves it right by as much.
  const DWORD c = 0xFFC83CC8;
  const SVertex v[4] = {{-0.5f, 0.5f, 0.5f, c}, {0, 0.5f, 0.5f, c}, {-0.5f, -0.5f, 0.5f, c}, {0, -0.5f, 0.5f, c}};
  struct Draw
  {
    float time;
    int left, right;  // covered columns of the 640-pixel frame
  };
  for (Draw d : {Draw{0.25f, 240, 400}, Draw{0.5f, 320, 480}})
  {
    SCOPED_TRACE(d.time);
    gTime = d.time;
    DrawState();
    vp->mfSet(1);
    ASSERT_EQ(mpR->mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SVertex)), D3D_OK);
    vp->mfSet(0);
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = Frame(&w, &h);
    const std::vector<SPixelProbe> probes = {{d.left + 2, 240, {200, 60, 200, -1}}, {d.right - 3, 240, {200, 60, 200, -1}},
                                             {d.left - 3, 240, {0, 0, 0, -1}}, {d.right + 2, 240, {0, 0, 0, -1}},
                                             {(d.left + d.right) / 2, 100, {0, 0, 0, -1}}};
    EXPECT_TRUE(PixelsNear(rgba.data(), w, h, probes, kTolerance, "offset" + std::to_string(d.left)));
  }
}
// The device made again (a lost device's recovery and a restart both make a new one): the
// shaders made on the old one are made again on it at their next use, with their constants, and
// draw; the new device never sees an old handle.
TEST_F(D3DShaders, ShadersAreMadeAgainOnANewDevice)
{
  CPShader_D3D* ps = Shader("Again", "Script { ps.1.0\n mov r0, c1\n}\nStatParam { Reg = 1 Comp = 1 Comp = 0.5 "
                                     "Comp = 0.25 Comp = 1 }");
  CVProgram_D3D* vp = Program("AgainVS", "Declarations { D3DVSD_STREAM = 0 D3DVSD_REG (D3DVSDE_POSITION "
                                         "D3DVSDT_FLOAT3) D3DVSD_END }\nScript { vs.1.0\n mov oPos, v0\n}");
  ASSERT_EQ(ps->mfActivate(), 1);
  ASSERT_EQ(vp->mfActivate(), 1);
  ASSERT_EQ(SetRes(), 1) << Printed();
  Clear();
  ps->mfSet(1);
  vp->mfSet(1);
  EXPECT_EQ(D3D8Calls("CreatePixelShader").size(), 1u);
  EXPECT_EQ(D3D8Calls("CreateVertexShader").size(), 1u);
  EXPECT_EQ(PSConstant(1), (std::vector<float>{1, 0.5f, 0.25f, 1}));
  ps->mfSet(1);
  EXPECT_EQ(D3D8Calls("CreatePixelShader").size(), 1u) << "made once per device";
  vp->mfSet(0);
  if (MesaEGL())
  {
    DrawState();
    ps->mfSet(1);
    ScreenQuad(100, 100, 300, 200, 0xFF00FF00);
    ps->mfSet(0);
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = Frame(&w, &h);
    EXPECT_TRUE(PixelsNear(rgba.data(), w, h, {{200, 150, {255, 128, 64, -1}}}, kTolerance, "again"));
  }
}

// A hardware pass hands the batch's buffers to the device with the vertex shader that is on, not
// with the batch's vertex format, which would switch the shader off before the draw.
TEST_F(D3DShaders, BatchHandOverKeepsTheVertexShaderThatIsOn)
{
  mHost.mVariables.Set("d3d8_RB_Verts", "1024");
  mHost.mVariables.Set("d3d8_RB_Tris", "2048");
  mpR->mfAllocRenderBuffer();
  CVProgram_D3D* vp = Program("Pass", "Declarations { D3DVSD_STREAM = 0 D3DVSD_REG (D3DVSDE_POSITION D3DVSDT_FLOAT3) "
                                      "D3DVSD_END }\nScript { vs.1.0\n mov oPos, v0\n}");
  ASSERT_EQ(vp->mfActivate(), 1);
  const std::string format = "SetVertexShader(" + Hex(gRenderBatch.mFVF) + ")";
  vp->mfSet(1);
  Clear();
  mpR->mfRB_SetBuffers();
  EXPECT_EQ(Calls().at(0), "SetVertexShader(" + Hex(vp->mHandle) + ")");
  vp->mfSet(0);
  Clear();
  mpR->mfRB_SetBuffers();
  EXPECT_EQ(Calls().at(0), format);
  vp->mfSet(1);
  RendDestroy(vp);
  Clear();
  mpR->mfRB_SetBuffers();
  EXPECT_EQ(Calls().at(0), format) << "a destroyed shader is off";
  mpR->mfRB_Free();
}
}  // namespace
