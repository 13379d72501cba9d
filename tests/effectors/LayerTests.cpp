// Layers: blends, depth, generators, modifiers, texture kinds and sequences.
#include <gtest/gtest.h>

#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/TexPic.h"
#include "tests/effectors/EffectorTestHost.h"
#include "tools/ImageWriter.h"

class EffectorLayers : public CEffectorTest
{
protected:
  // Every test gets texture t, so Layer's "Map = t" always finds a file.
  EffectorLayers() { Texture("t"); }
  // The first layer of an effector whose body is one layer of texture t plus `keywords`.
  SEfLayer& Layer(const std::string& keywords)
  {
    SEffector* ef = Compile("Layer { Map = t " + keywords + " }");
    EXPECT_GE(ef->mLayers.Num(), 1) << keywords;
    // The reference lives inside the compiled effector, so callers read it before the next
    // mfClearAll.
    return ef->mLayers[0];
  }
};

TEST_F(EffectorLayers, BlendAndDepthWords)
{
  struct Case { const char* keywords; uint32_t blendAndDepth; const char* message; };
  // The cases show 0x100 as the bit DepthMask sets (0x22 becomes 0x122), while "ONE ZERO" alone
  // already gives 0x100. An unknown source or destination word falls back to ONE, so "FOO ZERO"
  // matches "ONE ZERO".
  const Case cases[] = {
    {"Blend (ONE ZERO)", 0x100, nullptr},
    {"Blend (ONE ONE)", 0x22, nullptr},
    {"Blend (ONE ONE) DepthMask", 0x122, nullptr},
    {"Blend (ONE ONE) DepthMask = yes", 0x122, nullptr},
    {"DepthMask = false", 0x000, nullptr},
    {"DepthMask = no", 0x000, nullptr},
    {"DepthMask = 0", 0x000, nullptr},
    {"Blend = ONE", 0x000, "invalid Blend name 'ONE' in Effector 'T'\n"},
    {"Blend (FOO ZERO)", 0x100, "unknown SRC BlendMode 'FOO' in Effector 'T', substituting ONE\n"},
    {"Blend (src_alpha BAR)", 0x25, "unknown DST BlendMode 'BAR' in Effector 'T', substituting ONE\n"},
    {"Blend (ONE_MINUS_DST_ALPHA_AND_THEN_SOME_MORE_WORDS_BEYOND ZERO)", 0x000,
     "invalid Blend name 'ONE_MINUS_DST_ALPHA_AND_THEN_SOME_MORE_WORDS_BEYOND ZERO' in Effector 'T'\n"},
    {"NoDepthTest", 0x10000, nullptr},
  };
  for (const Case& c : cases)
  {
    SEfLayer& l = Layer(c.keywords);
    // The mask keeps the low nine blend and depth-write bits plus bit 16, the one NoDepthTest
    // sets.
    EXPECT_EQ(l.mState & 0x101FF, c.blendAndDepth) << c.keywords;
    if (c.message)
    {
      EXPECT_TRUE(Has(c.message)) << c.keywords << "\n" << Level3();
    }
    // Without the clear, the next lookup of 'T' could return the effector compiled for the
    // previous case.
    gEf.mfClearAll();
  }
}

// Cloud values that are not numbers are refused by name and the layer keeps what it had; a huge
// speed is a number and stays (the sky pass takes its fraction).
TEST_F(EffectorLayers, CloudValuesThatAreNotNumbersAreRefused)
{
  struct Case { const char* keywords; float depth, size, speed; const char* message; };
  // 1e39 is past the float range, so it is refused like nan and inf. In the second case, the
  // refused nan leaves the 3 read just before it.
  const Case cases[] = {
    {"CloudsDepth = 1024 CloudsSize = 2 CloudsSpeed = 1e10", 1024, 2, 1e10f, nullptr},
    {"CloudsSpeed = 3 CloudsSpeed = nan", 0, 0, 3,
     "CloudsSpeed of layer 0 in Effector 'T' is not a number: 'nan' (skipped)\n"},
    {"CloudsDepth = 1e39", 0, 0, 0, "CloudsDepth of layer 0 in Effector 'T' is not a number: '1e39' (skipped)\n"},
    {"CloudsSize = -inf", 0, 0, 0, "CloudsSize of layer 0 in Effector 'T' is not a number: '-inf' (skipped)\n"},
  };
  for (const Case& c : cases)
  {
    SEfLayer& l = Layer(c.keywords);
    // Depth is read through its float member; size and speed are compared directly.
    EXPECT_EQ(l.mCloudsDepth.f, c.depth) << c.keywords;
    EXPECT_EQ(l.mCloudsSize, c.size) << c.keywords;
    EXPECT_EQ(l.mCloudsSpeed, c.speed) << c.keywords;
    if (c.message)
    {
      EXPECT_TRUE(Has(c.message)) << c.keywords << "\n" << Level3();
    }
    gEf.mfClearAll();
  }
}

