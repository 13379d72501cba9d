// The shader assembler against the tokens it writes and the errors it gives; the device's
// declarations, token checks and constant registers; and shaders drawn on Mesa, checked by probes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/D3D8/D3D8.h"
#include "Platform/D3D8/D3D8ShaderTokens.h"
#include "Platform/D3D8/D3D8Shaders.h"
#include "Platform/D3DX8/D3DX8.h"
#include "Platform/EGL/MesaEGL.h"
#include "tests/support/ImageCheck.h"
#include "tests/support/TestHost.h"

namespace {

using namespace D3DShaderTokens;

// Token builders, so that the expectations read as what they mean.
DWORD Ins(EShaderOp op, int following, bool coIssue = false)
{
  return (DWORD)op | (DWORD)following << 24 | (coIssue ? kCoIssue : 0);
}
DWORD Dst(EShaderReg kind, DWORD n, DWORD mask = 15, int scale = 0, bool sat = false)
{
  return kParam | (DWORD)kind << 28 | n | mask << 16 | ((DWORD)scale & 15) << 24 | (sat ? kSaturate : 0);
}
// Swizzle as components "xyzw" written out.
DWORD Src(EShaderReg kind, DWORD n, const char* swizzle = "xyzw", EShaderSrcMod mod = eSM_None, bool relative = false)
{
  DWORD s = 0;
  for (int i = 0; i < 4; i++)
    s |= (DWORD)(strchr("xyzw", swizzle[i]) - "xyzw") << (2 * i);
  return kParam | (DWORD)kind << 28 | n | s << 16 | (DWORD)mod << 24 | (relative ? kRelative : 0);
}
DWORD Bits(float f)
{
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}

// Assembles `text`; the tokens, or the error text in `errors`.
HRESULT Assemble(const std::string& text, std::vector<DWORD>* tokens, std::string* errors = nullptr)
{
  LPD3DXBUFFER code = nullptr, why = nullptr;
  const HRESULT hr = D3DXAssembleShader(text.data(), (UINT)text.size(), 0, nullptr, &code, &why);
  tokens->clear();
  if (code)
  {
    const DWORD* t = (const DWORD*)code->GetBufferPointer();
    tokens->assign(t, t + code->GetBufferSize() / 4);
    code->Release();
  }
  if (errors)
    *errors = why ? (const char*)why->GetBufferPointer() : "";
  if (why)
    why->Release();
  return hr;
}

// ---- the assembler ----

TEST(D3DXAssemble, ProgramsGiveTheirTokens)
{
  const DWORD kVS11 = 0xFFFE0101, kVS10 = 0xFFFE0100, kPS11 = 0xFFFF0101, kPS13 = 0xFFFF0103;
  struct SCase
  {
    const char* mText;
    std::vector<DWORD> mWant;   // without the end token
  };
  const SCase kCases[] = {
      {"vs.1.1\nmov oPos, v0", {kVS11, Ins(eSO_mov, 2), Dst(eSR_RastOut, 0), Src(eSR_Input, 0)}},
      // Comments of both kinds, blank lines, the version in capitals.
      {"; a comment\n\nVS.1.0 // version\n  dp4 oPos.x, v0, c[4]  ; row\n",
       {kVS10, Ins(eSO_dp4, 3), Dst(eSR_RastOut, 0, 1), Src(eSR_Input, 0), Src(eSR_Const, 4)}},
      // Masks, negation, swizzles of one and four components.
      {"vs.1.1\nmad r0.xy, -v0.yxzw, c1.x, r11",
       {kVS11, Ins(eSO_mad, 4), Dst(eSR_Temp, 0, 3), Src(eSR_Input, 0, "yxzw", eSM_Negate), Src(eSR_Const, 1, "xxxx"),
        Src(eSR_Temp, 11)}},
      // The address register and a relative constant; outputs of every kind.
      {"vs.1.1\nmov a0.x, v1.x\nmov oD1, c[a0.x + 3]\nmov oT7.xy, c[a0.x]\nmov oFog.x, r0\nmov oPts.x, r0.w",
       {kVS11, Ins(eSO_mov, 2), Dst(eSR_Address, 0, 1), Src(eSR_Input, 1, "xxxx"), Ins(eSO_mov, 2), Dst(eSR_AttrOut, 1),
        Src(eSR_Const, 3, "xyzw", eSM_None, true), Ins(eSO_mov, 2), Dst(eSR_TexOut, 7, 3),
        Src(eSR_Const, 0, "xyzw", eSM_None, true), Ins(eSO_mov, 2), Dst(eSR_RastOut, 1, 1), Src(eSR_Temp, 0),
        Ins(eSO_mov, 2), Dst(eSR_RastOut, 2, 1), Src(eSR_Temp, 0, "wwww")}},
      {"vs.1.1\ndef c5, 1.0, -2, 0.5, 0\nm4x4 oPos, v0, c0\nrsq r1.w, r0.y",
       {kVS11, Ins(eSO_def, 5), Dst(eSR_Const, 5), Bits(1.0f), Bits(-2.0f), Bits(0.5f), Bits(0.0f), Ins(eSO_m4x4, 3),
        Dst(eSR_RastOut, 0), Src(eSR_Input, 0), Src(eSR_Const, 0), Ins(eSO_rsq, 2), Dst(eSR_Temp, 1, 8),
        Src(eSR_Temp, 0, "yyyy")}},
      // Pixel shaders: texture registers, instruction and source modifiers, co-issue.
      {"ps.1.1\ntex t0\nmul_x2 r0.rgb, t0_bx2, 1-v0\n+mov_sat r0.a, -c2_bias.a\nadd_d2 r1, -t0_bx2, v1",
       {kPS11, Ins(eSO_tex, 1), Dst(eSR_Address, 0), Ins(eSO_mul, 3), Dst(eSR_Temp, 0, 7, 1),
        Src(eSR_Address, 0, "xyzw", eSM_Sign), Src(eSR_Input, 0, "xyzw", eSM_Complement), Ins(eSO_mov, 2, true),
        Dst(eSR_Temp, 0, 8, 0, true), Src(eSR_Const, 2, "wwww", eSM_BiasNegate), Ins(eSO_add, 3),
        Dst(eSR_Temp, 1, 15, -1), Src(eSR_Address, 0, "xyzw", eSM_SignNegate), Src(eSR_Input, 1)}},
      {"ps.1.3\ntexcoord t1\ntexbem t2, t1\nlrp_x4_sat r0, c0, t2, v0\ncnd r0, r0.a, r1, c7",
       {kPS13, Ins(eSO_texcoord, 1), Dst(eSR_Address, 1), Ins(eSO_texbem, 2), Dst(eSR_Address, 2), Src(eSR_Address, 1),
        Ins(eSO_lrp, 4), Dst(eSR_Temp, 0, 15, 2, true), Src(eSR_Const, 0), Src(eSR_Address, 2), Src(eSR_Input, 0),
        Ins(eSO_cnd, 4), Dst(eSR_Temp, 0), Src(eSR_Temp, 0, "wwww"), Src(eSR_Temp, 1), Src(eSR_Const, 7)}},
      // exp and log at full precision, C-style values, block comments over lines, defines.
      {"/* header\n  over two lines */ vs.1.1\n#define ROW c1\ndef c0, 1.0f, -2F, 0.5, 0\nexp r0.x, ROW.w /* inline */\n"
       "log r1.y, v0.x",
       {kVS11, Ins(eSO_def, 5), Dst(eSR_Const, 0), Bits(1.0f), Bits(-2.0f), Bits(0.5f), Bits(0.0f), Ins(eSO_exp, 2),
        Dst(eSR_Temp, 0, 1), Src(eSR_Const, 1, "wwww"), Ins(eSO_log, 2), Dst(eSR_Temp, 1, 2), Src(eSR_Input, 0, "xxxx")}},
      {"ps.1.2\ncmp r0, r1, c0, v0",
       {0xFFFF0102, Ins(eSO_cmp, 4), Dst(eSR_Temp, 0), Src(eSR_Temp, 1), Src(eSR_Const, 0), Src(eSR_Input, 0)}},
  };
  for (const SCase& c : kCases)
  {
    std::vector<DWORD> tokens;
    std::string errors;
    ASSERT_EQ(Assemble(c.mText, &tokens, &errors), D3D_OK) << c.mText << "\n" << errors;
    std::vector<DWORD> want = c.mWant;
    want.push_back(0x0000FFFF);
    EXPECT_EQ(tokens, want) << c.mText;
  }
}

TEST(D3DXAssemble, MalformedProgramsNameTheirLine)
{
  struct SCase
  {
    const char* mText;
    const char* mError;   // the whole error text
  };
  const SCase kCases[] = {
      {"", "line 1: no shader version\n"},
      {"; only a comment\n", "line 1: no shader version\n"},
      {"mov r0, v0", "line 1: expected the shader version (vs.1.0, vs.1.1, ps.1.0 to ps.1.3), found 'mov'\n"},
      {"ps.1.4", "line 1: expected the shader version (vs.1.0, vs.1.1, ps.1.0 to ps.1.3), found 'ps.1.4'\n"},
      {"vs.1.1\n\nfoo r0, v0", "line 3: unknown instruction 'foo'\n"},
      {"vs.1.1\nmov r0", "line 2: 'mov' takes 2 operands, found 1\n"},
      {"vs.1.1\nmov r12, v0", "line 2: register 'r12' out of range\n"},
      {"vs.1.1\nmov r0, c96", "line 2: register 'c96' out of range\n"},
      {"ps.1.1\nmov r0, c8", "line 2: register 'c8' out of range\n"},
      {"vs.1.1\nmov c0, v0", "line 2: 'c0' cannot be written\n"},
      {"vs.1.1\nmov r0.yx, v0", "line 2: bad write mask in 'r0.yx'\n"},
      {"vs.1.1\nmov r0, v0.q", "line 2: bad swizzle in 'v0.q'\n"},
      {"vs.1.1\nmov r0, t0", "line 2: unknown register in 't0'\n"},
      {"vs.1.1\nmov r0, c[a0.x+q]", "line 2: bad constant index in 'c[a0.x+q]'\n"},
      {"ps.1.1\nrcp r0, v0", "line 2: 'rcp' is not a pixel shader instruction\n"},
      {"vs.1.1\ntex t0", "line 2: 'tex' is not a vertex shader instruction\n"},
      {"vs.1.1\nmul_x2 r0, v0, v1", "line 2: bad instruction modifier in 'mul_x2'\n"},
      {"ps.1.1\nmul_x2_x4 r0, v0, v1", "line 2: bad instruction modifier in 'mul_x2_x4'\n"},
      {"vs.1.1\nmov r0, 1-v0", "line 2: bad source modifier in '1-v0'\n"},
      {"ps.1.1\ntexbem t0, t1", "line 2: texbem reads a texture register of an earlier stage\n"},
      {"ps.1.1\ntex r0", "line 2: 'tex' writes a texture register\n"},
      {"vs.1.1\ndef c0, 1, 2, x, 4", "line 2: bad value 'x'\n"},
      {"vs.1.1\ndef r0, 1, 2, 3, 4", "line 2: def writes a constant register\n"},
      {"vs.1.1\nadd a0.x, v0, v0", "line 2: a0 is written by mov only\n"},
      {"vs.1.1\nvs.1.1", "line 2: a second shader version\n"},
      {"ps.1.1\n+mov r0, v0", "line 2: nothing to co-issue with\n"},
      // A matrix's rows must all be registers of the shader.
      {"vs.1.1\nm4x4 oPos, v0, c93", "line 2: 'm4x4' reads registers 93 to 96, past the last one\n"},
      {"vs.1.1\nm3x3 r0.xyz, v0, r10", "line 2: 'm3x3' reads registers 10 to 12, past the last one\n"},
      {"ps.1.1\ncmp r0, r1, c0, v0", "line 2: 'cmp' needs ps.1.2 or later\n"},
      {"ps.1.3\ntexdp3 t1, t0", "line 2: 'texdp3' is not taken by this assembler\n"},
      {"ps.1.3\ntexdp3tex t1, t0", "line 2: 'texdp3tex' is not taken by this assembler\n"},
      {"vs.1.1\n#include \"x.h\"", "line 2: only '#define NAME text' is taken, found '#include \"x.h\"'\n"},
      {"vs.1.1\nmov r0, v0 /* open\n\n", "line 2: unterminated comment\n"},
      // Every bad line is reported, in order.
      {"vs.1.1\nfoo\nmov r0, v0\nmov r0\n", "line 2: unknown instruction 'foo'\nline 4: 'mov' takes 2 operands, found 1\n"},
  };
  for (const SCase& c : kCases)
  {
    std::vector<DWORD> tokens;
    std::string errors;
    EXPECT_EQ(Assemble(c.mText, &tokens, &errors), D3DXERR_INVALIDDATA) << c.mText;
    EXPECT_EQ(errors, c.mError) << c.mText;
    EXPECT_TRUE(tokens.empty()) << c.mText;
  }
}

TEST(D3DXAssemble, ReadsNoFurtherThanItsLength)
{
  // What lies past the length is not read: the program ends at "v0".
  const std::string text = "vs.1.1\nmov oPos, v0 garbage";
  LPD3DXBUFFER code = nullptr;
  ASSERT_EQ(D3DXAssembleShader(text.data(), (UINT)text.find(" garbage"), 0, nullptr, &code, nullptr), D3D_OK);
  EXPECT_EQ(code->GetBufferSize(), 5u * 4);
  code->Release();
  // A NUL ends the text earlier, and no error output is needed.
  EXPECT_EQ(D3DXAssembleShader("vs.1.1\0mov", 10, 0, nullptr, &code, nullptr), D3D_OK);
  code->Release();
  EXPECT_EQ(D3DXAssembleShader("vs.1.1\nfoo", 10, 0, nullptr, &code, nullptr), D3DXERR_INVALIDDATA);
  EXPECT_EQ(code, nullptr);
}

// ---- declarations and token streams read by the device ----

TEST(D3D8Declaration, ReadsWithinItsBufferAndChecksItsTokens)
{
  struct SCase
  {
    std::vector<DWORD> mTokens;   // exactly the buffer given
    const char* mError;           // null when it reads
  };
  const DWORD one = Bits(1.0f);
  const SCase kCases[] = {
      {{D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(6, D3DVSDT_FLOAT2), D3DVSD_END()}, nullptr},
      {{D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(6, D3DVSDT_FLOAT2)}, "no D3DVSD_END"},
      {{}, "no D3DVSD_END"},
      {{D3DVSD_STREAM(0), D3DVSD_REG(16, D3DVSDT_FLOAT3), D3DVSD_END()}, "vertex register 16 out of range"},
      {{D3DVSD_STREAM(0), D3DVSD_REG(1, 9), D3DVSD_END()}, "unknown vertex type 9"},
      {{D3DVSD_STREAM(0), D3DVSD_REG(1, D3DVSDT_FLOAT1), D3DVSD_REG(1, D3DVSDT_FLOAT1), D3DVSD_END()},
       "vertex register 1 declared twice"},
      {{D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()}, "a stream element before D3DVSD_STREAM"},
      {{D3DVSD_STREAM(1), D3DVSD_END()}, "only stream 0 is supported"},
      {{D3DVSD_CONST(95, 2), one, one, one, one, one, one, one, one, D3DVSD_END()}, "constants out of range"},
      // Constant values cut short by the buffer's end, where the end token would be.
      {{D3DVSD_CONST(4, 2), one, one, one, one, one, one, one}, "constant values past the declaration's end"},
      {{D3DVSD_STREAM_TESS(), D3DVSD_END()}, "only stream 0 is supported"},
  };
  for (const SCase& c : kCases)
  {
    SD3DDeclaration d;
    std::string why;
    const bool ok = D3D8ReadDeclaration(c.mTokens.data(), c.mTokens.size(), 96, &d, &why);
    EXPECT_EQ(ok, c.mError == nullptr) << why;
    if (c.mError)
    {
      EXPECT_EQ(why, c.mError);
    }
  }

  // Offsets follow the types and skips; constants carry their values.
  const std::vector<DWORD> tokens = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_SKIP(2),
                                     D3DVSD_REG(4, D3DVSDT_D3DCOLOR), D3DVSD_REG(6, D3DVSDT_FLOAT2),
                                     D3DVSD_CONST(7, 1), one, Bits(2.0f), one, one, D3DVSD_NOP(), D3DVSD_END()};
  SD3DDeclaration d;
  ASSERT_TRUE(D3D8ReadDeclaration(tokens.data(), tokens.size(), 96, &d, nullptr));
  ASSERT_EQ(d.mElements.size(), 3u);
  EXPECT_EQ(d.mElements[0].mnOffset, 0u);
  EXPECT_EQ(d.mElements[1].mnOffset, 20u);
  EXPECT_EQ(d.mElements[2].mnOffset, 24u);
  EXPECT_EQ(d.mnBytes, 32u);
  ASSERT_EQ(d.mConstants.size(), 1u);
  EXPECT_EQ(d.mConstants[0].mnRegister, 7u);
  EXPECT_EQ(d.mConstants[0].mValue[1], 2.0f);
}

