// Quillax's 2D layer on Mesa: pictures whole and partial (blended, tinted), points and line
// strips, the full-screen tint and flash, a light's glow disc, the video surface with frames
// smaller and larger than its texture, the picture record of a number, and the read-back of the
// frame, also when the renderer's size is larger than the frame it has.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/D3DX8/D3DX8.h"
#include "Platform/EGL/MesaEGL.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "tests/direct3d/D3DTestRenderer.h"
#include "tests/support/ImageCheck.h"
#include "Shared/RendMemory.h"

namespace {

const int kTolerance = 3;

class D3DPictures : public CD3DRendererTest
{
protected:
  void SetUp() override
  {
    if (!MesaEGL())
      GTEST_SKIP() << MesaEGLError();
    ASSERT_NO_FATAL_FAILURE(OpenOnTreeData());
    ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
    mpR->mfClearColor(1, 0, 0, 0, 1);
    D3D8StandIn().mCalls.clear();
  }
  void TearDown() override
  {
    if (mpR->mpDevice)
    {
      mpR->mfUnLock();
      mpR->mfClose(0);
    }
    gSunGlareFrame = 0;
    gSunGlareCos = 0;
  }

  // A picture of one colour (red, green, blue, alpha bytes), its texels as the device takes them.
  STexPicD3D* Solid(const char* name, int r, int g, int b, int a = 255, int size = 2)
  {
    std::vector<uint8_t> t((size_t)size * size * 4);
    for (int i = 0; i < size * size; i++)
    {
      t[4 * i] = (uint8_t)b, t[4 * i + 1] = (uint8_t)g, t[4 * i + 2] = (uint8_t)r, t[4 * i + 3] = (uint8_t)a;
    }
    return D3D_CreateTextureFromData(name, size, size, FT_NOMIPS | FT_NOGAMMA | (a < 255 ? (uint32_t)FT_ALPHA : 0u),
                                     t.data(), 0);
  }