TEST_F(EffectorLayers, StateBitsAndWordsOutsideTheirLists)
{
  struct Case { const char* keywords; uint32_t bits; const char* message; };
  const Case cases[] = {
    {"AlphaFunc = GE128", LS_ALPHATEST_GE128, nullptr},
    {"AlphaFunc = GT1", 0, "invalid AlphaFunc name 'GT1' in Effector 'T'\n"},
    {"DepthFunc = Equal", LS_DEPTHEQUAL, nullptr},
    {"DepthFunc = Never", 0, "unknown DepthFunc name 'Never' in Effector 'T'\n"},
    {"ClampTexCoords", LS_CLAMPTC, nullptr},
  };
  for (const Case& c : cases)
  {
    SEfLayer& l = Layer(c.keywords);
    // The mask drops the blend and depth-write bits, leaving alpha test, depth function and clamp;
    // a refused name leaves 0.
    EXPECT_EQ(l.mState & ~0x1FFu, c.bits) << c.keywords;
    if (c.message)
    {
      EXPECT_TRUE(Has(c.message)) << c.keywords;
    }
    gEf.mfClearAll();
  }
}

TEST_F(EffectorLayers, ColourAndAlphaGenerators)
{
  struct Case { const char* keywords; int swap; uint8_t color[4]; int rgb, alpha; const char* message; };
  // Fixed red is stored as 255,0,0,255, or with red and blue swapped when gbSwapRB is set. Alpha
  // 0.5 becomes 127 (127.5 truncated). For nan 1 -inf inf, nan and -inf give 0 while 1 and inf
  // give 255. A fixed colour that comes out white ends with generator 0 and no Fixed bytes to
  // check.
  const Case cases[] = {
    {"rgbGen 'Fixed' (Red)", 0, {255, 0, 0, 255}, 11, 0, nullptr},
    {"rgbGen 'Fixed' (Red)", 1, {0, 0, 255, 255}, 11, 0, nullptr},
    {"rgbGen 'Fixed' ( Red )", 0, {0, 0, 0, 0}, 0, 0, nullptr},   // no name after a blank: white
    {"rgbGen 'Fixed'", 0, {255, 255, 255, 0}, 0, 0, "missing RgbGen Fixed value in Effector 'T' (use 1.0)\n"},
    {"AlphaGen 'Fixed' ( 0.5 )", 0, {0, 0, 0, 127}, 0, 12, nullptr},
    {"AlphaGen 'VertDecay' ( 1 0 16 )", 0, {0, 0, 0, 0}, 0, 14, nullptr},
    {"AlphaGen 'TimeDecay'", 0, {0, 0, 0, 0}, 0, 0, "missing AlphaGen TimeDecay value in Effector 'T' (use 1.0)\n"},
    {"rgbGen 'Sparkle'", 0, {0, 0, 0, 0}, 0, 0, "unknown rgbGen parameter 'Sparkle' in Effector 'T'\n"},
    {"rgbGen", 0, {0, 0, 0, 0}, 0, 0, "missing parameters for rgbGen in Effector 'T' (Skipping)\n"},
    {"AlphaGen", 0, {0, 0, 0, 0}, 0, 0, "missing parameters for AlphaGen in Effector 'T' (Skipping)\n"},
    // the unquoted form names the generator as well
    {"rgbGen = LightingDiffuse", 0, {0, 0, 0, 0}, 7, 0, nullptr},
    {"AlphaGen = Portal", 0, {0, 0, 0, 0}, 0, 8, nullptr},
    {"rgbGen = Fixed", 0, {255, 255, 255, 0}, 0, 0, "missing RgbGen Fixed value in Effector 'T' (use 1.0)\n"},
    {"rgbGen = Sparkle", 0, {0, 0, 0, 0}, 0, 0, "unknown rgbGen parameter 'Sparkle' in Effector 'T'\n"},
    // numbers that are no numbers give defined bytes
    {"AlphaGen 'Fixed' ( nan )", 0, {0, 0, 0, 0}, 0, 12, nullptr},
    {"rgbGen 'Fixed' ( nan 1 -inf inf )", 0, {0, 255, 0, 255}, 11, 0, nullptr},
  };
  for (const Case& c : cases)
  {
    // The swap must be set while 'T' compiles and is reset at once, so that no later case or test
    // inherits it.
    gbSwapRB = c.swap;
    SEfLayer& l = Layer(c.keywords);
    gbSwapRB = 0;
    // The preparation turns a white fixed colour into identity.
    EXPECT_EQ(l.mnRgbGen, c.rgb) << c.keywords;
    EXPECT_EQ(l.mnAlphaGen, c.alpha) << c.keywords;
    // Colour bytes are compared only for generator 11 (fixed colour), and alpha only for 12 (fixed
    // alpha).
    if (c.rgb == 11)
      for (int i = 0; i < 4; i++)
      {
        EXPECT_EQ(l.mColor[i], c.color[i]) << c.keywords << " " << i;
      }
    if (c.alpha == 12)
    {
      EXPECT_EQ(l.mColor[3], c.color[3]);
    }
    if (c.rgb == 7)
    {
      // The lit generator (7) also marks the effector, which is looked up again under the name and
      // arguments Compile used.
      EXPECT_TRUE(gEf.mfForName("T", -1, 0, 0)->mFlags & EF_LIGHTING) << c.keywords;
    }
    if (c.alpha == 14)
    {
      // VertDecay (1 0 16) scales its first two values to bytes (1 gives 255, 0 gives 0) and keeps
      // the count 16.
      EXPECT_EQ(l.mDecayStart, 255);
      EXPECT_EQ(l.mDecayEnd, 0);
      EXPECT_EQ(l.mnDecay, 16);
    }
    if (c.message)
    {
      EXPECT_TRUE(Has(c.message)) << c.keywords << "\n" << Level3();
    }
    gEf.mfClearAll();
  }
}

