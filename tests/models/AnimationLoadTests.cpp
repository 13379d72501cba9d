// Animation controllers from compiled packs (".yma") and text scripts (".yms") through a motion
// model's script list: the records they build, the list's paths, and hostile input.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "RenderDll/Common/Models/AnimFiles.h"
#include "tests/models/AnimTestSupport.h"

namespace {

// Actions that cover every record: parameters of each type, a track with a gap, keys with flags.
CAnimWriter CoverageWriter()
{
  CAnimWriter w;
  BuildSampleAnimation(w);
  BuildSampleAliases(w);
  SAnimActionDesc odd{"odd", {{"Count", "0x1f", ""}, {"Steps", "3", "many"}, {"Rate", "0.1", ""}}, {}};
  odd.mTracks.push_back({"Spine", {SAnimKeyDesc{0, {10, 20, 30}, {1, 2, 3}, 0x100 | 2},
                                   SAnimKeyDesc{3, {-5, 0, 5}, {0, 4, 0}, 0x800 | 0x200 | 2}}});
  w.mActions.push_back(odd);
  return w;
}

void ExpectSameKeys(const SAnimTrack* a, const SAnimTrack* b, const char* where)
{
  ASSERT_TRUE(a && b) << where;
  EXPECT_EQ(a->mnBone, b->mnBone) << where;
  ASSERT_EQ(a->mKeys.Num(), b->mKeys.Num()) << where;
  for (int k = 0; k < a->mKeys.Num(); k++)
  {
    const SAnimKey& x = a->mKeys[k];
    const SAnimKey& y = b->mKeys[k];
    EXPECT_EQ(x.mnFrame, y.mnFrame) << where << " key " << k;
    EXPECT_EQ(x.mFlags, y.mFlags) << where << " key " << k;
    for (int c = 0; c < 3; c++)
    {
      EXPECT_FLOAT_EQ(x.mAngles[c], y.mAngles[c]) << where << " key " << k;
      EXPECT_FLOAT_EQ(x.mTrans[c], y.mTrans[c]) << where << " key " << k;
    }
  }
}

class CAnimLoadTest : public CAnimTest
{
protected:
  // The figure "man.ymd" whose list names the pack "man_anim.yma" written from `w`, edited.
  CRModelMotion* FigureWithPack(const CAnimWriter& w, const std::function<void(std::vector<SWorldLumpOut>&)>& edit = nullptr)
  {
    std::vector<SWorldLumpOut> lumps = w.Lumps();
    if (edit)
      edit(lumps);
    WriteLumps("man_anim.yma", lumps);
    return Figure("man.ymd", "FileAnim = man_anim\n");
  }
};

TEST_F(CAnimLoadTest, APackAndTheSameScriptBuildTheSameRecords)
{
  const CAnimWriter w = CoverageWriter();
  Write("scripted_anim.yms", w.Script());
  CRModelMotion* packed = FigureWithPack(w);
  ASSERT_NE(packed, nullptr) << Levels();
  CRModelMotion* scripted = Figure("scripted.ymd", "FileAnim = scripted_anim\n");
  ASSERT_NE(scripted, nullptr);
  EXPECT_EQ(Levels(), "");
  const CMAnimation* a = packed->mpAnimation;
  const CMAnimation* b = scripted->mpAnimation;
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->mbLoaded, 1);
  EXPECT_EQ(b->mbLoaded, 1);
  EXPECT_STREQ(a->mName, "man_anim");
  ASSERT_EQ(a->mActions.Num(), 3);
  ASSERT_EQ(b->mActions.Num(), 3);
  // The model's build fits the animation's arrays and its actions' to their counts.
  for (const CMAnimation* anim : {a, b})
  {
    EXPECT_EQ(anim->mActions.mnMax, anim->mActions.mnUse);
    for (int i = 0; i < anim->mActions.Num(); i++)
    {
      EXPECT_EQ(anim->mActions[i]->mParams.mnMax, anim->mActions[i]->mParams.mnUse);
      EXPECT_EQ(anim->mActions[i]->mTracks.mnMax, anim->mActions[i]->mTracks.mnUse);
    }
  }
  for (int i = 0; i < 3; i++)
  {
    const SAnimAction* x = a->mActions[i];
    const SAnimAction* y = b->mActions[i];
    EXPECT_EQ(x->mnNumber, i);
    EXPECT_STREQ(x->mName, y->mName);
    ASSERT_EQ(x->mParams.Num(), y->mParams.Num()) << x->mName;
    for (int p = 0; p < x->mParams.Num(); p++)
    {
      const SAnimParam& u = x->mParams[p];
      const SAnimParam& v = y->mParams[p];
      EXPECT_STREQ(u.mName, v.mName);
      EXPECT_STREQ(u.mText, v.mText);
      if (v.mType == ANIM_PARAM_TEXT)
        EXPECT_STREQ(u.mDefault.mpText, v.mDefault.mpText);
      else
        EXPECT_EQ(u.mDefault.mInt, v.mDefault.mInt) << u.mName;
      // Only the text compiler knows an integer from a float: a pack stores no type.
      EXPECT_EQ(u.mType, v.mType == ANIM_PARAM_INT ? ANIM_PARAM_FLOAT : v.mType) << u.mName;
    }
    ASSERT_EQ(x->mTracks.Num(), y->mTracks.Num()) << x->mName;
    for (int t = 0; t < x->mTracks.Num(); t++)
      if (x->mTracks[t] || y->mTracks[t])
        ExpectSameKeys(x->mTracks[t], y->mTracks[t], x->mName);
  }
  // The parameters as the text compiler types them.
  const SAnimAction* odd = b->mActions[2];
  EXPECT_EQ(odd->mParams[0].mType, ANIM_PARAM_INT);
  EXPECT_EQ(odd->mParams[0].mDefault.mInt, 31);
  EXPECT_EQ(odd->mParams[1].mDefault.mInt, 3);
  EXPECT_STREQ(odd->mParams[1].mText, "many");
  EXPECT_EQ(odd->mParams[2].mType, ANIM_PARAM_FLOAT);
  EXPECT_FLOAT_EQ(odd->mParams[2].mDefault.mFloat, 0.1f);
  EXPECT_STREQ(b->mActions[1]->mParams[1].mDefault.mpText, "right");

