/*
 * Loads worlds written by CWorldWriter and checks what the loader builds from them: record counts
 * for both file versions, version 50 texinfo names against a version 51 copy, expanded visibility
 * rows, point-in-leaf lookups, reports of lump sizes that are not whole records, fog volumes and
 * their effector values, loading without graphics, and freeing. Most tests build a world with
 * BuildSampleWorld or BuildRooms, may edit the raw lumps through a callback, write it with Write,
 * load it by file name with Load and inspect the returned CModelBsp. Console errors are read
 * through Errors(), so a test clears the console right before the step whose messages it checks.
 */
#include <cstring>
#include <string>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "Shared/ResFile.h"
#include "tests/world/WorldTestSupport.h"

namespace {

using CWorldLoadTest = CWorldTest;

template <class T>
T* Records(std::vector<SWorldLumpOut>& lumps, const char* name)
{
  return reinterpret_cast<T*>(LumpBytes(lumps, name).data());
}

TEST_F(CWorldLoadTest, BothVersionsLoadWithTheWritersCounts)
{
  // Version 50 stored, version 51 with every lump LZSS-packed.
  for (int version : {BSP_VERSION_50, BSP_VERSION_51})
  {
    CWorldWriter writer;
    BuildSampleWorld(writer);
    writer.mVersion = version;
    std::string name = "sample" + std::to_string(version) + ".ylv";
    // The last argument packs every lump only for version 51, so the same sample world is read
    // once stored and once packed.
    ASSERT_TRUE(WriteWorldPack(name.c_str(), writer.Lumps(), version == BSP_VERSION_51));
    CModelBsp* world = Load(name.c_str());
    ASSERT_NE(world, nullptr) << version;
    EXPECT_EQ(world->mbLoaded, 1);
    EXPECT_EQ(gpWorld, world);
    EXPECT_EQ(gWorldVersion51, version == BSP_VERSION_51);
    EXPECT_EQ(world->mnPlanes, writer.NumPlanes() + writer.NumRooms());  // + the tree's planes
    EXPECT_EQ(world->mnNodes, writer.NumRooms());
    EXPECT_EQ(world->mnLeafs, writer.NumRooms() + 1);                   // + the outside
    EXPECT_EQ(world->mnClusters, writer.NumRooms());
    EXPECT_EQ(world->mnSurfaces, writer.NumSurfaces());
    EXPECT_EQ(world->mnBrushes, writer.NumBrushes());
    EXPECT_EQ(world->mnLightmaps, writer.NumLightmaps());
    // The extra fog volume is slot 0, which stands for no fog: the fog test below finds its one
    // volume at index 1, and with r_NoFog every surface keeps index 0.
    EXPECT_EQ(world->mnFogVolumes, writer.NumFogs() + 1);
    EXPECT_EQ(world->mStats.mnSurfacesByType[SURF_PATCH], 1);
    EXPECT_EQ(world->mStats.mnSurfacesByType[SURF_TRIMESH], 1);
    EXPECT_EQ(world->mStats.mnBadRecords, 0);
    EXPECT_EQ(world->mnObjectsSize, 3);
    EXPECT_EQ(Errors(), "");
  }
}

TEST_F(CWorldLoadTest, Version50TexinfosMatchTheirVersion51Copy)
{
  CWorldWriter writer;
  BuildSampleWorld(writer);
  writer.TexInfo(std::string(40, 'n'));  // longer than a version 50 name: cut there
  writer.mVersion = BSP_VERSION_50;
  Write(writer, "b.ylv");
  CModelBsp* b = Load("b.ylv");
  ASSERT_NE(b, nullptr);
  // The version 51 copy holds the names as version 50 keeps them.
  writer.mVersion = BSP_VERSION_51;
  // Each version 51 record has its name bytes from 35 up to 63 zeroed, so both files carry the
  // same cut names and any difference left comes from how each version is read.
  Write(writer, "a.ylv", [](std::vector<SWorldLumpOut>& lumps) {
    std::vector<uint8_t>& t = LumpBytes(lumps, LUMP_TEXINFO);
    for (size_t at = 0; at < t.size(); at += sizeof(STexInfoFile51))
      memset(&t[at + offsetof(STexInfoFile51, name) + 35], 0, 64 - 35);
  });
  CModelBsp* a = Load("a.ylv");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->mnTexInfos, b->mnTexInfos);
  for (int i = 0; i < a->mnTexInfos; i++)
  {
    // Vectors, flags and names must match record for record, which shows both readers fill the
    // same in-memory texinfo.
    EXPECT_EQ(memcmp(a->mTexInfos[i].mVecs, b->mTexInfos[i].mVecs, sizeof(a->mTexInfos[i].mVecs)), 0);
    EXPECT_EQ(a->mTexInfos[i].mFlags, b->mTexInfos[i].mFlags);
    EXPECT_STREQ(a->mTexInfos[i].mName, b->mTexInfos[i].mName);
  }
  EXPECT_STREQ(b->mTexInfos[b->mnTexInfos - 1].mName, std::string(35, 'n').c_str());
}