TEST(D3D8Declaration, TokenStreamsAreCheckedWithinTheirCount)
{
  std::vector<DWORD> good;
  ASSERT_EQ(Assemble("vs.1.1\nmov oPos, v0", &good), D3D_OK);
  struct SCase
  {
    std::vector<DWORD> mTokens;
    bool mbPixel;
    const char* mError;
  };
  const SCase kCases[] = {
      {good, false, nullptr},
      {good, true, "bad version token"},
      {{good.begin(), good.end() - 1}, false, "no end token"},
      {{good.begin(), good.end() - 2}, false, "bad length at token 1"},
      {{0xFFFE0101, Ins(eSO_tex, 1), Dst(eSR_Address, 0), 0xFFFF}, false, "bad instruction at token 1"},
      {{0xFFFE0101, 0x7777, 0xFFFF}, false, "bad instruction at token 1"},
      {{0xFFFE0101, Ins(eSO_mov, 2), Dst(eSR_Temp, 12), Src(eSR_Input, 0), 0xFFFF}, false, "bad register at token 2"},
      {{0xFFFF0101, Ins(eSO_mov, 2), Dst(eSR_Temp, 0), Src(eSR_Const, 1, "xyzw", eSM_None, true), 0xFFFF}, true,
       "bad register at token 3"},
      {{0xFFFE0102, 0xFFFF}, false, "bad version token"},
  };
  for (const SCase& c : kCases)
  {
    std::vector<DWORD> out;
    std::string why;
    EXPECT_EQ(D3D8ReadFunction(c.mTokens.data(), c.mTokens.size(), c.mbPixel, &out, &why), c.mError == nullptr) << why;
    if (c.mError)
    {
      EXPECT_EQ(why, c.mError);
    }
  }
}

