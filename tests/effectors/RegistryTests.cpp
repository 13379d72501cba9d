// The registry: the script index of both categories, lookups with lightmap copies, automatic
// effectors, the id limits and the system effectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "RenderDll/Common/Effectors/EffectorHolds.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RendElements/ProcTree/CRETree.h"
#include "RenderDll/Common/TexPic.h"
#include "tools/NullBackEnd/NullTextures.h"
#include "tests/effectors/EffectorTestHost.h"

class EffectorRegistry : public CEffectorTest
{
};

// Layer texture names of an effector, one layer after the other.
static std::string Maps(const SEffector* ef)
{
  std::string s;
  for (int l = 0; l < ef->mLayers.Num(); l++)
  {
    const STexPic* t = ef->mLayers[l].mTexLayers.Num() ? ef->mLayers[l].mTexLayers[0]->mpTexture : nullptr;
    s += std::string(l ? " " : "") + (t ? t->mFullName : "-");
  }
  return s;
}

TEST_F(EffectorRegistry, FirstFileOfTheDepthFirstSearchWinsAndLaterCopiesAreReported)
{
  Texture("a");
  Texture("b");
  Texture("c");
  Script("effectors/a/one.yes", ".Effector 'Wall' { Layer { Map = a } }");
  Script("effectors/b.yes", ".Effector 'WALL' { Layer { Map = b } }\n.Effector 'Floor' { Layer { Map = c } }");
  Init();
  EXPECT_TRUE(Has("Effector 'WALL' is duplicated\n"));
  EXPECT_EQ(gEf.mnScriptFiles[0], 2);
  EXPECT_STREQ(gEf.mScriptFileNames[0][0], "a/one.yes");
  EXPECT_STREQ(gEf.mScriptFileNames[0][1], "b.yes");
  EXPECT_EQ(Maps(gEf.mfForName("wall", -1, 0, 0)), "a");
  EXPECT_EQ(Maps(gEf.mfForName("Floor", -1, 0, 0)), "c");
}

TEST_F(EffectorRegistry, TextBeforeStartIsIgnoredAndAWrongVersionStopsOnlyItsFile)
{
  Texture("a");
  Write("effectors/v.yes",
        "junk here\n.Effector 'Early' { Layer { Map = a } }\n.StartScript\nVersion = 1.0\n"
        ".Effector 'Kept' { Layer { Map = a } }\nVersion = 2\n.Effector 'Lost' { Layer { Map = a } }\n.EndScript\n");
  Init();
  EXPECT_TRUE(Has("Effector Script version (2.000000) must be 1.000000\n"));
  EXPECT_FALSE(gEf.mfForName("Kept", -1, 0, 0)->mFlags & EF_AUTOMATIC);
  EXPECT_TRUE(gEf.mfForName("Lost", -1, 0, 0)->mFlags & EF_AUTOMATIC);
  EXPECT_TRUE(gEf.mfForName("Early", -1, 0, 0)->mFlags & EF_AUTOMATIC);
}

TEST_F(EffectorRegistry, EffectorWithoutNameOrBodyIsSkippedWithAMessage)
{
  Texture("a");
  Script("effectors/x.yes", ".Effector { Layer { Map = a } }\n.Effector 'NoBody'\n.Effector 'Good' { Layer { Map = a } }");
  Init();
  EXPECT_TRUE(Has("Effector without a name or a body in script (skipping)\n"));
  EXPECT_FALSE(gEf.mfForName("Good", -1, 0, 0)->mFlags & EF_AUTOMATIC);
}

TEST_F(EffectorRegistry, HardwareBodyWinsAndTheDirectoryGetsItsSlash)
{
  Texture("common");
  Texture("hw");
  r_UseHWEffectors.mIntValue = 1;
  gpRender->mFeatures = RFT_HW_GF3;
  Script("effectors/c.yes", ".Effector 'Both' { Layer { Map = common } }");
  Script("hw/OpenGL/GF3/h.yes", ".Effector 'Both' { Layer { Map = hw } }");
  Init();
  r_UseHWEffectors.mIntValue = 0;
  EXPECT_TRUE(Has("\n  Load all hardware effectors (scanning directory 'hw/OpenGL/GF3/')...\n"));
  EXPECT_EQ(Maps(gEf.mfForName("Both", -1, 0, 0)), "hw");
  EXPECT_EQ(gEf.mnCategory, 0);
}

TEST_F(EffectorRegistry, BumpVariantIsCompiledUnderThePlainName)
{
  Texture("plain");
  Texture("bumped");
  Script("effectors/c.yes",
         ".Effector 'Rock' { Layer { Map = plain } }\n.Effector 'Rock_bump' { Layer { Map = bumped } }\n"
         ".Effector 'Stone_bump' { Layer { Map = plain } }");
  gpRender->mFeatures = RFT_BUMP_DOT3;
  Init();
  SEffector* rock = gEf.mfForName("Rock", -1, 0, 0);
  EXPECT_STREQ(rock->mName, "Rock");
  EXPECT_EQ(Maps(rock), "bumped");
  // A name already ending with "_bump" tries no second suffix.
  EXPECT_EQ(Maps(gEf.mfForName("Stone_bump", -1, 0, 0)), "plain");
}

