// The Direct3D 8 stand-in drawing on Mesa: blending and the alpha test, the stage operations
// against the colours they give, fog, and textured quads of every format the stand-in accepts
// against their texels; draws from buffers with indices, and draws that would read past them;
// state and buffer copies kept in GL between draws, against what changed them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Platform/D3D8/D3D8.h"
#include "Platform/EGL/MesaEGL.h"
#include "tests/direct3d/D3DReadBack.h"
#include "tests/support/ImageCheck.h"
#include "tests/support/TestHost.h"

namespace {

const int kSize = 16;
const int kTolerance = 3;

// A screen vertex: pixels, depth, 1 / w, colour, one coordinate pair.
struct SScreenVertex
{
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};
const DWORD kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A vertex the device transforms (the identity transforms: clip space as it is), with a colour.
struct SClipVertex
{
  float x, y, z;
  DWORD colour;
};
const DWORD kClipFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

class D3D8Draw : public CTestHost
{
protected:
  void SetUp() override
  {
    if (!MesaEGL())
      GTEST_SKIP() << MesaEGLError();
    WNDCLASSA wc{};
    wc.lpszClassName = "D3DDraw";
    RegisterClassA(&wc);
    mhWnd = CreateWindowExA(0, "D3DDraw", "", WS_POPUP, 0, 0, kSize, kSize, nullptr, nullptr, nullptr, nullptr);
    mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
    MakeDevice(D3DFMT_D24S8);
  }
  // The device over the window, with an automatic depth surface of `depth`, in place of the one
  // there was: no culling, no lighting, screen vertices.
  void MakeDevice(D3DFORMAT depth)
  {
    if (mpDevice)
      mpDevice->Release();
    mpDevice = nullptr;
    D3DPRESENT_PARAMETERS p{};
    p.Windowed = TRUE;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = depth;
    p.hDeviceWindow = mhWnd;
    ASSERT_EQ(mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, mhWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &mpDevice),
              D3D_OK);
    mpDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mpDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    mpDevice->SetVertexShader(kScreenFVF);
  }
  void TearDown() override
  {
    if (mpDevice)
      mpDevice->Release();
    if (mpD3D)
      mpD3D->Release();
  }

  // A screen quad over pixels x0..x1 - 1, y0..y1 - 1 with coordinates 0 to 1 across it.
  void Quad(int x0, int y0, int x1, int y1, DWORD colour, float z = 0.5f)
  {
    const float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
    const SScreenVertex v[4] = {{l, t, z, 1, colour, 0, 0}, {r, t, z, 1, colour, 1, 0},
                                {l, b, z, 1, colour, 0, 1}, {r, b, z, 1, colour, 1, 1}};
    ASSERT_EQ(mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SScreenVertex)), D3D_OK);
  }

  void Clear(DWORD colour) { mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0); }

  // The frame as RGBA rows, top row first.
  std::vector<uint8_t> Frame() { return D3DFrameRGBA(mpDevice); }

  ::testing::AssertionResult Near(const std::vector<SPixelProbe>& probes, const std::string& name)
  {
    const std::vector<uint8_t> frame = Frame();
    return PixelsNear(frame.data(), kSize, kSize, probes, kTolerance, name);
  }

  // A 1 x 1 A8R8G8B8 texture of one colour, bound to `stage`.
  void OneTexel(DWORD stage, DWORD argb)
  {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(mpDevice->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DLOCKED_RECT r;
    t->LockRect(0, &r, nullptr, 0);
    memcpy(r.pBits, &argb, 4);
    t->UnlockRect(0);
    mpDevice->SetTexture(stage, t);
    t->Release();
  }

  // Writes `size` bytes at the start of a vertex or index buffer through a lock, and unlocks it
  // unless `unlock` is false.
  template <class TBuffer>
  static void Write(TBuffer* buffer, const void* bytes, size_t size, bool unlock = true)
  {
    BYTE* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    memcpy(data, bytes, size);
    if (unlock)
      buffer->Unlock();
  }

  // A buffer of four vertices of `stride` bytes and one of the 16-bit indices of the two triangles
  // over them as a strip, set as the stream and the indices.
  void QuadBuffers(UINT stride, DWORD fvf, IDirect3DVertexBuffer8** vb, IDirect3DIndexBuffer8** ib)
  {
    ASSERT_EQ(mpDevice->CreateVertexBuffer(4 * stride, 0, fvf, D3DPOOL_MANAGED, vb), D3D_OK);
    ASSERT_EQ(mpDevice->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib), D3D_OK);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    Write(*ib, indices, sizeof(indices));
    mpDevice->SetStreamSource(0, *vb, stride);
    mpDevice->SetIndices(*ib, 0);
  }

  // The screen quad over pixels 0 to 7 of both axes in one colour, into a buffer of four.
  static void WriteScreenQuad(IDirect3DVertexBuffer8* vb, DWORD colour, bool unlock = true)
  {
    const SScreenVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, colour, 0, 0}, {7.5f, -0.5f, 0.5f, 1, colour, 1, 0},
                                {-0.5f, 7.5f, 0.5f, 1, colour, 0, 1}, {7.5f, 7.5f, 0.5f, 1, colour, 1, 1}};
    Write(vb, v, sizeof(v), unlock);
  }

  // Quad buffers of the screen quad over pixels 0 to 7 in `colour`, drawn in their vertices' colour.
  void ScreenQuadBuffers(DWORD colour, IDirect3DVertexBuffer8** vb, IDirect3DIndexBuffer8** ib)
  {
    QuadBuffers(sizeof(SScreenVertex), kScreenFVF, vb, ib);
    WriteScreenQuad(*vb, colour);
    mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  }

  HWND mhWnd = nullptr;
  IDirect3D8* mpD3D = nullptr;
  IDirect3DDevice8* mpDevice = nullptr;
};

int Sat(int v)
{
  return v > 255 ? 255 : v < 0 ? 0 : v;
}

// ---- blending and the alpha test ----

TEST_F(D3D8Draw, BlendFactorsMixSourceAndDestination)
{
  // Destination (40, 80, 200), source (200, 100, 20) with alpha 64.
  struct SBlendCase
  {
    DWORD mSrc, mDst;
    int mWant[3];
  };
  const SBlendCase kCases[] = {
      {D3DBLEND_ONE, D3DBLEND_ZERO, {200, 100, 20}},
      {D3DBLEND_ONE, D3DBLEND_ONE, {240, 180, 220}},
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, {80, 85, 155}},
      {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, {31, 31, 16}},
      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, {31, 31, 16}},
      {D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE, {209, 149, 204}},
  };
  mpDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  mpDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  mpDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  for (const SBlendCase& c : kCases)
  {
    Clear(0xFF2850C8);
    mpDevice->SetRenderState(D3DRS_SRCBLEND, c.mSrc);
    mpDevice->SetRenderState(D3DRS_DESTBLEND, c.mDst);
    Quad(0, 0, kSize, kSize, 0x40C86414);
    EXPECT_TRUE(Near({{8, 8, {c.mWant[0], c.mWant[1], c.mWant[2], -1}}},
                     "blend" + std::to_string(c.mSrc) + "_" + std::to_string(c.mDst)));
  }
}