// A world of `clusters` one-byte-row clusters whose rows are given whole.
void VisLump(std::vector<SWorldLumpOut>& lumps, int clusters, const std::vector<uint8_t>& row)
{
  // Replaces whatever visibility lump the writer made, so the case alone decides the row.
  std::vector<uint8_t>& vis = LumpBytes(lumps, LUMP_VISIBILITY);
  vis.clear();
  // Appends a 32-bit value in host byte order.
  auto put = [&](int32_t v) {
    uint8_t b[4];
    memcpy(b, &v, 4);
    vis.insert(vis.end(), b, b + 4);
  };
  // Layout: the cluster count, then two offsets per cluster, then the one row; for 40 clusters
  // both offsets are 4 + 40 * 8 = 324, the byte just past the header, so every cluster reads the
  // same row.
  put(clusters);
  for (int c = 0; c < clusters; c++)
  {
    put(4 + clusters * 8);
    put(4 + clusters * 8);
  }
  vis.insert(vis.end(), row.begin(), row.end());
}

struct VisCase { int clusters; std::vector<uint8_t> row, expect; const char* error; };

TEST_F(CWorldLoadTest, VisibilityRowsExpand)
{
  // Five bytes are compared; bytes past a row keep the 0xFF of the query before.
  const VisCase cases[] = {
    {40, {0x05, 0x00, 0x03, 0x80}, {0x05, 0x00, 0x00, 0x00, 0x80}, ""},
    {32, {0x05, 0x00, 0x03, 0x80}, {0x05, 0x00, 0x00, 0x00, 0xFF}, ""},
    {16, {0x00, 0x00, 0x07, 0x09}, {0x07, 0x09, 0xFF, 0xFF, 0xFF}, "CModelBsp::mfDecompressVis: 0 repeat"},
    {24, {0x00, 0xFF}, {0x00, 0x00, 0x00, 0xFF, 0xFF}, ""},  // a run past the row stops at it
    {24, {0x03}, {0x03, 0x00, 0x00, 0xFF, 0xFF}, ""},        // a row cut by the lump's end
  };
  CWorldWriter writer;
  writer.mbLightmaps = false;
  // Forty rooms give forty clusters, as many as the largest count any case writes.
  BuildRooms(writer, 40);
  int n = 0;
  for (const VisCase& c : cases)
  {
    std::string name = "vis" + std::to_string(n++) + ".ylv";
    Write(writer, name.c_str(), [&](std::vector<SWorldLumpOut>& lumps) { VisLump(lumps, c.clusters, c.row); });
    CModelBsp* world = Load(name.c_str());
    ASSERT_NE(world, nullptr);
    // Cleared after loading, so Errors() holds only what the row queries report while the row is
    // expanded.
    mHost.mConsole.Clear();
    // The query for cluster -1 comes first so the shared row starts as all 0xFF; bytes a short row
    // does not reach show that value.
    world->mfClusterPVS(-1);
    const uint8_t* row = world->mfClusterPVS(0);
    // With 40 clusters a row is 5 bytes, and {05, 00, 03, 80} expands as the literal 05, a run of
    // three zero bytes, then the literal 80.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 5), c.expect) << name;
    EXPECT_EQ(Errors(), c.error) << name;
  }
}

