// Worlds whose lumps are cut short or whose numbers lie: each loads or fails cleanly, and says so.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/world/WorldTestSupport.h"

namespace {

using CWorldCorruptionTest = CWorldTest;
using Lumps = std::vector<SWorldLumpOut>;

// Views the lump's bytes as an array of T and returns record i by reference, so an edit through it
// changes the bytes that are then written; the caller keeps i inside the lump.
template <class T>
T& Rec(Lumps& lumps, const char* name, int i)
{
  return reinterpret_cast<T*>(LumpBytes(lumps, name).data())[i];
}

// Counts whole records only: the division drops a partial tail, so 100 bytes of 12-byte records
// give 8.
int Count(Lumps& lumps, const char* name, size_t size)
{
  return (int)(LumpBytes(lumps, name).size() / size);
}

// The edit that leaves a lump out of the pack.
std::function<void(Lumps&)> Drop(const char* lump)
{
  // Removes every lump with this name by erase-remove; a pack without one is left as it was.
  return [lump](Lumps& l) {
    l.erase(std::remove_if(l.begin(), l.end(), [&](const SWorldLumpOut& o) { return o.mName == lump; }),
            l.end());
  };
}

// One corrupted world: an edit applied to a freshly built sample world, and what loading it must
// do.
struct LieCase
{
  const char* what;
  std::function<void(Lumps&)> edit;
  // Matched as a substring, so some messages stop before a number that depends on the sample
  // world's counts, such as the texinfo limit after "999 >= ".
  const char* message;  // expected in the console (any kind); "%s" stands for the world's name
  // Whether Load must return a world; false cases are also checked to leave no current world.
  bool loads;
};

// The two "no leafs" cases differ: one drops the lump, the other keeps it present but empty, and
// they expect different messages.
const LieCase kLies[] = {
  // Without one of these there is nothing to walk or draw: refused, naming the lump.
  {"no planes", Drop(LUMP_PLANES), "CModelBsp::mfLoadModel: no SPlanes lump in resource <%s>", false},
  {"no nodes", Drop(LUMP_NODES), "CModelBsp::mfLoadModel: no SNodes lump in resource <%s>", false},
  {"no leafs", Drop(LUMP_LEAFS), "CModelBsp::mfLoadModel: no SLeafs lump in resource <%s>", false},
  {"no models", Drop(LUMP_MODELS), "CModelBsp::mfLoadModel: no SModels lump in resource <%s>", false},
  {"no surfaces", Drop(LUMP_SURFACES), "CModelBsp::mfLoadModel: no SSurfaces lump in resource <%s>",
   false},
  {"header size", [](Lumps& l) { LumpBytes(l, LUMP_HEADER).resize(4); },
   "<%s> is not a YLV file\n", false},
  {"header id", [](Lumps& l) { LumpBytes(l, LUMP_HEADER)[0] = 'X'; },
   "LoadBSPModel: <%s> is not a YLV file\n", false},
  {"header version", [](Lumps& l) { Rec<SBspHeaderFile>(l, LUMP_HEADER, 0).version = 52; },
   "LoadBSPModel: <%s> has wrong version number (52 should be 50)\n", false},
  // Vertices are optional: the surfaces that name some are refused one by one.
  {"no vertices", Drop(LUMP_VERTEXES), "CModelBsp::mfLoadSurfaces: bad geometry in surface 0 of resource <%s>",
   true},
  {"surface texinfo", [](Lumps& l) { Rec<SSurfaceFile>(l, LUMP_SURFACES, 0).texinfo = 999; },
   "CModelBsp::mfLoadFaces: Error texinfo number (999 >= ", true},
  {"surface vertex range", [](Lumps& l) { Rec<SSurfaceFile>(l, LUMP_SURFACES, 0).firstVert = 1 << 30; },
   "CModelBsp::mfLoadSurfaces: bad geometry in surface 0 of resource <%s>", true},
  {"surface index range", [](Lumps& l) { Rec<SSurfaceFile>(l, LUMP_SURFACES, 1).numIndexes = -6; },
   "CModelBsp::mfLoadSurfaces: bad geometry in surface 1 of resource <%s>", true},
  {"index value", [](Lumps& l) { Rec<int32_t>(l, LUMP_INDEXES, 2) = 4; },
   "CModelBsp::mfLoadSurfaces: bad geometry in surface 0 of resource <%s>", true},
  {"negative index value", [](Lumps& l) { Rec<int32_t>(l, LUMP_INDEXES, 0) = -1; },
   "CModelBsp::mfLoadSurfaces: bad geometry in surface 0 of resource <%s>", true},
  {"surface plane", [](Lumps& l) { Rec<SSurfaceFile>(l, LUMP_SURFACES, 0).plane = 5000; },
   "CModelBsp::mfLoadSurfaces: bad plane number (5000) in resource <%s>", true},
  {"surface fog", [](Lumps& l) { Rec<SSurfaceFile>(l, LUMP_SURFACES, 0).fog = 70; },
   "CModelBsp::mfLoadSurfaces: bad fog number (70) in resource <%s>", true},
  {"surface lightmap", [](Lumps& l) { Rec<SSurfaceFile>(l, LUMP_SURFACES, 0).lightmap = 50; },
   "CModelBsp::mfLoadSurfaces: bad lightmap number (50) in resource <%s>", true},
  {"surface styles", [](Lumps& l) {
     // firstStyle 99 with one style names a range past the sample's styles, reported as (99, 1).
     SSurfaceFile& s = Rec<SSurfaceFile>(l, LUMP_SURFACES, 0);
     s.firstStyle = 99;
     s.numStyles = 1;
   }, "CModelBsp::mfLoadSurfaces: bad light style range (99, 1) in resource <%s>", true},
  {"brush side plane", [](Lumps& l) { Rec<SBrushSideFile>(l, LUMP_BRUSHSIDES, 3).plane = -7; },
   "CModelBsp::mfLoadBrushSides: bad plane number (-7) in resource <%s>", true},
  {"brush side texinfo", [](Lumps& l) { Rec<SBrushSideFile>(l, LUMP_BRUSHSIDES, 3).texinfo = 999; },
   "CModelBsp::mfLoadBrushSides: Bad brushside texinfo", true},
  {"brush sides", [](Lumps& l) { Rec<SBrushFile>(l, LUMP_BRUSHES, 1).firstSide = 1 << 30; },
   "CModelBsp::mfLoadBrushes: bad side range (1073741824, 6) in resource <%s>", true},
  {"fog brush", [](Lumps& l) { Rec<SFogFile>(l, LUMP_FOG, 0).brush = 99; },
   "CModelBsp::mfLoadFog: fog brushNumber out of range (99) in resource <%s>", true},
  {"fog brush at the side count", [](Lumps& l) {
     // Takes the brush that the first fog record names and starts its sides exactly at the side
     // count with none in it, so the range is empty yet begins one past the last side.
     SBrushFile& b = Rec<SBrushFile>(l, LUMP_BRUSHES, Rec<SFogFile>(l, LUMP_FOG, 0).brush);
     b.firstSide = Count(l, LUMP_BRUSHSIDES, sizeof(SBrushSideFile));
     b.numSides = 0;
   }, "CModelBsp::mfLoadFog: fog brush sideNumber out of range (", true},
  {"leaf face", [](Lumps& l) { Rec<int32_t>(l, LUMP_LEAFFACES, 0) = 9999; },
   "CModelBsp::mfLoadLeafFaces: bad surface number", true},
  {"leaf brush", [](Lumps& l) { Rec<int32_t>(l, LUMP_LEAFBRUSHES, 0) = 9999; },
   "CModelBsp::mfLoadLeafBrushes: bad brush number (9999) in resource <%s>", true},
  {"leaf cluster", [](Lumps& l) { Rec<SLeafFile>(l, LUMP_LEAFS, 1).cluster = 1 << 30; },
   "CModelBsp::mfLoadLeafs: bad cluster (1073741824) in resource <%s>", true},
  {"leaf area", [](Lumps& l) { Rec<SLeafFile>(l, LUMP_LEAFS, 1).area = -5; },
   "CModelBsp::mfLoadLeafs: bad area (-5) in resource <%s>", true},
  {"leaf faces", [](Lumps& l) { Rec<SLeafFile>(l, LUMP_LEAFS, 1).numLeafFaces = 9999; },
   "CModelBsp::mfLoadLeafs: bad leaf face range (0, 9999) in resource <%s>", true},
  {"no leafs", [](Lumps& l) { LumpBytes(l, LUMP_LEAFS).clear(); },
   "CModelBsp::mfLoadLeafs: no leafs in resource <%s>", false},
  {"node plane", [](Lumps& l) { Rec<SNodeFile>(l, LUMP_NODES, 0).plane = 99999; },
   "CModelBsp::mfLoadNodes: bad plane number (99999) in resource <%s>", true},
  {"node child", [](Lumps& l) { Rec<SNodeFile>(l, LUMP_NODES, 1).children[0] = 77; },
   "CModelBsp::mfLoadNodes: bad child (77) of node 1 in resource <%s>", false},
  {"node leaf child", [](Lumps& l) { Rec<SNodeFile>(l, LUMP_NODES, 1).children[1] = -100; },
   "CModelBsp::mfLoadNodes: bad child (-100) of node 1 in resource <%s>", false},
  {"node tree back to the root", [](Lumps& l) { Rec<SNodeFile>(l, LUMP_NODES, 2).children[0] = 0; },
   "CModelBsp::mfLoadNodes: node 0 is reached twice in resource <%s>", false},
  {"node shared", [](Lumps& l) { Rec<SNodeFile>(l, LUMP_NODES, 1).children[1] = 2; },
   "CModelBsp::mfLoadNodes: node 2 is reached twice in resource <%s>", false},
  {"vis cluster count", [](Lumps& l) { Rec<int32_t>(l, LUMP_VISIBILITY, 0) = 1 << 29; },
   "CModelBsp::mfLoadVisibility: bad cluster count (536870912) in resource <%s>", true},
  {"vis offset", [](Lumps& l) { Rec<int32_t>(l, LUMP_VISIBILITY, 1) = 1 << 20; },
   "CModelBsp::mfLoadVisibility: bad row offset (1048576) in resource <%s>", true},
  {"model bounds not numbers", [](Lumps& l) { Rec<SModelFile>(l, LUMP_MODELS, 0).mins[1] = std::nanf(""); },
   "CModelBsp::mfLoadBModels: bad bounds of model 0 in resource <%s>", true},
  {"model origin far off", [](Lumps& l) { Rec<SModelFile>(l, LUMP_MODELS, 0).origin[2] = -3e9f; },
   "CModelBsp::mfLoadBModels: bad bounds of model 0 in resource <%s>", true},
};

// Puts the world's name in place of the first "%s" only; a message without one is returned
// unchanged.
std::string Fill(const char* message, const std::string& name)
{
  std::string out = message;
  size_t at = out.find("%s");
  if (at != std::string::npos)
    out.replace(at, 2, name);
  return out;
}

TEST_F(CWorldCorruptionTest, LyingNumbersAreReported)
{
  // Numbers the files so that each case writes and loads its own world.
  int n = 0;
  for (const LieCase& c : kLies)
  {
    CWorldWriter writer;
    // Each case starts from a clean sample world, so only its own edit is under test.
    BuildSampleWorld(writer);
    std::string name = "lie" + std::to_string(n++) + ".ylv";
    Write(writer, name.c_str(), c.edit);
    // Cleared before each load so that the message is searched for among this load's text only.
    mHost.mConsole.Clear();
    CModelBsp* world = Load(name.c_str());
    EXPECT_EQ(world != nullptr, c.loads) << c.what;
    EXPECT_NE(mHost.mConsole.AllTexts().find(Fill(c.message, name)), std::string::npos)
        << c.what << ": " << mHost.mConsole.AllTexts();
    if (!c.loads)
    {
      // A refused world must not become the current world.
      EXPECT_EQ(gpWorld, nullptr) << c.what;
      mHost.mConsole.Clear();
      EXPECT_EQ(Load(name.c_str()), nullptr) << c.what;  // asked again: still nothing
    }
  }
}

// Several refused references in one world, each replaced by a fallback instead of refusing the
// whole load.
TEST_F(CWorldCorruptionTest, RefusedNumbersLeaveSafeReferences)
{
  CWorldWriter writer;
  BuildSampleWorld(writer);
  // Six bad numbers: a texinfo, a brush side plane, a leaf face, a fog number, a lightmap number
  // and a fog brush.
  Write(writer, "safe.ylv", [](Lumps& l) {
    Rec<SSurfaceFile>(l, LUMP_SURFACES, 0).texinfo = 999;
    Rec<SBrushSideFile>(l, LUMP_BRUSHSIDES, 0).plane = 999;
    Rec<int32_t>(l, LUMP_LEAFFACES, 0) = -3;
    SSurfaceFile& s = Rec<SSurfaceFile>(l, LUMP_SURFACES, 1);
    s.fog = 70;
    s.lightmap = 50;
    Rec<SFogFile>(l, LUMP_FOG, 0).brush = 99;
  });
  CModelBsp* world = Load("safe.ylv");
  ASSERT_NE(world, nullptr);
  // The surface's bad texinfo falls back to the sample's texinfo named "Clip".
  EXPECT_STREQ(world->mSurfaces[0].mpTexInfo->mName, "Clip");
  // The brush side's bad plane points at the one plane kept past the last loaded plane, index
  // mnPlanes.
  EXPECT_EQ(world->mBrushSides[0].mpPlane, &world->mPlanes[world->mnPlanes]);  // a spare plane
  EXPECT_EQ(world->mLeafFaces[0], nullptr);
  EXPECT_EQ(world->mSurfaces[1].mFogIndex, 0);
  // The bad lightmap number becomes -2, and the bad fog number becomes 0.
  EXPECT_EQ(world->mSurfaces[1].mnLightmap, -2);
  // Mins above maxs on every axis make the box empty, so the refused fog volume contains no point.
  for (int k = 0; k < 3; k++)  // a refused fog volume overlaps no box
    EXPECT_GT(world->mFogVolumes[1].mMins[k], world->mFogVolumes[1].mMaxs[k]) << k;
  // One per edit above: 6.
  EXPECT_EQ(world->mStats.mnBadRecords, 6);
}

// A world without vertices or indices loads: its surfaces that name none load with empty
// elements and without a word, reading nothing; one that names a vertex is refused alone.
TEST_F(CWorldCorruptionTest, AWorldWithoutVerticesLoadsItsSurfacesThatNameNone)
{
  CWorldWriter writer;
  BuildSampleWorld(writer);
  Write(writer, "novertices.ylv", [](Lumps& l) {
    Drop(LUMP_VERTEXES)(l);
    Drop(LUMP_INDEXES)(l);
    // Every surface is made to name no geometry at all, patches included through a zero width and
    // height, so nothing reads the missing lumps.
    for (int i = 0; i < Count(l, LUMP_SURFACES, sizeof(SSurfaceFile)); i++)
    {
      SSurfaceFile& s = Rec<SSurfaceFile>(l, LUMP_SURFACES, i);
      s.firstVert = s.numVerts = s.firstIndex = s.numIndexes = 0;
      s.firstVert2 = s.numVerts2 = s.firstIndex2 = s.numIndexes2 = 0;
      if (s.type == SURF_PATCH)
        s.patchWidth = s.patchHeight = 0;
    }
    // Then surface 1 alone names a vertex, which the missing lump cannot hold.
    Rec<SSurfaceFile>(l, LUMP_SURFACES, 1).numVerts = 1;
  });
  mHost.mConsole.Clear();
  CModelBsp* world = Load("novertices.ylv");
  ASSERT_NE(world, nullptr);
  // Exact equality: the one surface is the only error reported.
  EXPECT_EQ(Errors(), "CModelBsp::mfLoadSurfaces: bad geometry in surface 1 of resource <novertices.ylv>");
  EXPECT_EQ(world->mStats.mnBadRecords, 1);
  ASSERT_GT(world->mnSurfaces, 2);
  for (int i = 0; i < world->mnSurfaces; i++)
    EXPECT_EQ(world->mSurfaces[i].mpRE != nullptr, i != 1) << i;
}

TEST_F(CWorldCorruptionTest, NamesWithoutAnEndAreCut)
{
  CWorldWriter writer;
  BuildSampleWorld(writer);
  Write(writer, "names.ylv", [](Lumps& l) {
    // Fills the 64-byte name field with no terminating zero.
    memset(Rec<STexInfoFile51>(l, LUMP_TEXINFO, 0).name, 'x', 64);
  });
  CModelBsp* world = Load("names.ylv");
  ASSERT_NE(world, nullptr);
  // The loaded name ends at the field's end: exactly 64 characters.
  EXPECT_EQ(std::string(world->mTexInfos[0].mName), std::string(64, 'x'));
}

// The twenty lumps cut in turn below, the header among them.
const char* const kAllLumps[] = {
  LUMP_HEADER,   LUMP_TEXINFO,  LUMP_LIGHTING,    LUMP_LSTYLES,    LUMP_LSTYLEDATA,
  LUMP_PLANES,   LUMP_BRUSHSIDES, LUMP_BRUSHES,   LUMP_FOG,        LUMP_SURFACES,
  LUMP_INDEXES,  LUMP_VERTEXES, LUMP_LEAFFACES,   LUMP_MODELS,     LUMP_LEAFBRUSHES,
  LUMP_LEAFS,    LUMP_NODES,    LUMP_VISIBILITY,  LUMP_GRIDPOINTS, LUMP_OBJECTS,
};

TEST_F(CWorldCorruptionTest, EachLumpCutShortLoadsOrFailsWithAMessage)
{
  for (const char* lump : kAllLumps)
    for (int keep : {0, 1, 3})  // of every 4 bytes... a third of the lump, cut at an odd size
    {
      CWorldWriter writer;
      BuildSampleWorld(writer);
      std::string name = std::string("cut") + lump + std::to_string(keep) + ".ylv";
      Write(writer, name.c_str(), [&](Lumps& l) {
        std::vector<uint8_t>& bytes = LumpBytes(l, lump);
        // The | binds after the arithmetic: for a 96-byte lump, keep 1 gives 24 | 1 = 25 bytes and
        // keep 3 gives 72 | 1 = 73, while keep 0 empties it; the odd sizes leave a partial tail in
        // records of any even size.
        bytes.resize(bytes.size() * keep / 4 | (keep ? 1 : 0));
      });
      mHost.mConsole.Clear();
      CModelBsp* world = Load(name.c_str());
      // A world that still loads is accepted as it is; only a refusal must say which file it
      // refused.
      if (!world)
      {
        EXPECT_NE(mHost.mConsole.AllTexts().find(name), std::string::npos) << name;
      }
    }
}

TEST_F(CWorldCorruptionTest, APackCutShortFailsWithAMessage)
{
  CWorldWriter writer;
  BuildSampleWorld(writer);
  Write(writer, "whole.ylv");
  // The cut points are chosen from this size: half the file, 100 bytes short of it, and two fixed
  // small lengths.
  const uintmax_t size = std::filesystem::file_size("whole.ylv");
  for (uintmax_t keep : {size / 2, size - 100, (uintmax_t)600, (uintmax_t)10})
  {
    std::string name = "short" + std::to_string(keep) + ".ylv";
    // Each length gets its own copy of the whole file, truncated in place.
    std::filesystem::copy_file("whole.ylv", name);
    std::filesystem::resize_file(name, keep);
    mHost.mConsole.Clear();
    CModelBsp* world = Load(name.c_str());
    // Any text naming the file will do: a warning or an error.
    EXPECT_NE(mHost.mConsole.AllTexts().find(name), std::string::npos) << name;
    // A cut pack that still loads must have reported at least one error.
    if (world)
    {
      EXPECT_NE(Errors(), "") << name;
    }
  }
}

}  // namespace