TEST_F(D3D8Draw, AlphaTestKeepsOnlyTheFragmentsItPasses)
{
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  mpDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  mpDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  mpDevice->SetRenderState(D3DRS_ALPHAREF, 128);
  Clear(0xFF000000);
  // Left half alpha 100, right half alpha 200; greater-or-equal 128 keeps the right only.
  mpDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  Quad(0, 0, 8, 8, 0x64FF0000);
  Quad(8, 0, 16, 8, 0xC8FF0000);
  // Less than 128 keeps the left only.
  mpDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
  Quad(0, 8, 8, 16, 0x6400FF00);
  Quad(8, 8, 16, 16, 0xC800FF00);
  EXPECT_TRUE(Near({{4, 4, {0, 0, 0, -1}}, {12, 4, {255, 0, 0, -1}}, {4, 12, {0, 255, 0, -1}},
                    {12, 12, {0, 0, 0, -1}}},
                   "alphatest"));
}

TEST_F(D3D8Draw, DepthTestAndWritesFollowTheirStates)
{
  Clear(0xFF000000);
  Quad(0, 0, kSize, kSize, 0xFFFF0000, 0.3f);
  // Farther: hidden under less-or-equal.
  Quad(0, 0, 8, kSize, 0xFF00FF00, 0.6f);
  // With the test off it shows, and writes nothing when writes are off.
  mpDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  mpDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  Quad(8, 0, kSize, 8, 0xFF0000FF, 0.6f);
  EXPECT_TRUE(Near({{4, 4, {255, 0, 0, -1}}, {12, 4, {0, 0, 255, -1}}, {12, 12, {255, 0, 0, -1}}}, "depth"));
}

// ---- texture stages ----

TEST_F(D3D8Draw, StageOperationsGiveTheirColours)
{
  // Texture (200, 100, 40, alpha 128), diffuse (100, 50, 250, alpha 255).
  const int t[4] = {200, 100, 40, 128}, d[4] = {100, 50, 250, 255};
  struct SOpCase
  {
    DWORD mOp, mArg1, mArg2;
    int mWant[3];
  };
  const SOpCase kCases[] = {
      {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, {t[0] * d[0] / 255, t[1] * d[1] / 255, t[2] * d[2] / 255}},
      {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       {Sat(2 * t[0] * d[0] / 255), Sat(2 * t[1] * d[1] / 255), Sat(2 * t[2] * d[2] / 255)}},
      {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, {Sat(t[0] + d[0]), Sat(t[1] + d[1]), Sat(t[2] + d[2])}},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, {t[0], t[1], t[2]}},
      {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, {d[0], d[1], d[2]}},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, {255 - t[0], 255 - t[1], 255 - t[2]}},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, {t[3], t[3], t[3]}},
      {D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       {(t[0] * t[3] + d[0] * (255 - t[3])) / 255, (t[1] * t[3] + d[1] * (255 - t[3])) / 255,
        (t[2] * t[3] + d[2] * (255 - t[3])) / 255}},
  };
  OneTexel(0, 0x80C86428);
  for (const SOpCase& c : kCases)
  {
    Clear(0xFF000000);
    mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, c.mOp);
    mpDevice->SetTextureStageState(0, D3DTSS_COLORARG1, c.mArg1);
    mpDevice->SetTextureStageState(0, D3DTSS_COLORARG2, c.mArg2);
    Quad(0, 0, kSize, kSize, 0xFF6432FA);
    EXPECT_TRUE(Near({{8, 8, {c.mWant[0], c.mWant[1], c.mWant[2], -1}}}, "op" + std::to_string(c.mOp)));
  }
}

TEST_F(D3D8Draw, SecondStageWorksOnTheFirstStagesResult)
{
  // Stage 0 selects the diffuse colour, stage 1 adds its texture; stage 2 disabled ends it.
  OneTexel(1, 0xFF204060);
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  mpDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  mpDevice->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  mpDevice->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  Clear(0xFF000000);
  Quad(0, 0, kSize, kSize, 0xFF406080);
  EXPECT_TRUE(Near({{8, 8, {0x60, 0xA0, 0xE0, -1}}}, "twostages"));
}

// ---- fog ----

// A red quad over the whole window facing the eye `depth` units away, under a perspective
// projection, drawn after a black clear with the device's fog states as they are.
void DrawRedQuadAt(IDirect3DDevice8* device, float depth)
{
  struct SWorldVertex
  {
    float x, y, z;
    DWORD colour;
  };
  const float n = 1.0f, f = 1000.0f;
  D3DMATRIX proj{};
  proj.m[0][0] = proj.m[1][1] = 1.0f;
  proj.m[2][2] = f / (n - f);
  proj.m[2][3] = -1.0f;
  proj.m[3][2] = n * f / (n - f);
  device->SetTransform(D3DTS_PROJECTION, &proj);
  device->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  const float e = 2 * depth;
  const SWorldVertex v[4] = {{-e, e, -depth, 0xFFFF0000}, {e, e, -depth, 0xFFFF0000},
                             {-e, -e, -depth, 0xFFFF0000}, {e, -e, -depth, 0xFFFF0000}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SWorldVertex)), D3D_OK);
}

DWORD FloatBits(float value)
{
  DWORD bits;
  memcpy(&bits, &value, 4);
  return bits;
}

TEST_F(D3D8Draw, LinearFogMixesTowardItsColourByDepth)
{
  // Fog from 0 to 100, the quad 50 units away.
  mpDevice->SetRenderState(D3DRS_FOGENABLE, TRUE);
  mpDevice->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  mpDevice->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
  mpDevice->SetRenderState(D3DRS_FOGEND, FloatBits(100.0f));
  mpDevice->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  DrawRedQuadAt(mpDevice, 50);
  EXPECT_TRUE(Near({{8, 8, {128, 0, 127, -1}}}, "fog"));
}

// An exponential fog of a density of 0 or below (or not a number) leaves the colour as it is,
// whatever density the draw before had: Direct3D's factor 1 / e^(density x depth) is 1 or above.
TEST_F(D3D8Draw, ExponentialFogOfNoDensityLeavesTheColour)
{
  struct SFogCase
  {
    DWORD mode;
    float density;
    int red, blue;             // at the quad's middle, 10 units away
  };
  const float kNaN = NAN;
  const SFogCase kCases[] = {
      {D3DFOG_EXP, 0.1f, 94, 161},  // 1 / e: a fog that shows, whose density the next must not keep
      {D3DFOG_EXP, -0.1f, 255, 0},
      {D3DFOG_EXP, 0.1f, 94, 161},
      {D3DFOG_EXP2, -1.0f, 255, 0},
      {D3DFOG_EXP, 0.1f, 94, 161},
      {D3DFOG_EXP, kNaN, 255, 0},
      {D3DFOG_EXP2, 0.0f, 255, 0},
  };
  mpDevice->SetRenderState(D3DRS_FOGENABLE, TRUE);
  mpDevice->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  for (const SFogCase& c : kCases)
  {
    SCOPED_TRACE(c.density);
    mpDevice->SetRenderState(D3DRS_FOGTABLEMODE, c.mode);
    mpDevice->SetRenderState(D3DRS_FOGDENSITY, FloatBits(c.density));
    DrawRedQuadAt(mpDevice, 10);
    EXPECT_TRUE(Near({{8, 8, {c.red, 0, c.blue, -1}}}, "expfog"));
  }
}