// Effectors compiled before the device is known (for a world loaded before the first open) are
// compiled again by the open that finds other features, each in its own record: two layers merged
// for multitexture, the "_bump" script where the device bumps, the hardware script where it has
// hardware effectors. A client effect stays the one the world's objects were made by.
TEST_F(EffectorRegistry, AnOpenCompilesAgainWhatWasCompiledForAnotherDevice)
{
  for (const char* t : {"wall", "plain", "bumped", "common", "hw", "smoke"})
    Texture(t);
  Script("effectors/c.yes",
         ".Effector 'Wall' { Layer { Map = $Lightmap } Layer { Map = wall Blend (DST_COLOR ZERO) } }\n"
         ".Effector 'Rock' { Layer { Map = plain } }\n.Effector 'Rock_bump' { Layer { Map = bumped } }\n"
         ".Effector 'Both' { Layer { Map = common } }\n"
         ".Effector 'Smoke' { ClientEffect 'ParticleSpray' { TotalParticles = 4 } "
         "Layer { Map = smoke Blend (SRC_ALPHA ONE) } }");
  Script("hw/OpenGL/GF3/h.yes", ".Effector 'Both' { Layer { Map = hw } }");
  r_UseHWEffectors.mIntValue = 1;
  Init();
  gLightmapPics[0] = gpRender->mfCreateTexture("$lightmap0", 128, 128, 0, nullptr, 0);
  gnLightmapPics = 1;
  SEffector* wall = gEf.mfForName("Wall", 0, 1, 0);
  SEffector* rock = gEf.mfForName("Rock", -1, 0, 0);
  SEffector* both = gEf.mfForName("Both", -1, 0, 0);
  SEffector* smoke = gEf.mfForName("Smoke", -1, 0, 0);
  CRendElement* spray = smoke->mpClientEffect;
  ASSERT_NE(spray, nullptr);
  EXPECT_EQ(wall->mLayers.Num(), 2);
  EXPECT_EQ(Maps(rock), "plain");
  EXPECT_EQ(Maps(both), "common");

  gpRender->mFeatures = RFT_MULTITEXTURE | RFT_BUMP_DOT3 | RFT_HW_GF3;
  Init();
  r_UseHWEffectors.mIntValue = 0;
  EXPECT_EQ(gEf.mfForName("Wall", 0, 1, 0), wall);
  EXPECT_TRUE(wall->mFlags & EF_MERGED);
  ASSERT_EQ(wall->mLayers.Num(), 1);
  EXPECT_EQ(wall->mpLightmap, gLightmapPics[0]);
  EXPECT_EQ(gEf.mfForName("Rock", -1, 0, 0), rock);
  EXPECT_STREQ(rock->mName, "Rock");
  EXPECT_EQ(Maps(rock), "bumped");
  EXPECT_EQ(Maps(both), "hw");
  EXPECT_EQ(smoke->mpClientEffect, spray);
  EXPECT_EQ(Maps(smoke), "smoke");
}

TEST_F(EffectorRegistry, ScriptlessWorldTextureGetsTheAutomaticLightmapLayer)
{
  Texture("Walls/brick");
  Init();
  gLightmapPics[0] = gpRender->mfCreateTexture("$lightmap0", 128, 128, 0, nullptr, 0);
  gnLightmapPics = 1;
  SEffector* ef = gEf.mfForName("Walls/brick", 0, 1, 0);
  EXPECT_TRUE(ef->mFlags & EF_AUTOMATIC);
  ASSERT_EQ(ef->mLayers.Num(), 2);
  EXPECT_EQ(Maps(ef), "$lightmap0 Walls\\brick");
  EXPECT_EQ(ef->mLayers[1].mState & LS_BLENDMASK, 0x13u);  // DST_COLOR, ZERO
  EXPECT_EQ(ef->mLayers[1].mState & LS_DEPTHWRITE, 0u);
  EXPECT_TRUE(ef->mFlags & EF_USESLIGHTMAP);
  EXPECT_EQ(ef->mSort, 3);
}

// A model's skin without a script: one opaque layer lit by the entity that writes depth, so that
// whatever farther away is drawn after the model does not cover it.
TEST_F(EffectorRegistry, ScriptlessModelSkinIsLitOpaqueAndWritesDepth)
{
  Texture("Models/skin");
  Init();
  SEffector* ef = gEf.mfForName("Models/skin", -1, 4, 0);
  EXPECT_TRUE(ef->mFlags & EF_AUTOMATIC);
  EXPECT_TRUE(ef->mFlags & EF_LIGHTING);
  ASSERT_EQ(ef->mLayers.Num(), 1);
  EXPECT_EQ(ef->mLayers[0].mState & LS_BLENDMASK, 0u);
  EXPECT_EQ(ef->mLayers[0].mState & LS_DEPTHWRITE, LS_DEPTHWRITE);
  EXPECT_EQ(ef->mLayers[0].mnRgbGen, 7);
}