// ---- the device's shader calls ----

class D3D8Shaders : public CTestHost
{
protected:
  static const int kSize = 16;

  void SetUp() override
  {
    ResetD3D8StandIn();
    D3D8StandIn().mbRecording = true;
    WNDCLASSA wc{};
    wc.lpszClassName = "D3DShaders";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "D3DShaders", "", WS_POPUP, 0, 0, kSize, kSize, nullptr, nullptr, nullptr, nullptr);
    mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.Windowed = TRUE;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.hDeviceWindow = window;
    ASSERT_EQ(mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &mpDevice), D3D_OK);
  }
  void TearDown() override
  {
    if (mpDevice)
      mpDevice->Release();
    if (mpD3D)
      mpD3D->Release();
  }

  DWORD VertexShader(const std::vector<DWORD>& declaration, const char* text)
  {
    std::vector<DWORD> tokens;
    EXPECT_EQ(Assemble(text, &tokens), D3D_OK) << text;
    DWORD handle = 0;
    EXPECT_EQ(mpDevice->CreateVertexShader(declaration.data(), tokens.data(), &handle, 0), D3D_OK)
        << (mpDevice->mpShaders ? mpDevice->mpShaders->mLastError : "");
    return handle;
  }
  DWORD PixelShader(const char* text)
  {
    std::vector<DWORD> tokens;
    EXPECT_EQ(Assemble(text, &tokens), D3D_OK) << text;
    DWORD handle = 0;
    EXPECT_EQ(mpDevice->CreatePixelShader(tokens.data(), &handle), D3D_OK);
    return handle;
  }

  IDirect3D8* mpD3D = nullptr;
  IDirect3DDevice8* mpDevice = nullptr;
};