TEST_F(EffectorLayers, TextureCoordinateModifiers)
{
  // Two Scroll entries lack values and are dropped, each with its own message. That leaves three
  // modifiers, in script order: ConstScroll, Rotate and Transform.
  SEffector* ef = Compile("Layer { Map = t tcMod { Scroll ( UScroll = 1 VScroll ) ConstScroll ( UScroll = 2 VScroll = 3 )"
                          " Rotate ( Angle = 45 ) Scroll Transform ( VecsU (1 2 3) ) } }");
  STexLayer* tl = ef->mLayers[0].mTexLayers[0];
  ASSERT_EQ(tl->mTexMods.Num(), 3);
  EXPECT_EQ(tl->mTexMods[0]->mnKind, TM_CONSTSCROLL);
  EXPECT_FLOAT_EQ(((STexEvalUV*)tl->mTexMods[0])->mV, 3.0f);
  EXPECT_EQ(tl->mTexMods[1]->mnKind, TM_ROTATE);
  EXPECT_FLOAT_EQ(((STexEvalRotate*)tl->mTexMods[1])->mTime, 0.0f);
  EXPECT_EQ(tl->mTexMods[2]->mnKind, TM_TRANSFORM);
  EXPECT_FLOAT_EQ(((STexEvalTransform*)tl->mTexMods[2])->mVecsU[2], 3.0f);
  EXPECT_TRUE(Has("missing TexMod Scroll parm in Effector 'T'\n"));
  EXPECT_TRUE(Has("missing TexMod Scroll parms in Effector 'T'\n"));
  // A scroll or rotation keeps the texture coordinates from counting as static.
  EXPECT_FALSE(ef->mFlags2 & EF2_STATICTC);
}

