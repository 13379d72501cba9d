// The body compiler: parameters, waves, deforms, materials, light materials, client effects,
// the surface block, and keywords whose value is missing.
#include <gtest/gtest.h>

#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "tests/effectors/EffectorTestHost.h"

// Fixture for the body compiler, with texture "t" made in its constructor for the layers the
// bodies name.
class EffectorCompiler : public CEffectorTest
{
protected:
  EffectorCompiler() { Texture("t"); }
  // A body with one drawable layer and the given parameters.
  SEffector* WithParams(const std::string& params)
  {
    // The one drawable layer keeps the layer-dependent defaults, such as sort 3, the same in every
    // case, so only the parameter under test changes the result.
    return Compile("Params { " + params + " }\nLayer { Map = t }");
  }
};

TEST_F(EffectorCompiler, SortValues)
{
  struct Case { const char* text; int sort; const char* message; };
  // A rejected, unreadable or missing value leaves the sort at 3, the one-layer body's own sort.
  // 2147483647 and a 20-digit number are both reported out of range as written, not wrapped.
  const Case cases[] = {
    {"Sort = 9", 15, nullptr},
    {"Sort = 10", 3, "Sort value '10' out of range in Effector 'T'\n"},
    {"Sort = -1", 3, "Bad Sort value '-1' in Effector 'T'\n"},
    {"Sort = nearest", 15, nullptr},
    {"Sort = FogOnly", 12, nullptr},
    {"Sort = Banner", 6, nullptr},
    {"Sort", 3, "missing Sort argument in Effector 'T'\n"},
    {"Sort = 2147483647", 3, "Sort value '2147483647' out of range in Effector 'T'\n"},
    {"Sort = 99999999999999999999", 3, "Sort value '99999999999999999999' out of range in Effector 'T'\n"},
  };
  for (const Case& c : cases)
  {
    SEffector* ef = WithParams(c.text);
    EXPECT_EQ(ef->mSort, c.sort) << c.text;
    // Even the FogOnly sort name does not set the EF_FOGONLY flag.
    EXPECT_FALSE(ef->mFlags & EF_FOGONLY) << c.text;
    if (c.message)
    {
      EXPECT_TRUE(Has(c.message)) << c.text;
    }
    gEf.mfClearAll();
  }
}

TEST_F(EffectorCompiler, CullModes)
{
  struct Case { const char* text; int cull; const char* message; };
  const Case cases[] = {
    {"Cull = Backwards", 1, nullptr},
    {"Cull = TwoSided", 2, nullptr},
    {"Cull = Front", 0, nullptr},
    {"Cull = Sideways", 0, "invalid Cull parm 'Sideways' in Effector 'T'\n"},
    {"Cull", 0, "missing Cull argument in Effector 'T'\n"},
  };
  // Every case sets EF_CULL, including the invalid and missing ones, which leave the cull mode at
  // 0.
  for (const Case& c : cases)
  {
    SEffector* ef = WithParams(c.text);
    EXPECT_EQ(ef->mCull, c.cull) << c.text;
    EXPECT_TRUE(ef->mFlags & EF_CULL);
    if (c.message)
    {
      EXPECT_TRUE(Has(c.message)) << c.text;
    }
    gEf.mfClearAll();
  }
}