const std::vector<DWORD> kPositionColour = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                            D3DVSD_REG(4, D3DVSDT_D3DCOLOR), D3DVSD_END()};

TEST_F(D3D8Shaders, CapsReportShaderVersionsAndConstants)
{
  D3DCAPS8 caps;
  ASSERT_EQ(mpDevice->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 1));
  EXPECT_EQ(caps.MaxVertexShaderConst, 96u);
}

TEST_F(D3D8Shaders, ShadersAreMadeFromCheckedTokensAndDeletedOnce)
{
  const DWORD vs = VertexShader(kPositionColour, "vs.1.1\nmov oPos, v0\nmov oD0, v4");
  const DWORD ps = PixelShader("ps.1.1\nmov r0, v0");
  EXPECT_EQ(vs & 1, 1u);   // told from a vertex format
  EXPECT_NE(ps, 0u);
  EXPECT_NE(ps & 1, 1u);

  // Refused: a bad declaration register, a pixel shader's tokens as a vertex shader's.
  std::vector<DWORD> tokens;
  ASSERT_EQ(Assemble("ps.1.1\nmov r0, v0", &tokens), D3D_OK);
  const std::vector<DWORD> badRegister = {D3DVSD_STREAM(0), D3DVSD_REG(20, D3DVSDT_FLOAT3), D3DVSD_END()};
  std::vector<DWORD> vsTokens;
  ASSERT_EQ(Assemble("vs.1.1\nmov oPos, v0", &vsTokens), D3D_OK);
  DWORD handle = 99;
  EXPECT_EQ(mpDevice->CreateVertexShader(badRegister.data(), vsTokens.data(), &handle, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(mpDevice->CreateVertexShader(kPositionColour.data(), tokens.data(), &handle, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(mpDevice->CreatePixelShader(vsTokens.data(), &handle), D3DERR_INVALIDCALL);

  // Each kind deletes only its own, once.
  EXPECT_EQ(mpDevice->DeletePixelShader(vs), D3DERR_INVALIDCALL);
  EXPECT_EQ(mpDevice->DeleteVertexShader(vs), D3D_OK);
  EXPECT_EQ(mpDevice->DeleteVertexShader(vs), D3DERR_INVALIDCALL);
  EXPECT_EQ(mpDevice->DeletePixelShader(ps), D3D_OK);
  EXPECT_EQ(D3D8Calls("CreateVertexShader").size(), 3u);
}

TEST_F(D3D8Shaders, ConstantRegistersAreCheckedAgainstTheDevicesCount)
{
  const float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float got[8] = {};
  struct SCase
  {
    bool mbPixel;
    DWORD mnReg, mnCount;
    HRESULT mWant;
  };
  const SCase kCases[] = {
      {false, 0, 2, D3D_OK},  {false, 95, 1, D3D_OK}, {false, 95, 2, D3DERR_INVALIDCALL},
      {false, 96, 0, D3D_OK}, {false, 0xFFFFFFFF, 2, D3DERR_INVALIDCALL},
      {true, 7, 1, D3D_OK},   {true, 6, 2, D3D_OK},   {true, 8, 1, D3DERR_INVALIDCALL},
      {true, 0xFFFFFFFE, 4, D3DERR_INVALIDCALL},
  };
  for (const SCase& c : kCases)
  {
    const HRESULT hr = c.mbPixel ? mpDevice->SetPixelShaderConstant(c.mnReg, v, c.mnCount)
                                 : mpDevice->SetVertexShaderConstant(c.mnReg, v, c.mnCount);
    EXPECT_EQ(hr, c.mWant) << c.mbPixel << " " << c.mnReg << " " << c.mnCount;
  }
  ASSERT_EQ(mpDevice->GetVertexShaderConstant(95, got, 1), D3D_OK);
  EXPECT_EQ(got[0], 1.0f);
  ASSERT_EQ(mpDevice->GetPixelShaderConstant(6, got, 2), D3D_OK);
  EXPECT_EQ(got[7], 8.0f);

  // A declaration's constants are loaded as its shader is made.
  const std::vector<DWORD> declaration = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_CONST(10, 1),
                                          Bits(0.5f), Bits(0.25f), Bits(0.125f), Bits(1.0f), D3DVSD_END()};
  VertexShader(declaration, "vs.1.1\nmov oPos, v0");
  ASSERT_EQ(mpDevice->GetVertexShaderConstant(10, got, 1), D3D_OK);
  EXPECT_EQ(got[2], 0.125f);
}

// ---- shaders drawn on Mesa ----

class D3D8ShaderDraw : public D3D8Shaders
{
protected:
  void SetUp() override
  {
    if (!MesaEGL())
      GTEST_SKIP() << MesaEGLError();
    D3D8Shaders::SetUp();
    mpDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mpDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3DVIEWPORT8 vp = {0, 0, kSize, kSize, 0.0f, 1.0f};
    mpDevice->SetViewport(&vp);
  }

  void Clear() { mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0); }

  ::testing::AssertionResult Near(const std::vector<SPixelProbe>& probes, const std::string& name)
  {
    std::vector<BYTE> bgra;
    int w = 0, h = 0;
    if (!mpDevice->ReadBackBuffer(&bgra, &w, &h))
      return ::testing::AssertionFailure() << "no frame";
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
      std::swap(bgra[i], bgra[i + 2]), bgra[i + 3] = 255;
    return PixelsNear(bgra.data(), w, h, probes, 3, name);
  }
};

// A vertex of position and colour, as kPositionColour declares it and as D3DFVF_XYZ | DIFFUSE.
struct SVertex
{
  float x, y, z;
  DWORD colour;
};

// A clip-space square from (x0, y0) to (x1, y1) with y up.
void Square(IDirect3DDevice8* device, float x0, float y0, float x1, float y1, DWORD colour)
{
  const SVertex v[4] = {{x0, y0, 0.5f, colour}, {x1, y0, 0.5f, colour}, {x0, y1, 0.5f, colour}, {x1, y1, 0.5f, colour}};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SVertex)), D3D_OK);
}

