// Hardware sections, the global blocks (sky, lightning, orients, sun flares) and the preparation.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/TexPic.h"
#include "tests/effectors/EffectorTestHost.h"

// Fixture for the hardware sections and global blocks; its constructor calls Texture("t"), and
// every body below names that texture with Map = t.
class EffectorBlocks : public CEffectorTest
{
protected:
  EffectorBlocks() { Texture("t"); }

  // Loads `effectors` as hardware scripts for a GF3 back-end, then compiles `name`.
  SEffector* Hardware(const std::string& effectors, const char* name)
  {
    // r_UseHWEffectors is 1 across Script and Init and back to 0 before mfForName compiles `name`,
    // so the switch is already cleared when this returns; mFeatures keeps RFT_HW_GF3 for the rest
    // of the test.
    r_UseHWEffectors.mIntValue = 1;
    gpRender->mFeatures = RFT_HW_GF3;
    Script("hw/OpenGL/GF3/h.yes", effectors);
    Init();
    r_UseHWEffectors.mIntValue = 0;
    return gEf.mfForName(name, -1, 0, 0);
  }
};

// In a common script, the HW section is refused with a message naming the effector 'T'. It leaves
// no hardware entry, and the plain layer after it still compiles as the one layer.
TEST_F(EffectorBlocks, HardwareSectionInACommonScriptIsRefused)
{
  SEffector* ef = Compile("HW { ShadeLayer { Layer { Map = t } } }\nLayer { Map = t }");
  EXPECT_TRUE(Has("Hardware section not allowed for Effector 'T'\n"));
  EXPECT_EQ(ef->mHW.Num(), 0);
  EXPECT_EQ(ef->mLayers.Num(), 1);
}

TEST_F(EffectorBlocks, DeclarationsYieldNoItemAndShadeLayersGatherStages)
{
  // One hardware script holds three effectors: 'VProgramms' declares vertex program Skin,
  // 'PShaders' declares pixel shader Dot, and 'Shiny' refers to both and to an undeclared shader.
  SEffector* ef = Hardware(
      ".Effector 'VProgramms' { HW { DeclareVProgram 'Skin' { !!VP1.0 END } ShadeLayer { Layer { Map = t } } } }\n"
      ".Effector 'PShaders' { HW { DeclarePShader 'Dot' { !!RC1.0 } } }\n"
      ".Effector 'Shiny' { HW { VProgram = Skin ShadeLayer { Layer { Map = t } Layer { Map = t } PShader = Dot }"
      " ShadeLayer { PShader = Missing } } }",
      "Shiny");
  // The declaring effectors yield no hardware item, even 'VProgramms', whose HW block also holds a
  // ShadeLayer.
  EXPECT_EQ(gEf.mfForName("VProgramms", -1, 0, 0)->mHW.Num(), 0);
  EXPECT_EQ(gEf.mfForName("PShaders", -1, 0, 0)->mHW.Num(), 0);
  // Both of Shiny's ShadeLayers go into its one hardware item. The first holds two texture layers
  // and Dot. The second asks for 'Missing', keeps a null shader and logs the lookup failure.
  ASSERT_EQ(ef->mHW.Num(), 1);
  SEfHW* hw = ef->mHW[0];
  ASSERT_NE(hw->mpVProgram, nullptr);
  EXPECT_STREQ(hw->mpVProgram->mName, "Skin");
  EXPECT_EQ(hw->mpVProgram->mbSetUp, 1);
  ASSERT_EQ(hw->mShadeLayers.Num(), 2);
  EXPECT_EQ(hw->mShadeLayers[0].mTexLayers.Num(), 2);
  ASSERT_NE(hw->mShadeLayers[0].mpPShader, nullptr);
  EXPECT_EQ(hw->mShadeLayers[1].mpPShader, nullptr);
  EXPECT_TRUE(Has("Couldn't find Pixel Shader 'Missing'\n"));
  // With no common layer, the vertices carry the colour and the two coordinate pairs its
  // hardware layers read: the base pair and the lightmap pair.
  EXPECT_EQ(ef->mVertexFormat, 2 | 1 | 4);

  // A copy shares the programs and owns its shade layers.
  SEffector* copy = gEf.mfCopy(ef);
  // The copy gets a hardware record of its own, but its program pointer is the same Skin record as
  // the source's.
  ASSERT_EQ(copy->mHW.Num(), 1);
  EXPECT_NE(copy->mHW[0], hw);
  EXPECT_EQ(copy->mHW[0]->mpVProgram, hw->mpVProgram);
}