// ---- textures of every format ----

// A 4 x 4 texture's texels as the format stores them, and the colour each should give.
struct SFormatCase
{
  D3DFORMAT mFormat;
  const char* mpName;
  int mnBytes;                 // per texel
  uint32_t mTexels[2];         // two texel values, as stored, alternating in a checker
  int mWant[2][4];             // RGBA each gives (alpha seen through the alpha replicate)
};

const SFormatCase kFormats[] = {
    {D3DFMT_A8R8G8B8, "8888", 4, {0x80FF8000, 0xFF0040C0}, {{255, 128, 0, 128}, {0, 64, 192, 255}}},
    {D3DFMT_X8R8G8B8, "X888", 4, {0x00FF8000, 0x120040C0}, {{255, 128, 0, 255}, {0, 64, 192, 255}}},
    {D3DFMT_R8G8B8, "888", 3, {0xFF8000, 0x0040C0}, {{255, 128, 0, 255}, {0, 64, 192, 255}}},
    {D3DFMT_R5G6B5, "565", 2, {0xF800, 0x07FF}, {{255, 0, 0, 255}, {0, 255, 255, 255}}},
    {D3DFMT_A1R5G5B5, "1555", 2, {0x7C00, 0x83E0}, {{255, 0, 0, 0}, {0, 255, 0, 255}}},
    {D3DFMT_A4R4G4B4, "4444", 2, {0x8F00, 0xF0F0}, {{255, 0, 0, 136}, {0, 255, 0, 255}}},
    {D3DFMT_A8, "A8", 1, {0x40, 0xC0}, {{255, 255, 255, 64}, {255, 255, 255, 192}}},
    {D3DFMT_L8, "L8", 1, {0x40, 0xC0}, {{64, 64, 64, 255}, {192, 192, 192, 255}}},
    {D3DFMT_P8, "P8", 1, {1, 2}, {{10, 20, 30, 40}, {200, 150, 100, 250}}},
    // Bump offsets are signed: 32 and 16 of 127 show as a quarter and an eighth, negative ones as 0.
    {D3DFMT_V8U8, "V8U8", 2, {0x1020, 0xF0E0}, {{64, 32, 255, 255}, {0, 0, 255, 255}}},
};

TEST_F(D3D8Draw, TexturesOfEachFormatShowTheirTexels)
{
  const PALETTEENTRY palette[256] = {{0, 0, 0, 0}, {10, 20, 30, 40}, {200, 150, 100, 250}};
  mpDevice->SetPaletteEntries(3, palette);
  mpDevice->SetCurrentTexturePalette(3);
  for (const SFormatCase& c : kFormats)
  {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(mpDevice->CreateTexture(4, 4, 1, 0, c.mFormat, D3DPOOL_MANAGED, &t), D3D_OK) << c.mpName;
    D3DLOCKED_RECT r;
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++)
        memcpy((BYTE*)r.pBits + y * r.Pitch + x * c.mnBytes, &c.mTexels[(x + y) & 1], (size_t)c.mnBytes);
    t->UnlockRect(0);
    mpDevice->SetTexture(0, t);
    t->Release();

    // Colour in the top half, alpha as grey in the bottom half; each texel 2 x 2 pixels.
    Clear(0xFF000000);
    mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    mpDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Quad(0, 0, 8, 8, 0xFFFFFFFF);
    mpDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    Quad(0, 8, 8, 16, 0xFFFFFFFF);
    std::vector<SPixelProbe> probes;
    for (int k = 0; k < 2; k++)
    {
      const int* w = c.mWant[k];
      probes.push_back({2 * k + 1, 1, {w[0], w[1], w[2], -1}});
      probes.push_back({2 * k + 1, 9, {w[3], w[3], w[3], -1}});
    }
    EXPECT_TRUE(Near(probes, std::string("format") + c.mpName));
  }
}

// DXT blocks: end points red and blue, texel codes 0, 1, 2, 3 along each row; DXT3 and DXT5
// give the rows alphas of their own. Decoded by Mesa where it has S3TC, and by the stand-in.
TEST_F(D3D8Draw, CompressedTexturesDecodeTheirBlocks)
{
  const BYTE kColourBlock[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};  // red > blue
  const int kColours[4][3] = {{255, 0, 0}, {0, 0, 255}, {170, 0, 85}, {85, 0, 170}};
  struct SDxtCase
  {
    D3DFORMAT mFormat;
    const char* mpName;
    BYTE mAlpha[8];
    int mRowAlpha[4];
  };
  const SDxtCase kCases[] = {
      {D3DFMT_DXT1, "DXT1", {}, {255, 255, 255, 255}},
      // Four bits per texel, a row's four texels in two bytes.
      {D3DFMT_DXT3, "DXT3", {0x00, 0x00, 0x55, 0x55, 0xAA, 0xAA, 0xFF, 0xFF}, {0, 85, 170, 255}},
      // End points 255 and 0, codes 0 (255) in the first two rows, 1 (0) in the last two.
      {D3DFMT_DXT5, "DXT5", {255, 0, 0x00, 0x00, 0x00, 0x49, 0x92, 0x24}, {255, 255, 0, 0}},
  };
  for (bool decode : {false, true})
    for (const SDxtCase& c : kCases)
    {
      D3D8StandIn().mbDecodeDXT = decode;
      IDirect3DTexture8* t = nullptr;
      ASSERT_EQ(mpDevice->CreateTexture(4, 4, 1, 0, c.mFormat, D3DPOOL_MANAGED, &t), D3D_OK);
      D3DLOCKED_RECT r;
      ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
      BYTE* block = (BYTE*)r.pBits;
      if (c.mFormat != D3DFMT_DXT1)
      {
        memcpy(block, c.mAlpha, 8);
        block += 8;
      }
      memcpy(block, kColourBlock, 8);
      t->UnlockRect(0);
      mpDevice->SetTexture(0, t);
      t->Release();

      Clear(0xFF000000);
      mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      mpDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      Quad(0, 0, 8, 8, 0xFFFFFFFF);
      mpDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
      Quad(8, 0, 16, 8, 0xFFFFFFFF);
      std::vector<SPixelProbe> probes;
      for (int x = 0; x < 4; x++)
        probes.push_back({2 * x + 1, 1, {kColours[x][0], kColours[x][1], kColours[x][2], -1}});
      for (int y = 0; y < 4; y++)
        probes.push_back({9, 2 * y + 1, {c.mRowAlpha[y], c.mRowAlpha[y], c.mRowAlpha[y], -1}});
      EXPECT_TRUE(Near(probes, std::string(c.mpName) + (decode ? "decoded" : "")));
    }
}

