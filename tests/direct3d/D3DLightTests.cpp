// Quillax's lights: lightmap pages uploaded as textures between the stage set-up and its undoing,
// the table's limit, light styles rendered into a page's render-target copy (read back from the
// copy), and the hardware lights and material: the calls they make, the device's light limit,
// and a lit quad's colour on Mesa.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/EGL/MesaEGL.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "tests/direct3d/D3DTestRenderer.h"
#include "tests/support/ImageCheck.h"

namespace {

const int kPage = 128;
const int kTolerance = 3;

class D3DLights : public CD3DRendererTest
{
protected:
  void SetUp() override { OpenOnTreeData(); }
  void TearDown() override
  {
    memset(gDirtyLightmapLists, 0, sizeof(gDirtyLightmapLists));
    gnDynLights = 0;
    gCurFlare = nullptr;
    mpR->mfClose(0);
  }

  // A page of one colour, as the world hands pages to this back-end: blue, green, red, alpha
  // bytes.
  static std::vector<uint8_t> Page(int r, int g, int b)
  {
    std::vector<uint8_t> t((size_t)kPage * kPage * 4);
    for (size_t i = 0; i < t.size(); i += 4)
      t[i] = (uint8_t)b, t[i + 1] = (uint8_t)g, t[i + 2] = (uint8_t)r, t[i + 3] = 255;
    return t;
  }

  // Two pages: a plain grey one (64, 64, 64), whose record is returned, and one of (100, 0, 0)
  // for styles to add.
  static STexPic* PlainAndPatchPages()
  {
    gpLight->mfBeginUploadBlocks(nullptr);
    std::vector<uint8_t> plain = Page(64, 64, 64), patch = Page(100, 0, 0);
    gpLight->mfUploadBlock(plain.data());
    gpLight->mfUploadBlock(patch.data());
    gpLight->mfEndUploadBlocks();
    return gLightmapPics[0];
  }
  // A white style adding the patch page over 32 x 16 texels from (16, 24).
  static SLightStyle PatchStyle()
  {
    SLightStyle style{};
    style.mColor[0] = style.mColor[1] = style.mColor[2] = 1.0f;
    style.mValueA = 16, style.mValueB = 24, style.mWidth = 32, style.mHeight = 16;
    style.mpPage = gLightmapPics[1];
    style.mX = 8, style.mY = 8;
    return style;
  }