TEST_F(EffectorRegistry, LightmapVariantsAreCopiesAndTheFirstIsFoundAgain)
{
  Texture("w");
  Script("effectors/c.yes", ".Effector 'Lit' { Layer { Map = $Lightmap } Layer { Map = w Blend = DST_COLOR ZERO } }");
  Init();
  for (int i = 0; i < 6; i++)
    gLightmapPics[i] = gpRender->mfCreateTexture(("$lightmap" + std::to_string(i)).c_str(), 128, 128, 0, nullptr, 0);
  gnLightmapPics = 6;
  SEffector* three = gEf.mfForName("Lit", 3, 1, 0);
  SEffector* five = gEf.mfForName("Lit", 5, 1, 0);
  ASSERT_NE(three, five);
  EXPECT_EQ(five->mLayers[0].mTexLayers[0]->mpTexture, gLightmapPics[5]);
  EXPECT_EQ(three->mLayers[0].mTexLayers[0]->mpTexture, gLightmapPics[3]);
  EXPECT_EQ(five->mSortKey, ((uint32_t)five->mSort << 28) | ((uint32_t)five->mId << 7));
  EXPECT_EQ(gEf.mfForName("Lit", 3, 1, 0), three);
}

// A face without a lightmap (-2) lends the white texture as its lightmap: a layer that names
// `$Lightmap` is still the lightmap layer, but one that names `$Whiteimage` stays an image layer,
// so that a portal of it draws and writes depth.
TEST_F(EffectorRegistry, AWhiteImageLayerIsNoLightmapLayerOnAFaceWithoutALightmap)
{
  Texture("w");
  Script("effectors/c.yes",
         ".Effector 'Lit' { Layer { Map = $Lightmap } Layer { Map = w Blend = DST_COLOR ZERO } }\n"
         ".Effector 'Mirror' { Params { Portal Cull = None } Layer { Map = $Whiteimage Blend = DST_COLOR ZERO } }");
  Init();
  SEffector* lit = gEf.mfForName("Lit", -2, 1, 0);
  ASSERT_EQ(lit->mLayers.Num(), 2);
  EXPECT_EQ(lit->mLayers[0].mTexLayers[0]->mpTexture, gpRender->mpWhiteTexture);
  EXPECT_TRUE(lit->mLayers[0].mTexLayers[0]->mbLightmap);
  EXPECT_TRUE(lit->mFlags & EF_USESLIGHTMAP);

  SEffector* mirror = gEf.mfForName("Mirror", -2, 1, 0);
  ASSERT_EQ(mirror->mSort, 1);
  ASSERT_EQ(mirror->mLayers.Num(), 1);
  EXPECT_EQ(mirror->mLayers[0].mTexLayers[0]->mpTexture, gpRender->mpWhiteTexture);
  EXPECT_FALSE(mirror->mLayers[0].mTexLayers[0]->mbLightmap);
  EXPECT_TRUE(mirror->mLayers[0].mPortalState & LS_DEPTHWRITE);
  EXPECT_FALSE(mirror->mFlags & EF_USESLIGHTMAP);
  EXPECT_EQ(mirror->mnLightmap, -3);
}

// A lightmap number equal to the count of pages is as invalid as a greater one.
TEST_F(EffectorRegistry, LightmapNumberAtOrPastThePageCountMeansNone)
{
  Texture("w");
  Script("effectors/c.yes", ".Effector 'Lit' { Layer { Map = $Lightmap } }");
  Init();
  gLightmapPics[0] = gpRender->mfCreateTexture("$lightmap0", 128, 128, 0, nullptr, 0);
  gnLightmapPics = 1;
  struct Case { int asked, expect; };
  for (Case c : {Case{1, -1}, Case{7, -1}})
  {
    SEffector* ef = gEf.mfForName(("X" + std::to_string(c.asked)).c_str(), c.asked, 0, 0);
    EXPECT_EQ(ef->mnLightmap, c.expect);
  }
  EXPECT_EQ(gEf.mfForName("Lit", 0, 1, 0)->mLayers[0].mTexLayers[0]->mpTexture, gLightmapPics[0]);
}

TEST_F(EffectorRegistry, OrdinaryIdsStopAt1535AndTheRequestGetsTheDefault)
{
  Init();
  gEf.mnEffectors = MAX_EFFECTORS;
  Clear();
  EXPECT_EQ(gEf.mfForName("Another", -1, 0, 0), gpDefaultEffector);
  EXPECT_TRUE(Has("MAX_EFFECTORS hit\n"));
  EXPECT_EQ(gEffectors[MAX_EFFECTORS], nullptr);
}

