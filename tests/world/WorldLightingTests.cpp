#include <cstring>
#include <string>

#include "RenderDll/Common/Render3D.h"
#include "tests/world/WorldTestSupport.h"
#include "tools/NullBackEnd/NullRender.h"

namespace {

using CWorldLightingTest = CWorldTest;

// A world of one room without room pages, plus one page whose first texel is `texel`.
void OnePageWorld(CWorldWriter& writer, const uint8_t texel[3])
{
  writer.mbLightmaps = false;
  BuildRooms(writer, 1);
  std::vector<uint8_t> rgb(LIGHTMAP_FILE_BYTES);
  memcpy(rgb.data(), texel, 3);
  writer.LightmapPage(rgb);
}

struct TexelCase
{
  const char* mapBits;
  int swapRB;
  const char* lightMap;
  uint8_t in[3];
  uint8_t out[4];
};
const TexelCase kTexels[] = {
  {"1", 0, "0", {200, 100, 50}, {255, 127, 63, 255}},  // 400 is the largest: all scaled by it
  {"0", 0, "0", {200, 100, 50}, {200, 100, 50, 255}},
  {"1", 1, "0", {200, 100, 50}, {63, 127, 255, 255}},
  {"2", 0, "0", {10, 20, 30}, {40, 80, 120, 255}},
  {"-3", 0, "0", {10, 20, 30}, {10, 20, 30, 255}},     // never a negative shift
  {"40", 0, "0", {1, 2, 1}, {127, 255, 127, 255}},     // nor a huge one
  {"2", 0, "2", {0, 0, 0}, {127, 0, 0, 255}},          // intensity view: black is hue 0
  {"2", 0, "2", {255, 255, 255}, {127, 0, 127, 255}},  // ... and the brightest is magenta
};

TEST_F(CWorldLightingTest, PagesReachTheLightObjectConverted)
{
  int n = 0;
  for (const TexelCase& c : kTexels)
  {
    SetVar("r_MapOverbrightBits", c.mapBits);
    SetVar("r_LightMap", c.lightMap);
    gbSwapRB = c.swapRB;
    CWorldWriter writer;
    OnePageWorld(writer, c.in);
    std::string name = "page" + std::to_string(n++) + ".ylv";
    Write(writer, name.c_str());
    mLight.mPages.clear();
    CModelBsp* world = Load(name.c_str());
    gbSwapRB = 0;
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(mLight.mPages.size(), 1u) << name;
    EXPECT_EQ(std::vector<uint8_t>(mLight.mPages[0].begin(), mLight.mPages[0].begin() + 4),
              std::vector<uint8_t>(c.out, c.out + 4))
        << name;
  }
}

TEST_F(CWorldLightingTest, TheIntensityViewReportsTheBrightestValue)
{
  SetVar("r_LightMap", "2");
  CWorldWriter writer;
  const uint8_t grey[3] = {100, 100, 100};
  OnePageWorld(writer, grey);
  Write(writer, "grey.ylv");
  ASSERT_NE(Load("grey.ylv"), nullptr);
  // 0.33 x 100 + 0.685 x 100 + 0.063 x 100 = 107.8, of 255.
  EXPECT_NE(Levels().find("Brightest lightmap value: 107\n"), std::string::npos) << Levels();
}

// Vertex lighting leaves the file's light out, but the lightmapped layers still multiply by the
// pages: full light, so that they draw the walls lit (black pages drew them black).
TEST_F(CWorldLightingTest, VertexLightingUploadsFullLightPages)
{
  SetVar("r_VertexLight", "1");
  CWorldWriter writer;
  const uint8_t white[3] = {255, 255, 255};
  OnePageWorld(writer, white);
  Write(writer, "vl.ylv");
  ASSERT_NE(Load("vl.ylv"), nullptr);
  ASSERT_EQ(mLight.mPages.size(), 1u);
  EXPECT_EQ(mLight.mPages[0], std::vector<uint8_t>(LIGHTMAP_PAGE_BYTES, 255));
}

TEST_F(CWorldLightingTest, StaticAndStylePagesComeInOrder)
{
  CWorldWriter writer;
  BuildSampleWorld(writer);
  Write(writer, "sample.ylv");
  CModelBsp* world = Load("sample.ylv");
  ASSERT_NE(world, nullptr);
  // The four rooms' pages, then the style page.
  const std::vector<std::string> calls = {"begin", "upload 0", "upload 1", "upload 2", "upload 3",
                                          "end",   "begin",    "upload 4", "end"};
  EXPECT_EQ(mLight.mCalls, calls);
  EXPECT_NE(Levels().find("\n  Upload static lightmaps (4 lightmaps)...\n"), std::string::npos);
  ASSERT_EQ(world->mLightStyles.Num(), 2);
  EXPECT_EQ(world->mLightStyles[0].mpPage, FakePage(4));
  EXPECT_EQ(world->mLightStyles[1].mpPage, FakePage(4));
  EXPECT_EQ(world->mLightStyles[1].mX, 32);
  // The floor of the first room carries its style.
  int styled = 0;
  for (int i = 0; i < world->mnSurfaces; i++)
    styled += world->mSurfaces[i].mnLightStyles;
  EXPECT_EQ(styled, 2);
}

TEST_F(CWorldLightingTest, StylePagesOfAWorldWithoutPagesStartAtZero)
{
  CWorldWriter lit;
  BuildSampleWorld(lit);
  Write(lit, "lit.ylv");
  ASSERT_NE(Load("lit.ylv"), nullptr);

  CWorldWriter dark;
  dark.mbLightmaps = false;
  BuildRooms(dark, 1);
  dark.LightStyle(2, 8, 8, std::vector<uint8_t>(8 * 8 * 3, 9));
  Write(dark, "dark.ylv");
  mLight.mCalls.clear();
  CModelBsp* world = Load("dark.ylv");
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(mLight.mCalls, (std::vector<std::string>{"begin", "upload 0", "end"}));
  EXPECT_EQ(world->mLightStyles[0].mpPage, FakePage(0));
}

TEST_F(CWorldLightingTest, StylePatchesPackLowestThenLeftmost)
{
  CWorldWriter writer;
  writer.mbLightmaps = false;
  BuildRooms(writer, 1);
  for (int i = 0; i < 5; i++)
    writer.LightStyle(i, 64, 64, std::vector<uint8_t>(64 * 64 * 3, (uint8_t)(10 + i)));
  Write(writer, "pack.ylv");
  CModelBsp* world = Load("pack.ylv");
  ASSERT_NE(world, nullptr);
  const int expect[5][3] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {64, 64, 0}, {0, 0, 1}};
  for (int i = 0; i < 5; i++)
  {
    const SLightStyle& s = world->mLightStyles[i];
    EXPECT_EQ(s.mX, expect[i][0]) << i;
    EXPECT_EQ(s.mY, expect[i][1]) << i;
    EXPECT_EQ(s.mpPage, FakePage(expect[i][2])) << i;
  }
  ASSERT_EQ(mLight.mPages.size(), 2u);
  // The patch of style 3 at (64, 64): RGB copied, alpha opaque; the second page holds style 4
  // alone and nothing left over from the first.
  const uint8_t* texel = &mLight.mPages[0][(64 * 128 + 64) * 4];
  EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{13, 13, 13, 255}));
  EXPECT_EQ(mLight.mPages[1][0], 14);
  EXPECT_EQ(mLight.mPages[1][(64 * 128 + 64) * 4], 0);
}

