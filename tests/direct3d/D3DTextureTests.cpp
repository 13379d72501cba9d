// Quillax's textures on the stand-in: the shared table's rules with this back-end's records, the
// fillers of each device format read back from the locked levels, the bind's variants, stages
// and caches, mip lists and updates, and the loaders on the tree's packs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "RenderDll/Common/Batch/FogRamp.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "tests/direct3d/D3DTestRenderer.h"
#include "tools/TexPackWriter.h"

namespace {

class D3DTextures : public CD3DRendererTest
{
protected:
  void SetUp() override { OpenOnTreeData(); }
  void TearDown() override
  {
    mpR->mfClose(0);
  }

  // A 32-bit picture whose texels (blue, green, red, alpha) are all different.
  static std::vector<uint8_t> Texels(int w, int h, uint8_t alpha = 255)
  {
    std::vector<uint8_t> t((size_t)w * h * 4);
    for (int i = 0; i < w * h; i++)
    {
      t[(size_t)i * 4 + 0] = (uint8_t)(i * 7 + 1);
      t[(size_t)i * 4 + 1] = (uint8_t)(i * 13 + 2);
      t[(size_t)i * 4 + 2] = (uint8_t)(i * 29 + 3);
      t[(size_t)i * 4 + 3] = (uint8_t)(alpha == 255 ? 255 : (i & 1) * alpha);
    }
    return t;
  }

  STexPicD3D* Create(const char* name, int w, int h, uint32_t flags, const std::vector<uint8_t>& px,
                     int kind = 0)
  {
    return D3D_CreateTextureFromData(name, w, h, flags | FT_NOGAMMA, px.data(), kind);
  }

  // The bytes of level `level` of a device texture, rows cut to `rowBytes`.
  static std::vector<uint8_t> LevelBytes(IDirect3DTexture8* tex, int level, int rowBytes, int rows)
  {
    std::vector<uint8_t> out;
    D3DLOCKED_RECT lr;
    if (!tex || FAILED(tex->LockRect((UINT)level, &lr, nullptr, 0)))
      return out;
    for (int y = 0; y < rows; y++)
      out.insert(out.end(), (uint8_t*)lr.pBits + (size_t)y * lr.Pitch,
                 (uint8_t*)lr.pBits + (size_t)y * lr.Pitch + rowBytes);
    tex->UnlockRect((UINT)level);
    return out;
  }

  static int Count(const char* prefix) { return (int)D3D8Calls(prefix).size(); }