TEST_F(EffectorLayers, TexTypesAndCubeMaps)
{
  // A cube map is named by its base; each face is a separate file with one of these six suffixes.
  for (const char* face : {"sky_xpos", "sky_xneg", "sky_ypos", "sky_yneg", "sky_zpos", "sky_zneg"})
    Texture(face);
  SEffector* ef = Compile("Layer { Map = sky TexType = Cube }");
  ASSERT_EQ(ef->mLayers.Num(), 1);
  // The layer's texture is the first face, and its type is recorded as 4.
  EXPECT_STREQ(ef->mLayers[0].mTexLayers[0]->mpTexture->mFullName, "sky_xpos");
  EXPECT_EQ(ef->mLayers[0].mTexLayers[0]->mnTexType, 4);
  gEf.mfClearAll();
  // Bump layers need the capability; the dropped layer's index is used again.
  ef = Compile("Layer { Map = t TexType = Bump }\nLayer { Map = t TexType = Plaid Blend (ONE ONE) }");
  ASSERT_EQ(ef->mLayers.Num(), 1);
  EXPECT_TRUE(Has("unknown TexType argument (Plaid) for layer 0 in Effector 'T'\n"));
  EXPECT_FALSE(ef->mFlags & EF_BUMP);
}

TEST_F(EffectorLayers, MissingTexturesDropTheLayerAndFreeIt)
{
  SEffector* ef = Compile("Layer { Map = nothing tcMod { Scale ( UScale = 2 VScale = 2 ) } rgbGen 'Wave' { Type = Sin } }"
                          "\nLayer { Map = t }");
  EXPECT_TRUE(Has("Couldn't load Texture 'nothing' in Effector 'T'\n"));
  ASSERT_EQ(ef->mLayers.Num(), 1);
  EXPECT_STREQ(ef->mLayers[0].mTexLayers[0]->mpTexture->mFullName, "t");
  // These counts are checked at once, not only in teardown, so the dropped layer's wave form and
  // modifier must already be freed.
  EXPECT_EQ(mHost.mMemory.LiveBlocks("new SWaveForm"), 0);
  EXPECT_EQ(mHost.mMemory.LiveBlocks("new STexEval"), 0);
}

TEST_F(EffectorLayers, LaterOpaqueLayersAreReported)
{
  // The second opaque layer raises both messages: one for its opaque blend and one for its depth
  // writes.
  Compile("Layer { Map = t }\nLayer { Map = t }");
  EXPECT_TRUE(Has("Effector 'T' has opaque maps defined after layer 0!!!\n"));
  EXPECT_TRUE(Has("Effector 'T' has depthmask enabled after layer 0!!!\n"));
}

TEST_F(EffectorLayers, NumberedSequenceStopsAtTheFirstMissingFrame)
{
  Texture("anim01");
  Texture("anim02");
  Texture("anim03");
  Texture("anim05");
  // "##1-5" asks for two-digit frames 01 to 05. 04 is missing, so the sequence stops at 03 even
  // though 05 exists.
  SEffector* ef = Compile("Layer { Sequence { Maps = anim##1-5 Time = 0.1 Loop } }");
  ASSERT_EQ(ef->mLayers.Num(), 1);
  STexLayer* tl = ef->mLayers[0].mTexLayers[0];
  ASSERT_NE(tl->mpSequence, nullptr);
  EXPECT_EQ(tl->mpSequence->mnFrames, 3);
  EXPECT_STREQ(tl->mpSequence->mpFirst->mFullName, "anim01");
  EXPECT_STREQ(tl->mpSequence->mFrames[2]->mFullName, "anim03");
  EXPECT_TRUE(tl->mpSequence->mbLoop);
  EXPECT_TRUE(ef->mFlags2 & EF2_SEQUENCE);
}