  // Keys at 0 and 3: the gap copies key 0, and a copy of the last key follows.
  const SAnimTrack* t = Track(packed, "odd", 1);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->mKeys.Num(), 5);
  EXPECT_EQ(t->mKeys[1].mnFrame, 0);
  EXPECT_FLOAT_EQ(t->mKeys[2].mAngles[1], 20);
  EXPECT_EQ(t->mKeys[4].mnFrame, 3);
  EXPECT_EQ(t->mKeys[4].mFlags, 0x800 | 0x200 | 2 | KEY_PRESENT);
  // Model axes: angles (-x, y, -z), translation (-z, -x, y).
  const float angles[3] = {-10, 20, -30}, trans[3] = {-3, -1, 2};
  for (int k = 0; k < 3; k++)
  {
    EXPECT_FLOAT_EQ(t->mKeys[0].mAngles[k], angles[k]);
    EXPECT_FLOAT_EQ(t->mKeys[0].mTrans[k], trans[k]);
  }
  EXPECT_EQ(t->mKeys[0].mFlags, 0x100 | 2 | KEY_PRESENT);

  // Aliases and groups, from either.
  for (const CRModelMotion* m : {packed, scripted})
  {
    ASSERT_EQ(m->mAliases.Num(), 2);
    EXPECT_STREQ(m->mAliases[1].mName, "WeapFlash");
    EXPECT_EQ(m->mAliases[1].mnBone, 2);
    ASSERT_EQ(m->mAliasGroups.Num(), 2);
    EXPECT_STREQ(m->mAliasGroups[0]->mName, "Torso");
    EXPECT_EQ(m->mAliasGroups[0]->mBones.Num(), 2);
    EXPECT_EQ(m->mAliasGroups[0]->mType, GROUP_BODY);
    EXPECT_EQ(m->mAliasGroups[1]->mType, GROUP_HEAD);
    EXPECT_FLOAT_EQ(m->mAliasGroups[1]->mTakeDamage, 2.0f);
    EXPECT_EQ(m->mBones[2]->mnGroup, 1);
    EXPECT_EQ(m->mBones[2]->mnAlias, 1);
  }
}