TEST_F(CWorldLoadTest, WithoutVisibilityEveryClusterSeesAll)
{
  CWorldWriter writer;
  BuildRooms(writer, 12);
  writer.mbVisibility = false;
  Write(writer, "open.ylv");
  CModelBsp* world = Load("open.ylv");
  ASSERT_NE(world, nullptr);
  // Cluster -1, the first and the last of twelve clusters all get a full row; twelve clusters need
  // two bytes, and both are checked.
  for (int cluster : {-1, 0, 11})
  {
    uint8_t* row = world->mfClusterPHS(cluster);
    EXPECT_EQ(row[0], 0xFF);
    EXPECT_EQ(row[1], 0xFF);
  }
}

TEST_F(CWorldLoadTest, WrittenRowsNameTheNeighbours)
{
  CWorldWriter writer;
  BuildRooms(writer, 10);
  Write(writer, "ten.ylv");
  CModelBsp* world = Load("ten.ylv");
  ASSERT_NE(world, nullptr);
  const uint8_t* row = world->mfClusterPVS(8);  // sees 7, 8, 9
  // Cluster 8 sees clusters 7, 8 and 9: bit 7 of byte 0 gives 0x80, bits 0 and 1 of byte 1 give
  // 0x03.
  EXPECT_EQ(row[0], 0x80);
  EXPECT_EQ(row[1], 0x03);
  row = world->mfClusterPVS(-1);
  EXPECT_EQ(row[0], 0xFF);
  EXPECT_EQ(row[1], 0xFF);
}

TEST_F(CWorldLoadTest, PointInLeafFindsTheRoom)
{
  CWorldWriter writer;
  BuildRooms(writer, 4);
  Write(writer, "rooms.ylv");
  CModelBsp* world = Load("rooms.ylv");
  ASSERT_NE(world, nullptr);
  for (float x = -100; x < 1100; x += 50)
    for (float y = -100; y <= 100; y += 100)
    {
      float p[3] = {x, y, 64};
      SBspLeaf* leaf = world->mfPointInLeaf(p);
      ASSERT_NE(leaf, nullptr);
      // Rooms are 256 units long from x = 0, so x = 300 lands in room 1 and any x at or below 0
      // lies in the outside leaf with cluster -1.
      int expect = x <= 0 ? -1 : x <= 256 ? 0 : x <= 512 ? 1 : x <= 768 ? 2 : 3;
      EXPECT_EQ(leaf->mCluster, expect) << x;
    }
  // Exactly on a splitting plane: the back side.
  float on[3] = {256, 0, 64};
  EXPECT_EQ(world->mfPointInLeaf(on)->mCluster, 0);
  EXPECT_EQ(world->mfPointInLeaf(on)->mpParent->mpParent, &world->mNodes[0]);
}

struct FunnyCase { const char* lump; const char* reader; };
// Each lump paired with the reader name that opens its size error message.
const FunnyCase kFunny[] = {
  {LUMP_PLANES, "CModelBsp::mfLoadPlanes"},      {LUMP_BRUSHSIDES, "CModelBsp::mfLoadBrushSides"},
  {LUMP_BRUSHES, "CModelBsp::mfLoadBrushes"},    {LUMP_FOG, "CModelBsp::mfLoadFog"},
  {LUMP_SURFACES, "CModelBsp::mfLoadSurfaces"},  {LUMP_LEAFFACES, "CModelBsp::mfLoadLeafFaces"},
  {LUMP_MODELS, "CModelBsp::mfLoadBModels"},     {LUMP_LEAFBRUSHES, "CModelBsp::mfLoadLeafBrushes"},
  {LUMP_LEAFS, "CModelBsp::mfLoadLeafs"},        {LUMP_NODES, "CModelBsp::mfLoadNodes"},
  {LUMP_LSTYLES, "CModelBsp::mfLoadLightStyles"},
};