TEST_F(EffectorBlocks, SkyBoxResetsOnlyTheFirstLayerColours)
{
  // Two point colours are seeded so the test can tell what the sky reset does and what each layer
  // writes. Index 0 ends as layer 0's Red, index 3 keeps 0.5, and layer 1's corner colour lands at
  // corner index 1.
  gEf.mSkyPointColors[0] = SColorF(0, 0, 0, 0);
  gEf.mSkyPointColors[3] = SColorF(0.5f, 0.5f, 0.5f, 0.5f);
  SEffector* ef = Compile("Params { SkyBox = env/day SkySmoothZone0 = 100 }\nLayer { Map = t SkyPointColor = Red }"
                          "\nLayer { Map = t Blend (ONE ONE) SkyCornerColor = Blue }");
  EXPECT_TRUE(ef->mFlags & EF_SKY);
  EXPECT_EQ(ef->mSort, 2);
  EXPECT_FLOAT_EQ(gEf.mSkyPointColors[0].r, 1.0f);  // set by layer 0 after the reset
  EXPECT_FLOAT_EQ(gEf.mSkyPointColors[0].g, 0.0f);
  EXPECT_FLOAT_EQ(gEf.mSkyPointColors[3].r, 0.5f);
  EXPECT_FLOAT_EQ(gEf.mSkyCornerColors[1].b, 1.0f);
  EXPECT_FLOAT_EQ(gEf.mSkySmoothZone0, 100.0f);  // given after the reset
  // SkySmoothZone1 is never given, so it shows the value the reset leaves: 16384.
  EXPECT_FLOAT_EQ(gEf.mSkySmoothZone1, 16384.0f);
  // The SkyBox name becomes face names joined with a backslash: env/day gives "env\day_dn" in slot
  // 5.
  EXPECT_STREQ(gEf.mSkyBox[5]->mFullName, "env\\day_dn");
  EXPECT_EQ(gEf.mbSkyBoxPending, 0);
}

// The sky, lightning and current flare as the blocks hold them: names and colours, so that a
// state reads the same across a registry set up again.
static std::string BlocksSeen()
{
  // Folds the watched fields of the blocks into one line of text, so two states compare as
  // strings. A null flare or sky box prints "none", and snprintf truncates at 512 bytes.
  const SColorF& b = gEf.mSkyBorderColor;
  const SColorF& p = gEf.mSkyPointColors[0];
  const SColorF& c = gEf.mSkyCornerColors[0];
  char text[512];
  snprintf(text, sizeof(text), "flare %s, box %s, border %g %g %g, bolt '%s' %g, point %g %g %g, corner %g %g %g",
           gCurFlare ? gCurFlare->mName : "none", gEf.mSkyBox[0] ? gEf.mSkyBox[0]->mFullName : "none",
           b.r, b.g, b.b, gEf.mLightning.mMap, gEf.mLightning.mDistance[0], p.r, p.g, p.b, c.r, c.g,
           c.b);
  return text;
}