// The demo's hand-written script holds the actions our writer describes for the sample figure.
TEST_F(CAnimLoadTest, TheSampleScriptMatchesTheSampleAnimation)
{
  std::ifstream in(YELVAR_MODEL_SCRIPTS_DIR "/sample_anim.yms", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(text.str().empty());
  CRModelMotion* scripted = FigureWithScript(text.str(), "scripted");
  CAnimWriter w;
  BuildSampleAnimation(w);
  CRModelMotion* packed = FigureWithPack(w);
  ASSERT_TRUE(scripted && packed && scripted->mpAnimation && packed->mpAnimation);
  EXPECT_EQ(Levels(), "");
  ASSERT_EQ(scripted->mpAnimation->mActions.Num(), 2);
  ASSERT_EQ(packed->mpAnimation->mActions.Num(), 2);
  for (int i = 0; i < 2; i++)
  {
    const SAnimAction* x = packed->mpAnimation->mActions[i];
    const SAnimAction* y = scripted->mpAnimation->mActions[i];
    EXPECT_STREQ(x->mName, y->mName);
    EXPECT_EQ(x->mParams.Num(), y->mParams.Num());
    auto track = [](const SAnimAction* a, int t) { return t < a->mTracks.Num() ? a->mTracks[t] : nullptr; };
    for (int t = 0; t < 3; t++)
      if (track(x, t) || track(y, t))
        ExpectSameKeys(track(x, t), track(y, t), x->mName);
  }
}

TEST_F(CAnimLoadTest, TranslationsTakeTheModelScale)
{
  CAnimWriter w;
  w.mActions = {{"move", {}, {{"Hips", {SAnimKeyDesc{0, {0, 0, 0}, {1, 2, 3}, 0}}}}}};
  WriteLumps("big_anim.yma", w.Lumps());
  Write("small_anim.yms", Script(".Action 'move' { Bone 'Hips' { KeyFrame '0' { Trans (1 2 3) } } }"));
  CRModelMotion* big = Figure("big.ymd", "FileAnim = big_anim\n", 2);
  CRModelMotion* small = Figure("small.ymd", "FileAnim = small_anim\n", 0.5f);
  for (auto [m, s] : {std::pair{big, 2.0f}, std::pair{small, 0.5f}})
  {
    const SAnimTrack* t = Track(m, "move", 0);
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->mKeys[0].mTrans[0], -3 * s);
    EXPECT_FLOAT_EQ(t->mKeys[0].mTrans[1], -1 * s);
    EXPECT_FLOAT_EQ(t->mKeys[0].mTrans[2], 2 * s);
  }
}

TEST_F(CAnimLoadTest, ScriptListPathsAreRelativeToTheListAndStayInTheData)
{
  // The list of "men/figure.ymd" lies in men/: "walk" is men/walk.yma, else men/walk.yms.
  Write("men/walk.yms", Script(".Action 'fromtext' { }"));
  Write("common.yms", Script(".Action 'common' { }"));
  CRModelMotion* m = Figure("men/figure.ymd", "FileAnim = walk\nFileAlias = ../common\n");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->mpAnimation, nullptr);
  EXPECT_STREQ(m->mpAnimation->mName, "men/walk");
  EXPECT_NE(m->mpAnimation->mfFindAction("fromtext"), nullptr);
  CAnimWriter w;
  w.mActions = {{"frompack", {}, {}}};
  WriteLumps("men/run.yma", w.Lumps());
  Write("men/run.yms", Script(".Action 'fromtext' { }"));
  m = Figure("men/runner.ymd", "FileAnim = run\n");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->mpAnimation->mfFindAction("frompack"), nullptr);
  EXPECT_EQ(m->mpAnimation->mfFindAction("fromtext"), nullptr);
  EXPECT_EQ(Levels(), "");

  // A path that climbs out of the data is refused; "../" within it is not.
  Write("../escape.yms", Script(".Action 'escaped' { }"));
  m = Figure("men/stray.ymd", "FileAnim = ../../escape\nFileAlias = ../common\n");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mpAnimation, nullptr);
  EXPECT_NE(Levels().find("Script '../../escape' of 'men/stray.txt' lies outside the data: refused"),
            std::string::npos) << Levels();
  std::remove("../escape.yms");
}

