// The terrain element on the null back-end: keywords and sizes, the maps our writers make, the
// smoothing, the companion list, sectors and their tree, cover pieces, the walk and its levels,
// and the traces and position tests of boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Host/Host.h"
#include "Platform/Win32/CRuntime.h"
#include "engine/CurvWorld.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/WorldLumps.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/RendElements/TerrainGeometry.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/HostServices.h"
#include "tests/support/TestHost.h"
#include "tools/NullBackEnd/NullRender.h"
#include "tools/TerrainWriter.h"

namespace
{
// The null renderer with the terrain's texture calls recorded, and textures the test owns.
class CTerrainRender : public CRender3DNull
{
public:
  CTerrainRender() : CRender3DNull(0, 0) {}
  STexPic* mfLoadTexture(const char* name, int flags, int, int) override
  {
    mLoads.push_back({name, flags});
    auto it = mTextures.find(name);
    return it == mTextures.end() ? nullptr : it->second;
  }
  int mfCreateSubTexture(int num, int w, int h, STexPic*, const unsigned char* pixels,
                         int bytes) override
  {
    const size_t n = bytes ? (size_t)bytes : (size_t)w * h * 4;
    mPieces.push_back({num, w, h, bytes, std::vector<uint8_t>(pixels, pixels + n)});
    return 1;
  }
  struct SPiece
  {
    int mnNum, mnWidth, mnHeight, mnBytes;
    std::vector<uint8_t> mPixels;
  };
  std::vector<std::pair<std::string, int>> mLoads;
  std::vector<SPiece> mPieces;
  std::map<std::string, STexPic*> mTextures;
};

// A texture record with pixels the test owns (FT_NOUPLOAD keeps them in Data): texel (x, y) has
// bytes x, y, 7, 255.
struct STestTexture
{
  STestTexture(int w, int h)
  {
    mPixels.resize((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
      {
        uint8_t* t = &mPixels[((size_t)y * w + x) * 4];
        t[0] = (uint8_t)x, t[1] = (uint8_t)y, t[2] = 7, t[3] = 255;
      }
    mPic.mWidth = w, mPic.mHeight = h;
    mPic.mbBorrowed = 1;   // the terrain frees no pixels of ours
    mPic.Data = mPixels.data();
  }
  STexPic mPic{};
  std::vector<uint8_t> mPixels;
};

class Terrain : public CTestHost
{
protected:
  Terrain()
  {
    PackageRenderConstructor(0, 0, &mHost.mServices);
    delete gpRender;
    mRender = new CTerrainRender();
    gpRender = mRender;
    gTerrainsPath = mDir;
    std::filesystem::create_directories(mDir);
  }
  ~Terrain() override
  {
    RendElementDelete(mTerrain);
    mTerrain = nullptr;
  }

  std::string Path(const std::string& name) const { return std::string(mDir) + "/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes)
  {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // A square map of `size` cells from a height function of the file's row and column.
  template <class F>
  void HeightMap(const std::string& name, int size, F height)
  {
    std::vector<float> h((size_t)size * size);
    for (int r = 0; r < size; r++)
      for (int c = 0; c < size; c++)
        h[(size_t)r * size + c] = height(r, c);
    ASSERT_TRUE(WriteTerrainHeightMap(Path(name), size, size, h));
  }
  void StaticMap(const std::string& name, int size, std::vector<std::string> names = {},
                 uint8_t fill = 0)
  {
    ASSERT_TRUE(WriteTerrainStaticMap(Path(name), size, size,
                                      std::vector<unsigned char>((size_t)size * size, fill), names));
  }
  // Compiles a terrain from keyword text; the maps are "t.hmp" and "t.smp" unless it names others.
  CRETerrain* Compile(const std::string& keywords)
  {
    RendElementDelete(mTerrain);
    mTerrain = static_cast<CRETerrain*>(TerrainCreate());
    std::string text = "HeightMap = t.hmp StaticMap = t.smp " + keywords;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    SEffector ef{};
    snprintf(ef.mName, sizeof(ef.mName), "Land");
    EXPECT_EQ(mTerrain->mfCompile(&ef, buffer.data()), 1);
    return mTerrain;
  }
  // A flat terrain of `size` cells at `height` (file units, scale 1), no water.
  CRETerrain* Flat(int size, float height, const std::string& extra = "")
  {
    HeightMap("t.hmp", size, [height](int, int) { return height; });
    StaticMap("t.smp", size);
    return Compile("TWidth = " + std::to_string(size) + " THeight = " + std::to_string(size) +
                   " HeightScale = 1 WaterLevel = -1000 " + extra);
  }
  bool Printed(const std::string& text) const
  {
    return mHost.mConsole.AllTexts().find(text) != std::string::npos;
  }

  char mDir[32] = "terrain";
  CTerrainRender* mRender = nullptr;
  CRETerrain* mTerrain = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Keywords, sizes and maps.

TEST_F(Terrain, KeywordsSetTheFieldsAndTheDerivedSizes)
{
  CRETerrain* t = Compile("TWidth = 1000 THeight = 1000 ScaleDetail = 0.5 CoverWrap = 64 "
                          "MaxDistance = 600 ScaleX = 2 ScaleY = 2 Detail = rock "
                          "Lightmap 'lm' CoverTex = cover WaterLevel = 3");
  EXPECT_EQ(t->mType, RE_TERRAIN);
  EXPECT_EQ(t->mFlags, 7);
  EXPECT_EQ(t->TWidth, 1024);
  EXPECT_EQ(t->THeight, 1024);
  EXPECT_EQ(t->mGridW, 1025);
  EXPECT_EQ(t->mnHalfWidth, 512);
  EXPECT_FLOAT_EQ(t->mFadeScale, 16.0f / 480);
  EXPECT_FLOAT_EQ(t->mFarDistance, 536);
  EXPECT_FLOAT_EQ(t->ScaleDetail, 0.5f);
  EXPECT_EQ(t->CoverWrap, 64);
  EXPECT_STREQ(t->Lightmap.Text(), "lm");
  EXPECT_STREQ(t->CoverTex.Text(), "cover");
  EXPECT_FLOAT_EQ(t->WaterLevel, 3);
  EXPECT_FLOAT_EQ(t->HeightScale, 2.0f / 3);
  EXPECT_FLOAT_EQ(t->mLodFactor, 1.0f / 180);
  // No maps: an empty terrain that walks, traces and tests nothing, and no message.
  EXPECT_EQ(t->mSectors.Num(), 0);
  EXPECT_EQ(t->mNodes.Num(), 0);
  EXPECT_EQ(t->mfWalk(), 1);
  EXPECT_FALSE(Printed("Terrain"));
}

TEST_F(Terrain, BadSizesScalesAndCoverWrapAreRefusedWithAMessage)
{
  struct SCase
  {
    const char* mKeywords;
    const char* mMessage;
  };
  const SCase kCases[] = {
    {"TWidth = 64 THeight = 128", "Terrain 64 x 128 in Effector 'Land' is not square"},
    {"TWidth = 1e12 THeight = 1e12", "bad Terrain size -1 x -1 in Effector 'Land'"},
    {"TWidth = 8192 THeight = 8192", "bad Terrain size 8192 x 8192"},
    {"TWidth = -5 THeight = 64", "bad Terrain size -5 x 64"},
    {"TWidth = 64 THeight = 64 ScaleX = 0", "bad Terrain scale 0 x 1 in Effector 'Land'"},
    {"TWidth = 64 THeight = 64 ScaleY = -2", "bad Terrain scale 1 x -2"},
  };
  HeightMap("t.hmp", 64, [](int, int) { return 80.0f; });
  StaticMap("t.smp", 64);
  for (const SCase& c : kCases)
  {
    mHost.mConsole.Clear();
    CRETerrain* t = Compile(c.mKeywords);
    EXPECT_TRUE(Printed(c.mMessage)) << c.mKeywords << "\n" << mHost.mConsole.AllTexts();
    EXPECT_EQ(t->mSectors.Num(), 0) << c.mKeywords;
  }
  mHost.mConsole.Clear();
  CRETerrain* t = Compile("TWidth = 64 THeight = 64 CoverWrap = -32");
  EXPECT_TRUE(Printed("negative CoverWrap (-32) for Terrain in Effector 'Land' (using 0)"));
  EXPECT_EQ(t->CoverWrap, 0);
  EXPECT_EQ(t->mSectors.Num(), 4);
}

TEST_F(Terrain, TheSmallestTerrainsFadeWithoutDividingByZero)
{
  for (int size : {32, 64, 96})
  {
    CRETerrain* t = Flat(size, 80);
    EXPECT_TRUE(std::isfinite(t->mFadeScale)) << size;
    EXPECT_GT(t->mFadeScale, 0) << size;
  }
}

TEST_F(Terrain, HostileHeightMapsLeaveTheTerrainEmptyWithAMessage)
{
  StaticMap("t.smp", 64);
  const std::string header64 = std::string("\x40\0\0\0\x40\0\0\0", 8);
  struct SCase
  {
    std::string mBytes;
    const char* mMessage;
  };
  const SCase kCases[] = {
    {std::string("\x40\0\0\0", 4), "Terrain height map 'terrain/t.hmp' is too short"},
    {header64 + std::string(100, '\0'), "Terrain height map 'terrain/t.hmp' is too short"},
    {std::string("\xe8\x03\0\0\xe8\x03\0\0", 8), "is 1000 x 1000, not 64 x 64"},
    {std::string("\xff\xff\xff\xff\x40\0\0\0", 8), "is -1 x 64, not 64 x 64"},
  };
  for (const SCase& c : kCases)
  {
    mHost.mConsole.Clear();
    WriteFile("t.hmp", c.mBytes);
    CRETerrain* t = Compile("TWidth = 64 THeight = 64");
    EXPECT_TRUE(Printed(c.mMessage)) << mHost.mConsole.AllTexts();
    EXPECT_EQ(t->mSectors.Num(), 0);
    EXPECT_EQ(t->mNodes.Num(), 0);
  }
  // Heights that are no numbers become 0 rather than poison the bounds.
  std::string bytes = header64;
  for (int i = 0; i < 64 * 64; i++)
  {
    const float v = i % 3 ? NAN : INFINITY;
    bytes.append((const char*)&v, 4);
  }
  WriteFile("t.hmp", bytes);
  CRETerrain* t = Compile("TWidth = 64 THeight = 64");
  ASSERT_EQ(t->mSectors.Num(), 4);
  EXPECT_FLOAT_EQ(t->mMaxs[2], 0);
}

TEST_F(Terrain, AShortStaticMapIsRefused)
{
  HeightMap("t.hmp", 64, [](int, int) { return 80.0f; });
  WriteFile("t.smp", std::string(64 * 63, '\0'));
  CRETerrain* t = Compile("TWidth = 64 THeight = 64");
  EXPECT_TRUE(Printed("Terrain static map 'terrain/t.smp' is too short (4032 of 4096 bytes)"));
  EXPECT_EQ(t->mSectors.Num(), 0);
}

// The grid after loading: the border at 0 and two in-place 3 x 3 means, as a plain loop over a
// copy computes them.
std::vector<float> Smoothed(int n, const std::vector<float>& file, float scale)
{
  const int g = n + 1;
  std::vector<float> grid((size_t)g * g, 0);
  for (int r = 1; r < n; r++)
    for (int c = 1; c < n; c++)
      grid[(size_t)r * g + c] = file[(size_t)r * n + c] * scale;
  auto mean = [&](int r, int c) {
    float s = 0;
    for (int i = 0; i < 3; i++)
      for (int k = 0; k < 3; k++)
        s += grid[(size_t)(r + i) * g + c + k];
    grid[(size_t)(r + 1) * g + c + 1] = s / 9;
  };
  for (int r = 0; r <= n - 2; r++)
    for (int c = 0; c <= n - 2; c++)
      mean(r, c);
  for (int r = n - 2; r >= 0; r--)
    for (int c = n - 2; c >= 0; c--)
      mean(r, c);
  return grid;
}

TEST_F(Terrain, HeightsLoadScaledWithAZeroBorderAndTwoSmoothingPasses)
{
  // A constant field: 3 x 2/3 inside, pulled towards 0 near the border.
  HeightMap("t.hmp", 64, [](int, int) { return 3.0f; });
  StaticMap("t.smp", 64);
  CRETerrain* t = Compile("TWidth = 64 THeight = 64");
  ASSERT_TRUE(t->mpHeights);
  for (int k = 0; k <= 64; k++)
  {
    EXPECT_EQ(t->mfGrid(0, k), 0);
    EXPECT_EQ(t->mfGrid(64, k), 0);
    EXPECT_EQ(t->mfGrid(k, 0), 0);
    EXPECT_EQ(t->mfGrid(k, 64), 0);
  }
  EXPECT_FLOAT_EQ(t->mfGrid(32, 32), 2.0f);
  EXPECT_LT(t->mfGrid(1, 1), t->mfGrid(2, 2));
  EXPECT_LT(t->mfGrid(2, 2), 2.0f);
  // A hill and a valley show the order of the passes: cells against the plain loop.
  STerrainDesc d;
  d.mnSize = 64;
  d.mHillRow = d.mHillColumn = 20;
  d.mValleyRow = d.mValleyColumn = 44;
  HeightMap("t.hmp", 64, [&d](int r, int c) { return TerrainDescHeight(d, (float)r, (float)c); });
  t = Compile("TWidth = 64 THeight = 64 HeightScale = 0.5");
  const std::vector<float> expect = Smoothed(64, TerrainDescHeights(d), 0.5f);
  for (int cell : {65 + 1, 65 * 20 + 20, 65 * 44 + 44, 65 * 63 + 63, 65 * 10 + 50})
    EXPECT_NEAR(t->mpHeights[cell], expect[cell], 1e-3f) << cell;

  // Over random land of every size the fuzzer makes, each cell is the plain loop's to the last
  // bit: the sums in the same order, each reading what its pass has already replaced.
  srand_msvc(29);
  for (int n : {32, 64, 96})
  {
    std::vector<float> file((size_t)n * n);
    for (float& h : file)
      h = (float)(rand_msvc() - 16384) / 7.0f;
    HeightMap("t.hmp", n, [&](int r, int c) { return file[(size_t)r * n + c]; });
    StaticMap("t.smp", n);
    t = Compile("TWidth = " + std::to_string(n) + " THeight = " + std::to_string(n) +
                " HeightScale = 0.75");
    ASSERT_TRUE(t->mpHeights) << n;
    const std::vector<float> plain = Smoothed(n, file, 0.75f);
    ASSERT_EQ(memcmp(t->mpHeights, plain.data(), plain.size() * sizeof(float)), 0) << n;
  }
}

TEST_F(Terrain, TheCompanionListNamesTheStaticsAndEndsAtAZero)
{
  HeightMap("t.hmp", 64, [](int, int) { return 80.0f; });
  std::vector<unsigned char> map(64 * 64, 0);
  map[64 * 5 + 6] = 1;
  map[64 * 7 + 8] = 2;
  map[64 * 40 + 40] = 3;
  ASSERT_TRUE(WriteTerrainStaticMap(Path("t.smp"), 64, 64, map, {}));
  const std::string longName(70, 'n');
  WriteFile("t.txt", "Rock 1\nBush 2.5\nNone 0\nLater 4\n");
  CRETerrain* t = Compile("TWidth = 64 THeight = 64");
  EXPECT_EQ(t->mnStaticNames, 2);
  EXPECT_STREQ(t->mStaticNames[0], "Rock");
  EXPECT_STREQ(t->mStaticNames[1], "Bush");
  // Bytes of 2 and more name nothing: the one static left is index 1 in sector (0, 0).
  EXPECT_EQ(t->mpStaticMap[64 * 7 + 8], 0);
  EXPECT_EQ(t->mpStaticMap[64 * 40 + 40], 0);
  ASSERT_EQ(t->mSectors(0)->mStatics.Num(), 1);
  const STerrainStatic& s = t->mSectors(0)->mStatics(0);
  EXPECT_EQ(s.mnRow, 5);
  EXPECT_EQ(s.mnColumn, 6);
  EXPECT_EQ(s.mnIndex, 1);
  EXPECT_FLOAT_EQ(s.mHeight, t->mfGrid(5, 6));

  // Long names are cut to their field, and a list ends after 64 names or a line without a number.
  std::string list = longName + " 1\n";
  for (int i = 1; i < 70; i++)
    list += "n" + std::to_string(i) + " 1\n";
  WriteFile("t.txt", list);
  mHost.mConsole.Clear();
  t = Compile("TWidth = 64 THeight = 64");
  EXPECT_EQ(t->mnStaticNames, 64);
  EXPECT_EQ(strlen(t->mStaticNames[0]), 63u);
  EXPECT_TRUE(Printed("Terrain static name 0 in 'terrain/t.txt' is longer than 63 characters (cut)"));
  WriteFile("t.txt", "Rock\nBush 1\n");
  t = Compile("TWidth = 64 THeight = 64");
  EXPECT_EQ(t->mnStaticNames, 0);
}

TEST_F(Terrain, TheLitFlagReadsOnlyWhatASmallLightmapHas)
{
  HeightMap("t.hmp", 64, [](int, int) { return 80.0f; });
  std::vector<unsigned char> map(64 * 64, 1);
  ASSERT_TRUE(WriteTerrainStaticMap(Path("t.smp"), 64, 64, map, {"Rock", "Bush"}));
  // An 8 x 8 lightmap of bright bytes: 64 bytes, the first row of the map and no further.
  std::vector<uint8_t> bytes(64, 200);
  STexPic light{};
  light.mWidth = light.mHeight = 8;
  light.Data = bytes.data();
  mRender->mTextures["lm"] = &light;
  CRETerrain* t = Compile("TWidth = 64 THeight = 64 Lightmap = lm");
  ASSERT_EQ(t->mpLightmapTex, &light);
  int lit = 0, all = 0;
  for (int i = 0; i < t->mSectors.Num(); i++)
    for (int k = 0; k < t->mSectors(i)->mStatics.Num(); k++)
    {
      const STerrainStatic& s = t->mSectors(i)->mStatics(k);
      lit += s.mbLit;
      all++;
      if (s.mbLit)
      {
        EXPECT_LT(s.mnRow * 64 + s.mnColumn, 64);
      }
    }
  EXPECT_EQ(all, 64 * 64);
  EXPECT_EQ(lit, 64);
  EXPECT_EQ(t->mpLightmapTex->mWidth, 8);
  t->mpLightmapTex = nullptr;
}

TEST_F(Terrain, TexturesLoadFromTheTerrainDirectory)
{
  STexPic system{};
  system.mFlags = FT_SYSTEM;
  mRender->mTextures["sys"] = &system;
  Flat(64, 80, "Detail = sys");
  EXPECT_EQ(mTerrain->mpDetailTex, nullptr);
  ASSERT_GE(mRender->mLoads.size(), 2u);
  EXPECT_EQ(mRender->mLoads[0], std::make_pair(std::string("sys"), 0));
  EXPECT_EQ(mRender->mLoads[1], std::make_pair(std::string(""), 0x300));
}

// ---------------------------------------------------------------------------------------------
// Sectors and the tree.

TEST_F(Terrain, SectorsHoldTheirHeightsBoundsAndErrors)
{
  STerrainDesc d;
  d.mnSize = 128;
  ASSERT_TRUE(WriteSampleTerrain(mDir, "t", d, false));
  CRETerrain* t = Compile("TWidth = 128 THeight = 128 HeightScale = 1 ScaleX = 2 ScaleY = 3");
  ASSERT_EQ(t->mSectors.Num(), 16);
  EXPECT_EQ(t->mnSectorsY, 4);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
    {
      const STerrainSector* s = t->mfSector(i, j);
      ASSERT_EQ(s, t->mSectors(4 * i + j));
      EXPECT_EQ(s->mnX, 32 * i);
      EXPECT_EQ(s->mnY, 32 * j);
      EXPECT_FLOAT_EQ(s->mMins[0], 64.0f * i);
      EXPECT_FLOAT_EQ(s->mMaxs[1], 96.0f * (j + 1));
      EXPECT_EQ(s->mfHeight(7, 9), t->mfGrid(32 * i + 7, 32 * j + 9));
      EXPECT_EQ(s->mErr[0], 0);
      EXPECT_LE(s->mErr[1], s->mErr[3] + 1e-4f);
    }
  // Each level's error is the largest distance of any of its blocks' points, corners included,
  // from the blend of the block's corners.
  for (int i = 0; i < 16; i++)
  {
    const STerrainSector* s = t->mSectors(i);
    for (int p = 0; p < 4; p++)
    {
      const int step = 1 << p;
      float worst = 0;
      for (int r = 0; r < 32; r += step)
        for (int c = 0; c < 32; c += step)
          for (int a = 0; a <= step; a++)
            for (int b = 0; b <= step; b++)
            {
              const float u = (float)a / step, v = (float)b / step;
              const float blend = (s->mfHeight(r, c) * (1 - v) + s->mfHeight(r, c + step) * v) * (1 - u) +
                                  (s->mfHeight(r + step, c) * (1 - v) + s->mfHeight(r + step, c + step) * v) * u;
              worst = fmaxf(worst, fabsf(s->mfHeight(r + a, c + b) - blend));
            }
      EXPECT_EQ(s->mErr[p], worst) << "sector " << i << " level " << p;
    }
  }
  // The hill stands in sector (1, 1): coarser levels show more of it.
  EXPECT_GT(t->mfSector(1, 1)->mErr[3], 2);
  EXPECT_LT(t->mfSector(1, 1)->mErr[1], t->mfSector(1, 1)->mErr[3]);
  EXPECT_GT(t->mfSector(1, 1)->mMaxs[2], 200);
  EXPECT_FLOAT_EQ(t->mMins[0], 0);
  EXPECT_FLOAT_EQ(t->mMaxs[0], 256);
  EXPECT_FLOAT_EQ(t->mMaxs[1], 384);
  EXPECT_FLOAT_EQ(t->mMins[2], 0);   // the border
  // The sample's statics: indices 1 and 2 of three names.
  int statics = 0;
  for (int i = 0; i < 16; i++)
    statics += t->mSectors(i)->mStatics.Num();
  EXPECT_EQ(t->mnStaticNames, 3);
  EXPECT_EQ(statics, 6);
}

TEST_F(Terrain, AFlatSectorHasNoErrorOneSharedPlaneAndLevelThree)
{
  CRETerrain* t = Flat(256, 80);
  // Sector (3, 3) lies far from the zero border, which the smoothing spreads inwards: flat.
  const STerrainSector* s = t->mfSector(3, 3);
  ASSERT_TRUE(s && s->mpCollision);
  for (float e : s->mErr)
    EXPECT_NEAR(e, 0, 1e-3f);
  EXPECT_EQ(s->mnLod, 3);
  EXPECT_EQ(s->mpCollision->mFacets.Num(), 16);
  // One surface plane, shared, and its edge planes.
  for (int f = 0; f < 16; f++)
  {
    EXPECT_EQ(s->mpCollision->mFacets(f).mnPlane, 0);
    EXPECT_EQ(s->mpCollision->mFacets(f).mnEdges, 4);
  }
  EXPECT_FLOAT_EQ(s->mpCollision->mPlanes(0).mNormal[2], 1);
  EXPECT_NEAR(s->mpCollision->mPlanes(0).mDist, 80, 1e-3f);
  EXPECT_FLOAT_EQ(s->mpCollision->mMins[2], 79);
}

TEST_F(Terrain, ARoughSectorGetsFinerQuads)
{
  // Ridges every 2 cells along X: level 1 shows an error of the ridge height.
  HeightMap("t.hmp", 64, [](int r, int) { return r % 2 ? 20.0f : 80.0f; });
  StaticMap("t.smp", 64);
  CRETerrain* t = Compile("TWidth = 64 THeight = 64 HeightScale = 1");
  const STerrainSector* s = t->mfSector(1, 1);
  ASSERT_TRUE(s && s->mpCollision);
  EXPECT_GT(s->mErr[1], 5);
  int quads = 0, triangles = 0;
  for (int f = 0; f < s->mpCollision->mFacets.Num(); f++)
    (s->mpCollision->mFacets(f).mnEdges == 4 ? quads : triangles)++;
  EXPECT_EQ(quads + triangles / 2, 64);
}

TEST_F(Terrain, TheTreeHoldsEverySectorInTheDeepestNodeAroundIt)
{
  CRETerrain* t = Flat(256, 80);
  ASSERT_EQ(t->mNodes.Num(), 8191);
  EXPECT_FLOAT_EQ(t->mNodes(0).mMins[0], -1);
  EXPECT_EQ(t->mNodes(0).mnAxis, 1);   // a square box splits along Y
  int linked = 0;
  for (int n = 0; n < t->mNodes.Num(); n++)
  {
    const STerrainNode& node = t->mNodes(n);
    EXPECT_EQ(node.mnAxis < 0, node.mpChild[0] == nullptr);
    // The count that lets the walk pass over an empty subtree: the node's own and its children's.
    int own = 0;
    for (const STerrainLink* l = node.mSectorList.mpNext; l != &node.mSectorList; l = l->mpNext)
      own++;
    const int below = node.mnAxis < 0 ? 0 : node.mpChild[0]->mnSectors + node.mpChild[1]->mnSectors;
    EXPECT_EQ(node.mnSectors, own + below) << "node " << n;
    for (const STerrainLink* l = node.mSectorList.mpNext; l != &node.mSectorList; l = l->mpNext)
    {
      const STerrainSector* s = l->mpSector;
      linked++;
      for (int k = 0; k < 2; k++)
      {
        EXPECT_GE(s->mMins[k] + 1, node.mMins[k]);
        EXPECT_LE(s->mMaxs[k] - 1, node.mMaxs[k]);
      }
      // Deepest: neither child holds it whole.
      if (node.mnAxis >= 0)
      {
        const int a = node.mnAxis;
        EXPECT_FALSE(s->mMins[a] + 1 > node.mSplit || s->mMaxs[a] - 1 < node.mSplit);
      }
    }
  }
  EXPECT_EQ(linked, 64);
  EXPECT_EQ(t->mNodes(0).mnSectors, 64);
}

// The tree is made in place; made the plain way (each node appended by value, children as
// indices, the longer side split, Y when equal) over random land and scales, it is the same to the
// last bit: boxes, axes, splits and children.
TEST_F(Terrain, TheTreeIsTheOneAppendedNodeByNodeOnRandomLand)
{
  struct SRefNode
  {
    float mMins[3], mMaxs[3];
    int mnAxis;
    float mSplit;
    int mChild[2];
  };
  std::vector<SRefNode> ref;
  auto add = [&ref](auto&& self, int depth, const float* mins, const float* maxs) -> int {
    SRefNode node{};
    memcpy(node.mMins, mins, sizeof(node.mMins));
    memcpy(node.mMaxs, maxs, sizeof(node.mMaxs));
    node.mnAxis = -1;
    node.mChild[0] = node.mChild[1] = -1;
    ref.push_back(node);
    const int index = (int)ref.size() - 1;
    if (depth >= TERRAIN_TREE_DEPTH)
      return index;
    const int axis = maxs[0] - mins[0] > maxs[1] - mins[1] ? 0 : 1;
    const float split = (mins[axis] + maxs[axis]) * 0.5f;
    float upperMins[3], lowerMaxs[3];
    memcpy(upperMins, mins, sizeof(upperMins));
    memcpy(lowerMaxs, maxs, sizeof(lowerMaxs));
    upperMins[axis] = split;
    lowerMaxs[axis] = split;
    const int upper = self(self, depth + 1, upperMins, maxs);
    const int lower = self(self, depth + 1, mins, lowerMaxs);
    ref[index].mnAxis = axis, ref[index].mSplit = split;
    ref[index].mChild[0] = upper, ref[index].mChild[1] = lower;
    return index;
  };
  srand_msvc(43);
  auto uniform = [](float lo, float hi) { return lo + (hi - lo) * (float)rand_msvc() / 32767.0f; };
  for (int n = 0; n < 6; n++)
  {
    const int size = 32 * (1 + n % 4);
    HeightMap("t.hmp", size, [&](int, int) { return uniform(-300, 900); });
    StaticMap("t.smp", size);
    const std::string scale = " ScaleX = " + std::to_string(uniform(0.3f, 7)) +
                              " ScaleY = " + std::to_string(uniform(0.3f, 7));
    CRETerrain* t = Compile("TWidth = " + std::to_string(size) + " THeight = " +
                            std::to_string(size) + " HeightScale = 1" + scale);
    float mins[3], maxs[3];
    for (int k = 0; k < 3; k++)
      mins[k] = t->mMins[k] - 1, maxs[k] = t->mMaxs[k] + 1;
    ref.clear();
    add(add, 0, mins, maxs);
    ASSERT_EQ(t->mNodes.Num(), (int)ref.size());
    for (int i = 0; i < t->mNodes.Num(); i++)
    {
      const STerrainNode& got = t->mNodes(i);
      const SRefNode& want = ref[(size_t)i];
      ASSERT_EQ(memcmp(got.mMins, want.mMins, sizeof(got.mMins)), 0) << n << " node " << i;
      ASSERT_EQ(memcmp(got.mMaxs, want.mMaxs, sizeof(got.mMaxs)), 0) << n << " node " << i;
      ASSERT_EQ(got.mnAxis, want.mnAxis) << n << " node " << i;
      for (int c = 0; c < 2; c++)
      {
        ASSERT_EQ(got.mpChild[c], want.mChild[c] < 0 ? nullptr : &t->mNodes(want.mChild[c]))
            << n << " node " << i;
      }
      if (want.mnAxis >= 0)
      {
        ASSERT_EQ(memcmp(&got.mSplit, &want.mSplit, sizeof(float)), 0) << n << " node " << i;
      }
    }
  }
}

// The plane lookup gives a plane up at the first test it fails, and with an index tests only the
// planes whose normals lie near enough; against the search that makes every test of every plane,
// both find the same plane (or add the same new one) for points on, near and just past 0.1 from
// random planes, spread wide or close together or nearly in a line, with the normal given or made
// from the points, facing either way, among degenerate planes too; near the origin and around
// 5,000 units out.
TEST_F(Terrain, ThePlaneLookupFindsWhatTheFullSearchFinds)
{
  auto full = [](const STerrainCollision& c, const float* normal, const float* const* points) {
    for (int i = 0; i < c.mPlanes.Num(); i++)
    {
      const STerrainPlane& p = c.mPlanes(i);
      if (VecDot(p.mNormal, normal) < 0)
        continue;
      bool on = true;
      for (int q = 0; q < 3; q++)
      {
        const float d = VecDot(p.mNormal, points[q]) - p.mDist;
        on = on && d >= -0.1f && d <= 0.1f;
      }
      if (on)
        return i;
    }
    return c.mPlanes.Num();
  };
  srand_msvc(4723);
  auto uniform = [](float lo, float hi) { return lo + (hi - lo) * (float)rand_msvc() / 32767.0f; };
  int found = 0, added = 0;
  // Near the origin, and thousands of units out as large terrains reach.
  for (int round = 0; round < 40; round++)
  {
    const float reach = round % 4 == 3 ? 5000.0f : 60.0f;
    // A fresh record for each round, so that the index keeps every plane.
    STerrainCollision plain{}, indexed{};
    STerrainPlaneIndex index;
    for (int n = 0; n < 400; n++)
    {
      // Points about a known plane (or anywhere), off it by up to 0.15.
      float normal[3] = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
      if (n % 97 == 0)
        normal[0] = normal[1] = normal[2] = 0;
      else
        VecNormalize(normal);
      float dist = uniform(-reach, reach);
      if (plain.mPlanes.Num() && n % 4)
      {
        const STerrainPlane& p = plain.mPlanes(rand_msvc() % plain.mPlanes.Num());
        memcpy(normal, p.mNormal, sizeof(normal));
        dist = p.mDist;
      }
      const float spread = n % 4 == 0 ? 60.0f : n % 4 == 1 ? 8.0f : n % 4 == 2 ? 3.0f : 1.0f;
      const float centre[3] = {uniform(-reach, reach), uniform(-reach, reach), uniform(-reach, reach)};
      float points[3][3];
      for (auto& q : points)
      {
        const float off = n % 3 ? uniform(-0.15f, 0.15f) : uniform(-0.0999f, 0.0999f);
        for (int k = 0; k < 3; k++)
          q[k] = centre[k] + uniform(-spread, spread);
        const float d = VecDot(normal, q) - dist;
        for (int k = 0; k < 3; k++)
          q[k] += normal[k] * (off - d);
      }
      if (n % 7 == 0)   // nearly in a line
        for (int k = 0; k < 3; k++)
          points[2][k] = points[0][k] + (points[1][k] - points[0][k]) * 2 + uniform(-0.01f, 0.01f);
      if (n % 5 == 0)
        for (float& v : normal)
          v = -v;
      // The normal given, or made from the points (and facing as they make it).
      if (n % 2)
      {
        float a[3], b[3];
        for (int k = 0; k < 3; k++)
          a[k] = points[2][k] - points[0][k], b[k] = points[1][k] - points[0][k];
        VecCross(a, b, normal);
        if (VecNormalize(normal) == 0)
          continue;
        dist = VecDot(normal, points[0]);
      }
      const float* ps[3] = {points[0], points[1], points[2]};
      const int want = full(plain, normal, ps);
      const int before = plain.mPlanes.Num();
      ASSERT_EQ(TerrainFindPlane(&plain, normal, dist, points[0], points[1], points[2]), want)
          << round << " " << n;
      ASSERT_EQ(TerrainFindPlane(&indexed, normal, dist, points[0], points[1], points[2], &index),
                want)
          << round << " " << n;
      (want == before ? added : found)++;
      ASSERT_EQ(plain.mPlanes.Num(), before + (want == before ? 1 : 0)) << round << " " << n;
      ASSERT_EQ(indexed.mPlanes.Num(), plain.mPlanes.Num()) << round << " " << n;
    }
    ASSERT_EQ(index.mnPlanes, indexed.mPlanes.Num());   // the index was used throughout
  }
  EXPECT_GT(found, 2000);
  EXPECT_GT(added, 1000);
}

// A sector's record made with the index has the planes and facets of one made by the full
// search, on rough random land: the planes of the surfaces and of the edges, in the build's order.
TEST_F(Terrain, ARoughSectorsRecordIsTheOneTheFullSearchMakes)
{
  srand_msvc(4724);
  HeightMap("t.hmp", 64, [](int, int) { return (float)(rand_msvc() % 4000) * 0.5f; });
  StaticMap("t.smp", 64);
  CRETerrain* t = Compile("TWidth = 64 THeight = 64 HeightScale = 1");
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++)
    {
      const STerrainSector* s = t->mfSector(i, j);
      ASSERT_TRUE(s && s->mpCollision);
      ASSERT_GT(s->mErr[1], 5);   // quads of 4 cells: the most planes
      const STerrainCollision* built = s->mpCollision;
      // The same lookups, in the build's order, through the full search.
      STerrainCollision c{};
      const int f = s->mErr[1] > 5 ? 4 : 8;
      int facet = 0;
      auto edges = [&](int plane, const float* const* corners, int n) {
        if (plane < 0)
          return;
        STerrainFacet probe{};
        probe.mnPlane = plane;
        for (int e = 0; e < n; e++)
        {
          const int edge = TerrainEdgePlane(&c, probe, corners[e], corners[(e + 1) % n]);
          ASSERT_LT(facet, built->mFacets.Num());
          ASSERT_EQ(edge, built->mFacets(facet).mEdges[e]) << i << j << " facet " << facet;
        }
        ASSERT_EQ(plane, built->mFacets(facet).mnPlane);
        facet++;
      };
      auto point = [&](int r, int col, float* out) {
        out[0] = (float)(s->mnX + r) * t->ScaleX, out[1] = (float)(s->mnY + col) * t->ScaleY;
        out[2] = s->mfHeight(r, col);
      };
      for (int r = 0; r < TERRAIN_SECTOR; r += f)
        for (int a = 0; a < TERRAIN_SECTOR; a += f)
        {
          float A[3], B[3], C[3], D[3];
          point(r, a, A), point(r, a + f, B), point(r + f, a + f, C), point(r + f, a, D);
          const int abc = TerrainPlaneFromPoints(&c, A, B, C);
          if (abc >= 0)
          {
            const STerrainPlane& p = c.mPlanes(abc);
            const float d = VecDot(p.mNormal, D) - p.mDist;
            if (d >= -0.1f && d <= 0.1f)
            {
              const float* quad[4] = {A, B, C, D};
              edges(abc, quad, 4);
              continue;
            }
          }
          const float* first[3] = {A, B, C};
          edges(abc, first, 3);
          const float* second[3] = {A, C, D};
          edges(TerrainPlaneFromPoints(&c, A, C, D), second, 3);
        }
      ASSERT_EQ(facet, built->mFacets.Num());
      ASSERT_EQ(c.mPlanes.Num(), built->mPlanes.Num());
      EXPECT_EQ(memcmp(c.mPlanes.Data, built->mPlanes.Data, sizeof(STerrainPlane) * c.mPlanes.Num()),
                0);
    }
}

// ---------------------------------------------------------------------------------------------
// Cover textures.

TEST_F(Terrain, CoverPiecesAreCutOncePerPlaceAndRepeatOverTheTexture)
{
  STestTexture cover(64, 64);
  mRender->mTextures["cover"] = &cover.mPic;
  gnTerrainTextures = 0;
  CRETerrain* t = Flat(128, 80, "CoverTex = cover CoverWrap = 32");
  // 16 sectors over a texture of two pieces a side: four pieces, repeating every two sectors.
  EXPECT_EQ(t->mfSector(0, 0)->mnTexture, t->mfSector(2, 2)->mnTexture);
  EXPECT_EQ(t->mfSector(1, 0)->mnTexture, t->mfSector(3, 2)->mnTexture);
  EXPECT_NE(t->mfSector(0, 0)->mnTexture, t->mfSector(0, 1)->mnTexture);
  EXPECT_NE(t->mfSector(0, 0)->mnTexture, t->mfSector(1, 0)->mnTexture);
  EXPECT_GE(t->mfSector(0, 0)->mnTexture, (int)TERRAIN_TEX_BASE);
  // The last cut: sector (0, 1) takes columns 32..63 of rows 0..31.
  ASSERT_GE(mRender->mPieces.size(), 4u);
  const CTerrainRender::SPiece* piece = nullptr;
  for (const auto& p : mRender->mPieces)
    if (p.mnNum == t->mfSector(0, 1)->mnTexture)
      piece = &p;
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->mnWidth, 32);
  EXPECT_EQ(piece->mnBytes, 0);
  EXPECT_EQ(piece->mPixels[0], 32);                  // texel (32, 0)
  EXPECT_EQ(piece->mPixels[(31 * 32 + 31) * 4 + 1], 31);  // texel (63, 31)
  // The cover texture's record is let go after cutting.
  EXPECT_EQ(gpTerrainCoverTex, nullptr);
  EXPECT_EQ(gTerrainCoverPieces.Num(), 0);

  // Without CoverWrap every sector shows the whole texture under one name.
  t = Flat(128, 80, "CoverTex = cover");
  for (int i = 1; i < 16; i++)
    EXPECT_EQ(t->mSectors(i)->mnTexture, t->mSectors(0)->mnTexture);

  // A piece larger than the texture is refused as the whole texture, however large: its
  // multiples by the sector index would overflow and cut from before the pixels.
  for (const char* wrap : {"65", "1073741824", "2147483647"})
  {
    mHost.mConsole.Clear();
    mRender->mPieces.clear();
    cover.mPic.Data = cover.mPixels.data();   // let go by the last cut
    t = Flat(96, 80, std::string("CoverTex = cover CoverWrap = ") + wrap);
    EXPECT_TRUE(Printed(std::string("CoverWrap (") + wrap +
                        ") larger than cover texture 'cover' (64x64) for Terrain (using 0)"))
        << mHost.mConsole.AllTexts();
    EXPECT_EQ(t->CoverWrap, 0);
    ASSERT_FALSE(mRender->mPieces.empty()) << wrap;
    for (const auto& piece : mRender->mPieces)
      EXPECT_EQ(piece.mnWidth, 64);
    for (int i = 1; i < t->mSectors.Num(); i++)
      EXPECT_EQ(t->mSectors(i)->mnTexture, t->mSectors(0)->mnTexture);
  }
  // The largest piece the texture holds repeats it whole in every sector.
  mRender->mPieces.clear();
  cover.mPic.Data = cover.mPixels.data();
  t = Flat(96, 80, "CoverTex = cover CoverWrap = 64");
  EXPECT_EQ(t->CoverWrap, 64);
  for (int i = 1; i < t->mSectors.Num(); i++)
    EXPECT_EQ(t->mSectors(i)->mnTexture, t->mSectors(0)->mnTexture);
}

TEST_F(Terrain, CompressedPiecesStayInsideTheirLevels)
{
  // DXT1, 16 x 16 with its five levels: 128 + 32 + 8 + 8 + 8 bytes. A piece size that is no
  // multiple of the block and a wrap that runs past the end read no byte beyond the payload.
  std::vector<uint8_t> payload(184);
  for (size_t i = 0; i < payload.size(); i++)
    payload[i] = (uint8_t)i;
  STexPic dxt{};
  dxt.mWidth = dxt.mHeight = 16;
  dxt.mFlags = FT_DXT1;
  dxt.mDataSize = (int)payload.size();
  dxt.Data = payload.data();
  dxt.mbBorrowed = 1;
  mRender->mTextures["cover"] = &dxt;
  CRETerrain* t = Flat(64, 80, "CoverTex = cover CoverWrap = 6");
  ASSERT_EQ(t->mSectors.Num(), 4);
  ASSERT_FALSE(mRender->mPieces.empty());
  for (const auto& p : mRender->mPieces)
  {
    EXPECT_EQ(p.mnWidth, 6);
    EXPECT_GT(p.mnBytes, 0);
    EXPECT_LE(p.mnBytes, (int)payload.size());
  }
  // The first piece: 2 x 2 blocks of level 0 from block (0, 0), then one block of each smaller
  // level.
  const auto& first = mRender->mPieces[0];
  EXPECT_EQ(first.mnBytes, 4 * 8 + 8 + 8 + 8 + 8);
  EXPECT_EQ(first.mPixels[8], 8);       // block (1, 0) of level 0
  EXPECT_EQ(first.mPixels[16], 32);     // block (0, 1)
  EXPECT_EQ(first.mPixels[32], 128);    // level 1
}

// ---------------------------------------------------------------------------------------------
// The walk.

// A camera at `origin` looking along +X, with a 90-degree view.
void Camera(float x, float y, float z, float yaw = 0)
{
  gHostView.mFovX = gHostView.mFovY = 90;
  gCurView.mOrigin[0] = x, gCurView.mOrigin[1] = y, gCurView.mOrigin[2] = z;
  const float angles[3] = {0, yaw, 0};
  float right[3];
  AnglesToAxes(angles, gCurView.mAxes[0], right, gCurView.mAxes[2]);
  for (int k = 0; k < 3; k++)
    gCurView.mAxes[1][k] = -right[k];
  gpRender->mfSetFrustum();
}

TEST_F(Terrain, TheWalkChoosesSectorsAndLevelsByDistance)
{
  // 512 cells of flat land at 80; the camera over the centre of sector (8, 8), farther than 200
  // units from the border, whose zero the smoothing pulls the land down to.
  CRETerrain* t = Flat(512, 80, "MaxDistance = 200");
  gnFrameID = 5;
  r_NoCull.mIntValue = 1;
  Camera(272, 272, 80);
  t->mfWalk();
  std::map<std::pair<int, int>, int> levels;
  for (int v = 0; v < t->mVisible.Num(); v++)
  {
    const STerrainSector* s = t->mVisible(v);
    float d[3];
    for (int k = 0; k < 3; k++)
      d[k] = s->mCenter[k] - gCurView.mOrigin[k];
    EXPECT_FLOAT_EQ(s->mDist, sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    EXPECT_LE(s->mDist, 200);
    EXPECT_EQ(s->mnFrame, 5);
    levels[{s->mnX / 32, s->mnY / 32}] = s->mnLod;
  }
  // Every sector within 200 units, and no other.
  int expected = 0;
  for (int i = 0; i < t->mSectors.Num(); i++)
  {
    const STerrainSector* s = t->mSectors(i);
    float d[3];
    for (int k = 0; k < 3; k++)
      d[k] = s->mCenter[k] - gCurView.mOrigin[k];
    expected += d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= 200 * 200;
  }
  EXPECT_EQ((int)levels.size(), expected);
  // Within 48 units (the 3 x 3 sectors around the camera, 45 units at the corners) full detail;
  // flat land shows no error, so level 3 beyond, but the evening-out lets each sector be one
  // level coarser than its neighbour at most.
  for (auto& [at, level] : levels)
  {
    const int di = abs(at.first - 8), dj = abs(at.second - 8);
    const int steps = (di > 1 ? di - 1 : 0) + (dj > 1 ? dj - 1 : 0);
    EXPECT_EQ(level, steps < 3 ? steps : 3) << at.first << "," << at.second;
  }
  EXPECT_EQ(t->mbLowOrNear, 1);   // sectors nearer than 256
}

// A terrain placed by its object (a world effect's origin) is walked in its own space: the view
// moved with the object sees the same sectors at the same distances and levels, and the fade's
// camera offsets count cells from the terrain's corner.
TEST_F(Terrain, APlacedTerrainIsWalkedWhereItsObjectStands)
{
  CRETerrain* t = Flat(256, 80, "MaxDistance = 150");
  gnFrameID = 7;
  struct SSeen
  {
    int mnX, mnY, mnLod;
    float mDist;
  };
  auto walk = [t](float x, float y, float z) {
    Camera(x, y, z, 30);
    t->mfWalk();
    std::vector<SSeen> seen;
    for (int v = 0; v < t->mVisible.Num(); v++)
    {
      const STerrainSector* s = t->mVisible(v);
      seen.push_back({s->mnX, s->mnY, s->mnLod, s->mDist});
    }
    return seen;
  };
  const std::vector<SSeen> home = walk(40, 100, 120);
  ASSERT_GT(home.size(), 2u);
  CCObject obj{};
  obj.mOrigin[0] = 1000, obj.mOrigin[1] = -600, obj.mOrigin[2] = 30;
  gpCurObject = &obj;
  const std::vector<SSeen> placed = walk(1040, -500, 150);
  ASSERT_EQ(placed.size(), home.size());
  for (size_t i = 0; i < home.size(); i++)
  {
    EXPECT_EQ(placed[i].mnX, home[i].mnX) << i;
    EXPECT_EQ(placed[i].mnY, home[i].mnY) << i;
    EXPECT_EQ(placed[i].mnLod, home[i].mnLod) << i;
    EXPECT_NEAR(placed[i].mDist, home[i].mDist, 1e-3f) << i;
  }
  // The view left where it stood before the object moved sees nothing of the land.
  EXPECT_TRUE(walk(40, 100, 120).empty());
  gpCurObject = nullptr;
  // Outside a walk the offsets are the view's own.
  const float origin[3] = {1040, -500, 150};
  TerrainSetCamera(t, origin);
  EXPECT_FLOAT_EQ(t->mCamOffsetX, 1040 - 128);
}

TEST_F(Terrain, FarAndDrownedSectorsAreCoarseAndUnseenOnesAreSkipped)
{
  STerrainDesc d;
  d.mnSize = 256;
  d.mHillRow = d.mHillColumn = 200;
  ASSERT_TRUE(WriteSampleTerrain(mDir, "t", d, false));
  CRETerrain* t = Compile("TWidth = 256 THeight = 256 HeightScale = 1 WaterLevel = 60");
  gnFrameID = 9;
  // From the far corner looking back over the land, everything within 512 is drawn; sectors
  // from 448 on far and at level 3; the border sectors dip below the water.
  Camera(255, 255, 200, 225);
  t->mfWalk();
  ASSERT_GT(t->mVisible.Num(), 0);
  // Level 3 unless a finer neighbour pulls it to one coarser than itself.
  for (int v = 0; v < t->mVisible.Num(); v++)
  {
    const STerrainSector* s = t->mVisible(v);
    if (s->mDist <= t->mFarDistance && s->mMins[2] >= 60)
      continue;
    int finest = 3;
    static const int kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const int* step : kSteps)
    {
      const STerrainSector* n = t->mfSector(s->mnX / 32 + step[0], s->mnY / 32 + step[1]);
      if (n && n->mnFrame == 9 && n->mnLod < finest)
        finest = n->mnLod;
    }
    EXPECT_EQ(s->mnLod, finest + 1 < 3 ? finest + 1 : 3);
  }
  // Looking away from the land, nothing is seen.
  Camera(300, 300, 200, 45);
  EXPECT_EQ(t->mfWalk(), 1);
  EXPECT_EQ(t->mVisible.Num(), 0);
}

TEST_F(Terrain, EdgeStripsMoveOddPointsOntoACoarserNeighbour)
{
  int points[TERRAIN_MAX_STRIP][2];
  // +X at step 8 with a coarser neighbour: (24, j), then (32, j + 8) for odd j / 8.
  ASSERT_EQ(TerrainEdgeStrip(TERRAIN_EDGE_PX, 8, 1 << TERRAIN_EDGE_PX, points), 10);
  const int kExpect[10][2] = {{24, 0}, {32, 0}, {24, 8}, {32, 16}, {24, 16},
                              {32, 16}, {24, 24}, {32, 32}, {24, 32}, {32, 32}};
  for (int k = 0; k < 10; k++)
  {
    EXPECT_EQ(points[k][0], kExpect[k][0]) << k;
    EXPECT_EQ(points[k][1], kExpect[k][1]) << k;
  }
  // -Y without one: straight pairs.
  ASSERT_EQ(TerrainEdgeStrip(TERRAIN_EDGE_NY, 16, 0, points), 6);
  EXPECT_EQ(points[2][0], 16);
  EXPECT_EQ(points[2][1], 0);
  EXPECT_EQ(points[3][1], 16);
}

TEST_F(Terrain, FarSectorsFadeOverTheLastSixteenthOfTheRange)
{
  CRETerrain* t = Flat(256, 80, "ScaleX = 2 ScaleY = 2");
  // The camera over cell (128, 128) in world units: the offsets count cells.
  const float origin[3] = {256, 256, 100};
  TerrainSetCamera(t, origin);
  EXPECT_FLOAT_EQ(t->mCamOffsetX, 0);
  const STerrainSector* s = t->mfSector(0, 4);
  // Grid point (0, j) of sector (0, 4) lies 128 cells from the camera along X: the range is
  // 128 - 32 = 96 cells, so alpha = 16 - 128 x 16 / 96 < 0.
  EXPECT_EQ(TerrainFadeAlpha(s, 0, 0), 0);
  // 90 cells away: 16 - 90 / 6 = 1; 93 cells: 0.5.
  const STerrainSector* near = t->mfSector(1, 4);
  EXPECT_FLOAT_EQ(TerrainFadeAlpha(near, 6, 0), 1);   // row 38: 90 cells
  EXPECT_FLOAT_EQ(TerrainFadeAlpha(near, 3, 0), 0.5f);

  // A camera far off, or at a place that is not a number (a submodel's bounds gone wrong): every
  // point lies past the table, at the range's end, and fades out.
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  const float kFar[][3] = {{1e30f, 256, 100}, {-1e30f, 256, 100}, {256, 3e9f, 100}, {nan, 256, 100},
                           {256, nan, 100}, {inf, -inf, 100}};
  for (const float* far : kFar)
  {
    SCOPED_TRACE(::testing::Message() << far[0] << " " << far[1]);
    TerrainSetCamera(t, far);
    EXPECT_EQ(TerrainFadeAlpha(near, 6, 0), 0);
    EXPECT_EQ(TerrainFadeAlpha(s, 0, 0), 0);
  }
}

// As a host's entity the terrain only answers (its caller adds the item); at a world-effect
// surface it stands at the object slot 7 made and adds its own item, the object appended to the
// frame's entities.
TEST_F(Terrain, OcclusionAddsAnItemOnlyWithAnEffectorAndWhenSeen)
{
  CRETerrain* t = Flat(64, 80);
  CCObject entity{};
  Camera(-100, 32, 100);
  gnCurEntity = 3;
  gnRendItems = 0;
  gHostView = SHostView{};
  EXPECT_EQ(t->mfOccludeObject(&entity), 0);
  EXPECT_EQ(gnRendItems, 0);

  // Slot 7: the surface's object at the record's origin, the terrain shared.
  SEffector ef{};
  ef.mSortKey = 0x10000000;
  ef.mpClientEffect = t;
  SSurface surface{};
  surface.mpEffector = &ef;
  SSurfaceFile rec{};
  rec.vecA[0] = 40, rec.vecA[1] = -8, rec.vecA[2] = 5;
  EXPECT_EQ(t->mfCreateObject(&ef, &surface, &rec), t);
  CCObject* obj = surface.mpObject;
  ASSERT_NE(obj, nullptr);
  EXPECT_FLOAT_EQ(obj->mOrigin[0], 40);
  EXPECT_FLOAT_EQ(obj->mOrigin[1], -8);
  EXPECT_FLOAT_EQ(obj->mOrigin[2], 5);
  EXPECT_FLOAT_EQ(obj->mAxes[2][2], 1);
  EXPECT_FLOAT_EQ(obj->mAxes[0][2], 0);
  EXPECT_EQ(obj->mREFlags, 512);
  EXPECT_EQ(obj->mElement, t);
  EXPECT_EQ(obj->mEffector, nullptr);
  // Without a surface or a record the shared element comes back and nothing is made.
  SSurface bare{};
  EXPECT_EQ(t->mfCreateObject(&ef, &bare, nullptr), t);
  EXPECT_EQ(bare.mpObject, nullptr);

  // Slots 5 and 6: seen, the object becomes an entity and the item carries it.
  t->mfAddSurface(&surface);
  t->mfAddSurfaceLit(&surface, 3);
  ASSERT_EQ(gnRendItems, 2);
  for (int i = 0; i < 2; i++)
  {
    const uint32_t e = gRendItems[i].mSortKey >> REND_KEY_ENTITY_SHIFT & (uint32_t)MAX_REND_ENTITY;
    EXPECT_EQ(gRendItems[i].mpRE, t);
    EXPECT_EQ(gRendItems[i].mSortKey & ~((uint32_t)MAX_REND_ENTITY << REND_KEY_ENTITY_SHIFT), 0x10000000u);
    EXPECT_GE(e, 1u);
    EXPECT_EQ(FrameEntity((int)e), obj);
  }
  // The box moves with the object: far enough along X, the land leaves the view's side.
  obj->mOrigin[1] = 5000;
  t->mfAddSurface(&surface);
  EXPECT_EQ(gnRendItems, 2);
  EXPECT_EQ(gTerrainStats.mnCulled, 1);
  obj->mOrigin[1] = -8;
  // Behind the camera, or switched off: nothing.
  Camera(-100, 32, 100, 180);
  t->mfAddSurface(&surface);
  EXPECT_EQ(gTerrainStats.mnCulled, 2);
  r_Terrains.mIntValue = 0;
  Camera(-100, 32, 100);
  t->mfAddSurface(&surface);
  EXPECT_EQ(gnRendItems, 2);
  r_Terrains.mIntValue = 1;

  // Seen, the land where its object stands widens the view's bounds, which hold the walked
  // leaves (here a small box inside the land), so that the shadows cast over it reach it; a view
  // that walked no world keeps no bounds, and an unseen terrain adds nothing.
  struct SBoundsCase
  {
    float mMins[3], mMaxs[3];   // the view's bounds before
    float mY;                   // the object's y
    bool mbWidened;
  };
  const SBoundsCase kBounds[] = {{{50, 0, 0}, {60, 10, 10}, -8, true},
                                 {{99999, 99999, 99999}, {-99999, -99999, -99999}, -8, false},
                                 {{50, 0, 0}, {60, 10, 10}, 5000, false}};
  for (const SBoundsCase& c : kBounds)
  {
    SCOPED_TRACE(c.mY);
    std::copy(c.mMins, c.mMins + 3, gCurView.mMins);
    std::copy(c.mMaxs, c.mMaxs + 3, gCurView.mMaxs);
    obj->mOrigin[1] = c.mY;
    t->mfAddSurface(&surface);
    for (int k = 0; k < 3; k++)
    {
      EXPECT_FLOAT_EQ(gCurView.mMins[k], c.mbWidened ? std::min(c.mMins[k], t->mMins[k] + obj->mOrigin[k])
                                                     : c.mMins[k]) << k;
      EXPECT_FLOAT_EQ(gCurView.mMaxs[k], c.mbWidened ? std::max(c.mMaxs[k], t->mMaxs[k] + obj->mOrigin[k])
                                                     : c.mMaxs[k]) << k;
    }
  }
  RendDelete(surface.mpObject);
  gHostView = SHostView{};
}

// ---------------------------------------------------------------------------------------------
// Traces and position tests.

// A box of half size `half` (0: a point).
STraceWork Box(float half, const float* start, const float* end)
{
  STraceWork w{};
  for (int k = 0; k < 3; k++)
  {
    w.mMins[k] = fminf(start[k], end[k]) - half;
    w.mMaxs[k] = fmaxf(start[k], end[k]) + half;
  }
  for (int s = 0; s < 8; s++)
    for (int k = 0; k < 3; k++)
      w.mOffsets[s][k] = (s >> k & 1) ? half : -half;
  return w;
}

float Trace(CRETerrain* t, float half, const float* start, const float* end, int variant)
{
  STraceWork w = Box(half, start, end);
  STraceResult r{};
  r.mFraction = 1;
  t->mfTrace(&w, start, end, &r, variant);
  return r.mFraction;
}

// Traces and positions from the far ends of the float range (which clip to NaN) and NaN itself
// find nothing, without converting a NaN to a sector number.
TEST_F(Terrain, TracesFromTheEndsOfTheFloatRangeFindNothing)
{
  CRETerrain* t = Flat(128, 10);
  const float n = std::nanf("");
  const float ends[][2][3] = {{{3e38f, 3e38f, 100}, {-3e38f, -3e38f, -100}},
                              {{-3e38f, 40, 3e38f}, {3e38f, 50, -3e38f}},
                              {{n, 50, 50}, {40, n, -50}}};
  for (const auto& e : ends)
    for (int variant : {0, 1})
      EXPECT_EQ(Trace(t, variant ? 0 : 4, e[0], e[1], variant), 1.0f);
  const float far[3] = {n, 3e38f, 10};
  STraceWork w = Box(4, far, far);
  EXPECT_EQ(t->mfPositionTest(&w, far, nullptr, nullptr), 0);
}

TEST_F(Terrain, APointDroppedOnFlatLandStopsShortOfIt)
{
  CRETerrain* t = Flat(128, 10);
  const float start[3] = {40, 50, 50}, end[3] = {40, 50, -50};
  // The land lies at 10 less what the smoothing takes from the zero border, a thousandth here.
  EXPECT_NEAR(Trace(t, 0, start, end, 1), (40 - 0.125f) / 100, 1e-4f);
  EXPECT_NEAR(Trace(t, 0, start, end, 0), (40 - 0.125f) / 100, 1e-4f);
  // A box of half size 8 stops with its bottom on the land.
  EXPECT_NEAR(Trace(t, 8, start, end, 0), (32 - 0.125f) / 100, 1e-4f);
  // Upwards from below, or beside the terrain, nothing.
  EXPECT_EQ(Trace(t, 0, end, start, 0), 1);
  const float besideStart[3] = {-40, 50, 50}, besideEnd[3] = {-40, 50, -50};
  EXPECT_EQ(Trace(t, 0, besideStart, besideEnd, 1), 1);
}

TEST_F(Terrain, PointsAndBoxesDroppedOnTheHillStopAtItsHeight)
{
  STerrainDesc d;
  d.mnSize = 128;
  d.mHillHeight = 60, d.mHillRadius = 24;
  ASSERT_TRUE(WriteSampleTerrain(mDir, "t", d, false));
  CRETerrain* t = Compile("TWidth = 128 THeight = 128 HeightScale = 1");
  // The hill as described, before the smoothing and the facets' flattening take their share.
  static const float kPoints[4][2] = {{41.3f, 38.7f}, {60.5f, 52.25f}, {86.6f, 90.1f}, {70.2f, 20.7f}};
  for (const float* at : kPoints)
  {
    const float h = TerrainDescHeight(d, at[0], at[1]);
    const float start[3] = {at[0], at[1], 400}, end[3] = {at[0], at[1], -100};
    for (int variant : {0, 1})
    {
      const float f = Trace(t, 0, start, end, variant);
      EXPECT_NEAR(400 - 500 * f, h, 3.0f) << at[0] << "," << at[1] << " variant " << variant;
    }
    // A box of half size 2 stops with its bottom on the slope: its lowest corner there, its
    // centre no more than the slope's rise over 2 units higher.
    const float f = Trace(t, 2, start, end, 0);
    EXPECT_GE(400 - 500 * f, h + 2 - 3.0f) << at[0] << "," << at[1];
    EXPECT_LE(400 - 500 * f, h + 2 + 12 + 3.0f) << at[0] << "," << at[1];
  }
  // A slanted trace across the hill from one side to the other hits its flank.
  const float across[2][3] = {{0.5f, 40, 125}, {127.5f, 40, 125}};
  EXPECT_LT(Trace(t, 0, across[0], across[1], 1), 0.4f);
  EXPECT_LT(Trace(t, 4, across[0], across[1], 0), 0.4f);
}

// A trace skips the sectors an earlier step tested, the planes of a facet it can no longer enter
// and the sectors and facets whose bounds (widened by 1) its swept box does not reach, and reads
// the facets' kept volumes; taking none of these shortcuts (every facet of every sector tested,
// each volume made afresh) finds the same fraction and plane for boxes and points of every size
// and direction, steep or slanting, from above the land or inside it: the skip by the swept box
// loses no hit, and a kept volume is the one made afresh. The second pass reads volumes the first
// kept.
TEST_F(Terrain, TracesWithShortcutsFindWhatTheFullTestFinds)
{
  STerrainDesc d;
  d.mnSize = 256;
  d.mHillRow = d.mHillColumn = 90, d.mHillHeight = 120, d.mHillRadius = 20;
  d.mValleyRow = d.mValleyColumn = 180, d.mValleyDepth = 40, d.mValleyRadius = 15;
  ASSERT_TRUE(WriteSampleTerrain(mDir, "t", d, false));
  CRETerrain* t = Compile("TWidth = 256 THeight = 256 HeightScale = 1 ScaleX = 1.5 ScaleY = 1.5");
  auto uniform = [](float lo, float hi) { return lo + (hi - lo) * (float)rand_msvc() / 32767.0f; };
  int hits = 0;
  for (int n = 0; n < 8000; n++)
  {
    if (n % 4000 == 0)
      srand_msvc(27);
    const float half = n % 5 ? uniform(0.5f, 24) : 0.0f;
    const float reach = n % 3 ? 40.0f : 300.0f;
    const float start[3] = {uniform(-20, 400), uniform(-20, 400), uniform(60, 250)};
    const float end[3] = {start[0] + uniform(-reach, reach), start[1] + uniform(-reach, reach),
                          uniform(-40, 130)};
    const STraceWork w = Box(half, start, end);
    STraceResult quick{}, full{};
    quick.mFraction = full.mFraction = 1;
    const int variant = half == 0 ? 1 : 0;
    gbTerrainTraceNoShortcuts = false;
    t->mfTrace(&w, start, end, &quick, variant);
    gbTerrainTraceNoShortcuts = true;
    t->mfTrace(&w, start, end, &full, variant);
    gbTerrainTraceNoShortcuts = false;
    hits += full.mFraction < 1;
    ASSERT_EQ(quick.mFraction, full.mFraction) << n;
    ASSERT_EQ(memcmp(quick.mNormal, full.mNormal, sizeof(quick.mNormal)), 0) << n;
    ASSERT_EQ(quick.mDist, full.mDist) << n;
    ASSERT_EQ(quick.mNearestNormal, full.mNearestNormal) << n;
  }
  EXPECT_GT(hits, 2000);
}

// The land the heights make, worked out from the grid alone, without the facets, their planes or
// the trace's crossings: each sector in quads of 4 cells when its 2-cell error is above 5, else
// of 8, each quad the triangles (A, B, C) and (A, C, D). On a sector boundary, where the quads of
// the two sectors can differ, the land is the higher of the two edges: the wall between them is
// land too.
struct SLand
{
  const CRETerrain* mpT;
  // How fast a box's clearance can shrink as it moves: the steepest slope of a triangle, and
  // the highest wall, which the clearance can lose at once as a box reaches a sector side.
  float mSlope = 0, mWall = 0;

  explicit SLand(const CRETerrain* t) : mpT(t)
  {
    float rise = 0;
    for (int r = 0; r < t->TWidth; r++)
      for (int c = 0; c < t->THeight; c++)
      {
        rise = std::max(rise, fabsf(Height(r + 1, c) - Height(r, c)));
        rise = std::max(rise, fabsf(Height(r, c + 1) - Height(r, c)));
      }
    // A triangle's slope along X is at most a quad's rise (f times a cell's) over its f cells.
    mSlope = rise / t->ScaleX + rise / t->ScaleY;
    for (int i = 0; i < t->TWidth / 32; i++)
      for (int j = 0; j < t->THeight / 32; j++)
        for (float g = 0; g <= 32; g += 0.5f)
        {
          const float x = (i * 32 + g) * t->ScaleX, y = (j * 32 + g) * t->ScaleY;
          if (i > 0)
            mWall = std::max(mWall, fabsf(In(i, j, i * 32 * t->ScaleX, y) - In(i - 1, j, i * 32 * t->ScaleX, y)));
          if (j > 0)
            mWall = std::max(mWall, fabsf(In(i, j, x, j * 32 * t->ScaleY) - In(i, j - 1, x, j * 32 * t->ScaleY)));
        }
  }

  float Height(int r, int c) const { return mpT->mfGrid(r, c); }
  int Quad(int i, int j) const
  {
    const STerrainSector* s = mpT->mfSector(i, j);
    return s && s->mErr[1] > 5 ? 4 : 8;
  }
  // Sector (i, j)'s surface over (x, y) in world units, which its bounds hold.
  float In(int i, int j, float x, float y) const
  {
    const int f = Quad(i, j);
    const float gr = x / mpT->ScaleX, gc = y / mpT->ScaleY;
    int t = i * 32 + (int)floorf((gr - i * 32) / f) * f, a = j * 32 + (int)floorf((gc - j * 32) / f) * f;
    t = std::min(std::max(t, i * 32), i * 32 + 32 - f), a = std::min(std::max(a, j * 32), j * 32 + 32 - f);
    const float u = (gr - t) / f, w = (gc - a) / f;
    const float hA = Height(t, a), hB = Height(t, a + f), hC = Height(t + f, a + f), hD = Height(t + f, a);
    return w >= u ? hA + (hC - hB) * u + (hB - hA) * w : hA + (hD - hA) * u + (hC - hD) * w;
  }
  // The land over (x, y): the highest surface of the sectors whose bounds hold it.
  float At(float x, float y) const
  {
    const float sx = x / mpT->ScaleX / 32, sy = y / mpT->ScaleY / 32;
    float h = -1e30f;
    for (int i = (int)ceilf(sx) - 1; i <= (int)floorf(sx); i++)
      for (int j = (int)ceilf(sy) - 1; j <= (int)floorf(sy); j++)
        if (i >= 0 && j >= 0 && i < mpT->TWidth / 32 && j < mpT->THeight / 32)
          h = std::max(h, In(i, j, x, y));
    return h;
  }
  // The highest land under a box's footprint: the land is flat between the grid lines and the
  // quad diagonals (lines of row - column a multiple of 4), so its highest point is at a corner,
  // where a side crosses one of them, or at a grid point inside.
  float Highest(float x0, float y0, float x1, float y1) const
  {
    float h = -1e30f;
    const float sx = mpT->ScaleX, sy = mpT->ScaleY;
    auto at = [&](float gr, float gc) { h = std::max(h, At(gr * sx, gc * sy)); };
    const float r0 = x0 / sx, r1 = x1 / sx, c0 = y0 / sy, c1 = y1 / sy;
    for (float r : {r0, r1})
    {
      at(r, c0), at(r, c1);
      for (int c = (int)ceilf(c0); c <= c1; c++)
        at(r, (float)c);
      for (int m = (int)ceilf((r - c1) / 4); m <= (int)floorf((r - c0) / 4); m++)
        at(r, r - 4.0f * m);
    }
    for (float c : {c0, c1})
    {
      for (int r = (int)ceilf(r0); r <= r1; r++)
        at((float)r, c);
      for (int m = (int)ceilf((r0 - c) / 4); m <= (int)floorf((r1 - c) / 4); m++)
        at(c + 4.0f * m, c);
    }
    for (int r = (int)ceilf(r0); r <= r1; r++)
      for (int c = (int)ceilf(c0); c <= c1; c++)
        at((float)r, (float)c);
    return h;
  }
  // How far the bottom of a box of half size `half` (0: a point) at `p` stands above the land
  // under it; negative when it is in the land.
  float Clearance(float half, const float* p) const
  {
    const float land = half ? Highest(p[0] - half, p[1] - half, p[0] + half, p[1] + half) : At(p[0], p[1]);
    return p[2] - half - land;
  }
  // The first fraction of the segment up to `upto` at which the box's clearance is below
  // `clearance`: the segment sampled every `step` units, or in longer steps where the clearance
  // is too large to be lost before the next sample, and the first crossing halved down; 2 when
  // there is none.
  float First(float half, const float* start, const float* end, float clearance, float step,
              float upto = 1) const
  {
    float length = 0;
    for (int k = 0; k < 3; k++)
      length += (end[k] - start[k]) * (end[k] - start[k]);
    length = sqrtf(length);
    auto over = [&](float f) {
      float p[3];
      for (int k = 0; k < 3; k++)
        p[k] = start[k] + (end[k] - start[k]) * f;
      const float above = p[2] - half - mpT->mMaxs[2];
      return (above > 1 ? above : Clearance(half, p)) - clearance;
    };
    if (length == 0)
      return over(0) < 0 ? 0 : 2;
    float lo = 0, ahead = over(0);
    if (ahead < 0)
      return 0;
    while (lo < upto)
    {
      const float travel = std::max(step, (ahead - mWall) / (1 + mSlope));
      const float hi = std::min(lo + travel / length, upto);
      ahead = over(hi);
      if (ahead < 0)
      {
        float a = lo, b = hi;
        for (int k = 0; k < 20; k++)
          (over((a + b) / 2) < 0 ? b : a) = (a + b) / 2;
        return b;
      }
      lo = hi;
    }
    return 2;
  }
};

// Generated lands where sectors of quads of 4 cells meet sectors of quads of 8, so that their
// edges leave walls between them, and steep land: file heights of row r and column c, the random
// numbers from one seed for each land.
struct SGeneratedLand
{
  const char* mName;
  float mScaleX, mScaleY;
  float (*mHeight)(int r, int c);
};
// Rough where the sector checker is odd, smooth elsewhere.
bool RoughSector(int r, int c) { return (r / 32 + c / 32) % 2 != 0; }
float Uniform01() { return (float)rand_msvc() / 32767.0f; }
const SGeneratedLand kLands[] = {
  {"rolling land with a steep ridge", 1.25f, 1, [](int r, int c) {
     const float ridge = 30 * expf(-(float)((r - 80) * (r - 80)) / 30.0f) * (c > 20 && c < 110);
     return 40 + 10 * sinf(0.09f * r + 0.5f) * cosf(0.07f * c) + 4 * sinf(0.21f * r - 0.17f * c) + ridge;
   }},
  {"noisy sectors beside smooth ones", 0.5f, 3, [](int r, int c) {
     return 60 + 40 * Uniform01() * RoughSector(r, c) + 20 * sinf(0.05f * r) * cosf(0.04f * c);
   }},
  {"spikes of 150", 1, 1, [](int r, int c) {
     return rand_msvc() % 23 == 0 && RoughSector(r, c) ? 150.0f + 20 * Uniform01() : 5 * Uniform01();
   }},
  {"terraces of 45", 1.5f, 1, [](int r, int c) {
     return 45 * floorf((0.8f * r + 0.5f * c) / 14) + 2 * Uniform01();
   }},
};

// Random traces on generated lands, against the land worked out from the heights alone: points
// dropped on the edges of the quads and sectors, slanting points, and boxes of every size falling
// straight down or steeply, in both trace forms. A trace never goes into the land, and when it
// stops, it stops within the surface epsilon of where the land is met (along the plane it
// reports) or, for a box, with the land that near under it.
TEST_F(Terrain, TracesStopWhereTheLandIsMetAndNeverPassThrough)
{
  const int size = 128;
  for (const SGeneratedLand& gen : kLands)
  {
    srand_msvc(40);
    HeightMap("t.hmp", size, gen.mHeight);
    StaticMap("t.smp", size);
    char keywords[160];
    snprintf(keywords, sizeof(keywords), "TWidth = 128 THeight = 128 HeightScale = 1 ScaleX = %g "
             "ScaleY = %g WaterLevel = -1000", gen.mScaleX, gen.mScaleY);
    CRETerrain* t = Compile(keywords);
    ASSERT_EQ(t->mSectors.Num(), 16);
    int fine = 0;
    for (int i = 0; i < 16; i++)
      fine += t->mSectors(i)->mErr[1] > 5;
    ASSERT_GT(fine, 0) << gen.mName;    // both quad sizes are there
    ASSERT_LT(fine, 16) << gen.mName;
    const SLand land(t);
    auto uniform = [](float lo, float hi) { return lo + (hi - lo) * Uniform01(); };
    const float maxX = size * gen.mScaleX, maxY = size * gen.mScaleY, top = t->mMaxs[2];
    const float margin = 6;

    struct SKind { const char* mName; float mHalf; int mVariant; bool mbStraight; };
    const SKind kKinds[] = {
      {"point dropped on an edge, crossing form", 0, 1, true},
      {"point dropped on an edge, box form", 0, 0, true},
      {"box dropped on an edge", 1, 0, true},
      {"slanted point, crossing form", 0, 1, false},
      {"slanted point, box form", 0, 0, false},
      {"box falling steeply", 1, 0, false},
    };
    for (const SKind& kind : kKinds)
    {
      int met = 0, bad = 0;
      const int traces = kind.mHalf ? 100 : 500;
      for (int n = 0; n < traces; n++)
      {
        const float half = kind.mHalf ? uniform(0.25f, 6) : 0;
        float start[3], end[3];
        if (kind.mbStraight)
        {
          // On a quad edge (every 4 cells), a sector boundary (every 32), or a corner of them.
          const int step = n % 2 ? 32 : 4;
          start[0] = (float)(step * (int)uniform(1, size / step - 0.01f)) * gen.mScaleX;
          start[1] = (float)(step * (int)uniform(1, size / step - 0.01f)) * gen.mScaleY;
          if (n % 3 == 1)
            start[0] = uniform(margin, maxX - margin);
          else if (n % 3 == 2)
            start[1] = uniform(margin, maxY - margin);
          start[2] = top + 20, end[0] = start[0], end[1] = start[1], end[2] = -20;
        }
        else
        {
          start[0] = uniform(margin, maxX - margin), start[1] = uniform(margin, maxY - margin);
          start[2] = top + uniform(0, 60);
          const float reach = kind.mHalf ? 40.0f : 150.0f;
          end[0] = std::min(std::max(start[0] + uniform(-reach, reach), margin), maxX - margin);
          end[1] = std::min(std::max(start[1] + uniform(-reach, reach), margin), maxY - margin);
          const float low = uniform(t->mMins[2] - 10, top - 10);
          end[2] = kind.mHalf ? std::min(low, start[2] - 2 * std::max(fabsf(end[0] - start[0]), fabsf(end[1] - start[1])) - 20)
                              : low;
        }
        const float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};

        STraceWork w = Box(half, start, end);
        STraceResult r{};
        r.mFraction = 1;
        t->mfTrace(&w, start, end, &r, kind.mVariant);
        float at[3];
        for (int k = 0; k < 3; k++)
          at[k] = start[k] + d[k] * r.mFraction;
        // Into the land: deeper than rounding anywhere up to where it stopped.
        const float step = half ? 0.1f : 0.02f;
        const bool into = land.First(half, start, end, -0.03f, step, r.mFraction) < r.mFraction;
        // Stopped short: by more than the surface epsilon along the plane it reports (for a point)
        // or than the epsilon in every direction (for a box), and the 0.1 by which a quad's
        // fourth corner may leave its plane.
        const float slack = SURFACE_CLIP_EPSILON + 0.1f + 0.03f;
        bool shortOf = r.mFraction < 1 && land.Clearance(half + slack, at) > 0;
        const float contact = r.mFraction < 1 && !shortOf ? r.mFraction : land.First(half, start, end, 0.02f, step);
        if (shortOf && !half)
          shortOf = (contact - r.mFraction) * fabsf(VecDot(d, r.mNormal)) > slack;
        const bool ok = !into && !shortOf;
        met += contact <= 1;
        bad += !ok;
        if (!ok && bad <= 3)
          ADD_FAILURE() << gen.mName << ", " << kind.mName << " " << n << ": from (" << start[0]
                        << ", " << start[1] << ", " << start[2] << ") to (" << end[0] << ", "
                        << end[1] << ", " << end[2] << ") half " << half << ": stopped at "
                        << r.mFraction << ", the land at " << land.First(half, start, end, 0.02f, step)
                        << (into ? ", into the land" : ", short of it");
      }
      EXPECT_EQ(bad, 0) << gen.mName << ", " << kind.mName << ": " << bad << " of " << traces;
      EXPECT_GT(met, traces / 4) << gen.mName << ", " << kind.mName;
    }
  }
}

// Terraces 45 high with a little noise on each (the noise in [0, 1)): the facets of a cliff's face
// are quads bent by up to the 0.1 a quad made one facet may leave its plane, and nearly parallel to
// one axis. A box coming down past such a facet's side meets it at the bevel of its top edge
// along that axis, which the bend puts a corner in front of; without that bevel the facet's own
// plane, carried on past its side, stopped the box up to 2 units above the cliff's edge. Here the
// box overlaps the facet by a quarter unit, then random boxes fall steeply on the terraces; each
// stops, along the plane it reports, within the surface epsilon (and the bend) of where it meets
// the land, with the land that near under it, and none goes into the land.
TEST_F(Terrain, BoxesStopAtACliffsEdgeWhereTheyMeetIt)
{
  srand_msvc(192);
  HeightMap("t.hmp", 128, [](int r, int c) {
    return (float)((r / 9 + c / 13) % 3) * 45 + 5 * ((float)rand_msvc() / 32768.0f) + 30;
  });
  StaticMap("t.smp", 128);
  CRETerrain* t = Compile("TWidth = 128 THeight = 128 HeightScale = 1 ScaleX = 1 ScaleY = 1 WaterLevel = -1000");
  const SLand land(t);
  const float slack = SURFACE_CLIP_EPSILON + 0.1f + 0.03f;
  struct SFall { float mHalf, mStart[3], mEnd[3]; };
  std::vector<SFall> falls = {{3.57f, {83.24f, 104.70f, 152.16f}, {118.43f, 94.54f, -80}}};
  auto uniform = [](float lo, float hi) { return lo + (hi - lo) * Uniform01(); };
  const float top = t->mMaxs[2];
  for (int n = 0; n < 600; n++)
  {
    SFall f;
    f.mHalf = uniform(0.25f, 6);
    f.mStart[0] = uniform(6, 122), f.mStart[1] = uniform(6, 122), f.mStart[2] = top + f.mHalf + uniform(0, 60);
    for (int k = 0; k < 2; k++)
      f.mEnd[k] = std::min(std::max(f.mStart[k] + uniform(-40, 40), 6.0f), 122.0f);
    f.mEnd[2] = std::min(uniform(t->mMins[2] - 10, top - 10),
                         f.mStart[2] - 2 * std::max(fabsf(f.mEnd[0] - f.mStart[0]), fabsf(f.mEnd[1] - f.mStart[1])) - 20);
    falls.push_back(f);
  }
  int bad = 0;
  for (size_t n = 0; n < falls.size(); n++)
  {
    const SFall& f = falls[n];
    STraceWork w = Box(f.mHalf, f.mStart, f.mEnd);
    STraceResult r{};
    r.mFraction = 1;
    t->mfTrace(&w, f.mStart, f.mEnd, &r, 0);
    float at[3], d[3];
    for (int k = 0; k < 3; k++)
      d[k] = f.mEnd[k] - f.mStart[k], at[k] = f.mStart[k] + d[k] * r.mFraction;
    const float contact = land.First(f.mHalf, f.mStart, f.mEnd, 0.02f, 0.1f);
    const bool into = land.First(f.mHalf, f.mStart, f.mEnd, -0.03f, 0.1f, r.mFraction) < r.mFraction;
    // The first fall measures the stop along its plane; the random ones by the land under the box.
    const bool shortOf = r.mFraction < 1 &&
                         (n == 0 ? (contact - r.mFraction) * fabsf(VecDot(d, r.mNormal)) > slack
                                 : land.Clearance(f.mHalf + slack, at) > 0);
    bad += into || shortOf;
    if ((into || shortOf) && bad <= 3)
      ADD_FAILURE() << "fall " << n << " from (" << f.mStart[0] << ", " << f.mStart[1] << ", "
                    << f.mStart[2] << ") to (" << f.mEnd[0] << ", " << f.mEnd[1] << ", " << f.mEnd[2]
                    << ") half " << f.mHalf << ": stopped at " << r.mFraction << ", the land at "
                    << contact << (into ? ", into the land" : ", short of it");
  }
  EXPECT_EQ(bad, 0);
}

TEST_F(Terrain, BoxesReachTheTerrainByTheirSize)
{
  CRETerrain* t = Flat(128, 10);
  // A box whose centre passes just outside the terrain's side, but whose half size of 8 reaches
  // 4 units over the land.
  const float start[3] = {132, 64, 50}, end[3] = {132, 64, -50};
  EXPECT_EQ(Trace(t, 0, start, end, 1), 1);
  EXPECT_LT(Trace(t, 8, start, end, 0), 1);
  // A box spanning a sector boundary is stopped by the sector beside its centre's.
  const float edge[2][3] = {{30, 50, 50}, {30, 50, -50}};
  EXPECT_NEAR(Trace(t, 8, edge[0], edge[1], 0), (32 - 0.125f) / 100, 1e-3f);
}

TEST_F(Terrain, PositionTestsFindTheLandUnderABox)
{
  CRETerrain* t = Flat(128, 10);
  auto test = [t](float x, float y, float z, float half, SPlane** plane, float* depth) {
    const float p[3] = {x, y, z};
    STraceWork w = Box(half, p, p);
    return t->mfPositionTest(&w, p, plane, depth);
  };
  EXPECT_EQ(test(40, 40, 14, 8, nullptr, nullptr), 1);    // the box's bottom 4 units in
  EXPECT_EQ(test(40, 40, 30, 8, nullptr, nullptr), 0);    // above
  EXPECT_EQ(test(-40, 40, 10, 8, nullptr, nullptr), 0);   // beside
  EXPECT_EQ(test(132, 40, 10, 8, nullptr, nullptr), 1);   // centre outside, box on the slope
  // With the outs: 0, and the plane through them.
  SPlane* plane = nullptr;
  float depth = 0;
  EXPECT_EQ(test(40, 40, 14, 8, &plane, &depth), 0);
  ASSERT_TRUE(plane);
  EXPECT_FLOAT_EQ(plane->mNormal[2], 1);
  EXPECT_FLOAT_EQ(plane->mDist, 10);
  EXPECT_NEAR(depth, -4, 1e-4f);
}

TEST_F(Terrain, ALandOfNoHeightStopsBoxesButNotPoints)
{
  // The terrain's box has no height: a point never gets inside it, a box reaches it.
  CRETerrain* t = Flat(64, 0);
  const float start[3] = {40, 40, 50}, end[3] = {40, 40, -50};
  EXPECT_EQ(Trace(t, 0, start, end, 1), 1);
  EXPECT_NEAR(Trace(t, 8, start, end, 0), (42 - 0.125f) / 100, 1e-4f);
  const float p[3] = {40, 40, 0};
  STraceWork point = Box(0, p, p), box = Box(8, p, p);
  EXPECT_EQ(t->mfPositionTest(&point, p, nullptr, nullptr), 0);
  EXPECT_EQ(t->mfPositionTest(&box, p, nullptr, nullptr), 1);
}

}  // namespace