  // Makes the device offer only the given texture formats on its next set-up.
  void OfferOnly(std::vector<D3DFORMAT> formats)
  {
    mpR->mfClose(0);
    D3D8StandIn().mAdapters[0].mHAL.mTextureFormats = formats;
    ASSERT_EQ(mpR->mfOpen("Yelvar"), 1) << Printed();
  }
};

// ---- the table ----

TEST_F(D3DTextures, LookupSharesTheTableRulesWithThisBackEndsRecords)
{
  STexPic* a = D3D_TextureInfoForName("T00/notex.png", -1, 0, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(D3DPic(a)->mPalNumber, -1);
  EXPECT_EQ(a->mLightBlock, -1);
  a->mLoaded = 1;
  if (a->mNumber == gnTexPics)
    gnTexPics++;
  // Spellings of one name find one record; another type gets its own.
  EXPECT_EQ(D3D_TextureInfoForName("t00\\NOTEX", -1, 0, nullptr), a);
  EXPECT_EQ(D3D_TextureInfoForName("T00\\notex.tga", -1, 0, nullptr), a);
  EXPECT_NE(D3D_TextureInfoForName("T00/notex", -1, TT_NORMALMAP, nullptr), a);
  // Reports carry this back-end's name.
  EXPECT_EQ(D3D_TextureInfoForName(nullptr, -1, 0, nullptr), nullptr);
  ASSERT_FALSE(mHost.mConsole.mMessages.empty());
  EXPECT_EQ(mHost.mConsole.mMessages.back().mText, "D3D_TextureInfoForName: NULL name");
}

TEST_F(D3DTextures, HandlesOutsideTheTableBindNothing)
{
  for (int handle : {-5, MAX_TEXPICS + 1, 4000})
  {
    EXPECT_EQ(mpR->mfBindTexture(handle, 0), 0) << handle;
    EXPECT_EQ(D3D_PicForHandle(handle), nullptr) << handle;
  }
  EXPECT_EQ(Count("SetTexture("), 0);
}

// ---- fillers ----

// Each 32-bit filler's device texels from known texels, read back through the locked level.
struct SFillCase
{
  std::vector<D3DFORMAT> offered;
  int colorBits;
  int kind;
  D3DFORMAT expect;
  uint16_t (*convert)(uint32_t);  // null: 32-bit copy
};

uint16_t Exp1555(uint32_t w)
{
  return (uint16_t)(((w >> 19) & 31) << 10 | ((w >> 11) & 31) << 5 | ((w >> 3) & 31) | (w >> 24 ? 0x8000 : 0));
}
uint16_t Exp0555(uint32_t w)
{
  return (uint16_t)(Exp1555(w) & 0x7FFF);
}
uint16_t Exp4444(uint32_t w)
{
  return (uint16_t)((w >> 28) << 12 | ((w >> 20) & 15) << 8 | ((w >> 12) & 15) << 4 | ((w >> 4) & 15));
}
uint16_t Exp0565(uint32_t w)
{
  return (uint16_t)(((w >> 19) & 31) << 11 | ((w >> 10) & 63) << 5 | ((w >> 3) & 31));
}

TEST_F(D3DTextures, EachColourFillerWritesItsFormatAtTheLockedPitch)
{
  const SFillCase cases[] = {
      {{D3DFMT_A8R8G8B8}, 32, 0, D3DFMT_A8R8G8B8, nullptr},
      {{D3DFMT_A4R4G4B4, D3DFMT_R5G6B5}, 16, 0x65, D3DFMT_A4R4G4B4, Exp4444},
      {{D3DFMT_A4R4G4B4, D3DFMT_R5G6B5}, 16, 0, D3DFMT_R5G6B5, Exp0565},
      {{D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5}, 16, 0x65, D3DFMT_A1R5G5B5, Exp1555},
      {{D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5}, 16, 0, D3DFMT_X1R5G5B5, Exp0555},
  };
  const int w = 8, h = 8;
  const std::vector<uint8_t> src = Texels(w, h, 0x80);
  D3D8StandIn().mnPitchPadding = 12;
  for (const SFillCase& c : cases)
  {
    Display(640, 480, 0, c.colorBits);
    OfferOnly(c.offered);
    mpR->mColorBits = c.colorBits;
    STexPicD3D* pic = Create("Fill/one", w, h, FT_NOMIPS, src, c.kind);
    ASSERT_NE(pic, nullptr);
    IDirect3DTexture8* tex = nullptr;
    for (IDirect3DTexture8* t : {pic->mDevTex8888, pic->mDevTex16, pic->mDevTex4444, pic->mDevTex1555})
      if (t)
        tex = t;
    ASSERT_NE(tex, nullptr) << c.expect;
    D3DSURFACE_DESC desc;
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, c.expect);
    const int bpp = c.convert ? 2 : 4;
    const std::vector<uint8_t> got = LevelBytes(tex, 0, w * bpp, h);
    for (int i = 0; i < w * h; i++)
    {
      uint32_t word;
      memcpy(&word, &src[(size_t)i * 4], 4);
      if (c.convert)
      {
        uint16_t v;
        memcpy(&v, &got[(size_t)i * 2], 2);
        ASSERT_EQ(v, c.convert(word)) << "format " << c.expect << " texel " << i;
      }
      else
        ASSERT_EQ(memcmp(&got[(size_t)i * 4], &word, 4), 0) << "texel " << i;
    }
    D3D_ReleaseTexSurfs(pic);
    D3D_FreeMips(pic);
    GL_FreeTexPic(pic->mNumber);
  }
}

TEST_F(D3DTextures, AlphaAndColourVariantsOf1555And565KeepTheirOwnTextures)
{
  OfferOnly({D3DFMT_A1R5G5B5, D3DFMT_R5G6B5});
  mpR->mColorBits = 16;
  const std::vector<uint8_t> src = Texels(4, 4, 0);
  STexPicD3D* pic = Create("Fill/both", 4, 4, FT_NOMIPS, src, 0x65);
  ASSERT_NE(pic->mDevTex1555, nullptr);
  mpR->mfBindTexture(pic->mBind, 0);
  ASSERT_NE(pic->mDevTex16, nullptr);
  EXPECT_NE(pic->mDevTex16, pic->mDevTex1555);
  // Binding the alpha variant again shows the 1555 texels, not the 565 ones.
  mpR->mfBindTexture(pic->mBind, 0x65);
  EXPECT_EQ(mpR->mpDevice->mpTextures[0], pic->mDevTex1555);
  D3DSURFACE_DESC desc;
  pic->mDevTex1555->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A1R5G5B5);
}