TEST_F(D3D8ShaderDraw, PixelShadersGiveTheirColours)
{
  struct SCase
  {
    const char* mText;
    int mWant[3];
  };
  // c0 = (0.2, 0.4, 0.8, 1), the vertex colour (255, 128, 0), the stage 0 texel (64, 128, 192).
  const SCase kCases[] = {
      {"ps.1.1\nmov r0, c0", {51, 102, 204}},
      {"ps.1.1\ndef c1, 0.25, 0.5, 0.75, 1\nmov r0, c1", {64, 128, 191}},
      {"ps.1.1\nmov r0, v0", {255, 128, 0}},
      {"ps.1.1\nadd_x2 r0, c0, c0", {204, 255, 255}},
      {"ps.1.1\nmov r0, 1-c0", {204, 153, 51}},
      {"ps.1.1\nmov_d2 r0, c0_bx2", {0, 0, 77}},
      {"ps.1.1\nmul r0.rgb, c0, c0.a\n+mov r0.a, c0", {51, 102, 204}},
      {"ps.1.1\ntex t0\nmov r0, t0", {64, 128, 192}},
      {"ps.1.1\ntex t0\nmul r0, t0, v0", {64, 64, 0}},
      {"ps.1.1\ntex t0\nlrp r0, c0.a, t0, v0", {64, 128, 192}},
      {"ps.1.1\ndef c1, 0, 0, 0, 0.75\nmov r0, c1\ncnd r0, r0.a, c0, v0", {51, 102, 204}},
      // cmp takes the second where the first is at least 0, per component.
      {"ps.1.2\ndef c1, 0, -0.5, 0.5, 1\ncmp r0, c1, c0, v0", {51, 128, 204}},
      {"ps.1.1\ndp3 r0, c0, c0", {214, 214, 214}},
  };
  const float c0[4] = {0.2f, 0.4f, 0.8f, 1.0f};
  // One texel of (64, 128, 192) on stage 0.
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(mpDevice->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  D3DLOCKED_RECT r;
  t->LockRect(0, &r, nullptr, 0);
  const DWORD texel = 0xFF4080C0;
  memcpy(r.pBits, &texel, 4);
  t->UnlockRect(0);
  mpDevice->SetTexture(0, t);
  t->Release();
  mpDevice->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  for (const SCase& c : kCases)
  {
    Clear();
    const DWORD ps = PixelShader(c.mText);
    mpDevice->SetPixelShader(ps);
    mpDevice->SetPixelShaderConstant(0, c0, 1);
    // The left half only: the right keeps the clear colour.
    Square(mpDevice, -1, -1, 0, 1, 0xFFFF8000);
    EXPECT_TRUE(Near({{4, 8, {c.mWant[0], c.mWant[1], c.mWant[2], -1}}, {12, 8, {0, 0, 0, -1}}}, "pixel_shader"))
        << c.mText << (mpDevice->mpShaders ? mpDevice->mpShaders->mLastError : "");
    mpDevice->SetPixelShader(0);
    mpDevice->DeletePixelShader(ps);
  }
  // Without a pixel shader the stages draw again: the vertex colour through SELECTARG2.
  Clear();
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  mpDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  Square(mpDevice, -1, -1, 0, 1, 0xFFFF8000);
  EXPECT_TRUE(Near({{4, 8, {255, 128, 0, -1}}}, "stages_again"));
}

TEST_F(D3D8ShaderDraw, VertexShaderOffsetsPositions)
{
  // c0..c3 the identity, c4 the offset that moves the lower-left square to the upper right.
  const DWORD vs = VertexShader(kPositionColour, "vs.1.1\nadd r0, v0, c4\nm4x4 oPos, r0, c0\nmov oD0, v4");
  ASSERT_NE(vs, 0u);
  const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float offset[4] = {1, 1, 0, 0};
  mpDevice->SetVertexShaderConstant(0, matrix, 4);
  mpDevice->SetVertexShaderConstant(4, offset, 1);
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  mpDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  mpDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  Clear();
  mpDevice->SetVertexShader(vs);
  Square(mpDevice, -1, -1, 0, 0, 0xFF20C040);
  // Rows from the top: the upper right quadrant has it, the lower left (where it was) does not.
  EXPECT_TRUE(Near({{12, 4, {32, 192, 64, -1}}, {4, 12, {0, 0, 0, -1}}, {4, 4, {0, 0, 0, -1}}}, "vertex_shader"))
      << (mpDevice->mpShaders ? mpDevice->mpShaders->mLastError : "");

  // With a pixel shader too, and texture coordinates written by the vertex shader.
  const std::vector<DWORD> declaration = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                          D3DVSD_REG(4, D3DVSDT_D3DCOLOR), D3DVSD_END()};
  const DWORD both = VertexShader(declaration, "vs.1.1\nmov oPos, v0\nmov oT0, c5\nmov oD0, v4");
  const float coords[4] = {0.75f, 0.25f, 0.0f, 1.0f};
  mpDevice->SetVertexShaderConstant(5, coords, 1);
  const DWORD ps = PixelShader("ps.1.1\ntexcoord t0\nmov r0, t0");
  Clear();
  mpDevice->SetVertexShader(both);
  mpDevice->SetPixelShader(ps);
  Square(mpDevice, -1, -1, 1, 1, 0xFFFFFFFF);
  EXPECT_TRUE(Near({{8, 8, {191, 64, 0, -1}}}, "both_shaders")) << mpDevice->mpShaders->mLastError;

  // A deleted shader's handle draws nothing.
  mpDevice->DeleteVertexShader(both);
  const SVertex v[3] = {};
  EXPECT_EQ(mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(SVertex)), D3DERR_INVALIDCALL);
}