TEST_F(D3D8Draw, RelockedLevelsAndLowerMipsUploadAgain)
{
  // Two levels: level 0 red, level 1 green; a quad of one pixel per two texels samples level 1.
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(mpDevice->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  auto fill = [&](UINT level, DWORD argb) {
    D3DLOCKED_RECT r;
    D3DSURFACE_DESC d;
    t->GetLevelDesc(level, &d);
    t->LockRect(level, &r, nullptr, 0);
    for (UINT y = 0; y < d.Height; y++)
      for (UINT x = 0; x < d.Width; x++)
        memcpy((BYTE*)r.pBits + y * r.Pitch + 4 * x, &argb, 4);
    t->UnlockRect(level);
  };
  fill(0, 0xFFFF0000);
  fill(1, 0xFF00FF00);
  mpDevice->SetTexture(0, t);
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  mpDevice->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
  Clear(0xFF000000);
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  Quad(8, 0, 12, 4, 0xFFFFFFFF);
  EXPECT_TRUE(Near({{4, 4, {255, 0, 0, -1}}, {10, 2, {0, 255, 0, -1}}}, "mips"));
  // Locked and written again: the next draw shows the new texels.
  fill(0, 0xFF0000FF);
  Quad(0, 8, 8, 16, 0xFFFFFFFF);
  EXPECT_TRUE(Near({{4, 12, {0, 0, 255, -1}}}, "relocked"));
  t->Release();
}

TEST_F(D3D8Draw, LodBiasIsNeitherAdvertisedNorApplied)
{
  D3DCAPS8 caps;
  mpDevice->GetDeviceCaps(&caps);
  EXPECT_FALSE(caps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS);
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_ANISOTROPY);
  // Level 0 red, level 1 green, drawn a texel a pixel: level 0, whatever bias is set.
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(mpDevice->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  for (UINT level = 0; level < 2; level++)
  {
    const DWORD argb = level ? 0xFF00FF00 : 0xFFFF0000;
    D3DLOCKED_RECT r;
    t->LockRect(level, &r, nullptr, 0);
    for (UINT y = 0; y < 8u >> level; y++)
      for (UINT x = 0; x < 8u >> level; x++)
        memcpy((BYTE*)r.pBits + y * r.Pitch + 4 * x, &argb, 4);
    t->UnlockRect(level);
  }
  mpDevice->SetTexture(0, t);
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  mpDevice->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
  Clear(0xFF000000);
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  const float bias = 1.0f;
  DWORD bits;
  memcpy(&bits, &bias, 4);
  mpDevice->SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, bits);
  Quad(8, 0, 16, 8, 0xFFFFFFFF);
  EXPECT_TRUE(Near({{4, 4, {255, 0, 0, -1}}, {12, 4, {255, 0, 0, -1}}}, "lod_bias"));
  t->Release();
}

TEST_F(D3D8Draw, FullScreenGammaRampReachesTheShownFrame)
{
  // The ramp doubles every channel. A windowed device's ramp does nothing, as in Direct3D 8;
  // a full-screen device's lies between its frames and the screen.
  D3DGAMMARAMP ramp;
  for (int i = 0; i < 256; i++)
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)(i < 128 ? 2 * i * 257 : 0xFFFF);
  for (BOOL windowed : {TRUE, FALSE})
  {
    SCOPED_TRACE(windowed);
    D3DPRESENT_PARAMETERS p{};
    p.Windowed = windowed;
    p.BackBufferWidth = p.BackBufferHeight = kSize;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.hDeviceWindow = mhWnd;
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, mhWnd, 0, &p, &device), D3D_OK);
    device->SetGammaRamp(0, &ramp);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const SWindowFrame* frame = GetWindowFrame(mhWnd);
    ASSERT_NE(frame, nullptr);
    const int scale = windowed ? 1 : 2;
    EXPECT_NEAR(frame->mPixels[0], 0x20 * scale, 1);
    EXPECT_NEAR(frame->mPixels[1], 0x40 * scale, 1);
    EXPECT_NEAR(frame->mPixels[2], 0x60 * scale, 1);
    // What the renderer reads back is the buffer itself.
    const std::vector<uint8_t> back = D3DFrameRGBA(device);
    EXPECT_NEAR(back[0], 0x20, 1);
    device->Release();
  }
}

// A lock of the back buffer holds the frame in the buffer's own format, top row first: 32-bit
// texels as Mesa holds them (the unused byte of X8R8G8B8 set), 16-bit ones packed from them.
TEST_F(D3D8Draw, ALockedBackBufferHoldsTheFrameInItsFormatTopRowFirst)
{
  struct Case
  {
    D3DFORMAT mFormat;
    int mnBytes;
    BYTE mTop[4], mRest[4];   // texels as they lie in memory
  };
  // The top row 0xFFF0A050, the rest 0x80204060 (alpha 0x80).
  const Case kCases[] = {
      {D3DFMT_X8R8G8B8, 4, {0x50, 0xA0, 0xF0, 0xFF}, {0x60, 0x40, 0x20, 0xFF}},
      {D3DFMT_A8R8G8B8, 4, {0x50, 0xA0, 0xF0, 0xFF}, {0x60, 0x40, 0x20, 0x80}},
      {D3DFMT_R5G6B5, 2, {0x0A, 0xF5}, {0x0C, 0x22}},
      {D3DFMT_X1R5G5B5, 2, {0x8A, 0xFA}, {0x0C, 0x91}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE((unsigned)c.mFormat);
    D3DPRESENT_PARAMETERS p{};
    p.Windowed = TRUE;
    p.BackBufferFormat = c.mFormat;
    p.hDeviceWindow = mhWnd;
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, mhWnd, 0, &p, &device), D3D_OK);
    const D3DRECT top{0, 0, kSize, 1};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80204060, 1.0f, 0);
    device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFF0A050, 1.0f, 0);
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(locked.Pitch, kSize * c.mnBytes);
    const BYTE* bits = (const BYTE*)locked.pBits;
    const size_t row = (size_t)locked.Pitch, last = (size_t)(kSize - 1) * c.mnBytes;
    EXPECT_EQ(memcmp(bits, c.mTop, c.mnBytes), 0);
    EXPECT_EQ(memcmp(bits + last, c.mTop, c.mnBytes), 0);
    EXPECT_EQ(memcmp(bits + row, c.mRest, c.mnBytes), 0);
    EXPECT_EQ(memcmp(bits + row * (kSize - 1) + last, c.mRest, c.mnBytes), 0);
    back->UnlockRect();
    back->Release();
    device->Release();
  }
}

TEST_F(D3D8Draw, TextureTransformMovesAPairByItsThirdRowAndEyePositionsMakeCoordinates)
{
  // Two texels, red then green; a shift of half the width shows green first.
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(mpDevice->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  D3DLOCKED_RECT r;
  t->LockRect(0, &r, nullptr, 0);
  const DWORD texels[2] = {0xFFFF0000, 0xFF00FF00};
  memcpy(r.pBits, texels, sizeof(texels));
  t->UnlockRect(0);
  mpDevice->SetTexture(0, t);
  t->Release();
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  D3DMATRIX shift{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0, 1, 0}, {0, 0, 0, 1}}};
  mpDevice->SetTransform(D3DTS_TEXTURE0, &shift);
  Clear(0xFF000000);
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  mpDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  Quad(8, 0, 16, 8, 0xFFFFFFFF);
  // Coordinates generated from the eye-space position: a quad one unit away spanning x from -1
  // to 1 reads red, green, red, green across the screen.
  struct SWorldVertex
  {
    float x, y, z;
    DWORD colour;
  };
  D3DMATRIX proj{};
  proj.m[0][0] = proj.m[1][1] = 1.0f;
  proj.m[2][2] = -1.0f;
  proj.m[2][3] = -1.0f;
  proj.m[3][2] = -0.1f;
  mpDevice->SetTransform(D3DTS_PROJECTION, &proj);
  mpDevice->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  mpDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  mpDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  const SWorldVertex v[4] = {{-1, 0, -1, 0xFFFFFFFF}, {1, 0, -1, 0xFFFFFFFF}, {-1, -1, -1, 0xFFFFFFFF},
                             {1, -1, -1, 0xFFFFFFFF}};
  ASSERT_EQ(mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SWorldVertex)), D3D_OK);
  EXPECT_TRUE(Near({{2, 4, {255, 0, 0, -1}},
                    {6, 4, {0, 255, 0, -1}},
                    {10, 4, {0, 255, 0, -1}},
                    {14, 4, {255, 0, 0, -1}},
                    {2, 12, {255, 0, 0, -1}},
                    {6, 12, {0, 255, 0, -1}},
                    {10, 12, {255, 0, 0, -1}},
                    {14, 12, {0, 255, 0, -1}}},
                   "texturetransform"));
}