  // Texel (x, y) of level 0 of a device texture as red, green, blue.
  static std::vector<int> Texel(IDirect3DTexture8* tex, int x, int y)
  {
    D3DLOCKED_RECT lr;
    if (!tex || FAILED(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)))
      return {};
    const uint8_t* p = (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch + (size_t)x * 4;
    std::vector<int> rgb = {p[2], p[1], p[0]};
    tex->UnlockRect(0);
    return rgb;
  }
  static ::testing::AssertionResult Near(const std::vector<int>& got, int r, int g, int b)
  {
    if (got.size() == 3 && abs(got[0] - r) <= kTolerance && abs(got[1] - g) <= kTolerance &&
        abs(got[2] - b) <= kTolerance)
      return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (int v : got)
      failure << v << " ";
    return failure << "for " << r << " " << g << " " << b;
  }
  static bool Has(const char* call)
  {
    for (const std::string& c : D3D8StandIn().mCalls)
      if (c == call)
        return true;
    return false;
  }
  int Errors(const std::string& text) const
  {
    int n = 0;
    for (const SConsoleMessage& m : mHost.mConsole.mMessages)
      n += m.mKind == SConsoleMessage::Error && m.mText == text;
    return n;
  }
};

// Begin prepares the second stage, each block becomes "$lightmap<n>" with its texels, end
// empties and disables the second stage again.
TEST_F(D3DLights, BlocksBecomePageTexturesBetweenTheStageSetUpAndItsEnd)
{
  gpLight->mfBeginUploadBlocks(nullptr);
  EXPECT_EQ(mpR->mCurStage, (mpR->mFeatures & RFT_MULTITEXTURE) ? 1 : 0);
  EXPECT_TRUE(Has("SetTextureStageState(1, 4, 3)"));
  EXPECT_EQ(gnFrameID, 1);
  std::vector<uint8_t> a = Page(10, 20, 30), b = Page(40, 50, 60);
  gpLight->mfUploadBlock(a.data());
  gpLight->mfUploadBlock(b.data());
  ASSERT_EQ(gnLightmapPics, 2);
  for (int i = 0; i < 2; i++)
  {
    ASSERT_TRUE(gLightmapPics[i]);
    EXPECT_EQ(gLightmapPics[i]->mLightBlock, i);
    EXPECT_EQ(std::string(gLightmapPics[i]->mName), "$lightmap" + std::to_string(i));
    EXPECT_EQ(gLightmapPics[i]->mFlags & 0x1003u, 0x1003u);
  }
  EXPECT_TRUE(Near(Texel(D3DPic(gLightmapPics[1])->mDevTex8888, 5, 7), 40, 50, 60));
  D3D8StandIn().mCalls.clear();
  gpLight->mfEndUploadBlocks();
  EXPECT_EQ(mpR->mCurStage, 0);
  EXPECT_TRUE(Has("SetTextureStageState(1, 4, 1)"));
  EXPECT_EQ(mpR->mStageColorOp[1], 0);

  // Without multitexture the pages upload on the first stage.
  mpR->mFeatures &= ~RFT_MULTITEXTURE;
  gpLight->mfBeginUploadBlocks(nullptr);
  EXPECT_EQ(mpR->mCurStage, 0);
  EXPECT_EQ(gnLightmapPics, 0);
  gpLight->mfEndUploadBlocks();
}

// The 512th block fills the table and says so once; a further one is refused, not written past it.
TEST_F(D3DLights, TableStopsAtItsLastEntry)
{
  gpLight->mfBeginUploadBlocks(nullptr);
  std::vector<uint8_t> t = Page(1, 2, 3);
  gnLightmapPics = MAX_LIGHTSURFS - 1;
  gpLight->mfUploadBlock(t.data());
  EXPECT_EQ(gnLightmapPics, MAX_LIGHTSURFS);
  ASSERT_TRUE(gLightmapPics[MAX_LIGHTSURFS - 1]);
  const std::string message = "CLightD3D::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n";
  EXPECT_EQ(Errors(message), 1);
  gpLight->mfUploadBlock(t.data());
  EXPECT_EQ(gnLightmapPics, MAX_LIGHTSURFS);
  EXPECT_EQ(Errors(message), 1);
  gpLight->mfEndUploadBlocks();
}

// Styles are drawn into the page's copy: the whole page at the first update, then each lit style
// added over its rectangle; later updates put the plain page back over the surface's rectangle
// first. A black style adds nothing. Layers bind the copy in the page's place.
TEST_F(D3DLights, StylesRenderIntoThePagesRenderTargetCopy)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  STexPic* page = PlainAndPatchPages();
  ASSERT_TRUE(page && gLightmapPics[1]);

  SLightStyle styles[2] = {};
  styles[0] = PatchStyle();
  styles[1] = styles[0];
  styles[1].mColor[0] = styles[1].mColor[1] = styles[1].mColor[2] = 0.0f;
  styles[1].mValueA = 60, styles[1].mValueB = 60, styles[1].mWidth = 16, styles[1].mHeight = 16;
  SSurface surface{};
  surface.mnLightStyles = 2;
  surface.mpLightStyles = styles;
  surface.mnLightmap = 0;

  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  D3D8StandIn().mCalls.clear();
  gDirtyLightmapLists[0] = &surface;
  gpLight->mfUpdateStyles(page);
  IDirect3DTexture8* copy = D3DPic(page)->mDevTexBump;
  ASSERT_TRUE(copy);
  EXPECT_TRUE(Has("CreateTexture(128, 128, 1, 0x1, 22, 0)"));
  const std::vector<std::string> targets = D3D8Calls("SetRenderTarget");
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0], "SetRenderTarget(surface, null)");
  EXPECT_EQ(targets[1], "SetRenderTarget(back buffer, depth)");
  EXPECT_TRUE(Near(Texel(copy, 32, 32), 164, 64, 64));   // plain + patch
  EXPECT_TRUE(Near(Texel(copy, 68, 68), 64, 64, 64));    // black style: plain
  EXPECT_TRUE(Near(Texel(copy, 100, 10), 64, 64, 64));   // outside every style

  // A dimmer style later: the plain page comes back first, then the style is added again.
  styles[0].mColor[0] = styles[0].mColor[1] = styles[0].mColor[2] = 0.5f;
  D3D8StandIn().mCalls.clear();
  gpLight->mfUpdateStyles(page);
  EXPECT_TRUE(D3D8Calls("CreateTexture").empty());
  EXPECT_TRUE(Near(Texel(copy, 32, 32), 114, 64, 64));
  EXPECT_TRUE(Near(Texel(copy, 68, 68), 64, 64, 64));

  // The layer bind shows the copy; a plain bind the page.
  mpR->mfBindTexture(page->mBind, BIND_LAYER);
  EXPECT_EQ(mpR->mpDevice->mpTextures[0], copy);
  mpR->mfBindTexture(page->mBind, 0x65);
  EXPECT_NE(mpR->mpDevice->mpTextures[0], copy);
  mpR->mfUnLock();
}