TEST_F(CWorldLoadTest, FunnySizesAreReportedAndWholeRecordsRead)
{
  for (const FunnyCase& c : kFunny)
  {
    CWorldWriter writer;
    BuildSampleWorld(writer);
    std::string name = std::string("funny") + c.lump + ".ylv";
    Write(writer, name.c_str(), [&](std::vector<SWorldLumpOut>& lumps) {
      std::vector<uint8_t>& bytes = LumpBytes(lumps, c.lump);
      // Two bytes are fewer than any record here, so the lump's size stops being a whole number of
      // records while every record already written stays whole.
      bytes.push_back(0);
      bytes.push_back(0);
    });
    // Cleared just before loading; the load must still succeed and report exactly one message, the
    // size error naming the reader and the file.
    mHost.mConsole.Clear();
    CModelBsp* world = Load(name.c_str());
    ASSERT_NE(world, nullptr) << c.lump;
    EXPECT_EQ(Errors(), std::string(c.reader) + ": funny data size in resource <" + name + ">");
  }
}

TEST_F(CWorldLoadTest, TenBytesOfLeafBrushesGiveTwo)
{
  CWorldWriter writer;
  BuildRooms(writer, 1);
  Write(writer, "lb.ylv", [](std::vector<SWorldLumpOut>& lumps) {
    // Ten bytes hold two whole records; the two bytes left over are dropped.
    LumpBytes(lumps, LUMP_LEAFBRUSHES).resize(10);
  });
  CModelBsp* world = Load("lb.ylv");
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->mnLeafBrushes, 2);
  // The array holds one entry more than the count the loader reports.
  EXPECT_EQ(world->mLeafBrushes.Num(), 3);
}

TEST_F(CWorldLoadTest, NoFogLeavesEverySurfaceUnfogged)
{
  // With r_NoFog not even the no-fog slot 0 is made, and every surface's fog index stays 0.
  SetVar("r_NoFog", "1");
  CWorldWriter writer;
  BuildSampleWorld(writer);
  Write(writer, "nofog.ylv");
  CModelBsp* world = Load("nofog.ylv");
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->mnFogVolumes, 0);
  for (int i = 0; i < world->mnSurfaces; i++)
    EXPECT_EQ(world->mSurfaces[i].mFogIndex, 0);
}

TEST_F(CWorldLoadTest, FogVolumesTakeTheirBrushBox)
{
  CWorldWriter writer;
  BuildSampleWorld(writer);
  Write(writer, "fog.ylv");
  CModelBsp* world = Load("fog.ylv");
  ASSERT_NE(world, nullptr);
  ASSERT_EQ(world->mnFogVolumes, 2);
  const SBspFogVolume& fog = world->mFogVolumes[1];
  // The volume takes the box of the misty room's fog brush: x from 0 to 256, y down to -192, z up
  // to 192.
  EXPECT_EQ(fog.mMins[0], 0);
  EXPECT_EQ(fog.mMaxs[0], 256);
  EXPECT_EQ(fog.mMins[1], -192);
  EXPECT_EQ(fog.mMaxs[2], 192);
  int fogged = 0;
  for (int i = 0; i < world->mnSurfaces; i++)
    fogged += world->mSurfaces[i].mFogIndex == 1;
  EXPECT_EQ(fogged, 4);  // the misty room's floor, ceiling and two side walls
}

// A fog volume from its effector: the colour as bytes, the texture scale from the density (never
// below 1), the plane of the fading axis, and the effector's fog words. Untessellated fog doubles
// the effector's density and wave once, however many volumes or worlds name it.
struct FogCase { int axis; float density; const char* noTess; int wave; float scale, efDensity, normalZ, dist; };
// With r_FogNoTess 0 the scale is the reciprocal of the density (4 gives 0.25); with 1 a density
// of 2 becomes 4 on the effector and the scale is 1/32. For a box with z from -10 to 30, axis 1
// gives normal z -1 and distance -30, axis -1 gives +1 and -10.
const FogCase kFogCases[] = {
  {0, 4.0f, "0", 0, 0.25f, 4.0f, 0, 0},
  {1, 2.0f, "0", 0, 0.5f, 2.0f, -1, -30},
  {-1, 0.5f, "0", 0, 2.0f, 0.5f, 1, -10},
  {0, 2.0f, "1", 1, 1.0f / 32, 4.0f, 0, 0},
  {2, 0.5f, "1", 0, 1.0f / 16, 2.0f, -1, -30},
};