TEST_F(EffectorRegistry, ClearingFreesCopiesSoThatAReloadHasCopyIdsAgain)
{
  Init();
  int copies = 0;
  while (gEf.mfCopy(gpDefaultEffector))
    copies++;
  EXPECT_EQ(copies, EF_TABLE_SIZE - EF_COPY_BASE);
  EXPECT_TRUE(Has("MAX_COPY_EFFECTORS hit\n"));
  gEf.mfClearAll();
  EXPECT_EQ(mHost.mMemory.LiveBlocks("new SEffector"), 0);
  EXPECT_EQ(gEffectors.Num(), EF_TABLE_SIZE);  // the table stays, empty
  EXPECT_EQ(gEffectors[EF_COPY_BASE], nullptr);
  Init();
  SEffector* copy = gEf.mfCopy(gpDefaultEffector);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mId, EF_COPY_BASE);
  EXPECT_EQ(gEffectors.Num(), EF_TABLE_SIZE);
}

TEST_F(EffectorRegistry, SystemEffectorsAreBuiltInOrderOnce)
{
  Script("effectors/sys.yes", ".Effector 'Orients' { Orient '1' { X (1 0 0) Y (0 1 0) } }\n"
                              ".Effector 'Procedures' { }\n.Effector 'Procedures1' { }\n.Effector 'Procedures2' { }");
  Init();
  std::string p = Printed(4);
  size_t at = p.find("Construct Effector '<Default>'...Ok.\nConstruct Effector '<Stencil Shadow>'...Ok.\n"
                     "Compile System Effector 'SunFlares'...Fail.\nCompile System Effector 'Orients'...Ok.\n"
                     "Compile System Effector 'LightStyles'...Fail.\n"
                     "Compile System Effector 'Procedures'...Ok (3 Files).\n"
                     "Compile System Effector 'Materials'...Fail.\n");
  EXPECT_NE(at, std::string::npos) << p;
  EXPECT_NE(p.find("Compile Default Model Effector (\"Models/<Default>\")...Fail.\n\n"), std::string::npos);
  EXPECT_EQ(gpStencilShadowEffector->mSort, 14);
  EXPECT_EQ(gpStencilShadowEffector->mSortKey >> 28, 3u);
  EXPECT_STREQ(gpDefaultEffector->mName, "<default>");

  // A second build after clearing is silent.
  gEf.mfClearAll();
  Clear();
  Init();
  EXPECT_EQ(Printed(4).find("Construct"), std::string::npos);
}

// The host's free of an effector nobody holds deletes it at once, and its handle is refused from
// then on. One that holders keep (a world, a model, an element) waits for the last of them,
// however many holds each took; an ask by name meanwhile takes the free back; the system effectors
// stay for the table; a holder that outlives the clear lets go of nothing.
TEST_F(EffectorRegistry, AHostsFreeWaitsForTheLastHoldOfItsEffector)
{
  Script("effectors/c.yes", ".Effector 'A' { }\n.Effector 'B' { }\n.Effector 'C' { }");
  Init();
  SEffector* a = gEf.mfForName("A", -1, 1, 0);
  gpRender->mfFreeEf(a);
  EXPECT_FALSE(EffectorIsLive(a));

  SEffector* b = gEf.mfForName("B", -1, 1, 0);
  {
    CEffectorHolds model;
    model.Take(b);
    {
      CEffectorHolds world;
      world.Take(b);
      world.Take(b);
      gpRender->mfFreeEf(b);
      gpRender->mfFreeEf(b);
    }
    EXPECT_TRUE(EffectorIsLive(b));
  }
  EXPECT_FALSE(EffectorIsLive(b));

  SEffector* c = gEf.mfForName("C", -1, 1, 0);
  {
    CEffectorHolds element;
    element.Take(c);
    gpRender->mfFreeEf(c);
    EXPECT_EQ(gEf.mfForName("C", -1, 1, 0), c);
  }
  EXPECT_TRUE(EffectorIsLive(c));
  gpRender->mfFreeEf(c);
  EXPECT_FALSE(EffectorIsLive(c));

  for (SEffector* system : {gpDefaultEffector, gpStencilShadowEffector, gpDefaultModelEffector})
  {
    gpRender->mfFreeEf(system);
    EXPECT_TRUE(EffectorIsLive(system));
  }

  CEffectorHolds late;
  late.Take(gEf.mfForName("A", -1, 1, 0));
  gEf.mfClearAll();
  late.LetGoAll();
  EXPECT_EQ(mHost.mMemory.LiveBlocks("new SEffector"), 0);
}