  // The frame through the renderer's read-back: red, green, blue, 255, top row first.
  std::vector<uint8_t> Frame()
  {
    std::vector<uint8_t> out((size_t)mpR->mWidth * mpR->mHeight * 4);
    mpR->mfReadPixels(out.data());
    return out;
  }
  ::testing::AssertionResult Near(const std::vector<SPixelProbe>& probes, const std::string& name)
  {
    const std::vector<uint8_t> frame = Frame();
    return PixelsNear(frame.data(), mpR->mWidth, mpR->mHeight, probes, kTolerance, name);
  }
  static bool Has(const char* call)
  {
    for (const std::string& c : D3D8StandIn().mCalls)
      if (c == call)
        return true;
    return false;
  }
};

// Whole pictures cover their rectangles opaquely; partial ones blend with the source alpha (flags
// 1), take the colour (2), or both (3), and a source size below 0 means the picture's.
TEST_F(D3DPictures, PicturesCoverTheirRectanglesBlendedAndTintedAsTheirFlagsSay)
{
  STexPicD3D* red = Solid("red", 255, 0, 0);
  STexPicD3D* half = Solid("halfwhite", 255, 255, 255, 128);
  ASSERT_TRUE(red && half);
  EXPECT_EQ(mpR->mfDrawPicForTex(red, 10, 10, 40, 40, 1), 1);
  EXPECT_TRUE(Has("DrawPrimitiveUP(6, 2, 32)"));
  EXPECT_TRUE(Has("SetVertexShader(0x1c4)"));

  struct SPartialCase { int flags, x; int rgb[3]; };
  const SPartialCase kCases[] = {
      {0, 100, {255, 255, 255}}, {1, 150, {128, 128, 128}}, {2, 200, {0, 0, 255}}, {3, 250, {0, 0, 128}}};
  const float blue[4] = {0, 0, 1, 1};
  std::vector<SPixelProbe> probes = {{30, 30, {255, 0, 0, -1}}, {60, 30, {0, 0, 0, -1}}};
  for (const SPartialCase& c : kCases)
  {
    SPicRect dst = {c.x, 100, 40, 40}, src = {0, 0, -1, -1};
    EXPECT_EQ(mpR->mfDrawPartialPicForNum(half->mNumber, &dst, &src, blue, c.flags), 1);
    EXPECT_EQ(src.width, 2);
    EXPECT_EQ(src.height, 2);
    probes.push_back({c.x + 20, 120, {c.rgb[0], c.rgb[1], c.rgb[2], -1}});
  }
  EXPECT_TRUE(Near(probes, "pictures"));
  EXPECT_EQ(mpR->mfDrawPicForNum(MAX_TEXPICS, 0, 0, 8, 8, 0), 0);
  EXPECT_EQ(mpR->mfDrawPicForName(nullptr, 0, 0, 8, 8, 0), 0);
}

// A partial picture shows the part of the texture its source rectangle names.
TEST_F(D3DPictures, PartialPictureShowsItsSourceRectangle)
{
  // 16 x 16: the left half green, the right half blue (blue, green, red, alpha bytes).
  std::vector<uint8_t> t(16 * 16 * 4, 255);
  for (int i = 0; i < 256; i++)
  {
    const bool right = (i % 16) >= 8;
    t[4 * i] = right ? 255 : 0, t[4 * i + 1] = right ? 0 : 255, t[4 * i + 2] = 0;
  }
  STexPicD3D* pic = D3D_CreateTextureFromData("halves", 16, 16, FT_NOMIPS | FT_NOGAMMA, t.data(), 0);
  ASSERT_TRUE(pic);
  SPicRect dst = {100, 100, 64, 64}, src = {8, 0, 8, 16};
  ASSERT_EQ(mpR->mfDrawPartialPicForTex(pic, &dst, &src, nullptr, 0), 1);
  EXPECT_TRUE(Near({{132, 132, {0, 0, 255, -1}}, {110, 110, {0, 0, 255, -1}}, {154, 154, {0, 0, 255, -1}},
                    {90, 132, {0, 0, 0, -1}}},
                   "partial"));
}

TEST_F(D3DPictures, PointsAndLineStripsDrawInTheirColour)
{
  const float green[4] = {0, 1, 0, 1};
  const float points[] = {100, 100, 0, 200, 150, 0, 300, 50, 0};
  mpR->mfBindTexture(0, 0);
  mpR->mfDrawPoints(points, 3, green, 0);
  EXPECT_TRUE(Has("DrawPrimitiveUP(1, 3, 32)"));
  const float line[] = {100, 300, 0, 300, 300, 0, 300, 400, 0};
  mpR->mfDrawLines(line, 3, green, 0);
  EXPECT_TRUE(Has("DrawPrimitiveUP(3, 2, 32)"));
  // A strip of one point has no segment to draw.
  D3D8StandIn().mCalls.clear();
  mpR->mfDrawLines(line, 1, green, 0);
  mpR->mfDrawPoints(points, 0, green, 0);
  EXPECT_TRUE(D3D8Calls("DrawPrimitiveUP").empty());
  EXPECT_TRUE(Near({{100, 100, {0, 255, 0, -1}}, {200, 150, {0, 255, 0, -1}}, {300, 50, {0, 255, 0, -1}},
                    {101, 101, {0, 0, 0, -1}}, {200, 300, {0, 255, 0, -1}}, {300, 350, {0, 255, 0, -1}},
                    {200, 310, {0, 0, 0, -1}}},
                   "points"));
}

// The flash: alpha 2f - 1.5 over the view in its fixed colour; below strength 0.75 nothing is
// drawn.
TEST_F(D3DPictures, FlashTintsTheScreenByItsStrength)
{
  struct SFlashCase { float strength; bool drawn; int rgb[3]; };
  const SFlashCase kCases[] = {{0.5f, false, {0, 0, 0}}, {0.75f, true, {0, 0, 0}}, {1.0f, true, {108, 108, 96}}};
  gHostView.mFovX = gHostView.mFovY = 90.0f;
  mpR->mfSetProjection();
  for (const SFlashCase& c : kCases)
  {
    SCOPED_TRACE(c.strength);
    mpR->mfClearColor(1, 0, 0, 0, 1);
    D3D8StandIn().mCalls.clear();
    gSunGlareFrame = gnFrameID;
    gSunGlareCos = c.strength;
    mpR->mfDrawScreenBlend();
    const std::vector<std::string> calls = D3D8StandIn().mCalls;
    EXPECT_EQ(Has("DrawPrimitiveUP(6, 2, 24)"), c.drawn);
    if (c.drawn)
    {
      // The view goes to identity before the quad is drawn in the world format.
      size_t view = calls.size(), format = calls.size(), draw = calls.size();
      for (size_t i = 0; i < calls.size(); i++)
      {
        view = calls[i] == "SetTransform(2)" && view == calls.size() ? i : view;
        format = calls[i] == "SetVertexShader(0x142)" ? i : format;
        draw = calls[i] == "DrawPrimitiveUP(6, 2, 24)" ? i : draw;
      }
      EXPECT_LT(view, format);
      EXPECT_LT(format, draw);
    }
    EXPECT_TRUE(Near({{320, 240, {c.rgb[0], c.rgb[1], c.rgb[2], -1}}, {5, 5, {c.rgb[0], c.rgb[1], c.rgb[2], -1}}},
                     "flash"));
  }
}

// A dynamic light's disc is brightest, in the light's colour, at its centre; it faces the viewer
// under the cull kind the draw-all loop leaves (1).
TEST_F(D3DPictures, GlowDiscShowsTheLightsColourAtItsCentre)
{
  gHostView.mFovX = gHostView.mFovY = 90.0f;
  mpR->mfSetProjection();
  memset(&gCurView.mAxes, 0, sizeof(gCurView.mAxes));
  gCurView.mAxes[0][0] = gCurView.mAxes[1][1] = gCurView.mAxes[2][2] = 1.0f;
  D3DMATRIX view;
  memcpy(view.m, gViewToEyeMatrix, sizeof(view.m));
  mpR->mpDevice->SetTransform(D3DTS_VIEW, &view);
  mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  gCullMode = -1;
  mpR->mfSetCullMode(1);
  mpR->mfBindTexture(mpR->mpWhiteTexture->mBind, 0);
  mpR->mfState(0x22);
  SDynLight light{};
  light.mOrigin[0] = 100.0f;
  light.mColor[0] = 1.0f;
  light.mColor[1] = 0.5f;
  light.mRadius = 100.0f;
  mpR->mfDrawSmoothDLight(&light);
  EXPECT_EQ(D3D8Calls("DrawPrimitiveUP").size(), 1u);
  EXPECT_TRUE(Has("DrawPrimitiveUP(6, 16, 24)"));
  EXPECT_TRUE(Near({{320, 240, {255, 127, 0, -1}}, {5, 5, {0, 0, 0, -1}}}, "disc"));
}

// The glow pass of a view sets all it reads: whatever state the draws before it left, through the
// renderer's own setters or on the device where nothing caches it, the view's glow shows as on a
// device set up afresh, its centre in the light's colour. The view draws nothing else (no world),
// so that only the glow pass sets anything.
TEST_F(D3DPictures, GlowPassDrawsTheSameWhateverEarlierDrawsLeft)
{
  // A stencil buffer, which the shadows use.
  mpR->mfUnLock();
  mpR->mfClose(0);
  mHost.mVariables.Define("vid_stencildepth", "8");
  ASSERT_NO_FATAL_FAILURE(OpenOnTreeData());
  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  const D3DMATRIX kAside = {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {500, 40, -300, 1}}};
  STexPicD3D* black = Solid("Test/black", 0, 0, 0);
  struct SLeft
  {
    const char* mName;
    void (*mpfnLeave)(CRender3DD3D* r, const D3DMATRIX& aside, STexPicD3D* black);
  };
  const SLeft kLeft[] = {
      {"nothing", [](CRender3DD3D*, const D3DMATRIX&, STexPicD3D*) {}},
      {"another_views_matrix",
       [](CRender3DD3D* r, const D3DMATRIX& aside, STexPicD3D*) { r->mpDevice->SetTransform(D3DTS_VIEW, &aside); }},
      {"a_clip_plane_that_cuts_everything",
       [](CRender3DD3D* r, const D3DMATRIX&, STexPicD3D*) {
         const float plane[4] = {0, 0, 0, -1};
         r->mpDevice->SetClipPlane(0, plane);
         r->mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
       }},
      {"a_second_stage_modulating_black",
       [](CRender3DD3D* r, const D3DMATRIX&, STexPicD3D* black) {
         r->mCurStage = 1;
         r->mfBindTexture(black->mBind, 0);
         r->mfSetStageColorOp(1, 1);
         r->mCurStage = 0;
       }},
      {"the_first_stage_taking_the_texture_factor",
       [](CRender3DD3D* r, const D3DMATRIX&, STexPicD3D*) {
         r->mpDevice->SetRenderState(D3DRS_TEXTUREFACTOR, 0);
         r->mpDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
         r->mpDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
       }},
      {"a_pixel_shader_of_black",
       [](CRender3DD3D* r, const D3DMATRIX&, STexPicD3D*) {
         const char kBlack[] = "ps.1.0\n mov r0, c0\n";
         LPD3DXBUFFER tokens = nullptr;
         ASSERT_EQ(D3DXAssembleShader(kBlack, sizeof(kBlack) - 1, 0, nullptr, &tokens, nullptr), D3D_OK);
         DWORD shader = 0;
         ASSERT_EQ(r->mpDevice->CreatePixelShader((const DWORD*)tokens->GetBufferPointer(), &shader), D3D_OK);
         tokens->Release();
         const float zero[4] = {};
         r->mpDevice->SetPixelShader(shader);
         r->mpDevice->SetPixelShaderConstant(0, zero, 1);
       }},
      {"lighting_on",
       [](CRender3DD3D* r, const D3DMATRIX&, STexPicD3D*) { r->mpDevice->SetRenderState(D3DRS_LIGHTING, TRUE); }},
      {"a_stencil_test_that_passes_nothing",
       [](CRender3DD3D* r, const D3DMATRIX&, STexPicD3D*) {
         r->mpDevice->SetRenderState(D3DRS_STENCILENABLE, TRUE);
         r->mpDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NEVER);
       }},
      {"red_fog",
       [](CRender3DD3D* r, const D3DMATRIX&, STexPicD3D*) {
         r->mpDevice->SetRenderState(D3DRS_FOGENABLE, TRUE);
         r->mpDevice->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
         r->mpDevice->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
         const float density = 10.0f;
         DWORD bits;
         memcpy(&bits, &density, sizeof(bits));
         r->mpDevice->SetRenderState(D3DRS_FOGDENSITY, bits);
       }},
      {"the_other_cull_kind", [](CRender3DD3D* r, const D3DMATRIX&, STexPicD3D*) { r->mfSetCullMode(0); }},
  };
  SDynLight light{};
  light.mOrigin[0] = 100.0f;
  light.mColor[0] = 1.0f;
  light.mColor[1] = 0.5f;
  light.mRadius = 100.0f;
  SHostView view{};
  view.mViewport[2] = mpR->mWidth;
  view.mViewport[3] = mpR->mHeight;
  view.mFovX = view.mFovY = 90.0f;
  view.mFlags = HOSTVIEW_NOWORLD;
  view.mnDynLights = 1;
  view.mpDynLights = &light;
  r_SmoothDlights.mIntValue = 1;
  std::vector<uint8_t> first;
  for (const SLeft& left : kLeft)
  {
    SCOPED_TRACE(left.mName);
    mpR->mfUnLock();
    ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
    mpR->mfClearColor(3, 0, 0, 0, 1);
    left.mpfnLeave(mpR, kAside, black);
    mpR->mfRenderFrame(&view);
    const std::vector<uint8_t> frame = Frame();
    if (first.empty())
    {
      first = frame;
      EXPECT_TRUE(Near({{320, 240, {255, 127, 0, -1}}, {5, 5, {0, 0, 0, -1}}}, "glow"));
    }
    else
      EXPECT_TRUE(ImagesNear(frame, first, mpR->mWidth, mpR->mHeight, kTolerance,
                             std::string("glow_after_") + left.mName));
  }
}