TEST_F(D3D8Draw, CubeTexturesShowTheFaceTheirCoordinatesPointAt)
{
  IDirect3DCubeTexture8* cube = nullptr;
  ASSERT_EQ(mpDevice->CreateCubeTexture(2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  const DWORD kFaces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  for (int f = 0; f < 6; f++)
  {
    D3DLOCKED_RECT r;
    ASSERT_EQ(cube->LockRect((D3DCUBEMAP_FACES)f, 0, &r, nullptr, 0), D3D_OK);
    for (int i = 0; i < 4; i++)
      memcpy((BYTE*)r.pBits + (i / 2) * r.Pitch + 4 * (i % 2), &kFaces[f], 4);
    cube->UnlockRect((D3DCUBEMAP_FACES)f, 0);
  }
  mpDevice->SetTexture(0, cube);
  cube->Release();
  // Screen quads with one direction each: +x, -y, +z.
  struct SCubeVertex
  {
    float x, y, z, rhw;
    DWORD colour;
    float s, t, r;
  };
  mpDevice->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | (1u << 16));
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Clear(0xFF000000);
  const float kDirections[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  for (int q = 0; q < 3; q++)
  {
    const float* d = kDirections[q];
    const float l = 4.0f * q - 0.5f, r = l + 4.0f;
    const SCubeVertex v[4] = {{l, -0.5f, 0.5f, 1, 0xFFFFFFFF, d[0], d[1], d[2]},
                              {r, -0.5f, 0.5f, 1, 0xFFFFFFFF, d[0], d[1], d[2]},
                              {l, 3.5f, 0.5f, 1, 0xFFFFFFFF, d[0], d[1], d[2]},
                              {r, 3.5f, 0.5f, 1, 0xFFFFFFFF, d[0], d[1], d[2]}};
    ASSERT_EQ(mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SCubeVertex)), D3D_OK);
  }
  EXPECT_TRUE(Near({{1, 1, {255, 0, 0, -1}}, {5, 1, {255, 255, 0, -1}}, {9, 1, {0, 255, 255, -1}}}, "cube"));
}

// ---- buffers ----

TEST_F(D3D8Draw, IndexedDrawsReadTheBuffersAndRefuseIndicesPastThem)
{
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  ScreenQuadBuffers(0xFF00FF00, &vb, &ib);
  Clear(0xFF000000);
  EXPECT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
  EXPECT_TRUE(Near({{3, 3, {0, 255, 0, -1}}, {12, 12, {0, 0, 0, -1}}}, "indexed"));

  // A base vertex that moves an index past the buffer, more indices than the buffer holds, and
  // vertices past the stream's end draw nothing.
  mpDevice->SetIndices(ib, 1);
  EXPECT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  mpDevice->SetIndices(ib, 0);
  EXPECT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  vb->Release();
  ib->Release();
}

// Direct3D draws from no buffer that is still locked: such a draw is refused and draws nothing
// (a copy of the buffer would show what it held before the lock); once unlocked, the draw shows
// what the lock wrote.
TEST_F(D3D8Draw, DrawsFromABufferStillLockedAreRefused)
{
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  ScreenQuadBuffers(0xFF00FF00, &vb, &ib);
  for (int i = 0; i < 2; i++)
    ASSERT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);

  // The vertices locked: neither draw reads them.
  Clear(0xFF000000);
  WriteScreenQuad(vb, 0xFFFF0000, false);
  EXPECT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_TRUE(Near({{3, 3, {0, 0, 0, -1}}}, "locked_vertices"));
  vb->Unlock();
  // The indices locked: the indexed draw is refused, the draw without them is not.
  BYTE* data = nullptr;
  ib->Lock(0, 0, &data, 0);
  EXPECT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_TRUE(Near({{3, 3, {0, 0, 0, -1}}}, "locked_indices"));
  EXPECT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_TRUE(Near({{3, 3, {255, 0, 0, -1}}}, "strip_beside_locked_indices"));
  ib->Unlock();
  Clear(0xFF000000);
  EXPECT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
  EXPECT_TRUE(Near({{3, 3, {255, 0, 0, -1}}, {12, 12, {0, 0, 0, -1}}}, "unlocked"));
  vb->Release();
  ib->Release();
}

// A read-only lock changes nothing in the buffer: the GL copy made when it was drawn again stays
// the one the next draws read, not renewed from memory.
TEST_F(D3D8Draw, AReadOnlyLockKeepsTheBuffersCopy)
{
  mpDevice->SetVertexShader(kClipFVF);
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  QuadBuffers(sizeof(SClipVertex), kClipFVF, &vb, &ib);
  const SClipVertex v[4] = {{-1, 1, 0.5f, 0xFF0000FF}, {1, 1, 0.5f, 0xFF0000FF}, {-1, -1, 0.5f, 0xFF0000FF},
                            {1, -1, 0.5f, 0xFF0000FF}};
  Write(vb, v, sizeof(v));
  // Copied at their second draw unchanged: the indices' copy waits for the vertices'.
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
  const unsigned vertexLocks = vb->mCopy.mnLocks, indexLocks = ib->mCopy.mnLocks;
  ASSERT_EQ(vb->mCopy.mnLocksCopied, vertexLocks);
  ASSERT_EQ(ib->mCopy.mnLocksCopied, indexLocks);

  for (int i = 0; i < 3; i++)
  {
    BYTE* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    DWORD colour = 0;
    memcpy(&colour, data + offsetof(SClipVertex, colour), 4);
    EXPECT_EQ(colour, 0xFF0000FFu);
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    ib->Unlock();
    Clear(0xFF000000);
    ASSERT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    EXPECT_TRUE(Near({{8, 8, {0, 0, 255, -1}}}, "after_read_only_lock"));
    // Still the copy made before: no lock counted, none copied since.
    EXPECT_EQ(vb->mCopy.mnLocks, vertexLocks) << i;
    EXPECT_EQ(vb->mCopy.mnLocksCopied, vertexLocks) << i;
    EXPECT_EQ(ib->mCopy.mnLocksCopied, indexLocks) << i;
  }
  vb->Release();
  ib->Release();
}

// ---- bump environment ----