// A sequence's frames load when the keyword is read, with the state a new layer starts with; the
// map loads after the keywords, with the layer's whole state.
TEST_F(EffectorLayers, SequenceFramesLoadWithTheLayersFirstState)
{
  Texture("f1");
  Texture("f2");
  Texture("m");
  SEffector* ef = Compile("Layer { Blend (ONE ONE) Sequence { Maps = f#1-2 Time = 1 } }\n"
                          "Layer { Map = m Blend (ONE ONE) }");
  ASSERT_EQ(ef->mLayers.Num(), 2);
  const STexSequence* seq = ef->mLayers[0].mTexLayers[0]->mpSequence;
  ASSERT_NE(seq, nullptr);
  ASSERT_EQ(seq->mnFrames, 2);
  // Both frames carry 0x100, the state of a fresh layer (the same bits "ONE ZERO" gives), although
  // "Blend (ONE ONE)" comes before the Sequence.
  EXPECT_EQ(seq->mFrames[0]->mBindKind, 0x100);
  EXPECT_EQ(seq->mFrames[1]->mBindKind, 0x100);
  // The map of the second layer carries that layer's blend, 0x22.
  EXPECT_EQ(ef->mLayers[1].mTexLayers[0]->mpTexture->mBindKind & 0x1FF, 0x22);
}

TEST_F(EffectorLayers, SequencesSharingFramesKeepTheirOwnOrder)
{
  for (const char* name : {"f1", "f2", "f3"})
    Texture(name);
  Script("effectors/test.yes",
         ".Effector 'Ring' { Layer { Sequence { Maps = f#1-3 Time = 1 Loop } } }\n"
         ".Effector 'Part' { Layer { Sequence { Maps = f#2-3 Time = 1 } } }\n"
         ".Effector 'Once' { Layer { Sequence { Maps = f#1-3 Time = 1 } } }");
  Init();
  SEffector* ring = gEf.mfForName("Ring", -1, 0, 0);
  SEffector* part = gEf.mfForName("Part", -1, 0, 0);
  SEffector* once = gEf.mfForName("Once", -1, 0, 0);
  CCObject obj{};
  struct Case { SEffector* ef; float time; const char* frame; };
  // With one second per frame: Part (f2,f3) is past its end at 2.5. Once ends at 3.5. Ring wraps,
  // so 3.5 gives frame 3 mod 3 = 0 (f1) and 5.5 gives 5 mod 3 = 2 (f3).
  const Case cases[] = {{part, 0.5f, "f2"}, {part, 1.5f, "f3"}, {part, 2.5f, nullptr},
                        {once, 2.5f, "f3"}, {once, 3.5f, nullptr}, {ring, 3.5f, "f1"}, {ring, 5.5f, "f3"}};
  for (const Case& c : cases)
  {
    STexLayer* tl = c.ef->mLayers[0].mTexLayers[0];
    // A fresh object each case, so no start time or finished mark carries over from the previous
    // case.
    obj = CCObject{};
    gObjTime = c.time;
    tl->mfUpdateSequence(&obj, 0);
    if (c.frame)
    {
      ASSERT_NE(tl->mpTexture, nullptr) << c.ef->mName << " " << c.time;
      EXPECT_STREQ(tl->mpTexture->mFullName, c.frame) << c.ef->mName << " " << c.time;
    }
    else
      EXPECT_EQ(tl->mpTexture, nullptr) << c.ef->mName << " " << c.time;
    // Finishing is bounded by the frame count even when another sequence loops over the frames.
    EXPECT_EQ(c.ef->mfIsPlaying(&obj, c.time), c.frame ? 1 : 0) << c.ef->mName << " " << c.time;
  }
  // The object time is global, so it is reset for later tests.
  gObjTime = 0;
}

TEST_F(EffectorLayers, SequenceFrameCountIsBounded)
{
  // A pattern asking for many frames stops at the bound; later effectors still get textures.
  Write("effectors/test.yes", ".StartScript\n.Effector 'Many' { Layer { Sequence { Maps = t#1-20000 Time = 1 } } }\n"
                              ".Effector 'After' { Layer { Map = t } }\n.EndScript\n");
  // One texture more than the bound is written, so the stop comes from the bound and not from a
  // missing file.
  for (int i = 1; i <= MAX_SEQUENCE_FRAMES + 1; i++)
    Texture("t" + std::to_string(i), 4, 4);
  Init();
  SEffector* many = gEf.mfForName("Many", -1, 0, 0);
  ASSERT_EQ(many->mLayers.Num(), 1);
  EXPECT_EQ(many->mLayers[0].mTexLayers[0]->mpSequence->mnFrames, MAX_SEQUENCE_FRAMES);
  EXPECT_TRUE(Has("Sequence 't#1-20000' holds more than 512 frames in Effector 'Many' (the rest are skipped)\n"));
  // 'After' not being automatic shows its script was still compiled after the oversized sequence.
  EXPECT_FALSE(gEf.mfForName("After", -1, 0, 0)->mFlags & EF_AUTOMATIC);
}