// The copy is a lightmap, which later frames draw under their own fog: the view's fog, whichever
// it is, stays out of the styles' draws, the first and the later ones, and is on again after
// them. This one would turn every pixel the styles draw to its green.
TEST_F(D3DLights, StylesRenderWithoutTheViewsFog)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  STexPic* page = PlainAndPatchPages();
  ASSERT_TRUE(page && gLightmapPics[1]);
  SLightStyle style = PatchStyle();
  SSurface surface{};
  surface.mnLightStyles = 1;
  surface.mpLightStyles = &style;

  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  IDirect3DDevice8* d = mpR->mpDevice;
  const float start = 1.0f, end = 0.0f;
  DWORD bits;
  d->SetRenderState(D3DRS_FOGENABLE, TRUE);
  d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  memcpy(&bits, &start, 4);
  d->SetRenderState(D3DRS_FOGSTART, bits);
  memcpy(&bits, &end, 4);
  d->SetRenderState(D3DRS_FOGEND, bits);
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
  for (int update = 0; update < 2; update++)
  {
    SCOPED_TRACE(update);
    gDirtyLightmapLists[0] = &surface;
    gpLight->mfUpdateStyles(page);
    IDirect3DTexture8* copy = D3DPic(page)->mDevTexBump;
    EXPECT_TRUE(Near(Texel(copy, 32, 32), 164, 64, 64));
    EXPECT_TRUE(Near(Texel(copy, 100, 10), 64, 64, 64));
    DWORD fog = FALSE;
    d->GetRenderState(D3DRS_FOGENABLE, &fog);
    EXPECT_EQ(fog, (DWORD)TRUE);
  }
  mpR->mfUnLock();
}

// A world that goes while its surfaces wait for their page's styles (the host's free of
// everything, or its full close) takes them off the lists: the page's next update draws the plain
// page alone and reads nothing of the world.
TEST_F(D3DLights, AWorldThatGoesLeavesNoneOfItsSurfacesWaiting)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  STexPic* page = PlainAndPatchPages();
  ASSERT_TRUE(page && gLightmapPics[1]);
  CModelBsp* world = new CModelBsp;
  ASSERT_TRUE(world->mLightStyles.Grow(1));
  ASSERT_TRUE(world->mSurfaces.Grow(1));
  world->mnSurfaces = 1;
  world->mLightStyles[0] = PatchStyle();
  world->mSurfaces[0] = SSurface{};
  world->mSurfaces[0].mnLightStyles = 1;
  world->mSurfaces[0].mpLightStyles = &world->mLightStyles[0];
  gDirtyLightmapLists[0] = &world->mSurfaces[0];
  delete world;
  EXPECT_EQ(gDirtyLightmapLists[0], nullptr);

  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  gpLight->mfUpdateStyles(page);
  EXPECT_TRUE(Near(Texel(D3DPic(page)->mDevTexBump, 32, 32), 64, 64, 64));
  mpR->mfUnLock();
}