TEST_F(CWorldLoadTest, FogVolumesTakeTheirEffectorsValues)
{
  for (const FogCase& c : kFogCases)
  {
    // The label tells the cases apart, for example 102 for axis 1 with density 2.
    SCOPED_TRACE(c.axis * 100 + c.density);
    SetVar("r_FogNoTess", c.noTess);
    SEffector ef{};
    ef.mFogColor = SColorF(1.0f, 0.5f, 0.25f, 0.75f);
    ef.mFogAxis = c.axis;
    ef.mFogDensity = c.density;
    ef.mFogWave.mType = c.wave;
    ef.mFogWave.mLevel = 0.5f;
    ef.mFogWave.mAmp = 0.25f;
    // Two volumes from one effector: the second must find the density and the wave already doubled
    // and leave them so.
    for (int volume = 0; volume < 2; volume++)
    {
      SBspFogVolume fog{};
      fog.mMins[2] = -10;
      fog.mMaxs[2] = 30;
      FogVolumeFromEffector(&fog, &ef);
      EXPECT_EQ(fog.mColor, 0xFF3F7FFFu);
      EXPECT_FLOAT_EQ(fog.mTexScale, c.scale);
      EXPECT_EQ(ef.mFogDensity, c.efDensity);
      // Level and amplitude double only when the wave has a type and the density was doubled.
      EXPECT_EQ(ef.mFogWave.mLevel, c.wave && c.efDensity != c.density ? 1.0f : 0.5f);
      EXPECT_EQ(ef.mFogWave.mAmp, c.wave && c.efDensity != c.density ? 0.5f : 0.25f);
      EXPECT_EQ(fog.mPlaneNormal[0], 0);
      EXPECT_EQ(fog.mPlaneNormal[2], c.normalZ);
      EXPECT_EQ(fog.mPlaneDist, c.dist);
      // Fog values hold the colour's four floats at 0 to 3, the axis at 4, the density at 5 and
      // the 24 bytes of the wave from 6 on.
      EXPECT_EQ(memcmp(&fog.mFogValues[0], &ef.mFogColor, 16), 0);
      EXPECT_EQ(memcmp(&fog.mFogValues[4], &ef.mFogAxis, 4), 0);
      EXPECT_EQ(fog.mFogValues[5], ef.mFogDensity);
      EXPECT_EQ(memcmp(&fog.mFogValues[6], &ef.mFogWave, 24), 0);
    }
  }
  // No effector: the volume keeps its box and nothing else.
  SBspFogVolume fog{};
  FogVolumeFromEffector(&fog, nullptr);
  EXPECT_EQ(fog.mColor, 0u);
}

TEST_F(CWorldLoadTest, NoGraphicsSkipsTheLightAndTheFog)
{
  // Set only around the load and cleared before any assertion, so a failed check cannot leave
  // later tests without graphics.
  gbNoGraphics = 1;
  CWorldWriter writer;
  BuildSampleWorld(writer);
  Write(writer, "ng.ylv");
  CModelBsp* world = Load("ng.ylv");
  gbNoGraphics = 0;
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->mpLightmaps, nullptr);
  EXPECT_EQ(world->mLightStyles.Num(), 0);
  EXPECT_EQ(world->mnFogVolumes, 0);
  EXPECT_EQ(world->mnGridPoints, 0);
  EXPECT_TRUE(mLight.mCalls.empty());
  // Surfaces are still all read; only lightmaps, light styles, fog and the light grid are skipped,
  // and the light object is never called.
  EXPECT_EQ(world->mnSurfaces, writer.NumSurfaces());
}

TEST_F(CWorldLoadTest, DeletingTheWorldFreesItAndClearsTheCurrentWorld)
{
  // Memory blocks alive before the world exists; clearing every model and closing every resource
  // file must bring the count back and drop the current world.
  int before = mHost.mMemory.LiveBlocks();
  CWorldWriter writer;
  BuildSampleWorld(writer);
  Write(writer, "free.ylv");
  ASSERT_NE(Load("free.ylv"), nullptr);
  CModel::mfClearAll();
  ResFileCloseAll();
  EXPECT_EQ(gpWorld, nullptr);
  // On failure the blocks still alive are printed grouped by tag.
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), before) << ::testing::PrintToString(mHost.mMemory.LiveByTag());
}

}  // namespace