TEST_F(EffectorLayers, RandomStartAndPatternLimits)
{
  for (int i = 0; i < 10; i++)
    Texture("r" + std::to_string(i));
  // The start is random, so eight runs are checked. Random = -4 keeps the start within the first
  // four frames, and the digit after 'r' is the frame index.
  for (int run = 0; run < 8; run++)
  {
    SEffector* ef = Compile("Layer { Sequence { Maps = r#0-9 Random = -4 Time = 1 } }");
    STexPic* start = ef->mLayers[0].mTexLayers[0]->mpTexture;
    int index = start->mFullName[1] - '0';
    EXPECT_GE(index, 0);
    EXPECT_LE(index, 3);
    EXPECT_EQ(ef->mLayers[0].mTexLayers[0]->mpSequence->mnRandom, -4);
    gEf.mfClearAll();
  }
  // The most negative Random bounds the start by the frame count.
  SEffector* any = Compile("Layer { Sequence { Maps = r#0-9 Random = -2147483648 Time = 1 } }");
  // Negating this value does not fit in an int; the test expects all ten frames to load.
  EXPECT_EQ(any->mLayers[0].mTexLayers[0]->mpSequence->mnFrames, 10);
  gEf.mfClearAll();
  // Ten '#' marks would need a two-digit precision in the frame names.
  SEffector* ef = Compile("Layer { Sequence { Maps = r##########0-9 Time = 1 } }");
  EXPECT_EQ(ef->mLayers.Num(), 0);
  EXPECT_TRUE(Has("Too many '#' in sequence pattern 'r##########0-9' in Effector 'T'\n"));
}

TEST_F(EffectorLayers, SequenceSteppingWrapsOrFinishes)
{
  Texture("s1");
  Texture("s2");
  Texture("s3");
  struct Case { int loop; float time; const char* frame; int finished; };
  // One second per frame over s1 to s3. Looping at 4.5 gives frame 4 mod 3 = 1 (s2). Without a
  // loop, 3.5 is past the last frame, so there is no texture and the sequence is marked finished.
  // A negative time gives s1.
  const Case cases[] = {{1, 0.5f, "s1", 0}, {1, 2.5f, "s3", 0}, {1, 4.5f, "s2", 0},
                        {0, 2.5f, "s3", 0}, {0, 3.5f, nullptr, 1}, {0, -5.0f, "s1", 0}};
  for (const Case& c : cases)
  {
    SEffector* ef = Compile(std::string("Layer { Sequence { Maps = s#1-3 Time = 1 ") + (c.loop ? "Loop" : "") + " } }");
    STexLayer* tl = ef->mLayers[0].mTexLayers[0];
    CCObject obj{};
    gObjTime = c.time;
    tl->mfUpdateSequence(&obj, 0);
    if (c.frame)
    {
      EXPECT_STREQ(tl->mpTexture->mFullName, c.frame) << c.time;
    }
    else
      EXPECT_EQ(tl->mpTexture, nullptr);
    EXPECT_EQ(obj.mSequenceDone, c.finished) << c.time;
    EXPECT_EQ(ef->mfIsPlaying(&obj, c.time), c.finished ? 0 : 1);
    // A negative time is taken as the object's new start time.
    if (c.time < 0)
    {
      EXPECT_EQ(obj.mStartTime, c.time);
    }
    gEf.mfClearAll();
  }
  gObjTime = 0;
}