TEST_F(D3DTextures, BumpFillerWritesTheNeighbourDifferencesWrappingAtTheEdges)
{
  // Heights of a 4 x 4 map; the texel at (1, 1) lies below both its left and right neighbours.
  const uint8_t hm[16] = {10, 20, 30, 40, 50, 5, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
  D3D8StandIn().mnPitchPadding = 8;
  STexPicD3D* pic = Create("Bump/h", 4, 4, FT_NOMIPS, std::vector<uint8_t>(64, 0), 0);
  ASSERT_EQ(D3D_UpdateTexture(pic, hm, BIND_BUMP, 0, 0), BIND_BUMP);
  ASSERT_NE(pic->mDevTexBump, nullptr);
  const std::vector<uint8_t> got = LevelBytes(pic->mDevTexBump, 0, 8, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++)
    {
      const int c = hm[y * 4 + x], l = hm[y * 4 + (x + 3) % 4], r = hm[y * 4 + (x + 1) % 4];
      const int u = hm[((y + 3) % 4) * 4 + x], d = hm[((y + 1) % 4) * 4 + x];
      const uint8_t du = (uint8_t)((c < l && c < r) ? l - c : l - r), dv = (uint8_t)(u - d);
      EXPECT_EQ(got[(size_t)(y * 4 + x) * 2], du) << x << "," << y;
      EXPECT_EQ(got[(size_t)(y * 4 + x) * 2 + 1], dv) << x << "," << y;
    }
  // The bump bind went to the second stage and left the current stage at 0.
  EXPECT_EQ(mpR->mCurStage, 0);
  EXPECT_EQ(mpR->mpDevice->mpTextures[1], pic->mDevTexBump);
}

TEST_F(D3DTextures, PalettedRecordsFillP8AndGiveTheDeviceTheirPalette)
{
  std::vector<D3DFORMAT> formats = D3D8StandIn().mAdapters[0].mHAL.mTextureFormats;
  formats.push_back(D3DFMT_P8);
  OfferOnly(formats);
  ASSERT_TRUE(mpR->mFeatures & RFT_PALETTED);
  STexPicD3D* pic = (STexPicD3D*)D3D_TextureInfoForName("Pal/p", -1, 0, nullptr);
  pic->mLoaded = 1;
  pic->mBind = pic->mNumber + 1;
  pic->mFlags = FT_PALETTED | FT_HWPALETTE | FT_NOMIPS;
  uint8_t palette[1024];
  for (int i = 0; i < 256; i++)
  {
    palette[i * 4 + 0] = (uint8_t)i;
    palette[i * 4 + 1] = (uint8_t)(255 - i);
    palette[i * 4 + 2] = 7;
    palette[i * 4 + 3] = 255;
  }
  std::vector<uint8_t> idx(16);
  for (int i = 0; i < 16; i++)
    idx[(size_t)i] = (uint8_t)(i * 9);
  ASSERT_TRUE(TexKeepPalette(pic, palette, idx.data(), idx.size()));
  D3D_UploadTexture(nullptr, 4, 4, pic->mFlags, pic->Data, 0, 0, pic);
  ASSERT_NE(pic->mDevTexPal, nullptr);
  EXPECT_EQ(LevelBytes(pic->mDevTexPal, 0, 4, 4), idx);
  EXPECT_EQ(pic->mPalNumber, 0);
  EXPECT_EQ(Count("SetPaletteEntries(0)"), 1);
  EXPECT_EQ(Count("SetCurrentTexturePalette(0)"), 1);
}

// A paletted picture that asks for the device's paletted format, loaded while the renderer is
// closed (between a restart's close and its open, or after a full close), takes what the open
// finds as one loaded open does: the format and its lists of indices where the device has it, the
// palette's expansion only where it has not.
TEST_F(D3DTextures, APalettedLoadWhileClosedTakesTheOpensPalettedFormat)
{
  struct SLists
  {
    uint32_t mFlags;
    std::vector<std::vector<uint8_t>> mLevels8, mLevels32;
    bool operator==(const SLists& o) const
    {
      return mFlags == o.mFlags && mLevels8 == o.mLevels8 && mLevels32 == o.mLevels32;
    }
  };
  const auto lists = [](STexPic* p) {
    SLists l{};
    STexPicD3D* pic = D3DPic(p);
    l.mFlags = pic->mFlags & FT_HWPALETTE;
    for (const TMipList* list : {&pic->mMips8, &pic->mMips32})
      for (int i = 0; i < list->Num(); i++)
        (list == &pic->mMips8 ? l.mLevels8 : l.mLevels32)
            .emplace_back((*list)[i]->mPixels.mData,
                          (*list)[i]->mPixels.mData + (*list)[i]->mPixels.Num());
    return l;
  };
  const char* const name = "Walls/brick";
  const std::vector<D3DFORMAT> formats = D3D8StandIn().mAdapters[0].mHAL.mTextureFormats;
  for (const bool paletted : {true, false})
  {
    SCOPED_TRACE(paletted ? "a device with P8" : "a device without");
    std::vector<D3DFORMAT> offered = formats;
    if (paletted)
      offered.push_back(D3DFMT_P8);
    mpR->mfFreeResources(1);
    OfferOnly(offered);
    ASSERT_EQ((mpR->mFeatures & RFT_PALETTED) != 0, paletted);
    STexPic* open = mpR->mfLoadPalTexture(name, FT_HWPALETTE, 0, 0, 0);
    ASSERT_NE(open, nullptr);
    const SLists want = lists(open);
    ASSERT_EQ(want.mFlags, paletted ? FT_HWPALETTE : 0u);
    ASSERT_EQ(want.mLevels8.empty(), !paletted);
    ASSERT_EQ(want.mLevels32.empty(), paletted);
    for (const int restart : {1, 0})
    {
      SCOPED_TRACE(restart ? "after mfClose(1)" : "after mfClose(0)");
      mpR->mfFreeResources(1);
      mpR->mfClose(restart);
      STexPic* closed = mpR->mfLoadPalTexture(name, FT_HWPALETTE, 0, 0, 0);
      ASSERT_NE(closed, nullptr);
      ASSERT_EQ(mpR->mfOpen("Yelvar"), 1) << Printed();
      const SLists got = lists(closed);
      EXPECT_TRUE(got == want) << "flags " << got.mFlags << " for " << want.mFlags << ", "
                               << got.mLevels8.size() << " levels of indices for "
                               << want.mLevels8.size() << ", " << got.mLevels32.size()
                               << " of texels for " << want.mLevels32.size();
    }
  }
  D3D8StandIn().mAdapters[0].mHAL.mTextureFormats = formats;
}

// A picture loaded while the renderer is closed takes the gamma of the device the open finds, as
// one loaded open does: none in its texels where the device's ramp applies it, the software table
// where the device has no ramp: never the table of the last close, nor none before the first
// open, whatever the device.
TEST_F(D3DTextures, ALoadWhileClosedTakesTheOpensGamma)
{
  const auto levels = [](STexPic* p) {
    std::vector<std::vector<uint8_t>> l;
    const TMipList& list = D3DPic(p)->mMips32;
    for (int i = 0; i < list.Num(); i++)
      l.emplace_back(list[i]->mPixels.mData, list[i]->mPixels.mData + list[i]->mPixels.Num());
    return l;
  };
  const char* const name = "Walls/Stone";
  DWORD& caps2 = D3D8StandIn().mAdapters[0].mHAL.mCaps.Caps2;
  const DWORD caps = caps2;
  mHost.mVariables.Define("vid_gamma", "2");
  std::vector<std::vector<uint8_t>> plain;  // the device's ramp gives the gamma
  for (const bool ramp : {true, false})
  {
    SCOPED_TRACE(ramp ? "a device with a gamma ramp" : "a device without");
    mpR->mfClose(0);
    caps2 = ramp ? caps : caps & ~D3DCAPS2_FULLSCREENGAMMA;
    ASSERT_EQ(mpR->mfOpen("Yelvar"), 1) << Printed();
    ASSERT_EQ((mpR->mFeatures & RFT_HWGAMMA) != 0, ramp);
    mpR->mfFreeResources(1);
    STexPic* open = mpR->mfLoadTexture(name, 0, 0, 0);
    ASSERT_NE(open, nullptr);
    const std::vector<std::vector<uint8_t>> want = levels(open);
    ASSERT_GT(want.size(), 1u);
    if (ramp)
      plain = want;
    else
      ASSERT_NE(want, plain);  // the software table bends the texels
    for (const int restart : {1, 0})
    {
      SCOPED_TRACE(restart ? "after mfClose(1)" : "after mfClose(0)");
      mpR->mfFreeResources(1);
      mpR->mfClose(restart);
      STexPic* closed = mpR->mfLoadTexture(name, 0, 0, 0);
      ASSERT_NE(closed, nullptr);
      ASSERT_EQ(mpR->mfOpen("Yelvar"), 1) << Printed();
      const std::vector<std::vector<uint8_t>> got = levels(closed);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(got[i], want[i]) << "level " << i;
    }
  }
  caps2 = caps;
}

TEST_F(D3DTextures, PalettesExpandBeyondTheSharedBufferWithoutOverrunningIt)
{
  // 512 x 256 indices: twice what the shared expansion buffer holds.
  const int w = 512, h = 256;
  d3d8_SquareTextures.mIntValue = 0;
  STexPicD3D* pic = (STexPicD3D*)D3D_TextureInfoForName("Pal/big", -1, 0, nullptr);
  pic->mLoaded = 1;
  pic->mBind = pic->mNumber + 1;
  pic->mFlags = FT_PALETTED | FT_NOMIPS | FT_NOGAMMA;
  uint8_t palette[1024];
  for (int i = 0; i < 256; i++)
  {
    palette[i * 4 + 0] = (uint8_t)i;
    palette[i * 4 + 1] = 10;
    palette[i * 4 + 2] = (uint8_t)(255 - i);
    palette[i * 4 + 3] = 255;
  }
  std::vector<uint8_t> idx((size_t)w * h);
  for (size_t i = 0; i < idx.size(); i++)
    idx[i] = (uint8_t)(i / 7);
  ASSERT_TRUE(TexKeepPalette(pic, palette, idx.data(), idx.size()));
  D3D_UploadTexture(nullptr, w, h, pic->mFlags, pic->Data, 0, 0, pic);
  ASSERT_EQ(pic->mMips32.Num(), 1);
  ASSERT_EQ(pic->mMips32[0]->mPixels.Num(), w * h * 4);
  // The last texel is its palette entry in blue, green, red, alpha order.
  const uint8_t* last = pic->mMips32[0]->mPixels.mData + ((size_t)w * h - 1) * 4;
  const uint8_t e = idx.back();
  EXPECT_EQ(last[0], (uint8_t)(255 - e));
  EXPECT_EQ(last[2], e);
  // Indices handed to an update of a record without the hardware palette go through its palette.
  ASSERT_NE(D3D_UpdateTexture(pic, idx.data(), 0, 1, 1), 0);
  ASSERT_EQ(pic->mMips32.Num(), 1);
  EXPECT_EQ(pic->mMips32[0]->mPixels.mData[((size_t)w * h - 1) * 4 + 2], e);
}

// ---- the bind ----

TEST_F(D3DTextures, SameKindTwiceFillsOnceAndTheCacheSkipsTheSecondBind)
{
  STexPicD3D* pic = Create("Bind/one", 8, 8, 0, Texels(8, 8));
  const int locks = Count("Surface::LockRect");
  const int sets = Count("SetTexture(0, texture)");
  EXPECT_EQ(locks, 4);  // 8x8 down to 1x1
  EXPECT_EQ(mpR->mfBindTexture(pic->mBind, 0), pic->mVariantKey[TV_COLOR]);
  EXPECT_EQ(Count("Surface::LockRect"), locks);
  EXPECT_EQ(Count("SetTexture(0, texture)"), sets);
  // A 32-bit display: the alpha variant shares the 8888 texture, under its own key.
  mpR->mfBindTexture(pic->mBind, 0x65);
  EXPECT_EQ(mpR->mpDevice->mpTextures[0], pic->mDevTex8888);
  EXPECT_EQ(mpR->mStages[0].mnBoundKey, pic->mVariantKey[TV_ALPHA]);
}

TEST_F(D3DTextures, StageRuleOfTheSpecialKindsIgnoresTheLayerBit)
{
  ASSERT_TRUE(mpR->mFeatures & RFT_MULTITEXTURE);
  STexPicD3D* pic = Create("Bind/stage", 4, 4, 0, Texels(4, 4));
  STexLayer layer{};
  layer.mpTexture = pic;
  mpR->mCurStage = 0;
  ASSERT_EQ(layer.mfSetTexture(BIND_BUMP_THIRD, 0), 1);
  EXPECT_EQ(mpR->mpDevice->mpTextures[2], pic->mDevTex8888);
  EXPECT_EQ(mpR->mCurStage, 0);
  // An ordinary layer bind stays on the layer's stage.
  ASSERT_EQ(layer.mfSetTexture(0, 1), 1);
  EXPECT_EQ(mpR->mpDevice->mpTextures[1], pic->mDevTex8888);
  EXPECT_EQ(mpR->mCurStage, 1);
  mpR->mCurStage = 0;
  // Handle 0 empties the stage.
  mpR->mfBindTexture(0, 0);
  EXPECT_EQ(mpR->mpDevice->mpTextures[0], nullptr);
  EXPECT_EQ(mpR->mStages[0].mnBoundKey, 0);
}

TEST_F(D3DTextures, FlushRefillsEachVariantOnceAndRebindUsesTheLastKind)
{
  STexPicD3D* a = Create("Bind/a", 4, 4, 0, Texels(4, 4), 0x65);
  STexPicD3D* sys = Create("Bind/sys", 4, 4, FT_SYSTEM, Texels(4, 4));
  ASSERT_NE(sys, nullptr);
  D3D8StandIn().mCalls.clear();
  mpR->mfRebindTextures();
  // Every device texture was released; every loaded record but the system ones came back, once.
  int rebound = 0;
  for (int i = 0; i < gnTexPics; i++)
  {
    STexPicD3D* pic = gTexPics[i] ? D3DPic(gTexPics[i]) : nullptr;
    if (!pic || !pic->mLoaded)
      continue;
    const bool system = (pic->mFlags & FT_SYSTEM) != 0;
    rebound += !system;
    EXPECT_EQ(pic->mDevTex8888 == nullptr, system) << pic->mFullName;
  }
  EXPECT_EQ(Count("SetTexture(0, texture)"), rebound);
  // With the kind of its last upload: the alpha variant, filled once.
  EXPECT_EQ(a->mRefillMask & (1u << TV_ALPHA), 0u);
  EXPECT_NE(a->mRefillMask & (1u << TV_COLOR), 0u);
  const int locks = Count("Surface::LockRect");
  mpR->mfBindTexture(a->mBind, 0x65);
  EXPECT_EQ(Count("Surface::LockRect"), locks);
}

// A free that keeps what is loaded (and the set-up of a device, a restart's open) lets go of every
// device texture and of what the stages held: each record's texture is made again from its
// levels at its next bind, and the bind sets the mip filter its levels ask for: a one-level
// texture in a device texture of a whole chain (a paletted picture expanded, whose levels are not
// chained) left under the set-up's mip filter would sample levels never filled, and draw black.
TEST_F(D3DTextures, AFreeKeepingWhatIsLoadedLetsTheNextBindMakeEachTextureAgain)
{
  ASSERT_NE(d3d8_UseMipmapping.mIntValue, 0);
  STexPicD3D* chained = Create("Bind/chained", 8, 8, 0, Texels(8, 8));
  STexPicD3D* paletted = D3DPic(mpR->mfLoadPalTexture("Walls/brick", 0, 0, 0, 0));
  ASSERT_NE(paletted, nullptr);
  ASSERT_EQ(paletted->mMips32.Num(), 1);
  for (STexPicD3D* pic : {chained, paletted})
    mpR->mfBindTexture(pic->mBind, 0);
  ASSERT_NE(paletted->mDevTex8888, nullptr);
  ASSERT_GT(paletted->mDevTex8888->GetLevelCount(), 1u);
  const std::vector<uint8_t> level0 = LevelBytes(paletted->mDevTex8888, 0, 64 * 4, 64);

  for (const char* what : {"mfFreeResources(0)", "a restart", "a second restart"})
  {
    SCOPED_TRACE(what);
    // The chained texture bound last: the stage filters with mips.
    mpR->mfBindTexture(chained->mBind, 0);
    if (what[0] == 'm')
      mpR->mfFreeResources(0);
    else
    {
      mpR->mfClose(1);
      ASSERT_EQ(mpR->mfOpen("Yelvar"), 1) << Printed();
    }
    for (STexPicD3D* pic : {chained, paletted})
    {
      EXPECT_EQ(pic->mDevTex8888, nullptr) << pic->mFullName;
      EXPECT_GT(pic->mMips32.Num(), 0) << pic->mFullName;
    }
    mpR->mfBindTexture(paletted->mBind, 0);
    EXPECT_EQ(mpR->mpDevice->mStageStates[0][D3DTSS_MIPFILTER], (DWORD)D3DTEXF_NONE);
    EXPECT_EQ(LevelBytes(paletted->mDevTex8888, 0, 64 * 4, 64), level0);
    mpR->mfBindTexture(chained->mBind, 0);
    EXPECT_NE(mpR->mpDevice->mStageStates[0][D3DTSS_MIPFILTER], (DWORD)D3DTEXF_NONE);
  }
}

// A bind gives its stage the filters that r_Texture_Filter_Anisotropic and d3d8_UseTrilinear ask
// for as they stand, also where the stage shows that texture already: a texture with levels the
// anisotropy of twice the value's integer part, within 2 and the device's most, none (linear
// filters) for 0, a fraction or no number; a texture without levels linear filters, whatever the
// stage showed before it.
TEST_F(D3DTextures, EachBindGivesTheStageTheFiltersTheVariablesAskForNow)
{
  ASSERT_TRUE(mpR->mFeatures & RFT_ANISOTROPIC);
  ASSERT_EQ(mpR->mnMaxAnisotropy, 8);
  STexPicD3D* chained = Create("Bind/chained", 8, 8, 0, Texels(8, 8));
  STexPicD3D* flat = Create("Bind/flat", 8, 8, FT_NOMIPS | FT_NOMIPS_LINEAR, Texels(8, 8));
  const DWORD* stage = mpR->mpDevice->mStageStates[0];
  auto filtersAre = [&](DWORD filter, DWORD anisotropy) {
    EXPECT_EQ(stage[D3DTSS_MINFILTER], filter);
    EXPECT_EQ(stage[D3DTSS_MAGFILTER], filter);
    EXPECT_EQ(stage[D3DTSS_MAXANISOTROPY], anisotropy);
  };
  const struct
  {
    const char* mValue;
    DWORD mAnisotropy;   // 1: linear filters
  } kLevels[] = {{"1", 2},  {"2", 4},     {"3", 6},   {"16", 8},   {"1e10", 8}, {"-1", 2},
                 {"-1e10", 2}, {"0", 1}, {"0.5", 1}, {"-0.5", 1}, {"nan", 1},  {"none", 1}};
  mpR->mfBindTexture(chained->mBind, 0);
  for (const auto& c : kLevels)
  {
    SCOPED_TRACE(c.mValue);
    mHost.mVariables.Set("r_Texture_Filter_Anisotropic", c.mValue);
    mpR->mfBindTexture(chained->mBind, 0);
    filtersAre(c.mAnisotropy > 1 ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR, c.mAnisotropy);
    mpR->mfBindTexture(flat->mBind, 0);
    filtersAre(D3DTEXF_LINEAR, 1);
    EXPECT_EQ(stage[D3DTSS_MIPFILTER], (DWORD)D3DTEXF_NONE);
    mpR->mfBindTexture(chained->mBind, 0);
    filtersAre(c.mAnisotropy > 1 ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR, c.mAnisotropy);
  }
  for (const char* trilinear : {"1", "0"})
  {
    mHost.mVariables.Set("d3d8_UseTrilinear", trilinear);
    mpR->mfBindTexture(chained->mBind, 0);
    EXPECT_EQ(stage[D3DTSS_MIPFILTER], trilinear[0] == '1' ? (DWORD)D3DTEXF_LINEAR : D3DTEXF_POINT);
  }
}

TEST_F(D3DTextures, NoFillerForTheFormatIsReported)
{
  OfferOnly({D3DFMT_R5G6B5});
  mpR->mColorBits = 16;
  STexPicD3D* pic = Create("Bind/none", 4, 4, FT_DXT1, std::vector<uint8_t>(8, 0));
  ASSERT_NE(pic, nullptr);
  bool said = false;
  for (const SConsoleMessage& m : mHost.mConsole.mMessages)
    said |= m.mText == "Can't find best texture filler for 'Bind\\none'";
  EXPECT_TRUE(said);
}

TEST_F(D3DTextures, FillerChoiceFollowsTheFormatsTheDeviceOffers)
{
  OfferOnly({D3DFMT_A1R5G5B5, D3DFMT_R5G6B5, D3DFMT_V8U8});
  EXPECT_EQ(mpR->mFillerChoice[1][TV_ALPHA], mpR->mpFillers[TF_1555]);
  EXPECT_EQ(mpR->mFillerChoice[1][TV_COLOR], mpR->mpFillers[TF_0565]);
  EXPECT_EQ(mpR->mFillerChoice[0][TV_BUMP], mpR->mpFillers[TF_U8V8]);
  int said = 0;
  for (const SConsoleMessage& m : mHost.mConsole.mMessages)
    said += m.mText == "Can't find Pixel formats with alpha components\n";
  EXPECT_EQ(said, 1);
  OfferOnly({D3DFMT_A8R8G8B8, D3DFMT_L6V5U5});
  for (int row = 0; row < 2; row++)
    for (int v : {0, 1, 3})
      EXPECT_EQ(mpR->mFillerChoice[row][v], mpR->mpFillers[TF_8888]);
  EXPECT_EQ(mpR->mFillerChoice[0][TV_BUMP], mpR->mpFillers[TF_U5V5L6]);
}

// ---- mip lists ----

TEST_F(D3DTextures, ChainsReachOneByOneAndOddSizesKeepTheirTexels)
{
  STexPicD3D* pic = Create("Mip/chain", 16, 4, 0, Texels(16, 4));
  // Square textures: 16 x 16 after the resize, five levels down to 1 x 1.
  ASSERT_EQ(pic->mMips32.Num(), 5);
  EXPECT_EQ(pic->mMips32[4]->mWidth, 1);
  EXPECT_EQ(pic->mMips32[4]->mHeight, 1);
  d3d8_SquareTextures.mIntValue = 0;
  STexPicD3D* odd = Create("Mip/odd", 12, 4, FT_NOMIPS, Texels(12, 4));
  EXPECT_EQ(odd->mWidth, 12);
  ASSERT_EQ(odd->mMips32.Num(), 1);
  EXPECT_EQ(odd->mMips32[0]->mWidth, 16);
  EXPECT_EQ(odd->mMips32[0]->mPixels.Num(), 12 * 4 * 4);
  ASSERT_NE(odd->mDevTex8888, nullptr);
  EXPECT_EQ(LevelBytes(odd->mDevTex8888, 0, 48, 4), Texels(12, 4));
}

TEST_F(D3DTextures, DxtChainEndsWhereThePayloadEnds)
{
  // An 8 x 8 DXT1 payload of 32 + 8 bytes plus 3 stray bytes: two whole levels.
  std::vector<uint8_t> payload(43, 0x11);
  STexPicD3D* pic = (STexPicD3D*)D3D_TextureInfoForName("Mip/dxt", -1, 0, nullptr);
  pic->mLoaded = 1;
  pic->mBind = pic->mNumber + 1;
  pic->mFlags = FT_DXT1;
  D3D_UploadTexture(nullptr, 8, 8, FT_DXT1, payload.data(), 0, (int)payload.size(), pic);
  ASSERT_EQ(pic->mMips8.Num(), 2);
  EXPECT_EQ(pic->mMips8[0]->mDataSize, 32);
  EXPECT_EQ(pic->mMips8[1]->mDataSize, 8);
  // Bound with a bump kind other than the bump map: variant 0 and its DXT filler.
  mpR->mfBindTexture(pic->mBind, 0xA5 | BIND_LAYER);
  EXPECT_EQ(mpR->mStages[0].mnBoundKey, pic->mVariantKey[TV_COLOR]);
}

// This back-end makes no pieces: a piece of a compressed template, with its count or with none (0
// or less), gives 0 and reads nothing of the host's blocks (the buffer holds just the piece's, so
// that the sanitizers see a read beyond them), and the template stays as it was.
TEST_F(D3DTextures, SubTexturesOfACompressedTemplateAreNotMadeNorRead)
{
  std::vector<uint8_t> payload(8 * 8 / 2, 0x11);
  STexPicD3D* pic = (STexPicD3D*)D3D_TextureInfoForName("Mip/cover", -1, 0, nullptr);
  pic->mLoaded = 1;
  pic->mBind = pic->mNumber + 1;
  pic->mFlags = FT_DXT1 | FT_NOMIPS;
  D3D_UploadTexture(nullptr, 8, 8, pic->mFlags, payload.data(), 0, (int)payload.size(), pic);
  const int size = pic->mDataSize;
  const size_t said = mHost.mConsole.mMessages.size();
  // A 16 x 16 DXT1 piece: 4 x 4 blocks of 8 bytes.
  const std::vector<uint8_t> blocks(16 * 8, 0x22);
  for (const int bytes : {0, -1, 16 * 8})
  {
    EXPECT_EQ(mpR->mfCreateSubTexture(0x1180, 16, 16, pic, blocks.data(), bytes), 0) << bytes;
    EXPECT_EQ(pic->mWidth, 8) << bytes;
    EXPECT_EQ(pic->mDataSize, size) << bytes;
  }
  EXPECT_EQ(mHost.mConsole.mMessages.size(), said);
}

// The host's pixels are read at the size the host gave and as what the bind kind makes them:
// heights of a bump kind with the layer bit are one byte a texel in every step; an update of a
// record that square textures resized is scaled to the record; a re-upload at a new size gets
// device textures of that size.
TEST_F(D3DTextures, UploadsAndUpdatesReadOnlyThePixelsTheHostGave)
{
  // A bump kind with the layer bit: slots 53 and 50 turn texels into heights of 1 byte a texel,
  // slot 51 takes heights as they are.
  d3d8_SquareTextures.mIntValue = 0;
  const int kHeights = BIND_BUMP | BIND_LAYER;
  std::vector<uint8_t> heights(8 * 8);
  for (size_t i = 0; i < heights.size(); i++)
    heights[i] = (uint8_t)(i * 3);
  STexPic* bump = mpR->mfCreateTexture("Up/bump", 8, 8, FT_NOMIPS | FT_NOGAMMA, Texels(8, 8).data(), kHeights);
  ASSERT_TRUE(bump);
  STexPicD3D* b = D3DPic(bump);
  for (int slot : {53, 50, 51})
  {
    SCOPED_TRACE(slot);
    if (slot == 50)
      mpR->mfUploadTexture(bump->mBind, Texels(8, 8).data(), 8, 8, 0, kHeights);
    if (slot == 51)
    {
      EXPECT_NE(mpR->mfUpdateTexture(bump, heights.data(), 8, 8, 0, kHeights, 0), 0);
    }
    ASSERT_EQ(b->mMips8.Num(), 1);
    EXPECT_EQ(b->mMips8[0]->mPixels.Num(), 8 * 8);
    EXPECT_EQ(b->mMips32.Num(), 0);
  }

  // 16 x 4 made square (16 x 16); the procedure's update still hands 16 x 4 texels.
  d3d8_SquareTextures.mIntValue = 1;
  d3d8_MipProcedures.mIntValue = 0;
  STexPicD3D* wide = Create("Up/wide", 16, 4, FT_NOMIPS, Texels(16, 4));
  ASSERT_EQ(wide->mWidth, 16);
  ASSERT_EQ(wide->mHeight, 16);
  const std::vector<uint8_t> update = Texels(16, 4);
  EXPECT_NE(mpR->mfUpdateTexture(wide, update.data(), 16, 4, 1, 0, 0), 0);
  ASSERT_EQ(wide->mMips32.Num(), 1);
  EXPECT_EQ(wide->mMips32[0]->mPixels.Num(), 16 * 16 * 4);
  EXPECT_EQ(LevelBytes(wide->mDevTex8888, 0, 16 * 4, 1), std::vector<uint8_t>(update.begin(), update.begin() + 64));

  // A re-upload at a new size: the device texture follows, and shows the new texels whole.
  d3d8_SquareTextures.mIntValue = 0;
  STexPicD3D* pic = Create("Up/grow", 4, 4, FT_NOMIPS, Texels(4, 4));
  ASSERT_NE(pic->mDevTex8888, nullptr);
  mpR->mfUploadTexture(pic->mBind, Texels(8, 8).data(), 8, 8, 0, 0);
  D3DSURFACE_DESC desc{};
  ASSERT_NE(pic->mDevTex8888, nullptr);
  ASSERT_EQ(pic->mDevTex8888->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Height, 8u);
  EXPECT_EQ(LevelBytes(pic->mDevTex8888, 0, 32, 8), Texels(8, 8));
  EXPECT_EQ(mpR->mpDevice->mpTextures[0], pic->mDevTex8888);
}

// d3d8_Round_Down rounds each side down to a power of two before the square's lesser side is taken.
TEST_F(D3DTextures, RoundDownGoesToTheLowerPowersOfTwo)
{
  struct SRoundCase { int roundDown; int side; };
  const SRoundCase kCases[] = {{0, 512}, {1, 128}};
  for (const SRoundCase& c : kCases)
  {
    SCOPED_TRACE(c.roundDown);
    d3d8_SquareTextures.mIntValue = 1;
    d3d8_Round_Down.mIntValue = c.roundDown;
    STexPicD3D* pic = Create(c.roundDown ? "Up/down" : "Up/up", 300, 200, FT_NOMIPS | FT_FULLRES,
                             Texels(300, 200));
    EXPECT_EQ(pic->mWidth, c.side);
    EXPECT_EQ(pic->mHeight, c.side);
  }
  d3d8_Round_Down.mIntValue = 0;
}

// A compressed payload that ends before its first level: an empty level, nothing copied.
TEST_F(D3DTextures, CompressedLevelOfNoBytesStaysEmpty)
{
  STexPicD3D* pic = (STexPicD3D*)D3D_TextureInfoForName("Mip/nodxt", -1, 0, nullptr);
  pic->mLoaded = 1;
  pic->mBind = pic->mNumber + 1;
  pic->mFlags = FT_DXT1 | FT_NOMIPS;
  uint8_t none = 0;
  D3D_UploadTexture(nullptr, 8, 8, FT_DXT1 | FT_NOMIPS, &none, 0, 0, pic);
  ASSERT_EQ(pic->mMips8.Num(), 1);
  EXPECT_EQ(pic->mMips8[0]->mDataSize, 0);
  EXPECT_EQ(pic->mMips8[0]->mPixels.Num(), 0);
}

TEST_F(D3DTextures, ProcedureUpdatesRewriteTheirOneLevelInPlace)
{
  d3d8_MipProcedures.mIntValue = 0;
  STexPicD3D* pic = Create("Mip/proc", 4, 4, 0, Texels(4, 4));
  std::vector<uint8_t> next = Texels(4, 4);
  for (uint8_t& b : next)
    b = (uint8_t)(b ^ 0x5A);
  ASSERT_NE(D3D_UpdateTexture(pic, next.data(), 0, 1, 0), 0);
  ASSERT_EQ(pic->mMips32.Num(), 1);
  STexMip* level = pic->mMips32[0];
  ASSERT_NE(D3D_UpdateTexture(pic, next.data(), 0, 1, 0), 0);
  EXPECT_EQ(pic->mMips32[0], level);
  EXPECT_EQ(LevelBytes(pic->mDevTex8888, 0, 16, 4), next);
  // Null pixels are the assertion's report.
  EXPECT_EQ(D3D_UpdateTexture(pic, nullptr, 0, 1, 0), 0);
  EXPECT_NE(mHost.mConsole.mMessages.back().mText.find("dst"), std::string::npos);
}

// ---- loaders and slots ----

TEST_F(D3DTextures, PackTexturesLoadWithTheirTexelsAndHandleNumberPlusOne)
{
  const int w = 4, h = 2;
  TBytes rgba;
  for (int i = 0; i < w * h; i++)
    for (int c = 0; c < 4; c++)
      rgba.push_back((uint8_t)(i * 30 + c * 5 + 10));
  CPackWriter pack;
  pack.mfAdd("rgba", TexPackLump(w, h, 3, rgba), true);
  const std::string dir = std::filesystem::current_path().string() + "/Tex";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(pack.mfWrite((dir + "/Ptest.ytx").c_str()));
  std::string path = dir + "/";
  gTexturesPath = path.data();
  d3d8_SquareTextures.mIntValue = 0;
  r_TexResolution.mIntValue = 1;
  STexPic* pic = mpR->mfLoadTexture("Ptest/rgba", FT_NOGAMMA | FT_NOMIPS, 0, 0);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->mBind, pic->mNumber + 1);
  EXPECT_EQ(gnTexPics, pic->mNumber + 1);
  // The device holds the pack's red, green, blue, alpha as blue, green, red, alpha.
  const std::vector<uint8_t> got = LevelBytes(D3DPic(pic)->mDevTex8888, 0, w * 4, h);
  ASSERT_EQ(got.size(), rgba.size());
  for (size_t i = 0; i < got.size(); i += 4)
  {
    EXPECT_EQ(got[i + 0], rgba[i + 2]);
    EXPECT_EQ(got[i + 1], rgba[i + 1]);
    EXPECT_EQ(got[i + 2], rgba[i + 0]);
    EXPECT_EQ(got[i + 3], rgba[i + 3]);
  }
}

TEST_F(D3DTextures, DefaultTexturesLoadFromTheTreeAndUsagePrintsTheCounts)
{
  mpR->mfLoadDefaultTextures();
  ASSERT_NE(mpR->mpNoTexture, nullptr);
  ASSERT_NE(mpR->mpWhiteTexture, nullptr);
  EXPECT_EQ(mpR->mpNoTexture->mBind, 1);
  EXPECT_TRUE(mpR->mpWhiteTexture->mFlags & FT_NOMIPS);
  EXPECT_EQ(D3DPic(mpR->mpWhiteTexture)->mMips32.Num(), 1);
  // The fog ramp comes from the default pack, whole.
  ASSERT_NE(mpR->mpFogTexture, nullptr);
  EXPECT_EQ(mpR->mpFogTexture->mbBorrowed, 0);
  EXPECT_NE(mpR->mpFogTexture->mBind, mpR->mpNoTexture->mBind);
  EXPECT_EQ(mpR->mpFogTexture->mWidth, FOG_RAMP_WIDTH);
}

}  // namespace