// A patch whose texels lie outside the data, or whose place A or B lies far outside any
// lightmap (where the style update's sums would overflow), is refused by name.
TEST_F(CWorldLightingTest, StylePatchesOutsideTheirDataAreRefused)
{
  struct BadCase { const char* what; void (*spoil)(std::vector<SWorldLumpOut>&); };
  const BadCase kCases[] = {
    {"texels cut", [](std::vector<SWorldLumpOut>& lumps) { LumpBytes(lumps, LUMP_LSTYLEDATA).resize(100); }},
    {"A near INT_MAX", [](std::vector<SWorldLumpOut>& lumps) {
       const int32_t a = 0x7FFFFFF0;
       memcpy(LumpBytes(lumps, LUMP_LSTYLES).data() + 4, &a, 4); }},
    {"B far below", [](std::vector<SWorldLumpOut>& lumps) {
       const int32_t b = -0x7FFFFFF0;
       memcpy(LumpBytes(lumps, LUMP_LSTYLES).data() + 8, &b, 4); }},
  };
  for (const BadCase& c : kCases)
  {
    SCOPED_TRACE(c.what);
    mHost.mConsole.mMessages.clear();
    CWorldWriter writer;
    writer.mbLightmaps = false;
    BuildRooms(writer, 1);
    writer.LightStyle(7, 16, 16, std::vector<uint8_t>(16 * 16 * 3, 1));
    const std::string name = "badstyle" + std::to_string(&c - kCases) + ".ylv";
    Write(writer, name.c_str(), c.spoil);
    CModelBsp* world = Load(name.c_str());
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(Errors(), "CModelBsp::mfLoadLightStyles: bad patch of style 7 in resource <" + name + ">");
    EXPECT_EQ(world->mLightStyles[0].mpPage, nullptr);
    EXPECT_TRUE(mLight.mPages.empty());
  }
}