TEST_F(EffectorCompiler, DeformsAndWaves)
{
  // Wave's Div = 0 is refused and gives an inverse div of 100. Bulge without Div gives 0. Wobble
  // is not a listed wave type, so it reads as type 0. Twist is an unknown deform type and is
  // skipped, which leaves two deforms.
  SEffector* ef = WithParams(
      "DeformVertexes 'Wave' ( Div = 0 DeformGen { Type = InvSawTooth Amp = 2 Clamp } )\n"
      "DeformVertexes 'Bulge' ( DeformGen { Type = Wobble Level = 3 } )\n"
      "DeformVertexes 'Twist' ( Div = 4 )\n"
      "FogGen { Type = Hill Freq = 0.5 }");
  ASSERT_EQ(ef->mDeforms.Num(), 2);
  EXPECT_EQ(ef->mDeforms[0].mType, 1);
  EXPECT_FLOAT_EQ(ef->mDeforms[0].mInvDiv, 100.0f);
  EXPECT_EQ(ef->mDeforms[0].mWave.mType, 5);
  EXPECT_EQ(ef->mDeforms[0].mWave.mbClamp, 1);
  EXPECT_EQ(ef->mDeforms[1].mType, 2);
  EXPECT_EQ(ef->mDeforms[1].mInvDiv, 0.0f);
  EXPECT_EQ(ef->mDeforms[1].mWave.mType, 0);
  EXPECT_FLOAT_EQ(ef->mDeforms[1].mWave.mLevel, 3.0f);
  EXPECT_EQ(ef->mFogWave.mType, 6);
  EXPECT_TRUE(Has("illegal div value (0) in DeformVertexes command for Effector 'T'\n"));
  EXPECT_TRUE(Has("Unknown deform type Twist in Effector 'T' (skipping)\n"));
  EXPECT_TRUE(ef->mFlags & EF_DYNVERTS);
}

// Each block starts from the record {type 3, level 5, amp 6, phase 7, freq 8, clamp 1}.
TEST_F(EffectorCompiler, WaveBlocks)
{
  struct Case { const char* text; SWaveForm expect; };
  const Case cases[] = {
    {"Type = sin Phase = 0.25", {1, 5, 6, 0.25f, 8, 0}},      // no "Clamp": cleared
    {"Type = InvSawTooth Clamp", {5, 5, 6, 7, 8, 1}},
    {"Type = Wobble Level = 3", {0, 3, 6, 7, 8, 0}},          // a type outside the list is none
    // a keyword without a value reads as empty: type 0, floats 0
    {"Type", {0, 5, 6, 7, 8, 0}},
    {"Level Amp = 2 Freq", {3, 0, 2, 7, 0, 0}},
  };
  for (const Case& c : cases)
  {
    // The same full record starts every case, so the expected values show which fields a block
    // rewrites and which it leaves.
    SWaveForm w{3, 5, 6, 7, 8, 1};
    std::string text = c.text;
    gEf.mfCompileWaveForm(&w, &text[0]);
    EXPECT_EQ(w.mType, c.expect.mType) << c.text;
    EXPECT_EQ(w.mLevel, c.expect.mLevel) << c.text;
    EXPECT_EQ(w.mAmp, c.expect.mAmp) << c.text;
    EXPECT_EQ(w.mPhase, c.expect.mPhase) << c.text;
    EXPECT_EQ(w.mFreq, c.expect.mFreq) << c.text;
    EXPECT_EQ(w.mbClamp, c.expect.mbClamp) << c.text;
  }
  // None of the blocks, not even those with keywords and no value, logs a level-3 message.
  EXPECT_EQ(Level3(), "");
}

TEST_F(EffectorCompiler, SoundEnvironments)
{
  SEffector* ef = WithParams("SndEnvironment = cave");
  EXPECT_EQ(ef->mSndEnvironment, 8);
  gEf.mfClearAll();
  // A bad second SndEnvironment is reported and leaves the first one's value, 24, in place.
  ef = WithParams("SndEnvironment = PSYCHOTIC\nSndEnvironment = Disco");
  EXPECT_EQ(ef->mSndEnvironment, 24);
  EXPECT_TRUE(Has("Bad SndEnvironment value 'Disco' in Effector 'T'\n"));
}

TEST_F(EffectorCompiler, ParamsWithoutLayersLeaveRoomForTheAutomaticLightmapLayer)
{
  // A body with Params alone has no EF_HASLAYERS and sorts at 4, while FogOnly in Params sets
  // EF_HASLAYERS by itself.
  SEffector* ef = Compile("Params { NoSpots PolygonOffset }");
  EXPECT_FALSE(ef->mFlags & EF_HASLAYERS);
  EXPECT_TRUE(ef->mFlags & EF_NOSPOTS);
  EXPECT_EQ(ef->mSort, 4);
  gEf.mfClearAll();
  EXPECT_TRUE(Compile("Params { FogOnly }")->mFlags & EF_HASLAYERS);
}