// Under a vertex shader the clip planes are in clip space, against the position it writes.
TEST_F(D3D8ShaderDraw, ClipPlanesCutInTheShadersClipSpace)
{
  const DWORD vs = VertexShader(kPositionColour, "vs.1.1\nmov oPos, v0\nmov oD0, v4");
  ASSERT_NE(vs, 0u);
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  mpDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  mpDevice->SetVertexShader(vs);
  struct SPlaneCase
  {
    float mPlane[4];
    int mLeft, mRight;   // the green left and right of the middle: 0 cut, 192 kept
  };
  // The square lies at depth 0.5: the depth planes keep it or cut it whole.
  const SPlaneCase kCases[] = {{{1, 0, 0, 0}, 0, 192}, {{-1, 0, 0, 0}, 192, 0},
                               {{0, 0, 1, -0.25f}, 192, 192}, {{0, 0, -1, 0.25f}, 0, 0}};
  for (const SPlaneCase& c : kCases)
  {
    ASSERT_EQ(mpDevice->SetClipPlane(2, c.mPlane), D3D_OK);
    mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 1u << 2);
    Clear();
    Square(mpDevice, -1, -1, 1, 1, 0xFF20C040);
    EXPECT_TRUE(Near({{4, 8, {-1, c.mLeft, -1, -1}}, {12, 8, {-1, c.mRight, -1, -1}}}, "shader_clip_plane"))
        << c.mPlane[0] << " " << c.mPlane[1] << " " << c.mPlane[2] << " " << c.mPlane[3];
  }
  mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