// A host heap that hands a block it was told to keep, once freed, to the next request of its size
// while armed: as an engine's own heap reuses a freed block at once, where the sanitizer's
// quarantine would not.
class CReusingMemory : public CHostMemory
{
public:
  explicit CReusingMemory(CHostMemory* inner) : mpInner(inner) {}
  void* Alloc(size_t size, const char* tag) override
  {
    if (mbArmed && mpKept && size == mnSize)
    {
      void* block = mpKept;
      mpKept = nullptr;
      return block;
    }
    return mpInner->Alloc(size, tag);
  }
  void* Realloc(void* block, size_t size, const char* tag) override
  {
    return mpInner->Realloc(block, size, tag);
  }
  void Free(void* block) override
  {
    if (block && block == mpKeep)
    {
      mpKept = block;
      mpKeep = nullptr;
      return;
    }
    mpInner->Free(block);
  }
  int Compact() override { return mpInner->Compact(); }

  CHostMemory* mpInner;
  void* mpKeep = nullptr;  // kept aside when freed
  size_t mnSize = 0;       // its size
  void* mpKept = nullptr;  // freed and kept
  bool mbArmed = false;    // the next request of its size takes it
};

// A tree the host made holds the effector it draws through past the free of everything (the
// registry's clear deletes it whatever its holds). A record made after the clear at that address
// is not the tree's: the host's delete of the tree lets go of none of its holds, so that one the
// world holds and the host freed stays the world's.
TEST_F(EffectorRegistry, AHoldKeptPastTheClearLetsGoOfNoRecordAtItsAddress)
{
  Script("effectors/c.yes", ".Effector 'Bark' { }\n.Effector 'Wall' { }");
  Init();
  CReusingMemory reusing(gpMemory);
  gpMemory = &reusing;
  struct SRestore
  {
    CHostMemory* mpMemory;
    ~SRestore() { gpMemory = mpMemory; }
  } restore{reusing.mpInner};
  CRETree* tree = static_cast<CRETree*>(gpRender->mfCreateRE(RE_TREE));
  ASSERT_NE(tree, nullptr);
  SEffector* bark = gEf.mfForName("Bark", -1, 9, 0);
  tree->mfSetBarkEffector(bark);
  EXPECT_EQ(tree->mBarkEffector.Get(), bark);

  reusing.mpKeep = bark;
  reusing.mnSize = sizeof(SEffector);
  gEf.mfClearAll();
  EXPECT_EQ(tree->mBarkEffector.Get(), nullptr);
  Init();
  reusing.mbArmed = true;
  SEffector* wall = gEf.mfForName("Wall", -1, 1, 0);
  ASSERT_EQ((void*)wall, (void*)bark) << "the address was not reused";
  EXPECT_EQ(tree->mBarkEffector.Get(), nullptr);
  {
    CEffectorHolds world;
    world.Take(wall);
    gpRender->mfFreeEf(wall);
    RendElementDelete(tree);
    EXPECT_TRUE(EffectorIsLive(wall));
    EXPECT_EQ(gEf.mfFind("Wall", -1, 1), wall);
  }
  EXPECT_FALSE(EffectorIsLive(wall));
}

TEST_F(EffectorRegistry, MissingDirectoryMeansDefaults)
{
  Init();
  EXPECT_TRUE(Has("Effectors couldn't be found (assume defaults)\n\n"));
  SEffector* ef = gEf.mfForName("Anything", -1, 6, 0x10);
  EXPECT_TRUE(ef->mFlags & EF_AUTOMATIC);
  EXPECT_EQ(ef->mLayers[0].mState & LS_BLENDMASK, 0x65u);
  EXPECT_EQ(ef->mLayers[0].mColor[3], 127);
}

TEST_F(EffectorRegistry, LongNamesAreComparedAsTheirFirst63Characters)
{
  Init();
  std::string a(70, 'a');
  std::string b = std::string(63, 'a') + "bbbb";
  EXPECT_EQ(gEf.mfForName(a.c_str(), -1, 0, 0), gEf.mfForName(b.c_str(), -1, 0, 0));
  // A long name with a script is compiled once and found again under its whole name.
  gEf.mfClearAll();
  Texture("t");
  std::string longName = "Long/" + std::string(80, 'x');
  Script("effectors/l.yes", ".Effector '" + longName + "' { Layer { Map = t } }");
  Init();
  SEffector* first = gEf.mfForName(longName.c_str(), -1, 0, 0);
  EXPECT_FALSE(first->mFlags & EF_AUTOMATIC);
  EXPECT_EQ(gEf.mfForName(longName.c_str(), -1, 0, 0), first);
  EXPECT_EQ(gEf.mfForName(longName.c_str(), -1, 1, 0)->mType, 1);
}

TEST_F(EffectorRegistry, OnlyRegularFilesAreRead)
{
  Texture("a");
  Script("effectors/x.yes", ".Effector 'X' { Layer { Map = a } }");
  ASSERT_EQ(mkfifo("effectors/pipe.yes", 0600), 0);
  Init();  // returns: the pipe is not opened
  EXPECT_EQ(gEf.mnScriptFiles[0], 1);
  EXPECT_FALSE(gEf.mfForName("X", -1, 0, 0)->mFlags & EF_AUTOMATIC);
}