TEST_F(EffectorBlocks, AnEffectorsGoingTakesWhatItWroteOfTheSkyAndSun)
{
  // Day and Night each write the sky box and a layer colour and pick a current flare; Day also
  // writes the border colour and lightning.
  Script("effectors/sky.yes",
         ".Effector 'Flares' { SunFlares 'Sun' { Flare { Name = t } } SunFlares 'Moon' { Flare { Name = t } } }\n"
         ".Effector 'Day' { Params { SkyBox = env/day SkyBorderColor (Red) Lightning ( Map = bolt Distance = 500 ) }\n"
         "  CurFlare = Sun\n  Layer { Map = t SkyPointColor = Green } }\n"
         ".Effector 'Night' { Params { SkyBox = env/night } CurFlare = Moon\n"
         "  Layer { Map = t SkyCornerColor = Blue } }\n");
  // Steps: D and N asked for (Day, Night), d and n freed, s the blocks settled (a world's set-up);
  // the blocks as they were at the start, after Day alone, or after Day and Night.
  struct Case { const char* steps; const char* want; };
  // Traced: "DNd" frees Day while Night, loaded later, is still held, so the blocks stay as after
  // both. "DNn" frees Night and falls back to Day's state. "Dsd" settles the blocks first, so
  // freeing Day keeps Day's state.
  const Case cases[] = {
      {"Dd", "start"}, {"DNnd", "start"}, {"DNdn", "start"}, {"DNn", "Day"},
      {"DNd", "Day and Night"}, {"Dsd", "Day"}, {"DsNn", "Day"}, {"DdNn", "start"},
  };
  for (const Case& c : cases)
  {
    // Each case starts from a fresh registry. Flares is loaded before the "start" snapshot, so the
    // Sun and Moon sets exist for Day and Night to name.
    Init();
    gEf.mfForName("Flares", -1, 1, 0);
    std::map<std::string, std::string> seen = {{"start", BlocksSeen()}};
    SEffector* day = nullptr;
    SEffector* night = nullptr;
    for (const char* step = c.steps; *step; step++)
      switch (*step)
      {
        case 'D': day = gEf.mfForName("Day", -1, 1, 0); seen["Day"] = BlocksSeen(); break;
        case 'N': night = gEf.mfForName("Night", -1, 1, 0); seen["Day and Night"] = BlocksSeen(); break;
        case 'd': gpRender->mfFreeEf(day); break;
        case 'n': gpRender->mfFreeEf(night); break;
        case 's': EfGlobalBlocksSettled(); break;
      }
    // Day's state must differ from the start, or a case that wants "start" would pass without
    // testing anything.
    EXPECT_NE(seen["Day"], seen["start"]);
    EXPECT_EQ(BlocksSeen(), seen[c.want]) << c.steps;
    // The clear keeps one case's blocks from leaking into the next case's "start" snapshot.
    gEf.mfClearAll();
  }
}

TEST_F(EffectorBlocks, SkyColoursOfLaterLayersHaveNoPlace)
{
  // Ten additive layers, each with a point colour: all ten are kept, and layer 7's Green lands at
  // index 7, as in the one-index-per-layer rule above.
  std::string body;
  for (int i = 0; i < 10; i++)
    body += "Layer { Map = t Blend (ONE ONE) SkyPointColor = Green }\n";
  SEffector* ef = Compile(body);
  EXPECT_EQ(ef->mLayers.Num(), 10);
  EXPECT_FLOAT_EQ(gEf.mSkyPointColors[7].g, 1.0f);
}

TEST_F(EffectorBlocks, Lightning)
{
  // One Distance value fills both ends of the range. Delay (1 3) gives 3 as its second value.
  // SndVolume without values falls to 0.5 with a message, and the effector is flagged
  // EF_LIGHTNING.
  SEffector* ef = Compile("Params { Lightning ( Map = bolt Distance = 500 Delay (1 3) SndVolume ) }");
  EXPECT_STREQ(gEf.mLightning.mMap, "bolt");
  EXPECT_FLOAT_EQ(gEf.mLightning.mDistance[0], 500.0f);
  EXPECT_FLOAT_EQ(gEf.mLightning.mDistance[1], 500.0f);
  EXPECT_FLOAT_EQ(gEf.mLightning.mDelay[1], 3.0f);
  EXPECT_FLOAT_EQ(gEf.mLightning.mSndVolume[0], 0.5f);
  EXPECT_TRUE(Has("missing SndVolume parms in Lightning stage (Effector: 'T')\n"));
  EXPECT_TRUE(ef->mFlags & EF_LIGHTNING);
}

