// Light styles queued per lightmap page, and the current light material handed to the device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/TexPic.h"
#include "tests/support/TestHost.h"
#include "tools/NullBackEnd/NullRender.h"

namespace {

// A light object that notes the pages it was asked to blend again.
class CLightNotes : public CLight
{
public:
  void mfUploadBlock(unsigned char*) override {}
  void mfBeginUploadBlocks(CModel*) override {}
  void mfEndUploadBlocks() override {}
  int mfUpdateStyles(STexPic* page) override { mPages.push_back(page); return 1; }
  std::vector<STexPic*> mPages;
};

// A renderer that notes every hardware material it is given.
class CMaterialRenderer : public CRender3DNull
{
public:
  CMaterialRenderer() : CRender3DNull(0, 0) {}
  int mfSetHWMaterial(SLightMaterial* m, int flag) override
  {
    mCalls.push_back({m, flag});
    return 1;
  }
  struct SCall { SLightMaterial* m; int flag; };
  std::vector<SCall> mCalls;
};

class LightStyles : public CTestHost
{
protected:
  void SetUp() override
  {
    gpLight = &mLight;
    gpLightStyleColors = mColours;
    mSurface.mnLightmap = 3;
    mSurface.mpLightStyles = mStyles;
    mSurface.mnLightStyles = 2;
    mStyles[0].mStyle = 5;
    mStyles[1].mStyle = 130;
  }
  void TearDown() override
  {
    memset(gDirtyLightmapLists, 0, sizeof(gDirtyLightmapLists));
    gpLightStyleColors = nullptr;
  }
  void SetView(int style, float r, float g, float b)
  {
    mColours[style * 4] = r;
    mColours[style * 4 + 1] = g;
    mColours[style * 4 + 2] = b;
  }
  CLightNotes mLight;
  float mColours[MAX_LIGHT_STYLES * 4] = {};
  SLightStyle mStyles[2] = {};
  SSurface mSurface{};
};

// Which entries take the view's colours, and whether the surface is queued on its page, under the
// two freezing switches.
TEST_F(LightStyles, ChangedColoursQueueTheSurfaceUnlessTheirStyleIsFrozen)
{
  struct Case { int noStyles, noFlare; int changed; int result; float s5, s130; };
  const Case kCases[] = {
    {0, 0, 5, 3, 0.5f, 0.0f},      // an ordinary style changed
    {0, 0, 130, 3, 0.0f, 0.5f},    // a flare style changed
    {1, 0, 5, 0, 0.0f, 0.0f},      // ordinary styles frozen
    {1, 0, 130, 3, 0.0f, 0.5f},    // ... flares still follow the view
    {0, 1, 130, 0, 0.0f, 0.0f},    // flares frozen
    {1, 1, 5, 1, 0.0f, 0.0f},      // both frozen: checking is off, the flare switch's value
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.changed + 1000 * c.noStyles + 100 * c.noFlare);
    memset(mColours, 0, sizeof(mColours));
    for (SLightStyle& s : mStyles)
      memset(s.mColor, 0, sizeof(s.mColor));
    gDirtyLightmapLists[3] = nullptr;
    r_NoLightStyles.mIntValue = c.noStyles;
    r_NoLightStylesFlare.mIntValue = c.noFlare;
    SetView(c.changed, 0.5f, 0.5f, 0.5f);

    EXPECT_EQ(mLight.mfCheckStyles(&mSurface), c.result);
    EXPECT_FLOAT_EQ(mStyles[0].mColor[1], c.s5);
    EXPECT_FLOAT_EQ(mStyles[1].mColor[2], c.s130);
    const bool queued = c.s5 != 0.0f || c.s130 != 0.0f;
    EXPECT_EQ(gDirtyLightmapLists[3], queued ? &mSurface : nullptr);
    // The same colours again change nothing and queue nothing.
    gDirtyLightmapLists[3] = nullptr;
    if (!(c.noStyles && c.noFlare))
    {
      EXPECT_EQ(mLight.mfCheckStyles(&mSurface), 0);
    }
    EXPECT_EQ(gDirtyLightmapLists[3], nullptr);
  }
}

// A view without colours gives every style black: a surface blended with an earlier view's colours
// takes black into every style that no switch freezes, and is queued for its page.
TEST_F(LightStyles, AViewWithoutColoursTurnsEveryUnfrozenStyleBlack)
{
  struct Case { int noStyles, noFlare; int result; float s5, s130; };
  const Case kCases[] = {
    {0, 0, 3, 0.0f, 0.0f},
    {1, 0, 3, 0.5f, 0.0f},     // ordinary styles frozen
    {0, 1, 3, 0.0f, 0.5f},     // flares frozen
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(100 * c.noStyles + c.noFlare);
    for (SLightStyle& s : mStyles)
      s.mColor[0] = s.mColor[1] = s.mColor[2] = 0.5f;
    gDirtyLightmapLists[3] = nullptr;
    r_NoLightStyles.mIntValue = c.noStyles;
    r_NoLightStylesFlare.mIntValue = c.noFlare;
    gpLightStyleColors = nullptr;
    EXPECT_EQ(mLight.mfCheckStyles(&mSurface), c.result);
    EXPECT_FLOAT_EQ(mStyles[0].mColor[1], c.s5);
    EXPECT_FLOAT_EQ(mStyles[1].mColor[2], c.s130);
    EXPECT_EQ(gDirtyLightmapLists[3], &mSurface);
  }
}