TEST_F(CAnimLoadTest, ModelsShareAControllerAndAMissingScriptLeavesNone)
{
  Write("shared.yms", Script(".Action 'a' { }"));
  CRModelMotion* one = Figure("one.ymd", "FileAnim = shared\n");
  std::remove("shared.yms");  // the second model does not read it again
  CRModelMotion* two = Figure("two.ymd", "FileAnim = shared\n");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->mpAnimation, two->mpAnimation);
  EXPECT_EQ(gAnimations.Num(), 1);

  CRModelMotion* lost = Figure("lost.ymd", "FileAnim = nowhere\n");
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->mpAnimation, nullptr);
  EXPECT_EQ(gAnimations.Num(), 1);
  EXPECT_EQ(Levels(), "");
  // Without a list the figure has no animation, and says nothing.
  CRModelMotion* plain = Figure("plain.ymd", "");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->mpAnimation, nullptr);
}

TEST_F(CAnimLoadTest, KeyChannelsAccumulateAndTheVersionStopsTheScript)
{
  CRModelMotion* m = FigureWithScript(Script(R"(
.Action 'bend'
{
  Bone 'Spine'
  {
    KeyFrame '0' { Rot (1 2 3) Trans (4 5 6) EffectorNum = 2 }
    KeyFrame '1' { RotX = 10 TransY = 7 Disable }
    KeyFrame '2' { RotY = 30 Enable Spline = yes }
  }
}
Version = 2.0
.Action 'late' { }
)"));
  ASSERT_NE(m, nullptr);
  const SAnimTrack* t = Track(m, "bend", 1);
  ASSERT_NE(t, nullptr);
  // Key 2 names only RotY: the rest is key 1's.
  const SAnimKey& k = t->mKeys[2];
  EXPECT_FLOAT_EQ(k.mAngles[0], -10);
  EXPECT_FLOAT_EQ(k.mAngles[1], 30);
  EXPECT_FLOAT_EQ(k.mAngles[2], -3);
  EXPECT_FLOAT_EQ(k.mTrans[0], -6);
  EXPECT_FLOAT_EQ(k.mTrans[1], -4);
  EXPECT_FLOAT_EQ(k.mTrans[2], 7);
  EXPECT_EQ(t->mKeys[1].mFlags, 2 | KEY_HIDDEN | KEY_PRESENT);
  EXPECT_EQ(k.mFlags, 2 | KEY_SPLINE | KEY_PRESENT);
  EXPECT_NE(Levels().find("Anim Script version (2.000000) must be 1.000000\n"), std::string::npos);
  EXPECT_EQ(m->mpAnimation->mActions.Num(), 1);
}

// Hostile scripts: each is reported and the rest still loads; nothing crashes.
const char* const kNotANumberKey =
    "KeyFrame 0 for bone 'Spine' has a value that is not a number or is beyond 1e+06 (man_anim.yms)\n";
struct SBadScript
{
  const char* mpBody;
  const char* mpMessage;
};
const SBadScript kBadScripts[] = {
  {".Action 'a' { Bone 'Tail' { KeyFrame '0' { } } }", "Bone <Tail> not found (Model: man.ymd, Action: a)\n"},
  {".Action 'a' { Bone 'Spine' { KeyFrame '1' { } KeyFrame '1' { } } }", "Duplicate KeyFrame 1 for bone 'Spine'"},
  {".Action 'a' { Bone 'Spine' { KeyFrame '-1' { } } }", "KeyFrame -1 for bone 'Spine' out of range"},
  {".Action 'a' { Bone 'Spine' { KeyFrame '99999999' { } } }", "KeyFrame 99999999 for bone 'Spine' out of range"},
  {".Action 'a' { Bone 'Spine' { KeyFrame '0' { EffectorNum } } }", "Missing EffectorNum argument for animation script\n"},
  {".Action 'a' { Bone 'Spine' { KeyFrame '0' { EffectorName = Gold } } }",
   "Can't find Effector 'Gold' for bone 'Spine' in animation script\n"},
  {"Aliases { Alias 'x' }", "Missing alias parameters in script for model <man.ymd>\n"},
  {"Aliases { Alias 'x' = Tail }", "Can't find bone 'Tail' for alias 'x' (Model: 'man.ymd')\n"},
  {"Aliases { Group }", "Missing Group parameters in script for model <man.ymd>\n"},
  {"Aliases { Group { Bone = Tail } }", "Can't find bone 'Tail'(Model: 'man.ymd')\n"},
  {"Aliases { Group { TakeDamage } }", "Missing 'TakeDamage' parameters in script for model <man.ymd>\n"},
  {"Aliases { Group { Type = } }", "Missing 'Type' parameters in script for model <man.ymd>\n"},
  // Values that are not numbers, or past any world, refuse their key and name the script.
  {".Action 'a' { Bone 'Spine' { KeyFrame '0' { RotY = nan } } }", kNotANumberKey},
  {".Action 'a' { Bone 'Spine' { KeyFrame '0' { TransY = 1e39 } } }", kNotANumberKey},
  {".Action 'a' { Bone 'Spine' { KeyFrame '0' { Rot (0 -inf 0) } } }", kNotANumberKey},
  {".Action 'a' { Bone 'Spine' { KeyFrame '0' { TransX = 2e6 } } }", kNotANumberKey},
  // Last: the names it cuts are read after the loop.
  {".Action '0123456789012345678901234567890123456789' { Input { Var '01234567890123456789' = 5 } ",
   ""},
};

TEST_F(CAnimLoadTest, HostileScriptsAreReportedAndSkipped)
{
  for (const SBadScript& c : kBadScripts)
  {
    SCOPED_TRACE(c.mpBody);
    Clear();
    CModel::mfClearAll();
    CRModelMotion* m = FigureWithScript(Script(c.mpBody) + "\n.StartScript\n.Action 'after' { }\n");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(Levels().find(c.mpMessage), std::string::npos) << Levels();
    ASSERT_NE(m->mpAnimation, nullptr);
    EXPECT_EQ(m->mpAnimation->mbLoaded, 1);
    EXPECT_EQ(m->mAliasGroups.Num(), 0);
  }
  // Names longer than their fields are cut.
  const SAnimAction* a = CModel::mfForName("man.ymd", 0) ? static_cast<CRModelMotion*>(gModels[1])->mpAnimation->mActions[0] : nullptr;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(strlen(a->mName), (size_t)MAX_ACTION_NAME - 1);
  ASSERT_EQ(a->mParams.Num(), 1);
  EXPECT_STREQ(a->mParams[0].mName, "012345678901234");
}

// Hostile packs: each fails with its message and leaves no controller behind.
struct SBadPack
{
  const char* mpCase;
  std::function<void(std::vector<SWorldLumpOut>&)> mEdit;
  const char* mpMessage;
};

template <class T>
void Poke(std::vector<SWorldLumpOut>& lumps, const char* lump, size_t at, T value)
{
  std::vector<uint8_t>& b = LumpBytes(lumps, lump);
  if (b.size() < at + sizeof(T))
    b.resize(at + sizeof(T));
  memcpy(b.data() + at, &value, sizeof(T));
}

const SBadPack kBadPacks[] = {
  {"version", [](auto& l) { Poke(l, YMA_LUMP_HEADER, 16, 2.0f); }, "Incorrect YMA file <man_anim.yma>"},
  {"header size", [](auto& l) { LumpBytes(l, YMA_LUMP_HEADER).resize(16); }, "Incorrect YMA file <man_anim.yma>"},
  {"actions", [](auto& l) { LumpBytes(l, YMA_LUMP_ACTIONS).push_back(0); },
   "Incorrect size of Actions in file <man_anim.yma>\n"},
  {"bones", [](auto& l) { LumpBytes(l, YMA_LUMP_BONES).push_back(0); }, "Incorrect size of Bones in file <man_anim.yma>\n"},
  {"keys", [](auto& l) { LumpBytes(l, YMA_LUMP_KEYFRAMES).pop_back(); },
   "Incorrect size of Key Frames in file <man_anim.yma>\n"},
  {"names", [](auto& l) { LumpBytes(l, YMA_LUMP_BONENAMES).push_back(0); },
   "Incorrect size of Bone Names in file <man_anim.yma>\n"},
  {"params", [](auto& l) { LumpBytes(l, YMA_LUMP_PARAMS).push_back(0); },
   "Incorrect size of Params in file <man_anim.yma>\n"},
  {"aliases", [](auto& l) { LumpBytes(l, YMA_LUMP_ALIASES).push_back(0); },
   "Incorrect size of Aliases in file <man_anim.yma>\n"},
  {"groups", [](auto& l) { LumpBytes(l, YMA_LUMP_ALIASGROUPS).push_back(0); },
   "Incorrect size of AliasGroups in file <man_anim.yma>\n"},
  {"track range", [](auto& l) { Poke(l, YMA_LUMP_ACTIONS, 32, (int16_t)200); },
   "Bones 0..199 out of range (3) in file <man_anim.yma>\n"},
  {"key range", [](auto& l) { Poke(l, YMA_LUMP_BONES, 4, (int16_t)-3); },
   "Key Frames -3..1 out of range (15) in file <man_anim.yma>\n"},
  {"param range", [](auto& l) { Poke(l, YMA_LUMP_ACTIONS, 38, (int16_t)7); },
   "Params 7..9 out of range (3) in file <man_anim.yma>\n"},
  {"param offset", [](auto& l) { Poke(l, YMA_LUMP_PARAMS, 36, (int32_t)1000); },
   "Parameter data 1000..1003 out of range (13) in file <man_anim.yma>\n"},
  {"param offset near the top", [](auto& l) { Poke(l, YMA_LUMP_PARAMS, 36, (int32_t)2147483646); },
   "Parameter data 2147483646..2147483649 out of range (13) in file <man_anim.yma>\n"},
  {"param type", [](auto& l) { Poke(l, YMA_LUMP_PARAMS, 32, (uint8_t)9); },
   "Parameter <FrameTime> of unknown type 9 in file <man_anim.yma>\n"},
};

TEST_F(CAnimLoadTest, HostilePacksFailCleanlyAndLeaveNoController)
{
  CAnimWriter w;
  BuildSampleAnimation(w);
  w.mActions.resize(1);
  w.mActions[0].mParams.push_back({"Side", "\"left\"", ""});
  w.mActions[0].mParams.push_back({"Speed", "2", ""});
  for (const SBadPack& c : kBadPacks)
  {
    SCOPED_TRACE(c.mpCase);
    Clear();
    CModel::mfClearAll();
    CRModelMotion* m = FigureWithPack(w, c.mEdit);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mpAnimation, nullptr);
    EXPECT_EQ(gAnimations.Num(), 0);
    EXPECT_NE(Levels().find(c.mpMessage), std::string::npos) << Levels();
  }
}