TEST_F(CWorldLightingTest, TheGridSpansTheFirstModel)
{
  CWorldWriter writer;
  CWorldWriter::SRoom room;
  room.mMins[0] = -100, room.mMins[1] = -100, room.mMins[2] = -50;
  room.mMaxs[0] = 100, room.mMaxs[1] = 100, room.mMaxs[2] = 50;
  writer.mbLightmaps = false;
  writer.Room(room);
  Write(writer, "grid.ylv");
  CModelBsp* world = Load("grid.ylv");
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->mGridOrigin[0], -64);
  EXPECT_EQ(world->mGridOrigin[1], -64);
  EXPECT_EQ(world->mGridOrigin[2], 0);
  EXPECT_EQ(world->mGridBounds[0], 3);
  EXPECT_EQ(world->mGridBounds[1], 3);
  EXPECT_EQ(world->mGridBounds[2], 1);
  ASSERT_EQ(world->mnGridPoints, 9);
  // Shifted by the default two bits: ambient 40 gives 160; directed (120, 110, 90) overflows
  // and is scaled by its largest component. Directions pass unchanged.
  const SGridPointFile& p = world->mGridPoints[0];
  EXPECT_EQ(p.ambient[0], 160);
  EXPECT_EQ(p.directed[0], 255);
  EXPECT_EQ(p.directed[1], 233);
  EXPECT_EQ(p.directed[2], 191);
  EXPECT_EQ(p.dir[0], 64);

  Write(writer, "gridcut.ylv", [](std::vector<SWorldLumpOut>& lumps) {
    LumpBytes(lumps, LUMP_GRIDPOINTS).resize(8 * 8);
  });
  mHost.mConsole.Clear();
  world = Load("gridcut.ylv");
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->mnGridPoints, 0);
  EXPECT_NE(Levels().find("Light grid mismatch"), std::string::npos);

  // Without sub-models there is nothing for the grid to span.
  Write(writer, "gridnomodels.ylv", [](std::vector<SWorldLumpOut>& lumps) {
    LumpBytes(lumps, LUMP_MODELS).clear();
  });
  mHost.mConsole.Clear();
  world = Load("gridnomodels.ylv");
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->mnSubModels, 0);
  EXPECT_EQ(world->mnGridPoints, 0);
  EXPECT_NE(Levels().find("Light grid mismatch"), std::string::npos);
}

// The display's overbright shift (a full screen's gamma ramp) may change after a world's load: at
// the next frame the pages and the grid are made again from the file's light for the new shift,
// up and back down, and uploaded again only then.
TEST_F(CWorldLightingTest, LightIsMadeAgainForANewDisplayShift)
{
  CRender3DNull render(0, 0);
  gpRender = &render;
  struct SRenderGoes
  {
    ~SRenderGoes() { gpRender = nullptr; }
  } goes;
  CWorldWriter writer;
  const uint8_t texel[3] = {10, 20, 100};
  OnePageWorld(writer, texel);
  Write(writer, "shifted.ylv");
  mLight.mPages.clear();
  CModelBsp* world = Load("shifted.ylv");
  ASSERT_NE(world, nullptr);
  ASSERT_EQ(mLight.mPages.size(), 1u);
  ASSERT_GT(world->mnGridPoints, 0);
  // The file's grid point: ambient 40, directed (120, 110, 90).
  struct
  {
    int mnOverbright;
    uint8_t mPage[3];
    uint8_t mAmbient, mDirected[3];
  } const kShifts[] = {{1, {20, 40, 200}, 80, {240, 220, 180}},
                       {2, {10, 20, 100}, 40, {120, 110, 90}},
                       {0, {25, 51, 255}, 160, {255, 233, 191}}};
  for (const auto& k : kShifts)
  {
    render.mnOverbright = k.mnOverbright;
    mLight.mPages.clear();
    WorldLightFollowsDisplay();
    ASSERT_EQ(mLight.mPages.size(), 1u) << k.mnOverbright;
    EXPECT_EQ(std::vector<uint8_t>(mLight.mPages[0].begin(), mLight.mPages[0].begin() + 3),
              std::vector<uint8_t>(k.mPage, k.mPage + 3))
        << k.mnOverbright;
    const SGridPointFile& p = world->mGridPoints[0];
    EXPECT_EQ(p.ambient[0], k.mAmbient) << k.mnOverbright;
    EXPECT_EQ(std::vector<uint8_t>(p.directed, p.directed + 3),
              std::vector<uint8_t>(k.mDirected, k.mDirected + 3))
        << k.mnOverbright;
    // The same shift again: nothing is made or uploaded.
    mLight.mPages.clear();
    WorldLightFollowsDisplay();
    EXPECT_TRUE(mLight.mPages.empty()) << k.mnOverbright;
  }
}

}  // namespace