// A vertex shader's draw leaves GL without the fixed function's transforms and planes: the next
// fixed-function draw, its transforms and planes unchanged, has them again.
TEST_F(D3D8ShaderDraw, FixedFunctionTransformsComeBackAfterAVertexShader)
{
  const DWORD vs = VertexShader(kPositionColour, "vs.1.1\nmov oPos, v0\nmov oD0, v4");
  ASSERT_NE(vs, 0u);
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  mpDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // The world halves the square about the middle; a world-space plane cuts its left half.
  const D3DMATRIX half = {{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  mpDevice->SetTransform(D3DTS_WORLD, &half);
  const float plane[4] = {1, 0, 0, 0};
  mpDevice->SetClipPlane(0, plane);
  mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  const std::vector<SPixelProbe> fixed = {{6, 8, {0, 0, 0, -1}}, {10, 8, {32, 192, 64, -1}}, {14, 8, {0, 0, 0, -1}}};
  for (const char* what : {"fixed", "shader", "fixed_again"})
  {
    const bool shader = what == std::string("shader");
    mpDevice->SetVertexShader(shader ? vs : D3DFVF_XYZ | D3DFVF_DIFFUSE);
    Clear();
    Square(mpDevice, -1, -1, 1, 1, 0xFF20C040);
    if (shader)
      EXPECT_TRUE(Near({{2, 8, {0, 0, 0, -1}}, {14, 8, {32, 192, 64, -1}}}, what));
    else
      EXPECT_TRUE(Near(fixed, what));
  }
  mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  mpDevice->SetTransform(D3DTS_WORLD, &identity);
}

// Programs that use every instruction, each as GL must take it: no program is refused.
TEST_F(D3D8ShaderDraw, EveryInstructionBecomesAProgramGLTakes)
{
  const std::vector<DWORD> declaration = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                          D3DVSD_REG(4, D3DVSDT_D3DCOLOR), D3DVSD_END()};
  const char* kVertex =
      "vs.1.1\nmov a0.x, c0.x\nmad r0, v0, c[a0.x + 8], -c4.xxyz\nrsq r1.w, r0.w\nrcp r1.z, r0.x\n"
      "slt r2, r0, r1\nsge r2.y, r1, r0\nexpp r3, r0.y\nlogp r3.z, r1\nm3x3 r4.xyz, v0, c10\nm4x3 r5.xyz, v0, c10\n"
      "m3x4 r6, v0, c10\nm3x2 r7.xy, v0, c10\nmax r5, r0, r1\nmin r5, r5, r1\ndp3 r6.x, r4, r4\nlit r7, r6\n"
      "dst r8, r7, r6\nfrc r9, r8\nsub r10, r9, r8\ndef c20, 0, 0, 0, 1\nmov oPos, v0\nmov oFog.x, r6.x\n"
      "mov oPts.x, c1.w\nmov oD0, v4\nmov oD1, r10\nexp r9.x, r8.y\nlog r9.y, r8.x\nmov oT0, r9\n";
  const char* kPixel[] = {
      "ps.1.1\ndef c7, 1.0, 0.5, 0.25, 0\ntex t0\ntexcoord t1\nmul_x2 r0.rgb, t0_bx2, 1-v0\n+mov_sat r0.a, -c2_bias.a\n"
      "lrp r1, c7, t1, r0\ncnd r0, r0.a, r1, c0\nsub_d2 r1, -t0_bias, -v1_bx2\nmad_x4 r0, r1, c3, r0\ndp3_sat r1, r0, t1\n"
      "dp4 r0, r1, c1\nadd r0, r0, r1",
      "ps.1.3\ntex t0\ntexbem t1, t0\ntexkill t2\nadd_d2 r0, t1, v1\ncmp_sat r0.rgb, r0_bias, t1, -v0",
  };
  mpDevice->SetVertexShader(VertexShader(declaration, kVertex));
  // The signed form of texbem: stage 0 holds offsets.
  IDirect3DTexture8* offsets = nullptr;
  ASSERT_EQ(mpDevice->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &offsets), D3D_OK);
  mpDevice->SetTexture(0, offsets);
  offsets->Release();
  for (const char* text : kPixel)
  {
    mpDevice->SetPixelShader(PixelShader(text));
    Square(mpDevice, -1, -1, 1, 1, 0xFFFFFFFF);
    ASSERT_TRUE(mpDevice->mpShaders);
    EXPECT_EQ(mpDevice->mpShaders->mLastError, "") << text;
  }
}