// A pack's key whose angle is not a number is refused by name, and the track goes on without it.
TEST_F(CAnimLoadTest, APacksKeyThatIsNotANumberIsRefused)
{
  CAnimWriter w;
  BuildSampleAnimation(w);
  // The first key of the file: the walk's hips at frame 0.
  CRModelMotion* m = FigureWithPack(w, [](auto& l) {
    Poke(l, YMA_LUMP_KEYFRAMES, offsetof(SYmaKeyFile, angles) + 4, std::nanf(""));
  });
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->mpAnimation, nullptr) << Levels();
  EXPECT_NE(Levels().find("KeyFrame 0 for bone 'Hips' has a value that is not a number or is beyond 1e+06 "
                          "(man_anim.yma)\n"),
            std::string::npos)
      << Levels();
  const SAnimTrack* hips = Track(m, "walk", 0);
  ASSERT_NE(hips, nullptr);
  for (int k = 0; k < hips->mKeys.Num(); k++)
    for (int c = 0; c < 3; c++)
      EXPECT_TRUE(std::isfinite(hips->mKeys[k].mAngles[c])) << k;
}

// A pack that is not valid does not hide the good script beside it: the script is read, and
// the console says so.
TEST_F(CAnimLoadTest, ABadPackGivesWayToTheScriptBesideIt)
{
  const CAnimWriter w = CoverageWriter();
  Write("man_anim.yms", w.Script());
  CRModelMotion* m = FigureWithPack(w, [](auto& l) { LumpBytes(l, YMA_LUMP_KEYFRAMES).pop_back(); });
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->mpAnimation, nullptr) << Levels();
  EXPECT_EQ(m->mpAnimation->mActions.Num(), 3);
  EXPECT_NE(Levels().find("Incorrect size of Key Frames in file <man_anim.yma>\n"), std::string::npos);
  EXPECT_NE(Levels().find("Reading <man_anim.yms> in place of <man_anim.yma>\n"), std::string::npos)
      << Levels();
}