// A bump stage's signed offsets move the next stage's lookup through its matrix; the luminance
// form also scales the looked-up texel by the bump texel's luminance term. The looked-up texture
// has red, green, blue and white quarters; the probe lies in the red one (u, v about 0.28).
TEST_F(D3D8Draw, BumpStageMovesTheNextStagesLookup)
{
  IDirect3DTexture8* env = nullptr;
  ASSERT_EQ(mpDevice->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &env), D3D_OK);
  D3DLOCKED_RECT r;
  env->LockRect(0, &r, nullptr, 0);
  const DWORD quarters[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};
  for (int y = 0; y < 2; y++)
    memcpy((BYTE*)r.pBits + y * r.Pitch, quarters[y], 8);
  env->UnlockRect(0);
  mpDevice->SetTexture(2, env);
  env->Release();

  struct SCase
  {
    const char* mName;
    D3DFORMAT mFormat;
    WORD mTexel;          // as stored: V8U8 v high, u low; L6V5U5 luminance, v, u from the top
    float mMatrix[4];     // 00, 01, 10, 11
    float mScale;         // luminance scale; offset 0
    int mWant[3];
  };
  const SCase kCases[] = {
    {"no offset", D3DFMT_V8U8, 0x0000, {1, 0, 0, 1}, 1, {255, 0, 0}},
    {"u by half", D3DFMT_V8U8, 0x0040, {1, 0, 0, 1}, 1, {0, 255, 0}},
    {"v by half", D3DFMT_V8U8, 0x4000, {1, 0, 0, 1}, 1, {0, 0, 255}},
    {"u turned onto v", D3DFMT_V8U8, 0x0040, {0, 1, -1, 0}, 1, {0, 0, 255}},
    {"negative u wraps", D3DFMT_V8U8, 0x00C0, {1, 0, 0, 1}, 1, {0, 255, 0}},
    {"luminance half", D3DFMT_L6V5U5, 0x8000, {1, 0, 0, 1}, 1, {128, 0, 0}},
    {"luminance scaled", D3DFMT_L6V5U5, 0x8000, {1, 0, 0, 1}, 2, {255, 0, 0}},
  };
  for (const SCase& c : kCases)
  {
    IDirect3DTexture8* bump = nullptr;
    ASSERT_EQ(mpDevice->CreateTexture(1, 1, 1, 0, c.mFormat, D3DPOOL_MANAGED, &bump), D3D_OK);
    bump->LockRect(0, &r, nullptr, 0);
    memcpy(r.pBits, &c.mTexel, 2);
    bump->UnlockRect(0);
    mpDevice->SetTexture(1, bump);
    bump->Release();

    const bool luminance = c.mFormat == D3DFMT_L6V5U5;
    mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    mpDevice->SetTextureStageState(1, D3DTSS_COLOROP, luminance ? D3DTOP_BUMPENVMAPLUMINANCE : D3DTOP_BUMPENVMAP);
    const D3DTEXTURESTAGESTATETYPE entries[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                                 D3DTSS_BUMPENVMAT11};
    for (int k = 0; k < 4; k++)
    {
      DWORD bits;
      memcpy(&bits, &c.mMatrix[k], 4);
      mpDevice->SetTextureStageState(1, entries[k], bits);
    }
    DWORD scale;
    memcpy(&scale, &c.mScale, 4);
    mpDevice->SetTextureStageState(1, D3DTSS_BUMPENVLSCALE, scale);
    mpDevice->SetTextureStageState(1, D3DTSS_BUMPENVLOFFSET, 0);
    mpDevice->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    mpDevice->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 0);
    Clear(0xFF000000);
    Quad(0, 0, 16, 16, 0xFFFFFFFF);
    EXPECT_TRUE(Near({{4, 4, {c.mWant[0], c.mWant[1], c.mWant[2], -1}}}, std::string("bump_") + c.mName)) << c.mName;
  }
}

// ---- render targets ----

// A texture level made as a render target takes the draws while it is the target, keeps what it
// held elsewhere, and shows them when the texture is drawn; the back buffer is not touched.
TEST_F(D3D8Draw, RenderTargetLevelsTakeTheDrawsAndKeepWhatTheyHeld)
{
  IDirect3DTexture8* plain = nullptr;
  ASSERT_EQ(mpDevice->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &plain), D3D_OK);
  IDirect3DSurface8* plainLevel = nullptr;
  plain->GetSurfaceLevel(0, &plainLevel);
  EXPECT_EQ(mpDevice->SetRenderTarget(plainLevel, nullptr), D3DERR_INVALIDCALL);
  plainLevel->Release();
  plain->Release();

  struct STargetCase { D3DFORMAT format; int bytes; DWORD red, blue; };
  const STargetCase kCases[] = {{D3DFMT_X8R8G8B8, 4, 0xFFFF0000, 0xFF0000FF}, {D3DFMT_R5G6B5, 2, 0xF800, 0x1F},
                                {D3DFMT_X1R5G5B5, 2, 0xFC00, 0x801F}};
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  for (const STargetCase& c : kCases)
  {
    SCOPED_TRACE(c.format);
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(mpDevice->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, c.format, D3DPOOL_DEFAULT, &tex), D3D_OK);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++)
        memcpy((BYTE*)lr.pBits + y * lr.Pitch + x * c.bytes, &c.blue, (size_t)c.bytes);
    tex->UnlockRect(0);
    Clear(0xFF000000);

    IDirect3DSurface8* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    ASSERT_EQ(mpDevice->SetRenderTarget(level, nullptr), D3D_OK);
    IDirect3DSurface8* current = nullptr;
    mpDevice->GetRenderTarget(&current);
    EXPECT_EQ(current, level);
    current->Release();
    Quad(0, 0, 4, 8, 0xFFFF0000);
    ASSERT_EQ(mpDevice->SetRenderTarget(mpDevice->mpBackBuffer, mpDevice->mpDepthStencil), D3D_OK);
    EXPECT_EQ(mpDevice->mViewport.Width, (DWORD)kSize);
    level->Release();

    tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
    DWORD left = 0, right = 0;
    memcpy(&left, (BYTE*)lr.pBits + 3 * lr.Pitch + 1 * c.bytes, (size_t)c.bytes);
    memcpy(&right, (BYTE*)lr.pBits + 3 * lr.Pitch + 6 * c.bytes, (size_t)c.bytes);
    tex->UnlockRect(0);
    EXPECT_EQ(left, c.red);
    EXPECT_EQ(right, c.blue);

    // The back buffer kept its clear; drawn as a texture the level shows both halves.
    EXPECT_TRUE(Near({{1, 1, {0, 0, 0, -1}}}, "untouched"));
    mpDevice->SetTexture(0, tex);
    mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Quad(0, 0, 16, 16, 0xFFFFFFFF);
    mpDevice->SetTexture(0, nullptr);
    mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    tex->Release();
    EXPECT_TRUE(Near({{2, 8, {255, 0, 0, -1}}, {13, 8, {0, 0, 255, -1}}}, "shown"));
  }
}