// Mesa, as it binds a draw's textures, reads a flag 288 bytes into the instruction list of an ARB
// fragment program (where a GLSL program keeps other data): past the end of a short program's list,
// and where that list ends a mapping, into nothing. Every fragment program the device hands Mesa,
// from a pixel shader of one or two instructions and from a bump stage alone, holds enough
// instructions, as Mesa counts them, to keep that read inside the list.
TEST_F(D3D8ShaderDraw, FragmentProgramsHoldTheInstructionsMesaReadsOver)
{
  using GetProgramiv = void (*)(unsigned target, unsigned name, int* value);
  const auto getProgramiv = reinterpret_cast<GetProgramiv>(MesaEGL()->GetProcAddress("glGetProgramivARB"));
  ASSERT_NE(getProgramiv, nullptr);
  const unsigned kFragmentProgram = 0x8804, kProgramInstructions = 0x88A0;
  // The program bound by the last draw: the device's context stays current after its draws
  // where no other one was.
  const auto drawnInstructions = [&] {
    EXPECT_NE(MesaEGL()->GetCurrentContext(), nullptr);
    int n = 0;
    getProgramiv(kFragmentProgram, kProgramInstructions, &n);
    return n;
  };
  // Textures on both stages, so that the draws bind them: signed offsets, then a colour.
  for (const D3DFORMAT format : {D3DFMT_V8U8, D3DFMT_A8R8G8B8})
  {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(mpDevice->CreateTexture(1, 1, 1, 0, format, D3DPOOL_MANAGED, &t), D3D_OK);
    mpDevice->SetTexture(format == D3DFMT_V8U8 ? 0 : 1, t);
    t->Release();
  }
  mpDevice->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  for (const char* text : {"ps.1.1\nmov r0, c0", "ps.1.0\ntex t0\nmul r0, t0, c1"})
  {
    const DWORD ps = PixelShader(text);
    mpDevice->SetPixelShader(ps);
    Square(mpDevice, -1, -1, 1, 1, 0xFFFFFFFF);
    ASSERT_EQ(mpDevice->mpShaders->mLastError, "") << text;
    EXPECT_GE(drawnInstructions(), kD3D8FragmentProgramInstructions) << text;
    mpDevice->SetPixelShader(0);
    mpDevice->DeletePixelShader(ps);
  }
  // A bump stage and nothing after it.
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  Square(mpDevice, -1, -1, 1, 1, 0xFFFFFFFF);
  EXPECT_GE(drawnInstructions(), kD3D8FragmentProgramInstructions) << "bump stage";
}

// texbem moves the coordinates of its stage by the earlier stage's signed offsets through the
// stage's bump matrix.
TEST_F(D3D8ShaderDraw, TexbemOffsetsTheNextStagesCoordinates)
{
  // Stage 0: offset u = 64 / 127; stage 1: red on the left half, green on the right.
  IDirect3DTexture8* offsets = nullptr;
  IDirect3DTexture8* halves = nullptr;
  ASSERT_EQ(mpDevice->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &offsets), D3D_OK);
  ASSERT_EQ(mpDevice->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &halves), D3D_OK);
  D3DLOCKED_RECT r;
  offsets->LockRect(0, &r, nullptr, 0);
  const BYTE uv[2] = {64, 0};
  memcpy(r.pBits, uv, 2);
  offsets->UnlockRect(0);
  halves->LockRect(0, &r, nullptr, 0);
  const DWORD texels[2] = {0xFFFF0000, 0xFF00FF00};
  memcpy(r.pBits, texels, 8);
  halves->UnlockRect(0);
  mpDevice->SetTexture(0, offsets);
  mpDevice->SetTexture(1, halves);
  offsets->Release();
  halves->Release();
  for (DWORD stage = 0; stage < 2; stage++)
  {
    mpDevice->SetTextureStageState(stage, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    mpDevice->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
  }

  // Coordinates (0.25, 0.5) everywhere; the identity bump matrix, then the zero matrix.
  struct SCoordVertex
  {
    float x, y, z, u, v;
  };
  const SCoordVertex v[4] = {{-1, -1, 0.5f, 0.25f, 0.5f}, {1, -1, 0.5f, 0.25f, 0.5f},
                             {-1, 1, 0.5f, 0.25f, 0.5f}, {1, 1, 0.5f, 0.25f, 0.5f}};
  mpDevice->SetVertexShader(D3DFVF_XYZ | D3DFVF_TEX1);
  mpDevice->SetPixelShader(PixelShader("ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1"));
  struct SCase
  {
    float mScale;
    int mWant[3];
  };
  for (const SCase& c : {SCase{1.0f, {0, 255, 0}}, SCase{0.0f, {255, 0, 0}}})
  {
    const float matrix[4] = {c.mScale, 0.0f, 0.0f, c.mScale};
    for (int k = 0; k < 4; k++)
    {
      DWORD bits;
      memcpy(&bits, &matrix[k], 4);
      mpDevice->SetTextureStageState(1, (D3DTEXTURESTAGESTATETYPE)(7 + k), bits);   // bump matrix 00..11
    }
    Clear();
    ASSERT_EQ(mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SCoordVertex)), D3D_OK);
    EXPECT_TRUE(Near({{8, 8, {c.mWant[0], c.mWant[1], c.mWant[2], -1}}}, "texbem")) << c.mScale;
  }
}

}  // namespace