// Stepping a sequence without frames or with a zero time changes nothing and divides by nothing.
TEST_F(EffectorLayers, SequenceWithoutFramesIsLeftAlone)
{
  // The sequence and layer are built by hand on the stack, outside any effector, so that zero
  // frames and a zero or negative time reach the stepping code directly.
  STexSequence seq{};
  STexLayer tl{};
  tl.mpSequence = &seq;
  tl.mpTexture = gpRender->mpWhiteTexture;
  struct Case { float time; int frames; };
  for (Case c : {Case{1, 0}, Case{0, 3}, Case{-1, 0}})
  {
    seq.mTime = c.time;
    seq.mnFrames = c.frames;
    // A nonzero global time, so that a step would move if it were taken.
    gTime = 7;
    tl.mfUpdateSequence(nullptr, 0);
    gpRender->mfSetTexSequence(&tl, 0, 0);
    EXPECT_EQ(tl.mpTexture, gpRender->mpWhiteTexture);
  }
  // The layer is detached from the stack sequence before both leave scope, and the global time is
  // reset for later tests.
  tl.mpSequence = nullptr;
  gTime = 0;
}

TEST_F(EffectorLayers, UnknownProcedureLeavesTheLayerItsMap)
{
  SEfLayer& l = Layer("Procedure = NoSuchProcedure");
  // An unknown procedure leaves none attached, and the layer keeps its map t.
  EXPECT_EQ(l.mTexLayers[0]->mpProcedure, nullptr);
  ASSERT_NE(l.mTexLayers[0]->mpTexture, nullptr);
  EXPECT_STREQ(l.mTexLayers[0]->mpTexture->mFullName, "t");
  // The registry the host's tools read is the procedures' own list.
  CTexProcedure* water = CTexProcedure::mfCreate("Water", "Pool");
  ASSERT_NE(water, nullptr);
  // Table 12 holds the procedures' list, and the procedure created last sits at its end.
  auto* registry = (TArray<CTexProcedure*>*)gpRender->mfGetSystemTable(12);
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ((*registry)[registry->Num() - 1], water);
  CTexProcedure::mfClearAll();
}

TEST_F(EffectorLayers, SpecialMaps)
{
  // Type 1 is passed. $Whiteimage maps to the renderer's white texture, and the bump layer is
  // dropped because no bump feature is set yet.
  SEffector* ef = Compile("Layer { Map = $Whiteimage }\nLayer { Map = t }\nLayer { Map = $AutoPic TexType = Bump }", 1);
  EXPECT_EQ(ef->mLayers[0].mTexLayers[0]->mpTexture, gpRender->mpWhiteTexture);
  EXPECT_EQ(ef->mLayers.Num(), 2);  // no bump capability: the third layer is dropped
  gEf.mfClearAll();
  gpRender->mFeatures = RFT_BUMP_DOT3;
  // With bump enabled, $AutoProc in layer 0 is reported and that layer dropped; the third layer's
  // texture is named after the effector, "T_$AutoProc".
  ef = Compile("Layer { Map = $AutoProc TexType = Bump }\nLayer { Map = t }\nLayer { Map = $AutoProc TexType = Bump Blend (ONE ONE) }");
  EXPECT_TRUE(Has("$AutoProc map name specified for Layer 0 in Effector 'T'\n"));
  ASSERT_EQ(ef->mLayers.Num(), 2);
  EXPECT_STREQ(ef->mLayers[1].mTexLayers[0]->mpTexture->mFullName, "T_$AutoProc");
  EXPECT_TRUE(ef->mFlags & EF_AUTOPROC);
  gEf.mfClearAll();
  // No lightmap pages exist here, so $Lightmap produces the rebuild message.
  ef = Compile("Layer { Map = $Lightmap }", 1);
  EXPECT_TRUE(Has("$Lightmap specified in 'T', no lightmap found in Level file (probably need to rebuild)\n"));
}