// With 16-bit textures the copy takes a 16-bit format the device offers, and without one the
// page's styles are not rendered.
TEST_F(D3DLights, SixteenBitCopiesNeedAFormatTheDeviceOffers)
{
  gpLight->mfBeginUploadBlocks(nullptr);
  std::vector<uint8_t> plain = Page(64, 64, 64);
  gpLight->mfUploadBlock(plain.data());
  gpLight->mfEndUploadBlocks();
  STexPic* page = gLightmapPics[0];
  mpR->mnTextureBits = 16;
  const int bits565 = mpR->mFormat0565.mnBits, bits555 = mpR->mFormat0555.mnBits;
  mpR->mFormat0565.mnBits = mpR->mFormat0555.mnBits = 0;
  gpLight->mfUpdateStyles(page);
  EXPECT_FALSE(D3DPic(page)->mDevTexBump);
  EXPECT_TRUE(D3D8Calls("SetRenderTarget").empty());
  mpR->mFormat0565.mnBits = 16;
  gpLight->mfUpdateStyles(page);
  EXPECT_TRUE(Has("CreateTexture(128, 128, 1, 0x1, 23, 0)"));
  EXPECT_TRUE(D3DPic(page)->mDevTexBump);
  mpR->mFormat0565.mnBits = bits565;
  mpR->mFormat0555.mnBits = bits555;
}

// Dynamic light i is device light i + 1; lights flagged as detail lights stay off; lighting and
// the scene's ambient come on only with a light; switching off disables what was enabled.
TEST_F(D3DLights, HardwareLightsFollowTheFramesLights)
{
  mpR->mfEnableHWLights(1);
  EXPECT_TRUE(D3D8StandIn().mCalls.empty());
  EXPECT_EQ(mpR->mHWLightMask, 0u);

  gnDynLights = 3;
  for (int i = 0; i < 3; i++)
  {
    gDynLights[i] = SDynLight{};
    gDynLights[i].mOrigin[0] = 10.0f * i;
    gDynLights[i].mColor[1] = 1.0f;
    gDynLights[i].mRadius = 50.0f;
  }
  gDynLights[0].mFlags = 1;
  mpR->mfEnableHWLights(1);
  const std::vector<std::string> expected = {"SetLight(2)", "LightEnable(2, 1)", "SetLight(3)",
                                             "LightEnable(3, 1)", "SetRenderState(137, 1)",
                                             "SetRenderState(139, 538976288)"};
  EXPECT_EQ(D3D8StandIn().mCalls, expected);
  EXPECT_EQ(mpR->mHWLightMask, 0xCu);
  EXPECT_EQ(mpR->mpDevice->mLights[2].Range, 100.0f);
  EXPECT_EQ(mpR->mpDevice->mLights[2].Type, D3DLIGHT_POINT);

  D3D8StandIn().mCalls.clear();
  mpR->mfEnableHWLights(0);
  const std::vector<std::string> off = {"SetRenderState(137, 0)", "LightEnable(2, 0)", "LightEnable(3, 0)"};
  EXPECT_EQ(D3D8StandIn().mCalls, off);
  EXPECT_EQ(mpR->mHWLightMask, 0u);
}

// Only the lights the device offers are enabled, and the mask never runs past its 32 bits.
TEST_F(D3DLights, HardwareLightsStayWithinTheDevicesLights)
{
  struct SLimitCase { DWORD offered; int lights; int highest; };
  const SLimitCase kCases[] = {{4, 6, 3}, {100, MAX_DYN_LIGHTS, 31}, {0, 3, -1}};
  for (const SLimitCase& c : kCases)
  {
    SCOPED_TRACE(c.offered);
    mpR->mCaps.MaxActiveLights = mpR->mpDevice->mCaps.MaxActiveLights = c.offered;
    gnDynLights = c.lights;
    for (int i = 0; i < c.lights; i++)
      gDynLights[i] = SDynLight{};
    D3D8StandIn().mCalls.clear();
    mpR->mfEnableHWLights(1);
    const std::vector<std::string> enables = D3D8Calls("LightEnable");
    EXPECT_EQ((int)enables.size(), c.highest < 0 ? 0 : c.highest);
    if (c.highest >= 0)
    {
      EXPECT_EQ(enables.back(), "LightEnable(" + std::to_string(c.highest) + ", 1)");
    }
    EXPECT_EQ(mpR->mHWLightMask, c.highest < 0 ? 0u : (uint32_t)(((uint64_t)1 << (c.highest + 1)) - 2));
    mpR->mfEnableHWLights(0);
  }
}