// A target set without a depth surface draws without depth or stencil, as Direct3D draws with
// no depth-stencil surface: a farther quad shows over a nearer one, a stencil test that passes
// nothing passes all, and clears of depth or stencil are refused. The automatic surface set again
// tests depth again; a surface that is not a depth surface is refused.
TEST_F(D3D8Draw, ATargetWithoutADepthSurfaceDrawsWithoutDepthOrStencil)
{
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  Clear(0xFF000000);
  EXPECT_EQ(mpDevice->SetRenderTarget(mpDevice->mpBackBuffer, mpDevice->mpBackBuffer), D3DERR_INVALIDCALL);
  ASSERT_EQ(mpDevice->SetRenderTarget(mpDevice->mpBackBuffer, nullptr), D3D_OK);
  IDirect3DSurface8* depth = mpDevice->mpDepthStencil;
  EXPECT_EQ(mpDevice->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
  EXPECT_EQ(depth, nullptr);
  EXPECT_EQ(mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(mpDevice->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  Quad(0, 0, kSize, kSize, 0xFFFF0000, 0.3f);
  Quad(0, 0, 8, 8, 0xFF00FF00, 0.6f);
  mpDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  mpDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NEVER);
  Quad(8, 8, kSize, kSize, 0xFF0000FF, 0.6f);
  mpDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  EXPECT_TRUE(Near({{4, 4, {0, 255, 0, -1}}, {12, 4, {255, 0, 0, -1}}, {12, 12, {0, 0, 255, -1}}},
                   "no_depth_surface"));

  ASSERT_EQ(mpDevice->SetRenderTarget(nullptr, mpDevice->mpDepthStencil), D3D_OK);
  ASSERT_EQ(mpDevice->GetDepthStencilSurface(&depth), D3D_OK);
  EXPECT_EQ(depth, mpDevice->mpDepthStencil);
  depth->Release();
  Clear(0xFF000000);
  Quad(0, 0, kSize, kSize, 0xFFFF0000, 0.3f);
  Quad(0, 0, 8, 8, 0xFF00FF00, 0.6f);
  EXPECT_TRUE(Near({{4, 4, {255, 0, 0, -1}}}, "depth_surface_again"));
}

// A depth surface without stencil bits has no stencil test: a stencil that passes nothing, or
// that would count what passes, leaves the draw and the next one as they are.
TEST_F(D3D8Draw, ADepthSurfaceWithoutStencilBitsHasNoStencilTest)
{
  struct SCase { D3DFORMAT mFormat; bool mbStencil; };
  const SCase kCases[] = {{D3DFMT_D24S8, true}, {D3DFMT_D16, false}, {D3DFMT_D24X8, false}};
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.mFormat);
    MakeDevice(c.mFormat);
    ASSERT_NE(mpDevice, nullptr);
    mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    if (c.mbStencil)
      mpDevice->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
    mpDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // The left half: a stencil that passes nothing.
    mpDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NEVER);
    Quad(0, 0, 8, kSize, 0xFFFF0000);
    // The right half: a first draw counts where it passes, and a second draws only where it counted none.
    mpDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    mpDevice->SetRenderState(D3DRS_STENCILREF, 0);
    mpDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    Quad(8, 0, kSize, kSize, 0xFF00FF00);
    Quad(8, 0, kSize, kSize, 0xFF0000FF);
    mpDevice->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    const int hidden = c.mbStencil ? 0 : 255;
    EXPECT_TRUE(Near({{4, 8, {hidden, 0, 0, -1}}, {12, 8, {0, 255 - hidden, hidden, -1}}},
                     c.mbStencil ? "stencil_bits" : "no_stencil_bits"));
  }
}

// ---- lights ----

// Untransformed vertices are lit by the enabled lights and the material (the vertex colour as
// the diffuse material where the vertex has one), plus the ambient; the device refuses to light
// more lights than it offers.
TEST_F(D3D8Draw, LightsAndMaterialLightUntransformedVertices)
{
  struct SLitVertex { float x, y, z, nx, ny, nz; DWORD colour; };
  const DWORD kLitFVF = D3DFVF_XYZ | D3DFVF_NORMAL;
  const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
    mpDevice->SetTransform(t, &identity);
  D3DMATERIAL8 m{};
  m.Diffuse = D3DCOLORVALUE{0, 1, 0, 1};
  m.Ambient = D3DCOLORVALUE{1, 0, 0, 1};
  mpDevice->SetMaterial(&m);
  D3DLIGHT8 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
  light.Direction = D3DVECTOR{0, 0, 1};
  mpDevice->SetLight(3, &light);
  mpDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
  mpDevice->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
  auto draw = [&](DWORD fvf, DWORD colour) {
    const SLitVertex v[4] = {{-1, -1, 0.5f, 0, 0, -1, colour}, {1, -1, 0.5f, 0, 0, -1, colour},
                             {1, 1, 0.5f, 0, 0, -1, colour}, {-1, 1, 0.5f, 0, 0, -1, colour}};
    Clear(0xFF000000);
    mpDevice->SetVertexShader(fvf);
    ASSERT_EQ(mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SLitVertex)), D3D_OK);
  };

  struct SLitCase { bool on; DWORD fvf; int rgb[3]; };
  const SLitCase kCases[] = {{false, kLitFVF, {64, 0, 0}},                    // ambient alone
                             {true, kLitFVF, {64, 255, 0}},                   // the light's diffuse
                             {true, kLitFVF | D3DFVF_DIFFUSE, {64, 0, 255}}}; // the vertex colour
  for (const SLitCase& c : kCases)
  {
    SCOPED_TRACE(c.fvf);
    mpDevice->LightEnable(3, c.on);
    draw(c.fvf, 0xFF0000FF);
    EXPECT_TRUE(Near({{8, 8, {c.rgb[0], c.rgb[1], c.rgb[2], -1}}}, "lit"));
  }
  mpDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
  draw(kLitFVF | D3DFVF_DIFFUSE, 0xFF0000FF);
  EXPECT_TRUE(Near({{8, 8, {0, 0, 255, -1}}}, "unlit"));

  for (DWORD i = 0; i < 8; i++)
    EXPECT_EQ(mpDevice->LightEnable(i, TRUE), D3D_OK);
  EXPECT_EQ(mpDevice->LightEnable(8, TRUE), D3DERR_INVALIDCALL);
  EXPECT_EQ(mpDevice->LightEnable(7, TRUE), D3D_OK);
}

// ---- Direct3D's pixel centres and the viewport ----

TEST_F(D3D8Draw, ScreenQuadsFillTheirTopAndLeftEdgesOnly)
{
  // Corners on whole pixels, (0, 0) to (4, 4): Direct3D's pixel centres lie on the edges, and it
  // fills those on the top and left edges, not those on the bottom and right: rows and columns 0
  // to 3.
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  Clear(0xFF000000);
  const DWORD red = 0xFFFF0000;
  const SScreenVertex v[4] = {{0, 0, 0.5f, 1, red, 0, 0}, {4, 0, 0.5f, 1, red, 1, 0},
                              {0, 4, 0.5f, 1, red, 0, 1}, {4, 4, 0.5f, 1, red, 1, 1}};
  ASSERT_EQ(mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SScreenVertex)), D3D_OK);
  EXPECT_TRUE(Near({{0, 0, {255, 0, 0, -1}}, {3, 3, {255, 0, 0, -1}}, {3, 0, {255, 0, 0, -1}},
                    {4, 3, {0, 0, 0, -1}}, {3, 4, {0, 0, 0, -1}}},
                   "screen_edges"));
}