// Every keyword whose value is missing prints a message and leaves the field alone.
TEST_F(EffectorCompiler, MissingValuesAreReportedNeverRead)
{
  struct Case { const char* body; const char* message; };
  const Case cases[] = {
    {"Params { Material }", "missing Material name in Effector 'T'\n"},
    {"Params { Detail }", "missing Detail argument in Effector 'T'\n"},
    {"Params { BumpEval }", "missing BumpEval argument in Effector 'T'\n"},
    {"Params { BumpScale }", "missing BumpScale argument in Effector 'T'\n"},
    {"Params { FogParms ( Density Axis ) }", "missing Density argument in Effector 'T'\n"},
    {"Params { Lightning }", "missing Lightning name in Effector 'T'\n"},
    {"Params { SkyBox }", "missing SkyBox argument in Effector 'T'\n"},
    {"Params { SkyBorderColor }", "missing SkyBorderColor argument in Effector 'T'\n"},
    {"Params { LightMaterial }", "SLightMaterial::mfGet: NULL name\n"},
    {"Params { Normal 'Custom' }", "missing RgbStyle Fixed value in Effector 'T' (use 1.0)\n"},
    {"CurFlare", "missing CurFlare name in Effector 'T' (skipping)!\n"},
    {"ClientEffect", "missing parameter in ClientEffect for Effector 'T' (skipping)\n"},
    {"Orient", "missing Orients number in Orient Effector (skipping)!\n"},
    {"LightStyle", "missing LightStyle number in LightStyles Effector (skipping)!\n"},
    {"TexProcedure", "missing TexProcedure name in Procedures Effector (skipping)!\n"},
    {"TexProcedure 'Water'", "unknown procedure name for class (Water) in Procedure Effector (skipping)!\n"},
    {"DeclareMaterial", "missing Material name in 'Materials' Effector (skipping)!\n"},
    {"DeclareLightMaterial", "missing DeclareLightMaterial name in Effector 'T' (skipping)!\n"},
    {"LightStyle '3' { ValueString }", "missing ValueString argument for LightStyle 3 in Effector 'T'\n"},
    {"DeclareLightMaterial 'M' { Front Side }",
     "missing Front properties for LightMaterial 'M' in LightMaterials Effector 'T'\n"},
    {"DeclareLightMaterial 'M' { Side }", "missing Side argument for LightMaterial 'M' in LightMaterials Effector 'T'\n"},
    {"DeclareLightMaterial 'M' { Back ( Shininess ) }",
     "missing Shininess argument for LightMaterial 'M' in LightMaterials Effector 'T'\n"},
  };
  for (const Case& c : cases)
  {
    Compile(c.body);
    // On failure, the whole level-3 log is printed after the body, to show what was reported
    // instead.
    EXPECT_TRUE(Has(c.message)) << c.body << "\n" << Level3();
    gEf.mfClearAll();
  }
}