// The video surface's texture: powers of two within the device's limit, square when asked.
TEST_F(D3DPictures, VideoSurfaceSizeFollowsTheDevicesLimits)
{
  int w = 0, h = 0;
  EXPECT_EQ(mpR->mfCreateVideoSurface(320, 200, 8, &w, &h), 0);
  gMaxTextureSize = 256;
  const int number = mpR->mfCreateVideoSurface(320, 200, 16, &w, &h);
  ASSERT_GT(number, 0);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 256);
  EXPECT_STREQ(gTexPics[number]->mName, "$videoSurf");
  mpR->mfFreeVideoSurface(number);
  EXPECT_EQ(gTexPics[number], nullptr);
  EXPECT_EQ(gpVideoTexels, nullptr);
}

// The host sends frames of the texture's size (the one the surface's creation returned), bottom
// row first: every texel comes from the frame's pixel at that place, 24- and 16-bit texels widened.
// 48 x 40 videos on devices of 16 and 32 texels read whole frames.
TEST_F(D3DPictures, VideoFramesOfTheTextureSizeFillTheWholeTexture)
{
  struct SVideoCase { int w, h, bits, max; };
  const SVideoCase kCases[] = {{3, 2, 32, 0}, {3, 2, 24, 0}, {3, 2, 16, 0}, {48, 40, 32, 16}, {48, 40, 16, 32}};
  for (const SVideoCase& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bits);
    gMaxTextureSize = c.max ? c.max : 2048;
    int tw = 0, th = 0;
    const int number = mpR->mfCreateVideoSurface(c.w, c.h, c.bits, &tw, &th);
    ASSERT_GT(number, 0);
    // Frame pixel (x, y) from the top: red x * 20, green y * 40 (bottom row stored first).
    const int bytes = c.bits / 8;
    std::vector<uint8_t> frame((size_t)tw * th * bytes);
    for (int y = 0; y < th; y++)
      for (int x = 0; x < tw; x++)
      {
        uint8_t* p = &frame[((size_t)(th - 1 - y) * tw + x) * bytes];
        const int r = (x * 20) & 0xF8, g = (y * 40) & 0xF8;
        if (c.bits == 16)
        {
          const int word = (r >> 3) << 10 | (g >> 3) << 5 | 0x1F;
          p[0] = (uint8_t)word, p[1] = (uint8_t)(word >> 8);
        }
        else
        {
          p[0] = 0xF8, p[1] = (uint8_t)g, p[2] = (uint8_t)r;
          if (c.bits == 32)
            p[3] = 0x80;
        }
      }
    mpR->mfUpdateVideoSurface(number, c.bits, frame.data());
    unsigned char* texels = nullptr;
    int lw = 0, lh = 0, bind = 0;
    ASSERT_EQ(mpR->mfGetPicForNum(number, &texels, &lw, &lh, &bind), 1);
    ASSERT_EQ(lw, tw);
    ASSERT_EQ(lh, th);
    for (int y = 0; y < th; y++)
      for (int x = 0; x < tw; x++)
      {
        const uint8_t* t = texels + ((size_t)y * tw + x) * 4;
        const int alpha = c.bits == 32 ? 0x80 : c.bits == 24 ? 255 : 0;
        const int want[4] = {0xF8, (y * 40) & 0xF8, (x * 20) & 0xF8, alpha};
        for (int k = 0; k < 4; k++)
          ASSERT_EQ(t[k], want[k]) << "texel " << x << ", " << y << " byte " << k;
      }
    RendDelete(texels);
    // On the screen, eight pixels a texel: the frame's top left pixel at the picture's top left,
    // its bottom right pixel at the picture's bottom right.
    mpR->mfClearColor(1, 0, 0, 0, 1);
    mpR->mfDrawPicForNum(number, 0, 0, tw * 8, th * 8, 0);
    const int r = ((tw - 1) * 20) & 0xF8, g = ((th - 1) * 40) & 0xF8;
    EXPECT_TRUE(Near({{4, 4, {0, 0, 0xF8, -1}}, {tw * 8 - 4, th * 8 - 4, {r, g, 0xF8, -1}}}, "video"));
    mpR->mfFreeVideoSurface(number);
  }
}