TEST_F(EffectorRegistry, LinkCycleIsEnteredOnce)
{
  Texture("a");
  Script("effectors/d/x.yes", ".Effector 'X' { Layer { Map = a } }");
  std::filesystem::create_directory_symlink("..", "effectors/d/loop");
  Init();
  EXPECT_FALSE(gEf.mfForName("X", -1, 0, 0)->mFlags & EF_AUTOMATIC);
  EXPECT_LE(gEf.mnScriptFiles[0], 2);
}

TEST_F(EffectorRegistry, ListingAFileLeavesItsTextAsItWas)
{
  Script("effectors/l.yes", ".Effector 'One' { }\n.Effector 'Two' { Params { Sort = Opaque } }");
  Init();
  std::string before = gEf.mScriptTexts[0][0];
  char** names = gpRender->mfListEfInFile("L.YES", 0);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0], "One");
  EXPECT_STREQ(names[1], "Two");
  EXPECT_EQ(names[2], nullptr);
  EXPECT_EQ(before, gEf.mScriptTexts[0][0]);
  EXPECT_EQ(gpRender->mfListEfInFile("none.yes", 0), nullptr);
}

TEST_F(EffectorRegistry, ClearingKeepsTheTableForTheNextSystemBuild)
{
  Texture("a");
  Script("effectors/x.yes", ".Effector 'Wall' { Layer { Map = a } }");
  Init();
  gEf.mfClearAll();
  // The rebuild of the default resources after a clear: the registry is usable again.
  gEf.mfInitSystem();
  ASSERT_NE(gpDefaultEffector, nullptr);
  EXPECT_TRUE(gEf.mbInitialised);
  SEffector* wall = gEf.mfForName("Wall", -1, 0, 0);
  ASSERT_NE(wall, nullptr);
  EXPECT_FALSE(wall->mFlags & EF_AUTOMATIC);
  EXPECT_NE(gEf.mfForName("NoScript", -1, 0, 0), gpDefaultEffector);

  // Without a table nothing is built, and the registry does not count as set up.
  gEf.mfClearAll();
  gEffectors.Free();
  gEf.mfInitSystem();
  EXPECT_EQ(gpDefaultEffector, nullptr);
  EXPECT_FALSE(gEf.mbInitialised);
}