TEST_F(EffectorCompiler, PhysicalMaterials)
{
  // The lambdas must convert to plain function pointers, so they cannot capture; the static
  // pointer lets them reach the local table. "Rock" maps to mats[0] and any other name to mats[1].
  struct SMat { int type; void* sounds[5]; float friction; } mats[2] = {};
  static SMat* sMats = mats;
  gpfnMaterialForName = [](const char* name, int) -> void* { return !strcmp(name, "Rock") ? &sMats[0] : &sMats[1]; };
  gpfnSoundForName = [](const char*, int) -> void* { return (void*)0x1234; };
  SEffector* ef = Compile("DeclareMaterial 'Rock' { Type = mud HitSound = 'hit.wav' }\n"
                          "DeclareMaterial 'Odd' { Type = Cheese Friction = 0.5 }");
  // mud gives type 10. Friction not written stays 1. HitSound's fixed sound pointer lands in slot
  // 2. An unknown type leaves 'Odd' at type 0 with a message.
  EXPECT_EQ(mats[0].type, 10);
  EXPECT_FLOAT_EQ(mats[0].friction, 1.0f);
  EXPECT_EQ(mats[0].sounds[2], (void*)0x1234);
  EXPECT_EQ(mats[1].type, 0);
  EXPECT_TRUE(Has("Unknown material type 'Cheese' for material 'Odd' in Materials Effector 'T'\n"));
  EXPECT_TRUE(ef->mFlags & EF_MATERIAL);
  // Both callbacks are cleared before the test returns, since they point into this test's locals.
  gpfnMaterialForName = nullptr;
  gpfnSoundForName = nullptr;
}

TEST_F(EffectorCompiler, LightMaterialsKeepTheirPlaceAndBothFillsTheFront)
{
  // Both fills the front side, Side = Back sets side 1, and the ambient that is not given stays
  // 0.2.
  SEffector* ef = Compile("DeclareLightMaterial 'Metal' { Both ( Diffuse = Red Shininess = 8 ) Side = Back }");
  SLightMaterial* m = ef->mpLightMaterial;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mnSide, 1);
  EXPECT_FLOAT_EQ(m->mFront.mDiffuse.r, 1.0f);
  EXPECT_FLOAT_EQ(m->mFront.mDiffuse.g, 0.0f);
  EXPECT_FLOAT_EQ(m->mFront.mShininess, 8.0f);
  EXPECT_FLOAT_EQ(m->mFront.mAmbient.r, 0.2f);
  // Adding "METAL" returns the existing 'Metal' record, so names match without regard to case.
  EXPECT_EQ(SLightMaterial::mfAdd("METAL"), m);
  // Growth of the table leaves the records where effectors point.
  for (int i = 0; i < 200; i++)
    SLightMaterial::mfAdd(("M" + std::to_string(i)).c_str());
  EXPECT_EQ(SLightMaterial::mfGet("metal"), m);
  EXPECT_EQ(SLightMaterial::mfGet("Never"), nullptr);
  EXPECT_TRUE(Has("Can't find LightMaterial 'Never'\n"));
}

TEST_F(EffectorCompiler, ClientEffects)
{
  // The second ClientEffect is skipped as already defined, so PolyBlend's type 5 stays. Rain alone
  // is unknown and is skipped with a message.
  SEffector* ef = Compile("ClientEffect 'PolyBlend' { }\nClientEffect 'Tree' { }\nClientEffect 'Rain' { }");
  ASSERT_NE(ef->mpClientEffect, nullptr);
  EXPECT_EQ(ef->mpClientEffect->mType, 5);
  EXPECT_TRUE(Has("ClientEffect already defined in Effector 'T' (skipping)!\n"));
  gEf.mfClearAll();
  ef = Compile("ClientEffect 'Rain' { }");
  EXPECT_TRUE(Has("unknown ClientEffect (Rain) in Effector 'T' (skipping)\n"));
  gEf.mfClearAll();
  // A flare without a usable corona effector is dropped and the client effect before it stays (the
  // fixture checks the tags).
  ef = Compile("ClientEffect 'PolyBlend' { }\nFlare { }");
  EXPECT_EQ(ef->mpClientEffect->mType, 5);
}