TEST_F(EffectorLayers, ImageDirectoriesStayInsideTheDataRoots)
{
  // The frames of an image directory are decoded images: whole files, not bare headers.
  const TBytes tga = WriteTga(MakeTestImage(4, 4, false), 2, 24, false);
  for (const char* name : {"set/a.tga", "set/b.tga"})
    Write(std::string(mTexDir) + "/" + name, std::string(tga.begin(), tga.end()));
  // Only whole images become frames, so the sequence has the two frames a and b.
  Texture("set/c");  // a header without its pixels decodes to nothing and makes no frame
  SEffector* ef = Compile("Layer { Sequence { Maps = textures/set/*.* Time = 1 } }");
  ASSERT_EQ(ef->mLayers.Num(), 1);
  const STexSequence* seq = ef->mLayers[0].mTexLayers[0]->mpSequence;
  EXPECT_EQ(seq->mnFrames, 2);
  ASSERT_NE(seq->mpFirst, nullptr);
  EXPECT_EQ(seq->mpFirst->mWidth, 4);
  // Directory frames load with both no-mipmap flags set.
  EXPECT_EQ(seq->mpFirst->mFlags & (FT_NOMIPS_LINEAR | FT_NOMIPS), FT_NOMIPS_LINEAR | FT_NOMIPS);
  gEf.mfClearAll();
  // A host directory named between "%" marks: the textures directory itself (its one whole image).
  Write(std::string(mTexDir) + "/whole.tga", std::string(tga.begin(), tga.end()));
  ef = Compile("Layer { Sequence { Maps = %TexturesPath%*.* Time = 1 } }");
  ASSERT_EQ(ef->mLayers.Num(), 1);
  // One frame: neither the fixture's header-only t.tga nor the files under set/ count, only
  // whole.tga.
  EXPECT_EQ(ef->mLayers[0].mTexLayers[0]->mpSequence->mnFrames, 1);
  gEf.mfClearAll();
  ef = Compile("Layer { Sequence { Maps = ../*.* Time = 1 } }");
  // A path climbing out of the data roots is refused and the layer dropped.
  EXPECT_EQ(ef->mLayers.Num(), 0);
  EXPECT_TRUE(Has("Image directory '../*.*' is outside the data directories in Effector 'T'\n"));
}

// Procedures are created by the name of their type and found by name whatever their type; a
// layer's lookup (type 0) creates nothing, and a Sparks texture loads without mipmaps.
TEST_F(EffectorLayers, ProceduresTakeTheTypeOfTheirClassName)
{
  struct Case { const char* className; int type; };
  // "waterphong" in lower case still gets the WaterPhong type, so class names match without regard
  // to case.
  const Case kCases[] = {{"Water", eTPT_Water},   {"waterphong", eTPT_WaterPhong},
                         {"WaterBase", eTPT_WaterBase}, {"Sparks", eTPT_Sparks},
                         {"Glass", eTPT_Glass},   {"Unknown", eTPT_Unknown}};
  for (const Case& c : kCases)
  {
    std::string name = std::string("P_") + c.className;
    CTexProcedure* p = CTexProcedure::mfCreate(c.className, name.c_str());
    ASSERT_NE(p, nullptr) << c.className;
    EXPECT_EQ(p->meType, c.type) << c.className;
    // A lookup with 0 finds the procedure just created and returns it.
    EXPECT_EQ(CTexProcedure::mfForName(name.c_str(), 0), p) << c.className;
    // The size given here is 64 by 64, the default of Texture, which the layer below uses.
    char size[] = "USize = 64 VSize = 64";  // the size of the layer's texture below
    p->mfLoad(size);
  }
  // A class name outside the known ones creates nothing, and an unknown name finds nothing.
  EXPECT_EQ(CTexProcedure::mfCreate("Fire", "P_Fire"), nullptr);
  EXPECT_EQ(CTexProcedure::mfForName("Nowhere", 0), nullptr);

  Texture("embers");
  SEffector* ef = Compile("Layer { Map = embers Procedure = P_Sparks }");
  ASSERT_EQ(ef->mLayers.Num(), 1);
  const STexLayer* tl = ef->mLayers[0].mTexLayers[0];
  // The layer's procedure is the one created above, found by name and not made again.
  EXPECT_EQ(tl->mpProcedure, CTexProcedure::mfForName("P_Sparks", 0));
  ASSERT_NE(tl->mpTexture, nullptr);
  EXPECT_EQ(tl->mpTexture->mFlags & (FT_NOMIPS_LINEAR | FT_NOMIPS), FT_NOMIPS_LINEAR | FT_NOMIPS);
  gEf.mfClearAll();
  // Both the effectors and the procedures created here are cleared at the end.
  CTexProcedure::mfClearAll();
}