// The record of a number gives the size of the level it copies, whatever the record says.
TEST_F(D3DPictures, PictureOfANumberIsItsFirstLevelAtThatLevelsSize)
{
  std::vector<uint8_t> t(4 * 2 * 4, 200);
  STexPicD3D* pic = D3D_CreateTextureFromData("wide", 4, 2, FT_NOMIPS | FT_NOGAMMA, t.data(), 0);
  ASSERT_TRUE(pic && pic->mMips32.Num() > 0);
  const STexMip* level = pic->mMips32[0];
  unsigned char* texels = nullptr;
  int w = 0, h = 0, bind = 0;
  ASSERT_EQ(mpR->mfGetPicForNum(pic->mNumber, &texels, &w, &h, &bind), 1);
  EXPECT_EQ(w, level->mDataWidth);
  EXPECT_EQ(h, level->mDataHeight);
  EXPECT_EQ(bind, pic->mNumber + 1);
  ASSERT_TRUE(texels);
  EXPECT_EQ(memcmp(texels, level->mPixels.mData, (size_t)w * h * 4), 0);
  RendDelete(texels);
  EXPECT_EQ(mpR->mfGetPicForNum(pic->mNumber, nullptr, &w, &h, nullptr), 1);
  EXPECT_EQ(mpR->mfGetPicForNum(-1, nullptr, &w, &h, nullptr), 0);
  EXPECT_EQ(mpR->mfGetPicForNum(MAX_TEXPICS, nullptr, &w, &h, nullptr), 0);
  EXPECT_EQ(mpR->mfGetTexForName(nullptr, 0), 0);
}