TEST_F(EffectorCompiler, SurfaceBlockOnlyInMapEditorMode)
{
  // Outside map editor mode the surface block is read but yields no surface. The registry is shut
  // down before the mode is switched on, and the mode is switched off right after each compile.
  EXPECT_EQ(Compile("YelvarMap { Trans }")->mpSurface, nullptr);
  gEf.mfClearAll();
  EffectorShutdown();
  gbYelvarMap = 1;
  std::string longName(100, 'x');
  SEffector* ef = Compile("YelvarMap { TransHole PlayerClip LMRes = 16 MapTexture = " + longName +
                          " LFType = ColorAlpha Mins (1 2 3) }");
  gbYelvarMap = 0;
  ASSERT_NE(ef->mpSurface, nullptr);
  EXPECT_EQ(ef->mpSurface->mSurfFlags2, 0x800000u | 0x2000000u);
  EXPECT_EQ(ef->mpSurface->mSurfFlags, 0x80010000u);
  EXPECT_EQ(ef->mpSurface->mnLMRes, 16);
  // The 100-character map texture is cut to its first 63 characters.
  EXPECT_EQ(std::string(ef->mpSurface->mMapTexture), longName.substr(0, 63));
  EXPECT_EQ(ef->mpSurface->mnLFType, 3);
  EXPECT_FLOAT_EQ(ef->mpSurface->mMins[2], 3.0f);
  gEf.mfClearAll();
  EffectorShutdown();
  gbYelvarMap = 1;
  ef = Compile("YelvarMap { SurfColor }");
  gbYelvarMap = 0;
  ASSERT_NE(ef->mpSurface, nullptr);
  EXPECT_FLOAT_EQ(ef->mpSurface->mSurfColor.r, 0.988235f);  // white, as a colour without a value
}

// A colour value is read as written: a name must begin it, so blanks ahead of one leave no name
// (and no number), which reads as 1, 1, 1, 1.
TEST_F(EffectorCompiler, FogColours)
{
  struct Case { const char* params; SColorF expect; };
  // Bare Color gives white. Red * 0.5 scales red to 0.5. ( Red ) after a blank gives all ones. Two
  // numbers after a blank fill nothing: r and g come out as 0.5 and 0.25, and b and a stay 1.
  const Case cases[] = {
    {"FogParms ( Color )", {0.988235f, 0.988235f, 0.988235f, 1}},    // no value: "White"
    {"FogParms ( Color = Red )", {1, 0, 0, 1}},
    {"FogParms ( Color (Red * 0.5) )", {0.5f, 0, 0, 1}},
    {"FogParms ( Color ( Red ) )", {1, 1, 1, 1}},
    {"FogParms ( Color ( 0.5 0.25 ) )", {0.5f, 0.25f, 1, 1}},
  };
  for (const Case& c : cases)
  {
    SEffector* ef = WithParams(c.params);
    EXPECT_FLOAT_EQ(ef->mFogColor.r, c.expect.r) << c.params;
    EXPECT_FLOAT_EQ(ef->mFogColor.g, c.expect.g) << c.params;
    EXPECT_FLOAT_EQ(ef->mFogColor.b, c.expect.b) << c.params;
    EXPECT_FLOAT_EQ(ef->mFogColor.a, c.expect.a) << c.params;
    gEf.mfClearAll();
  }
  // No case, not even bare Color, reports a missing Color argument.
  EXPECT_FALSE(Has("missing Color argument"));
}

TEST_F(EffectorCompiler, LongLightMaterialAndFlareSetNamesAreFoundAgain)
{
  const std::string material(70, 'm');
  const std::string flares(40, 'f');
  // The 70-character material is declared twice but kept once, and the Params lookup still finds
  // it. The 40-character flare set is found again by CurFlare.
  SEffector* ef = Compile("DeclareLightMaterial '" + material + "' { Side = Front }\n"
                          "DeclareLightMaterial '" + material + "' { Side = Back }\n"
                          "Params { LightMaterial = " + material + " }\n"
                          "SunFlares '" + flares + "' { Flare { Name = t } }\nCurFlare = " + flares);
  ASSERT_EQ(gLightMaterials.Num(), 1);
  EXPECT_EQ(ef->mpLightMaterial, gLightMaterials[0]);
  EXPECT_FALSE(Has("Can't find LightMaterial"));
  ASSERT_EQ(gSunFlares.Num(), 1);
  EXPECT_EQ(gCurFlare, gSunFlares[0]);
}