// yeffect run in the test's folder, its stdout and stderr in out.txt and err.txt; its exit status.
static int RunYEffect(const std::string& args)
{
  int status = std::system((std::string(YELVAR_YEFFECT) + " " + args + " > out.txt 2> err.txt").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static std::string FileText(const char* file)
{
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(EffectorRegistry, CheckingToolReportsWhatItCouldNotCheck)
{
  Texture("a");
  Script("effectors/x.yes", ".Effector 'X' { Layer { Map = a } }");
  std::filesystem::create_directories("noscripts");
  // The options with one dash or two; what is not there is named.
  struct Case { const char* args; int status; const char* err; };
  const Case cases[] = {
      {"-textures textures effectors", 0, ""},        {"--textures textures effectors", 0, ""},
      {"--hw GF3 --textures textures effectors", 2, "--hw GF3: wants a HARDWAREDIR to check"},
      {"effectors hw", 2, "'hw': a HARDWAREDIR wants --hw GF2 or GF3"},
      {"missing", 1, "'missing'"},
      {"-hw GF4 effectors", 2, "GF4"},                  {"--hw GF4 effectors", 2, "GF4"},
      {"-textures nothere effectors", 1, "no texture directory 'nothere'"},
      {"--textures nothere effectors", 1, "no texture directory 'nothere'"},
      {"noscripts", 1, "no effector scripts in 'noscripts'"},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(RunYEffect(c.args), c.status) << c.args << "\n" << FileText("err.txt");
    EXPECT_NE(FileText("err.txt").find(c.err), std::string::npos) << c.args << "\n" << FileText("err.txt");
  }

  // A colour name the table lacks, or one after blanks, reads as white in the renderer without a
  // word; the tool warns on stderr, naming the effector, and fails the run; a known name gives no
  // warning.
  Script("effectors/x.yes", ".Effector 'Mist' { Params { FogOnly FogParms ( Color (LightSlateGray) ) } }\n"
                            ".Effector 'Haze' { Params { FogOnly FogParms ( Color (LightSteelBlue) ) } }\n"
                            ".Effector 'Dusk' { Params { FogOnly FogParms ( Color ( Red ) ) } }");
  EXPECT_EQ(RunYEffect("-textures textures effectors"), 1);
  std::string err = FileText("err.txt");
  EXPECT_NE(err.find("warning: colour 'LightSlateGray' is not in the colour table (read as white) in Effector 'Mist'"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("warning: colour ' Red ' is not in the colour table (read as white) in Effector 'Dusk'"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("'LightSteelBlue'"), std::string::npos) << err;
  EXPECT_EQ(FileText("out.txt").find("warning"), std::string::npos);
  Script("effectors/x.yes", ".Effector 'Haze' { Params { FogOnly FogParms ( Color (LightSteelBlue) ) } }");
  EXPECT_EQ(RunYEffect("-textures textures effectors"), 0) << FileText("out.txt");

  // A file of more effectors than the renderer's listing gives: every one is checked, and said.
  std::string many;
  for (int i = 0; i < 300; i++)
    many += ".Effector 'E" + std::to_string(i) + "' { Layer { Map = a } }\n";
  Script("effectors/x.yes", many);
  EXPECT_EQ(RunYEffect("-textures textures effectors"), 0) << FileText("out.txt");
  std::string out = FileText("out.txt");
  EXPECT_NE(out.find("Effector 'E255' ("), std::string::npos);
  EXPECT_NE(out.find("Effector 'E299' ("), std::string::npos);
  EXPECT_NE(out.find("note: x.yes holds 300 effectors, more than the renderer's listing of 256 gives"),
            std::string::npos)
      << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
}

// With the textures, every frame of an animated map that they lack is named: the renderer plays
// the frames before the first missing one without a word, and where the first is missing drops the
// layer naming the texture as ''.
TEST_F(EffectorRegistry, CheckingToolNamesEveryMissingFrameOfAnAnimatedMap)
{
  Texture("Fx/torch1");
  Texture("Fx/wave01");
  Texture("Fx/wave02");
  Texture("Fx/wave04");
  Texture("Fx/still");
  struct Case
  {
    const char* maps;
    int status;
    const char* err;  // "" for nothing at all
  };
  const Case cases[] = {
      {"Fx/torch#1-8", 1,
       "warning: animated map 'Fx/torch#1-8' in Effector 'A': 7 of its 8 frames not found: 'Fx/torch2', 'Fx/torch3', "
       "'Fx/torch4', 'Fx/torch5', 'Fx/torch6', 'Fx/torch7', 'Fx/torch8' (the renderer plays the frames before the "
       "first of them)\n"},
      {"Fx/torch#0-2", 1,
       "warning: animated map 'Fx/torch#0-2' in Effector 'A': 2 of its 3 frames not found: 'Fx/torch0', 'Fx/torch2' "
       "(the renderer drops the layer)\n"},
      {"Fx/wave##1-5", 1,
       "warning: animated map 'Fx/wave##1-5' in Effector 'A': 2 of its 5 frames not found: 'Fx/wave03', 'Fx/wave05'"},
      {"Fx/gone#1-3", 1, "'Fx/gone1', 'Fx/gone2', 'Fx/gone3' (the renderer drops the layer)\n"},
      {"Fx/nothing", 1, "warning: sequence map 'Fx/nothing' in Effector 'A' not found (the renderer drops the layer)\n"},
      {"'Fx/torch#1-2'", 1, "animated map 'Fx/torch#1-2' in Effector 'A': 1 of its 2 frames not found: 'Fx/torch2'"},
      {"Fx/wave##1-2", 0, ""},
      {"Fx/still", 0, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.maps);
    // The map assigned, or quoted.
    Script("effectors/x.yes", std::string(".Effector 'A' { Layer { Sequence { Maps ") + (c.maps[0] == '\'' ? "" : "= ") +
                                  c.maps + " Time = 0.1 } } }");
    EXPECT_EQ(RunYEffect("--textures textures effectors"), c.status) << FileText("err.txt");
    if (*c.err)
    {
      EXPECT_NE(FileText("err.txt").find(c.err), std::string::npos) << FileText("err.txt");
    }
    else
    {
      EXPECT_EQ(FileText("err.txt"), "");
    }
    // Without the textures every frame counts as found.
    EXPECT_EQ(RunYEffect("effectors"), 0) << FileText("err.txt");
  }
}

// The hardware scripts of a level, for each plug-in: each shader compiled as that plug-in compiles
// it (Quillax assembles, Parvane parses its pixel shaders), a shader the plug-in would refuse
// without a word named on stderr and the run failed, and a hardware folder with nothing of the
// level to check failed too.
TEST_F(EffectorRegistry, CheckingToolCompilesTheHardwareShadersOfEachPlugIn)
{
  Texture("a");
  Script("effectors/x.yes", ".Effector 'X' { Layer { Map = a } }");
  auto shader = [](const char* kind, const char* script) {
    return std::string(".Effector 'S' { HW { Declare") + kind + " 'P' { Script { " + script + " } } } }";
  };
  const std::string combiners = ".Effector 'S' { HW { DeclarePShader 'P' { CombinersStat { !!RC1.0\n";
  const std::string textureShaders = ".Effector 'S' { HW { DeclarePShader 'P' { TShaderStat { !!TS1.0\n";
  struct Case
  {
    const char* level;
    const char* folder;     // under the hardware folder; null for none
    std::string script;
    int status;
    const char* out;        // on stdout
    const char* err;        // on stderr; "" for nothing at all
  };
  const Case cases[] = {
      {"GF3", "Direct3D/GF3", shader("PShader", "ps.1.0\ntex t0\nmul r0, t0, c1"), 0,
       "Shaders (Direct3D GF3, as the plug-in compiles them):\n  pixel shader 'P': assembled, ", ""},
      {"GF3", "Direct3D/GF3", shader("PShader", "ps.1.0\ntex t0\nmulx r0, t0, c99"), 1,
       "pixel shader 'P': does not assemble",
       "warning: Direct3D GF3: pixel shader 'P' of Effector 'S' does not assemble (line 3: unknown instruction 'mulx')"},
      {"GF2", "Direct3D/GF2", shader("VProgram", "vs.1.1\nmov oPos, v0"), 1, "vertex shader 'P': no vs.1.0 script, dropped",
       "warning: Invalid script"},
      {"GF3", "Direct3D/GF3", shader("VProgram", "vs.1.0\nmov oPos, v0\nm4x4 oPos, v0, c95"), 1,
       "vertex shader 'P': does not assemble", "'m4x4' reads registers 95 to 98, past the last one"},
      {"GF3", "OpenGL/GF3", combiners + "out.rgb = tex0 * col0; } } } }", 0,
       "Shaders (OpenGL GF3, as the plug-in compiles them):\n  pixel shader 'P': register combiners parsed", ""},
      {"GF3", "OpenGL/GF3", combiners + "out.rgb = tex9 * col0; } } } }", 1, "register combiners do not parse",
       "warning: OpenGL GF3: register combiners of pixel shader 'P' of Effector 'S' do not parse (line 2:"},
      {"GF3", "OpenGL/GF3", textureShaders + "texture_2d(); } } } }", 0, "texture shaders parsed", ""},
      {"GF2", "OpenGL/GF2", textureShaders + "texture_2d(); } } } }", 1, "pixel shader 'P': nothing to set",
       "warning: Render device doesn't support texture shaders (Effector 'S')"},
      // Nothing of the level, or nothing at all, to check.
      {"GF3", "Direct3D/GF2", shader("PShader", "ps.1.0\ntex t0"), 1, "note: no OpenGL hardware scripts in",
       "yeffect: no hardware effector scripts of level GF3 in 'hw' (OpenGL/GF3/ or Direct3D/GF3/)"},
      {"GF3", nullptr, "", 1, "note: no Direct3D hardware scripts in", "yeffect: no hardware effector scripts"},
  };
  for (const Case& c : cases)
  {
    std::filesystem::remove_all("hw");
    std::filesystem::create_directories("hw");
    if (c.folder)
      Script(std::string("hw/") + c.folder + "/s.yes", c.script);
    const std::string args = std::string("--hw ") + c.level + " effectors hw";
    EXPECT_EQ(RunYEffect(args), c.status) << c.script << "\n" << FileText("err.txt");
    EXPECT_NE(FileText("out.txt").find(c.out), std::string::npos) << c.script << "\n" << FileText("out.txt");
    if (*c.err)
    {
      EXPECT_NE(FileText("err.txt").find(c.err), std::string::npos) << c.script << "\n" << FileText("err.txt");
    }
    else
    {
      EXPECT_EQ(FileText("err.txt"), "") << c.script;
    }
  }
}

// The demo's own hardware scripts with one instruction of Quillax's pixel shader broken: the
// plug-in would drop that shader without a word and draw the wall without it; the checker names
// the shader, its effector and the assembler's reason, and fails. The untouched copy passes.
TEST_F(EffectorRegistry, CheckingToolFailsOnABrokenPixelShaderOfTheDemosHardwareScripts)
{
  std::filesystem::remove_all("hw");
  std::filesystem::copy(YELVAR_HW_SCRIPTS_DIR, "hw", std::filesystem::copy_options::recursive);
  const std::string args = std::string("--hw GF3 ") + YELVAR_SCRIPTS_DIR + " hw";
  ASSERT_EQ(RunYEffect(args), 0) << FileText("err.txt");
  EXPECT_NE(FileText("out.txt").find("pixel shader 'LitWarm': assembled"), std::string::npos);

  const char* script = "hw/Direct3D/GF3/Programs.yes";
  std::string text = FileText(script);
  const size_t at = text.find("mul r0, r0, c1");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 14, "mulx r0, r0, c99");
  std::ofstream(script, std::ios::binary) << text;
  EXPECT_EQ(RunYEffect(args), 1);
  EXPECT_NE(FileText("out.txt").find("pixel shader 'LitWarm': does not assemble"), std::string::npos);
  const std::string err = FileText("err.txt");
  EXPECT_NE(err.find("warning: Direct3D GF3: pixel shader 'LitWarm' of Effector '"), std::string::npos) << err;
  EXPECT_NE(err.find("unknown instruction 'mulx'"), std::string::npos) << err;
}