// The material's front side goes to the device and switches the lights on; flag 0 sets the
// default material and switches them off.
TEST_F(D3DLights, MaterialSetsTheFrontSideAndSwitchesTheLights)
{
  SLightMaterial m{};
  m.mFront.mAmbient = SColorF{0.1f, 0.2f, 0.3f, 0.4f};
  m.mFront.mDiffuse = SColorF{0.5f, 0.6f, 0.7f, 0.8f};
  m.mFront.mSpecular = SColorF{0.9f, 1.0f, 0.0f, 0.1f};
  m.mFront.mEmission = SColorF{0.2f, 0.4f, 0.6f, 0.8f};
  m.mBack.mDiffuse = SColorF{1, 1, 1, 1};
  SSunFlares* sun = reinterpret_cast<SSunFlares*>(&m);   // any record: the sun is there
  gCurFlare = sun;
  EXPECT_EQ(mpR->mfSetHWMaterial(&m, 1), 1);
  const D3DMATERIAL8& dm = mpR->mpDevice->mMaterial;
  EXPECT_EQ(dm.Ambient.g, 0.2f);
  EXPECT_EQ(dm.Diffuse.a, 0.8f);
  EXPECT_EQ(dm.Specular.r, 0.9f);
  EXPECT_EQ(dm.Emissive.b, 0.6f);
  EXPECT_EQ(dm.Power, 0.0f);
  EXPECT_TRUE(Has("LightEnable(0, 1)"));
  EXPECT_EQ(mpR->mHWLightMask, 1u);

  EXPECT_EQ(mpR->mfSetHWMaterial(&m, 0), 1);
  EXPECT_EQ(mpR->mpDevice->mMaterial.Diffuse.a, 1.0f);
  EXPECT_EQ(mpR->mpDevice->mMaterial.Ambient.r, 0.0f);
  EXPECT_TRUE(Has("LightEnable(0, 0)"));
  EXPECT_EQ(mpR->mHWLightMask, 0u);
}

// A quad facing the sun's light shows the material's diffuse colour plus its ambient share of
// the scene's ambient.
TEST_F(D3DLights, LitQuadShowsTheMaterialUnderTheSun)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  ASSERT_EQ(mpR->mfLock(0, 0, 0, 0), 1);
  mpR->mfClearColor(1, 0, 0, 0, 1);
  mpR->mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  gHostView.mFovX = gHostView.mFovY = 90.0f;
  mpR->mfSetProjection();
  const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  mpR->mpDevice->SetTransform(D3DTS_VIEW, &identity);
  mpR->mpDevice->SetTransform(D3DTS_WORLD, &identity);
  memcpy(gCurView.mModelView, &identity, sizeof(gCurView.mModelView));
  // The sun light shines along (-y, z, x) of the sun vector: along -z here, onto the quad.
  gSunDir[0] = -1.0f, gSunDir[1] = 0.0f, gSunDir[2] = 0.0f;
  SLightMaterial m{};
  m.mFront.mDiffuse = SColorF{1.0f, 0.0f, 0.0f, 1.0f};
  m.mFront.mAmbient = SColorF{0.0f, 1.0f, 0.0f, 1.0f};
  gCurFlare = reinterpret_cast<SSunFlares*>(&m);
  mpR->mfSetHWMaterial(&m, 1);

  struct SLitVertex { float x, y, z, nx, ny, nz; };
  const SLitVertex quad[4] = {{-5, -5, -10, 0, 0, 1}, {5, -5, -10, 0, 0, 1}, {5, 5, -10, 0, 0, 1}, {-5, 5, -10, 0, 0, 1}};
  mpR->mfBindTexture(0, 0);
  mpR->mfState(0x10000);
  mpR->mfSetCullMode(2);
  mpR->mpDevice->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
  ASSERT_EQ(mpR->mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(SLitVertex)), D3D_OK);
  mpR->mfEnableHWLights(0);
  std::vector<uint8_t> frame((size_t)mpR->mWidth * mpR->mHeight * 4);
  mpR->mfReadPixels(frame.data());
  EXPECT_TRUE(PixelsNear(frame.data(), mpR->mWidth, mpR->mHeight,
                         {{320, 240, {255, 32, 0, -1}}, {5, 5, {0, 0, 0, -1}}}, kTolerance, "lit"));
  mpR->mfUnLock();
}

}  // namespace