// Style numbers outside the view's table, a surface without a lightmap page or with a page past
// the lists, and a view without colours are never read or indexed.
TEST_F(LightStyles, OutOfRangeStylesPagesAndAbsentColoursAreSkipped)
{
  SetView(5, 1.0f, 1.0f, 1.0f);
  SetView(130, 1.0f, 1.0f, 1.0f);
  struct Case { int style0, style1, page; bool colours; int result; };
  const Case kCases[] = {
    {-1, 256, 3, true, 0},      // no number in the table
    {5, 130, -2, true, 0},      // no lightmap: colours taken, nothing queued
    {5, 130, 512, true, 0},
    {5, 130, 3, false, 0},      // the view gave no colours this frame
    {300, 5, 3, true, 3},       // a number past the table beside one that changed
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.page * 1000 + c.style0);
    for (SLightStyle& s : mStyles)
      memset(s.mColor, 0, sizeof(s.mColor));
    mStyles[0].mStyle = c.style0;
    mStyles[1].mStyle = c.style1;
    mSurface.mnLightmap = c.page;
    gpLightStyleColors = c.colours ? mColours : nullptr;
    EXPECT_EQ(mLight.mfCheckStyles(&mSurface), c.result);
    for (int page = 0; page < MAX_LIGHTSURFS; page++)
      ASSERT_EQ(gDirtyLightmapLists[page], page == c.result && c.result ? &mSurface : nullptr);
    gDirtyLightmapLists[3] = nullptr;
  }
  // No entries: checking is off.
  mSurface.mnLightStyles = 0;
  r_NoLightStylesFlare.mIntValue = 1;
  EXPECT_EQ(mLight.mfCheckStyles(&mSurface), 1);
}

// The reset of a world whose surfaces carry a page number past the lists or none, with style
// numbers past the table, and a view without colours: colours still follow the flags, only the
// valid page is blended again.
TEST_F(LightStyles, ResetKeepsBadPagesOffTheListsAndReadsNoAbsentColours)
{
  CModelBsp* world = new CModelBsp;
  gpWorld = world;
  ASSERT_TRUE(world->mSurfaces.Grow(3));
  memset((void*)world->mSurfaces.mData, 0, sizeof(SSurface) * 3);
  world->mnSurfaces = 3;
  CRendElement face;
  face.mType = 1;
  SLightStyle styles[3] = {};
  const int pages[3] = {-2, 512, 4};
  const int numbers[3] = {5, 400, 5};
  for (int i = 0; i < 3; i++)
  {
    styles[i].mStyle = numbers[i];
    styles[i].mColor[0] = 0.5f;
    world->mSurfaces[i].mpRE = &face;
    world->mSurfaces[i].mnLightmap = pages[i];
    world->mSurfaces[i].mpLightStyles = &styles[i];
    world->mSurfaces[i].mnLightStyles = 1;
  }
  STexPic page{};
  gLightmapPics[4] = &page;
  gpLightStyleColors = nullptr;

  mLight.mfResetStyles(2);
  EXPECT_EQ(mLight.mPages, std::vector<STexPic*>{&page});
  EXPECT_FLOAT_EQ(styles[0].mColor[0], 0.0f);
  EXPECT_FLOAT_EQ(styles[1].mColor[0], 0.5f);  // past the table: never touched
  EXPECT_FLOAT_EQ(styles[2].mColor[0], 0.0f);
  for (SSurface* head : gDirtyLightmapLists)
    ASSERT_EQ(head, nullptr);
  gLightmapPics[4] = nullptr;
  // The elements are the test's own.
  for (int i = 0; i < 3; i++)
    world->mSurfaces[i].mpRE = nullptr;
  gpWorld = nullptr;
  delete world;
}

// The device hears of a material only when the current one changes.
TEST_F(LightStyles, HardwareMaterialIsSetOnlyOnChange)
{
  CMaterialRenderer* render = new CMaterialRenderer;
  gpRender = render;
  SLightMaterial* metal = SLightMaterial::mfAdd("Metal");
  SLightMaterial* wood = SLightMaterial::mfAdd("Wood");
  ASSERT_TRUE(metal && wood);
  EXPECT_EQ(SLightMaterial::mfAdd("METAL"), metal);

  SLightMaterial::mfClearCurrent();         // none current: no call
  SLightMaterial::mfSetCurrent(metal);
  SLightMaterial::mfSetCurrent(metal);      // the same again: no call
  SLightMaterial::mfSetCurrent(wood);
  SLightMaterial::mfClearCurrent();
  SLightMaterial::mfClearCurrent();
  ASSERT_EQ(render->mCalls.size(), 3u);
  EXPECT_EQ(render->mCalls[0].m, metal);
  EXPECT_EQ(render->mCalls[0].flag, 1);
  EXPECT_EQ(render->mCalls[1].m, wood);
  EXPECT_EQ(render->mCalls[2].m, nullptr);
  EXPECT_EQ(render->mCalls[2].flag, 0);
  EXPECT_EQ(gCurLightMaterial, nullptr);
}

}  // namespace