TEST_F(CAnimLoadTest, PackTextsAndGroupListsStopAtTheirBounds)
{
  CAnimWriter w;
  w.mActions = {{"a", {{"Side", "\"left\"", ""}}, {}}};
  std::vector<std::string> many(YMA_GROUP_BONES, "Head");
  w.mGroups = {{"Crowd", many, 0, "Leg"}};
  CRModelMotion* m = FigureWithPack(w, [](std::vector<SWorldLumpOut>& l) {
    // The text runs to the lump's end without its zero.
    std::vector<uint8_t>& data = LumpBytes(l, YMA_LUMP_PARAMDATA);
    data.pop_back();
    // The group's bone list fills its room with no terminator.
    std::vector<uint8_t>& g = LumpBytes(l, YMA_LUMP_ALIASGROUPS);
    memset(g.data(), 'G', 64);
  });
  ASSERT_NE(m, nullptr) << Levels();
  ASSERT_NE(m->mpAnimation, nullptr) << Levels();
  EXPECT_STREQ(m->mpAnimation->mActions[0]->mParams[0].mDefault.mpText, "left");
  ASSERT_EQ(m->mAliasGroups.Num(), 1);
  EXPECT_EQ(m->mAliasGroups[0]->mBones.Num(), YMA_GROUP_BONES);
  EXPECT_EQ(strlen(m->mAliasGroups[0]->mName), 63u);
  EXPECT_EQ(m->mAliasGroups[0]->mType, GROUP_LEG);
}