TEST_F(EffectorBlocks, Orients)
{
  struct Case { const char* body; int number; float normal[3]; int flags; const char* message; };
  // X (2 0 0) and Y (0 3 0) give the unit normal (0 0 1) despite their lengths 2 and 3. A zero X
  // leaves the normal zero and sets flag 1. Numbers 64 and -1 both hit MAX_ORIENTS, and number -1
  // skips the slot checks.
  const Case cases[] = {
    {"Orient '2' { X (2 0 0) Y (0 3 0) Origin (1 2 3) }", 2, {0, 0, 1}, 0, nullptr},
    {"Orient '5' { X (0 0 0) Y (0 1 0) }", 5, {0, 0, 0}, 1, nullptr},
    {"Orient '64' { X (1 0 0) }", -1, {0, 0, 0}, 0, "MAX_ORIENTS hit\n"},
    {"Orient '-1' { X (1 0 0) }", -1, {0, 0, 0}, 0, "MAX_ORIENTS hit\n"},
  };
  for (const Case& c : cases)
  {
    SEffector* ef = Compile(c.body);
    EXPECT_TRUE(ef->mFlags & EF_ORIENT);
    if (c.number >= 0)
    {
      const SOrient& o = gEf.gOrients[c.number];
      for (int i = 0; i < 3; i++)
      {
        EXPECT_FLOAT_EQ(o.mNormal[i], c.normal[i]) << c.body;
      }
      EXPECT_EQ(o.mFlags, c.flags);
      // Orient '2' must make at least three orients count, since slots 0 to 2 lie within the
      // count.
      EXPECT_GE(gEf.gnOrients, c.number + 1);
    }
    if (c.message)
    {
      EXPECT_TRUE(Has(c.message)) << c.body;
    }
    gEf.mfClearAll();
  }
}

TEST_F(EffectorBlocks, SunFlareSetsHoldSixtyFourFlares)
{
  std::string flares;
  for (int i = 0; i < 64; i++)
    flares += "Flare { Name = t Location = 0.5 Scale = 2 Color = Red }\n";
  // 'Sun' holds exactly 64 flares, 'Big' holds 65, and 'Bad' has one flare missing its Scale.
  // CurFlare names "sun" in lower case and still finds 'Sun'.
  SEffector* ef = Compile("SunFlares 'Sun' { " + flares + " }\nSunFlares 'Big' { " + flares +
                          "Flare { Name = t }\n}\nSunFlares 'Bad' { Flare { Name = t Scale } }\nCurFlare = sun");
  ASSERT_EQ(gSunFlares.Num(), 3);
  EXPECT_EQ(gSunFlares[0]->mnFlares, 64);
  EXPECT_EQ(gSunFlares[1]->mnFlares, 64);
  EXPECT_EQ(gSunFlares[2]->mnFlares, 0);
  EXPECT_FLOAT_EQ(gSunFlares[0]->mpFlares[63].mScale, 2.0f);
  EXPECT_STREQ(gSunFlares[0]->mpFlares[0].mpTexture->mFullName, "t");
  EXPECT_NE(Level3().find("Too many flares in system Effector 'T'\n"), std::string::npos);
  // The first and last positions of "Too many flares" match, so the 65th flare is reported once.
  EXPECT_EQ(Level3().find("Too many flares"), Level3().rfind("Too many flares"));
  EXPECT_TRUE(Has("Missing Scale arg in system Effector 'T'\n"));
  EXPECT_EQ(gCurFlare, gSunFlares[0]);
  EXPECT_TRUE(ef->mFlags & EF_SUNFLARES);
  EXPECT_TRUE(ef->mFlags2 & EF2_CURFLARE);
  // Clearing the registry also resets gCurFlare to null.
  gEf.mfClearAll();
  EXPECT_EQ(gCurFlare, nullptr);

  // A set declared later is not found.
  Compile("CurFlare = Later\nSunFlares 'Later' { Flare { Name = t } }");
  EXPECT_TRUE(Has("Can't find Global Flare 'Later' in Effector 'T' (skipping)!\n"));
}