TEST_F(D3D8Draw, ClearsAndScreenDrawsStayInTheViewport)
{
  Clear(0xFF000000);
  D3DVIEWPORT8 vp = {4, 4, 8, 8, 0.0f, 1.0f};
  ASSERT_EQ(mpDevice->SetViewport(&vp), D3D_OK);
  // A rectangle over the whole target clears only its part in the viewport.
  const D3DRECT all = {0, 0, kSize, kSize};
  ASSERT_EQ(mpDevice->Clear(1, &all, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  EXPECT_TRUE(Near({{6, 6, {0, 255, 0, -1}}, {2, 2, {0, 0, 0, -1}}, {13, 13, {0, 0, 0, -1}}}, "clear_clipped"));
  // Screen vertices over the whole target draw only in it too.
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  Quad(0, 0, kSize, kSize, 0xFF0000FF);
  EXPECT_TRUE(Near({{6, 6, {0, 0, 255, -1}}, {11, 11, {0, 0, 255, -1}}, {2, 2, {0, 0, 0, -1}}, {12, 12, {0, 0, 0, -1}}},
                   "screen_draw_clipped"));
}

// ---- what GL keeps between draws ----

// The stand-in gives GL only the state that differs from what the last draw gave; work between
// draws that touches the same GL state must not leave the next draw with what it left.
TEST_F(D3D8Draw, StateIsGivenAgainAfterWorkThatTouchedIt)
{
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  // A clear writes every channel; the next draw, its states unchanged, still writes none.
  mpDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  Clear(0xFF000000);
  Quad(0, 0, kSize, kSize, 0xFFFF0000);
  Clear(0xFF000000);
  Quad(0, 0, kSize, kSize, 0xFFFF0000);
  EXPECT_TRUE(Near({{8, 8, {0, 0, 0, -1}}}, "mask_after_clear"));
  mpDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 15);

  // A render target's start binds its own texture on the first unit; a draw into the target with
  // the texture it had before still reads that texture.
  OneTexel(0, 0xFF00FF00);
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Quad(0, 0, kSize, kSize, 0xFFFFFFFF);
  IDirect3DTexture8* target = nullptr;
  ASSERT_EQ(mpDevice->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
  IDirect3DSurface8* level = nullptr;
  target->GetSurfaceLevel(0, &level);
  ASSERT_EQ(mpDevice->SetRenderTarget(level, nullptr), D3D_OK);
  Quad(0, 0, 8, 8, 0xFFFFFFFF);
  ASSERT_EQ(mpDevice->SetRenderTarget(mpDevice->mpBackBuffer, mpDevice->mpDepthStencil), D3D_OK);
  level->Release();
  D3DLOCKED_RECT lr;
  target->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
  DWORD texel = 0;
  memcpy(&texel, (BYTE*)lr.pBits + 4 * lr.Pitch + 4 * 4, 4);
  target->UnlockRect(0);
  target->Release();
  EXPECT_EQ(texel & 0xFFFFFF, 0x00FF00u);
}

// Untransformed vertices and indices from buffers: a buffer drawn again unchanged draws from its
// GL copy, which a lock renews: the relocked colours and triangles show, and so do those of a
// buffer made after another was released.
TEST_F(D3D8Draw, BuffersDrawnAgainShowWhatTheirLastLockWrote)
{
  mpDevice->SetVertexShader(kClipFVF);
  mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  // The left half and the right half of the target.
  auto fill = [](IDirect3DVertexBuffer8* vb, IDirect3DIndexBuffer8* ib, DWORD left, DWORD right, bool both) {
    const SClipVertex v[8] = {{-1, 1, 0.5f, left},  {0, 1, 0.5f, left},  {-1, -1, 0.5f, left},  {0, -1, 0.5f, left},
                              {0, 1, 0.5f, right}, {1, 1, 0.5f, right}, {0, -1, 0.5f, right}, {1, -1, 0.5f, right}};
    Write(vb, v, sizeof(v));
    const uint16_t halves[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    const uint16_t leftOnly[12] = {0, 1, 2, 2, 1, 3, 0, 1, 2, 2, 1, 3};
    Write(ib, both ? halves : leftOnly, sizeof(halves));
  };
  struct SStep
  {
    const char* mWhat;
    DWORD mLeft, mRight;
    bool mbBoth, mbRefill, mbNewBuffers;
    int mWantLeft[3], mWantRight[3];
  };
  const SStep kSteps[] = {
      {"first", 0xFFFF0000, 0xFF0000FF, true, true, false, {255, 0, 0}, {0, 0, 255}},
      {"again", 0xFFFF0000, 0xFF0000FF, true, false, false, {255, 0, 0}, {0, 0, 255}},
      {"third", 0xFFFF0000, 0xFF0000FF, true, false, false, {255, 0, 0}, {0, 0, 255}},
      {"relocked", 0xFF00FF00, 0xFFFFFF00, false, true, false, {0, 255, 0}, {0, 0, 0}},
      {"relocked_again", 0xFF00FF00, 0xFFFFFF00, false, false, false, {0, 255, 0}, {0, 0, 0}},
      {"new_buffers", 0xFF00FFFF, 0xFFFF00FF, true, true, true, {0, 255, 255}, {255, 0, 255}},
      {"new_again", 0xFF00FFFF, 0xFFFF00FF, true, false, false, {0, 255, 255}, {255, 0, 255}},
  };
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  for (const SStep& step : kSteps)
  {
    if (step.mbNewBuffers || !vb)
    {
      if (vb)
        vb->Release(), ib->Release();
      ASSERT_EQ(mpDevice->CreateVertexBuffer(8 * sizeof(SClipVertex), D3DUSAGE_WRITEONLY, kClipFVF, D3DPOOL_MANAGED, &vb), D3D_OK);
      ASSERT_EQ(mpDevice->CreateIndexBuffer(12 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
      mpDevice->SetStreamSource(0, vb, sizeof(SClipVertex));
      mpDevice->SetIndices(ib, 0);
    }
    if (step.mbRefill)
      fill(vb, ib, step.mLeft, step.mRight, step.mbBoth);
    Clear(0xFF000000);
    ASSERT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 8, 0, 4), D3D_OK);
    EXPECT_TRUE(Near({{4, 8, {step.mWantLeft[0], step.mWantLeft[1], step.mWantLeft[2], -1}},
                      {12, 8, {step.mWantRight[0], step.mWantRight[1], step.mWantRight[2], -1}}},
                     std::string("buffers_") + step.mWhat));
    // The same vertices without indices: the right half's strip from the fifth vertex on.
    Clear(0xFF000000);
    ASSERT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    EXPECT_TRUE(Near({{12, 8, {step.mbBoth ? step.mWantRight[0] : (int)(step.mRight >> 16 & 255),
                               step.mbBoth ? step.mWantRight[1] : (int)(step.mRight >> 8 & 255),
                               step.mbBoth ? step.mWantRight[2] : (int)(step.mRight & 255), -1}},
                      {4, 8, {0, 0, 0, -1}}},
                     std::string("strip_") + step.mWhat));
  }
  vb->Release();
  ib->Release();
}

}  // namespace