// `actions` actions, each naming the figure's three bones at the last frame: each track grows to
// the whole frame range.
CAnimWriter WholeRangeActions(int actions)
{
  CAnimWriter w;
  for (int a = 0; a < actions; a++)
  {
    SAnimActionDesc action{"a" + std::to_string(a), {}, {}};
    for (const char* bone : {"Hips", "Spine", "Head"})
      action.mTracks.push_back({bone, {SAnimKeyDesc{MAX_ANIM_FRAMES - 1, {1, 2, 3}, {0, 0, 0}}}});
    w.mActions.push_back(action);
  }
  return w;
}

long long KeysHeld(const CMAnimation* anim)
{
  long long held = 0;
  for (int a = 0; a < anim->mActions.Num(); a++)
    for (int t = 0; t < anim->mActions[a]->mTracks.Num(); t++)
      if (const SAnimTrack* track = anim->mActions[a]->mTracks[t])
        held += track->mKeys.Num();
  return held;
}

// Actions whose tracks together ask for more keys than a controller may hold: the pack and the
// same script stop at the budget with one message, keeping the actions before it.
TEST_F(CAnimLoadTest, KeysPastTheControllersBudgetAreRefusedWithOneMessage)
{
  const int kActions = MAX_ANIM_KEYS / (3 * (MAX_ANIM_FRAMES + 1)) + 10;
  CAnimWriter w = WholeRangeActions(kActions);
  Write("scripted_anim.yms", w.Script());
  struct SCase
  {
    const char* mpWhat;
    std::function<CRModelMotion*()> mLoad;
    const char* mpFile;  // the file the message names
  };
  const SCase kCases[] = {
    {"pack", [&] { return FigureWithPack(w); }, "man_anim.yma)\n"},
    {"script", [&] { return Figure("scripted.ymd", "FileAnim = scripted_anim\n"); }, "scripted_anim.yms)\n"},
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.mpWhat);
    Clear();
    CModel::mfClearAll();
    CRModelMotion* m = c.mLoad();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->mpAnimation, nullptr) << Levels();
    const std::string levels = Levels();
    const size_t at = levels.find("key frames: KeyFrame 4095 for bone");
    ASSERT_NE(at, std::string::npos) << levels;
    EXPECT_NE(levels.find(c.mpFile, at), std::string::npos) << levels;
    EXPECT_EQ(levels.find("key frames", at + 1), std::string::npos) << "told once";
    const CMAnimation* anim = m->mpAnimation;
    const long long held = KeysHeld(anim);
    int whole = 0;
    for (int a = 0; a < anim->mActions.Num(); a++)
      for (int t = 0; t < anim->mActions[a]->mTracks.Num(); t++)
        if (const SAnimTrack* track = anim->mActions[a]->mTracks[t])
          whole += track->mKeys.Num() == MAX_ANIM_FRAMES + 1;
    // A whole track is its frames and the appended copy of its last key.
    int fit = 0;
    for (int used = 0; used + MAX_ANIM_FRAMES <= MAX_ANIM_KEYS; used += MAX_ANIM_FRAMES + 1)
      fit++;
    EXPECT_LE(held, MAX_ANIM_KEYS + 3LL * kActions);
    EXPECT_EQ(whole, fit) << "the tracks before the budget are whole";
    EXPECT_EQ(anim->mnKeys, held) << "the budget counts the keys held";
  }
}