TEST_F(EffectorBlocks, TwoLayerMergeNeedsMultitexture)
{
  const char* body = "Layer { Map = t }\nLayer { Map = t Blend (ZERO SRC_COLOR) }";
  // With no features the two layers stay apart. With RFT_MULTITEXTURE they merge into one layer of
  // two texture stages, colour op 1 and EF_MERGED. With the add extension, an additive second
  // layer merges too, with colour op 6.
  SEffector* ef = Compile(body);
  EXPECT_EQ(ef->mLayers.Num(), 2);
  gEf.mfClearAll();
  gpRender->mFeatures = RFT_MULTITEXTURE;
  ef = Compile(body);
  ASSERT_EQ(ef->mLayers.Num(), 1);
  EXPECT_EQ(ef->mLayers[0].mTexLayers.Num(), 2);
  EXPECT_EQ(ef->mLayers[0].mTexLayers[0]->mnColorOp, 1);
  EXPECT_TRUE(ef->mFlags & EF_MERGED);
  gEf.mfClearAll();
  // Additive merge with the add extension.
  gpRender->mFeatures = RFT_MULTITEXTURE | RFT_TEXENV_ADD;
  ef = Compile("Layer { Map = t }\nLayer { Map = t Blend (ONE ONE) }");
  ASSERT_EQ(ef->mLayers.Num(), 1);
  EXPECT_EQ(ef->mLayers[0].mTexLayers[0]->mnColorOp, 6);
}

TEST_F(EffectorBlocks, PreparationCases)
{
  struct Case { const char* body; int type; int sort; int vertexFormat; uint32_t flags2; };
  const Case cases[] = {
    {"Layer { Map = t }", 0, 3, 1, EF2_STATICTC | EF2_OPAQUE},
    {"Layer { Map = t Blend (SRC_ALPHA ONE_MINUS_SRC_ALPHA) }", 0, 6, 1, EF2_STATICTC},
    {"Layer { Map = t Blend (ONE ONE) DepthMask }", 0, 5, 1, EF2_STATICTC},
    {"Layer { Map = t tcMod { Scale ( UScale = 2 VScale = 2 ) } }", 0, 3, 8, EF2_OPAQUE},
    {"Layer { Map = t rgbGen 'LightingDiffuse' }", 0, 3, 33, EF2_STATICTC | EF2_OPAQUE},
    {"Layer { Map = t }", 6, 3, 1, EF2_STATICTC | EF2_OPAQUE},
    {"Params { Portal }\nLayer { Map = t }", 0, 1, 1, EF2_STATICTC | EF2_OPAQUE},
    {"Params { NoMipmaps }", 0, 3, 2, EF2_OPAQUE},   // no layers: the layer walk passes them all
  };
  for (const Case& c : cases)
  {
    // The second argument is the compile type: type 6 gives the same results as 0 for the plain
    // layer. The sort key keeps the sort in the top four bits and the id from bit 7, so sort 3
    // with id 4 gives 0x30000200.
    SEffector* ef = Compile(c.body, c.type);
    EXPECT_EQ(ef->mSort, c.sort) << c.body;
    EXPECT_EQ(ef->mVertexFormat, c.vertexFormat) << c.body;
    EXPECT_EQ(ef->mFlags2, c.flags2) << c.body;
    EXPECT_EQ(ef->mSortKey, ((uint32_t)c.sort << 28) | ((uint32_t)ef->mId << 7)) << c.body;
    gEf.mfClearAll();
  }
}

TEST_F(EffectorBlocks, UnusedLightmapIsDroppedAndAnyIndexFindsTheEffector)
{
  Script("effectors/c.yes", ".Effector 'Plain' { Layer { Map = t } }");
  Init();
  // Two lightmap textures exist, yet compiling Plain with lightmap index 0 leaves mnLightmap at -3
  // and no lightmap pointer. A later lookup with index 1 returns the same effector.
  gLightmapPics[0] = gpRender->mfCreateTexture("$lightmap0", 128, 128, 0, nullptr, 0);
  gLightmapPics[1] = gpRender->mfCreateTexture("$lightmap1", 128, 128, 0, nullptr, 0);
  gnLightmapPics = 2;
  SEffector* ef = gEf.mfForName("Plain", 0, 1, 0);
  EXPECT_EQ(ef->mnLightmap, -3);
  EXPECT_EQ(ef->mpLightmap, nullptr);
  EXPECT_EQ(gEf.mfForName("Plain", 1, 1, 0), ef);
}