// The read-back stays within the frame the device has: a renderer size beyond it reads what
// there is and leaves the rest black; with hardware gamma the texels pass the software table.
TEST_F(D3DPictures, ReadBackStaysWithinTheFrameItHas)
{
  STexPicD3D* red = Solid("red", 255, 0, 0);
  mpR->mfDrawPicForTex(red, 600, 440, 40, 40, 0);
  const int w = mpR->mWidth, h = mpR->mHeight;
  mpR->mWidth = w + 30;
  mpR->mHeight = h + 20;
  std::vector<SPixelProbe> probes = {{620, 460, {255, 0, 0, 255}}, {639, 479, {255, 0, 0, 255}},
                                     {640, 460, {0, 0, 0, 0}},     {660, 490, {0, 0, 0, 0}},
                                     {10, 10, {0, 0, 0, 255}}};
  EXPECT_TRUE(Near(probes, "larger"));
  mpR->mWidth = w;
  mpR->mHeight = h;

  mpR->mFeatures |= RFT_HWGAMMA;
  mpR->mGammaTable[255] = 99;
  EXPECT_TRUE(Near({{620, 460, {99, 0, 0, 255}}}, "gamma"));
  mpR->mFeatures &= ~RFT_HWGAMMA;
  mpR->mGammaTable[255] = 255;
}