// A pack that fills the key budget and then proves invalid gives way to its script whole: the
// keys it left go out of the budget with it.
TEST_F(CAnimLoadTest, APackGivenUpAfterFillingTheBudgetLeavesItsScriptEveryKey)
{
  const int kActions = MAX_ANIM_KEYS / (3 * (MAX_ANIM_FRAMES + 1)) + 1;
  CAnimWriter w = WholeRangeActions(kActions);
  // The last action's text lies past its lump, which only shows once the keys before it are in.
  w.mActions.push_back({"late", {{"Side", "\"left\"", ""}}, {}});
  CAnimWriter sample;
  BuildSampleAnimation(sample);
  Write("man_anim.yms", sample.Script());
  CRModelMotion* m = FigureWithPack(w, [](auto& l) { LumpBytes(l, YMA_LUMP_PARAMDATA).clear(); });
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->mpAnimation, nullptr) << Levels();
  EXPECT_NE(Levels().find("Reading <man_anim.yms> in place of <man_anim.yma>\n"), std::string::npos)
      << Levels();
  const CMAnimation* anim = m->mpAnimation;
  ASSERT_EQ(anim->mActions.Num(), 2);
  // The walk's three tracks of five keys and the wave's two of four, each with its appended copy.
  EXPECT_EQ(KeysHeld(anim), 3 * 6 + 2 * 5);
  EXPECT_EQ(anim->mnKeys, 3 * 6 + 2 * 5);
}

// A track written again for the same bone replaces the first, and the budget forgets its keys:
// three hundred whole tracks for the hips hold one track's keys, and the head's still fit.
TEST_F(CAnimLoadTest, ATrackWrittenAgainGivesItsKeysBackToTheBudget)
{
  CAnimWriter w;
  SAnimActionDesc action{"a", {}, {}};
  for (int i = 0; i < 300; i++)
    action.mTracks.push_back({"Hips", {SAnimKeyDesc{MAX_ANIM_FRAMES - 1, {1, 2, 3}, {0, 0, 0}}}});
  action.mTracks.push_back({"Head", {SAnimKeyDesc{MAX_ANIM_FRAMES - 1, {1, 2, 3}, {0, 0, 0}}}});
  w.mActions.push_back(action);
  Write("scripted_anim.yms", w.Script());
  struct SCase
  {
    const char* mpWhat;
    std::function<CRModelMotion*()> mLoad;
  };
  const SCase kCases[] = {
    {"pack", [&] { return FigureWithPack(w); }},
    {"script", [&] { return Figure("scripted.ymd", "FileAnim = scripted_anim\n"); }},
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.mpWhat);
    Clear();
    CModel::mfClearAll();
    CRModelMotion* m = c.mLoad();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->mpAnimation, nullptr) << Levels();
    EXPECT_EQ(Levels().find("key frames"), std::string::npos) << Levels();
    const SAnimTrack* head = Track(m, "a", 2);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->mKeys.Num(), MAX_ANIM_FRAMES + 1);
    EXPECT_EQ(m->mpAnimation->mnKeys, 2 * (MAX_ANIM_FRAMES + 1));
    EXPECT_EQ(KeysHeld(m->mpAnimation), m->mpAnimation->mnKeys);
  }
}

}  // namespace