// The read-back is the frame Mesa holds, byte for byte: GL's rows turned top row first, opaque.
TEST_F(D3DPictures, ReadBackIsMesasFrameTopRowFirst)
{
  mpR->mfDrawPicForTex(Solid("red", 255, 0, 0), 0, 0, 40, 20, 0);
  mpR->mfDrawPicForTex(Solid("teal", 10, 140, 200), 600, 450, 40, 30, 0);
  mpR->mfDrawPicForTex(Solid("half", 200, 90, 30, 128), 300, 200, 40, 40, 0);
  const std::vector<uint8_t> frame = Frame();
  // Mesa's own rows, through the device's context, which the read left current.
  const int w = mpR->mWidth, h = mpR->mHeight;
  std::vector<uint8_t> rows(frame.size()), expected(frame.size());
  MesaEGL()->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  for (int y = 0; y < h; y++)
    memcpy(&expected[(size_t)y * w * 4], &rows[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4);
  for (size_t i = 3; i < expected.size(); i += 4)
    expected[i] = 255;
  EXPECT_TRUE(frame == expected) << SaveTestImage(frame.data(), w, h, "read_back") << ", "
                                 << SaveTestImage(expected.data(), w, h, "mesa_rows");
  EXPECT_TRUE(Near({{5, 5, {255, 0, 0, 255}}, {620, 470, {10, 140, 200, 255}}}, "corners"));
}

// A 16-bit back buffer reads back through its channel masks.
TEST_F(D3DPictures, SixteenBitBackBufferReadsThroughItsMasks)
{
  mpR->mfUnLock();
  mpR->mfClose(0);
  Display(640, 480, 1, 16);
  ASSERT_EQ(mpR->mfOpen("Yelvar"), 1) << Printed();
  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  D3DSURFACE_DESC desc;
  mpR->mpBackBuffer->GetDesc(&desc);
  ASSERT_EQ(desc.Format, D3DFMT_R5G6B5);
  mpR->mfClearColor(1, 1.0f, 0.5f, 0.25f, 1.0f);
  // 255 -> 31 -> 248; 127 -> 31 (6 bits) -> 124; 63 -> 7 -> 56.
  EXPECT_TRUE(Near({{10, 10, {248, 124, 56, 255}}}, "r5g6b5"));
}

}  // namespace
