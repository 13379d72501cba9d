// The playback of an entity's channels and the motion model's host operations, through the
// model's slots: play, update, stop, parameters, evaluation and blends, alias poses, traces,
// damage, groups, levels of detail, skins and attachments.
#include <cmath>
#include <cstring>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/models/AnimTestSupport.h"

namespace {

const char* const kActions = R"(
.Action 'turn' { Input { Var 'FrameTime' = 1.0 Var 'Speed' = 3 }
  Bone 'Spine' { KeyFrame '0' { RotY = 0 } KeyFrame '1' { RotY = 40 } }
  Bone 'Hips' { KeyFrame '0' { TransY = 0 } KeyFrame '1' { TransY = 8 } } }
.Action 'base' { Input { Var 'FrameTime' = 1.0 }
  Bone 'Spine' { KeyFrame '0' { RotY = 10 } KeyFrame '1' { RotY = 10 } } }
.Action 'over' { Input { Var 'FrameTime' = 0.033 }
  Bone 'Spine' { KeyFrame '0' { RotY = 30 TransZ = -4 } KeyFrame '1' { RotY = 30 } } }
.Action 'ramp' { Input { Var 'FrameTime' = 1.0 }
  Bone 'Spine' { KeyFrame '0' { RotY = 30 } KeyFrame '4' { RotY = 30 } } }
.Action 'fade' { Input { Var 'FrameTime' = 0.033 }
  Bone 'Spine' { KeyFrame '0' { RotY = 30 } KeyFrame '30' { RotY = 30 } } }
.Action 'still' { Bone 'Spine' { KeyFrame '0' { } KeyFrame '3' { } } }
.Action 'blur' { Input { Var 'FrameTime' = 0.0000001 }
  Bone 'Spine' { KeyFrame '0' { RotY = 0 } KeyFrame '1' { RotY = 40 } } }
Aliases { Alias 'Top' = Head
  Group { Alias = Skull Bone = Head TakeDamage = 2.5 Type = Head } }
)";

// What the host's callbacks saw.
struct SCalls
{
  int key0 = 0, key1 = 0, ends = 0, moves = 0;
  float moved[3] = {0, 0, 0};
  float timeInKey = -1;
};
SCalls gCalls;

void OnKey0(CCObject*) { gCalls.key0++; }
void OnKey1(CCObject* obj)
{
  gCalls.key1++;
  gCalls.timeInKey = obj ? obj->mTimeInKey : -1;
}
void OnEnd(CCObject*) { gCalls.ends++; }
void OnMove(CCObject*, const float* d)
{
  gCalls.moves++;
  for (int k = 0; k < 3; k++)
    gCalls.moved[k] += d[k];
}

class CAnimPlayTest : public CAnimTest
{
protected:
  CAnimPlayTest()
  {
    gCalls = SCalls{};
    mpFigure = FigureWithScript(Script(kActions));
    mObj = CCObject{};
  }

  int Play(const char* action, int flags, int start, int end, int loop = -1, int channel = 0,
           SAnimEvent* events = nullptr, PFN_AnimEvent endFunction = nullptr, float time = 0)
  {
    return mpFigure->mfPlayAction(&mObj.mAnimState, action, flags, start, end, loop, loop < 0 ? -1 : end,
                                  events, endFunction, time, channel);
  }
  // Advances to `time` and evaluates there; the number of playing channels.
  int At(float time, bool timed = false)
  {
    SAnimState* s = &mObj.mAnimState;
    const int playing = timed ? mpFigure->mfUpdateAnimTimed(s, &mObj, time) : mpFigure->mfUpdateAnim(s, &mObj, time);
    mpFigure->mfApplyChannelKeys(s, 1, time);
    return playing;
  }
  float SpineYaw() const { return mpFigure->mBones[1]->mAnimAngles[1]; }

  CRModelMotion* mpFigure;
  CCObject mObj;
};

TEST_F(CAnimPlayTest, ATwoKeyTrackTurnsByQuartersAndMovesTheRoot)
{
  ASSERT_NE(mpFigure, nullptr) << Levels();
  EXPECT_EQ(Play("turn", 0, 0, 1), 1);
  const SAnimChannel& c = mObj.mAnimState.mChannels[0];
  EXPECT_EQ(c.mnAction, 1);
  EXPECT_FLOAT_EQ(c.mFrameTime, 1.0f);
  EXPECT_TRUE(c.mFlags & ANIM_PLAYING);
  const float expect[][2] = {{0, 0}, {0.25f, 10}, {0.5f, 20}, {0.75f, 30}};
  for (const auto& e : expect)
  {
    EXPECT_EQ(At(e[0]), 1);
    EXPECT_NEAR(SpineYaw(), e[1], 1e-4) << e[0];
    // The first channel's root translation moves with the keys (file y is the model's z).
    EXPECT_NEAR(mpFigure->mBones[0]->mAnimOffset[2], 8 * e[0], 1e-4) << e[0];
  }
  // Angles take the short way round.
  CRModelMotion* m = FigureWithScript(Script(
    ".Action 'wrap' { Input { Var 'FrameTime' = 1.0 } Bone 'Spine' { KeyFrame '0' { RotY = 170 RotX = 0 }"
    " KeyFrame '1' { RotY = -170 RotX = 130 } } }"), "wrap");
  ASSERT_NE(m, nullptr);
  mObj = CCObject{};
  ASSERT_EQ(m->mfPlayAction(&mObj.mAnimState, "wrap", 0, 0, 1, -1, -1, nullptr, nullptr, 0, 0), 1);
  m->mfUpdateAnim(&mObj.mAnimState, &mObj, 0.5f);
  m->mfApplyChannelKeys(&mObj.mAnimState, 1, 0.5f);
  EXPECT_NEAR(m->mBones[1]->mAnimAngles[1], 180, 1e-3);
  EXPECT_NEAR(m->mBones[1]->mAnimAngles[0], 115, 1e-3);  // 0 to -130: the difference becomes 230
}

TEST_F(CAnimPlayTest, OneShotActionsStopOnceAndLoopingOnesStartAgain)
{
  ASSERT_NE(mpFigure, nullptr);
  SAnimEvent events[] = {{0, 0, nullptr, OnKey0}, {1, 1, OnMove, OnKey1}, {-1, -1, nullptr, nullptr}};
  ASSERT_EQ(Play("turn", 0, 0, 1, -1, 0, events, OnEnd), 1);
  EXPECT_EQ(At(0.5f), 1);
  EXPECT_EQ(At(0.9f), 1);
  EXPECT_EQ(gCalls.key0, 1);   // once a start, however many updates
  EXPECT_EQ(gCalls.key1, 0);
  EXPECT_EQ(At(1.0f, true), 1);  // the last key, held for its frame time
  EXPECT_EQ(gCalls.key1, 1);
  EXPECT_FLOAT_EQ(gCalls.timeInKey, 1.0f);
  EXPECT_EQ(gCalls.ends, 0);
  EXPECT_EQ(At(2.0f), 0);  // then stopped, and its events fire once more
  EXPECT_EQ(gCalls.key1, 2);
  EXPECT_EQ(gCalls.ends, 1);
  // The move: the root's key translation since the start (file y is the model's z).
  EXPECT_EQ(gCalls.moves, 2);
  EXPECT_FLOAT_EQ(gCalls.moved[2], 8);
  EXPECT_FLOAT_EQ(mObj.mAnimState.mPos[2], 8);
  At(3.0f);
  At(4.0f);
  EXPECT_EQ(gCalls.ends, 1);
  EXPECT_EQ(gCalls.key1, 2);
  EXPECT_FLOAT_EQ(SpineYaw(), 40);

  // Looping: the range again once its last key has had its time.
  gCalls = SCalls{};
  mObj = CCObject{};
  ASSERT_EQ(Play("turn", ANIM_LOOP, 0, 1, -1, 0, events), 1);
  EXPECT_EQ(At(1.5f), 1);
  EXPECT_NEAR(SpineYaw(), 40, 1e-4);
  EXPECT_EQ(At(2.0f), 1);
  EXPECT_NEAR(SpineYaw(), 0, 1e-4);
  EXPECT_EQ(At(2.25f), 1);
  EXPECT_NEAR(SpineYaw(), 10, 1e-4);
  EXPECT_EQ(gCalls.key0, 2);  // the start and the loop

  // A frame time of 0 holds the key; updates far ahead do not hang.
  mObj = CCObject{};
  ASSERT_EQ(Play("still", ANIM_LOOP, 0, 3), 1);
  EXPECT_EQ(At(1e6f), 1);
  EXPECT_EQ(mObj.mAnimState.mChannels[0].mnCurKey, 0);
  // Nor does a frame time too small to move a key's end so far ahead.
  mObj = CCObject{};
  ASSERT_EQ(Play("blur", ANIM_LOOP, 0, 1), 1);
  EXPECT_EQ(At(1e6f), 1);
}

TEST_F(CAnimPlayTest, PlayingChoosesChannelsAndRefusesWhatItCannotPlay)
{
  ASSERT_NE(mpFigure, nullptr);
  EXPECT_EQ(Play("fly", 0, 0, 1), 0);
  EXPECT_NE(Levels().find("Can't find action <fly>\n"), std::string::npos);
  ASSERT_EQ(Play("base", ANIM_LOOP, 0, 1), 1);
  // A blend takes the first free channel; with flag 1 a playing action is not restarted.
  EXPECT_EQ(Play("over", 0x20, 0, 1), 2);
  EXPECT_EQ(Play("over", 0x20 | ANIM_NORESTART, 0, 1), 0);
  EXPECT_EQ(Play("ramp", 0x20, 0, 4), 3);
  EXPECT_EQ(Play("turn", 0x10, 0, 1), 4);
  EXPECT_EQ(Play("still", 0x10, 0, 1), 0);  // all four play
  EXPECT_EQ(Play("turn", 0, 0, 1, -1, 5), 0);  // no fifth channel
  // An end below the start plays backwards; frames beyond the track are held within it.
  mObj = CCObject{};
  ASSERT_EQ(Play("ramp", 0, 40, 1), 1);
  const SAnimChannel& c = mObj.mAnimState.mChannels[0];
  EXPECT_TRUE(c.mFlags & ANIM_BACKWARDS);
  EXPECT_EQ(c.mnStartFrame, 5);  // keys 0..4 and the appended copy
  EXPECT_EQ(c.mnCurKey, 5);
  EXPECT_EQ(c.mnNextKey, 4);
  At(2.5f);
  EXPECT_EQ(c.mnCurKey, 3);

  // Stopping by mask, and every channel at once.
  EXPECT_EQ(mpFigure->mfStopChannels(&mObj.mAnimState, 1), 1);
  EXPECT_EQ(c.mnAction, 0);
  ASSERT_EQ(Play("base", ANIM_LOOP, 0, 1), 1);
  ASSERT_EQ(Play("over", 0x10, 0, 1), 2);
  EXPECT_EQ(mpFigure->mfStopChannels(&mObj.mAnimState, -1), 1);
  EXPECT_EQ(mpFigure->mfUpdateChannelInfo(&mObj.mAnimState, 0), 0);
  EXPECT_EQ(mObj.mAnimState.mChannels[1].mnAction, 0);
}

TEST_F(CAnimPlayTest, ParametersAreSetOnPlayingChannelsAndResetAtOpen)
{
  ASSERT_NE(mpFigure, nullptr);
  ASSERT_EQ(Play("turn", ANIM_LOOP, 0, 1), 1);
  UAnimValue v;
  v.mInt = 9;
  EXPECT_EQ(mpFigure->mfSetActionParam(&mObj.mAnimState, 1, "speed", v), 1);
  SAnimParam* p = mpFigure->mpAnimation->mfFindAction("turn")->mfFindParam("Speed");
  EXPECT_EQ(p->mValue.mInt, 9);
  EXPECT_EQ(mpFigure->mfSetActionParam(&mObj.mAnimState, 1, "Weight", v), 0);
  EXPECT_NE(mHost.mConsole.Texts(SConsoleMessage::Warning).find("CMAnimation::mfParseParam: Can't find param <Weight>"),
            std::string::npos);
  // A channel outside the mask is left alone; opening again restores the default.
  EXPECT_EQ(mpFigure->mfSetActionParam(&mObj.mAnimState, 2, "Weight", v), 1);
  Play("turn", 0, 0, 1);
  EXPECT_EQ(p->mValue.mInt, 3);
}

// Two channels over the spine: "base" holds 10 degrees on channel 0, the second channel blends
// towards 30.
struct SBlendCase
{
  const char* mpAction;
  int mFlags, mnEnd;
  float mTime, mExpect;
};
const SBlendCase kBlends[] = {
  {"over", 0x20, 1, 0.25f, 40},   // add
  {"over", 0x10, 1, 0.25f, 30},   // average of one channel before: the interpolated value
  {"fade", 0x80, 30, 0.25f, 15},  // blend in: a quarter second at 1/30.3 s a key
  {"ramp", 0x40, 4, 2.0f, 20},    // by progress: key 2 of 0..4
};

TEST_F(CAnimPlayTest, TwoChannelsBlendByEachMode)
{
  ASSERT_NE(mpFigure, nullptr);
  for (const SBlendCase& c : kBlends)
  {
    SCOPED_TRACE(c.mFlags);
    mObj = CCObject{};
    ASSERT_EQ(Play("base", ANIM_LOOP, 0, 1), 1);
    ASSERT_EQ(Play(c.mpAction, c.mFlags | ANIM_LOOP, 0, c.mnEnd), 2);
    At(c.mTime);
    EXPECT_NEAR(SpineYaw(), c.mExpect, 0.01f);
  }
  // Average keeps bone 0 where the first channel put it, and sums the others' translations.
  EXPECT_EQ(mObj.mAnimState.mChannels[1].mnBlend, ANIM_BLEND_PROGRESS);
  // A blend of one frame arrives at once rather than dividing by nothing.
  mObj = CCObject{};
  ASSERT_EQ(Play("base", ANIM_LOOP, 0, 1), 1);
  ASSERT_EQ(Play("ramp", 0x40, 2, 2), 2);
  At(0.5f);
  EXPECT_NEAR(SpineYaw(), 30, 0.01f);
}

TEST_F(CAnimPlayTest, AliasPosesAndPositionsFollowTheBonesAndTheEntity)
{
  ASSERT_NE(mpFigure, nullptr);
  // Base pose: the head 32 units along the model's -x (file z up).
  float pose[12];
  ASSERT_EQ(mpFigure->mfGetAliasTransform(&mObj.mAnimState, "top", pose), 1);
  EXPECT_NEAR(pose[0], -32, 1e-4);
  EXPECT_NEAR(pose[1], 0, 1e-4);
  EXPECT_EQ(mpFigure->mfGetAliasTransform(&mObj.mAnimState, "", pose), 0);
  EXPECT_EQ(mpFigure->mfGetAliasBone("TOP"), 2);
  EXPECT_EQ(mpFigure->mfGetAliasBone("Feet"), -1);

  // The spine turned 40 degrees about z swings the head round towards -y.
  ASSERT_EQ(Play("turn", 0, 1, 1), 1);
  ASSERT_EQ(mpFigure->mfGetAliasTransform(&mObj.mAnimState, "Top", pose), 1);
  const float r = 40 * 3.14159265f / 180;
  EXPECT_NEAR(pose[0], -16 - 16 * cosf(r), 1e-3);
  EXPECT_NEAR(pose[1], -16 * sinf(r), 1e-3);

  // World position: origin plus the model-space point turned by the yaw.
  CCObject e{};
  e.mOrigin[0] = 100, e.mOrigin[1] = 50, e.mOrigin[2] = 10;
  e.mAngles[1] = 90;
  float at[3];
  mpFigure->mfApplyChannelKeys(&e.mAnimState, 1, 0);  // no channel: the base pose
  mpFigure->mfGetAliasPosition(&e, "Top", at);
  EXPECT_NEAR(at[0], 100, 1e-3);
  EXPECT_NEAR(at[1], 50 - 32, 1e-3);
  EXPECT_NEAR(at[2], 10, 1e-3);
}

// The host's box trace, for boxes of our own: head node n is box n, the trace a ray.
std::vector<std::pair<std::vector<float>, std::vector<float>>> gBoxes;

int BoxHeadNode(const float* mins, const float* maxs)
{
  gBoxes.push_back({{mins[0], mins[1], mins[2]}, {maxs[0], maxs[1], maxs[2]}});
  return (int)gBoxes.size() - 1;
}

void RayThroughBox(STraceResult* tr, const float* start, const float* end, const float*, const float*,
                   int head, int)
{
  const auto& box = gBoxes[(size_t)head];
  float enter = 0, leave = 1;
  int axis = -1;
  for (int k = 0; k < 3; k++)
  {
    const float d = end[k] - start[k];
    if (d == 0)
    {
      if (start[k] < box.first[k] || start[k] > box.second[k])
        return;
      continue;
    }
    float t0 = (box.first[k] - start[k]) / d, t1 = (box.second[k] - start[k]) / d;
    if (t0 > t1)
      std::swap(t0, t1);
    if (t0 > enter)
      enter = t0, axis = k;
    leave = std::min(leave, t1);
  }
  if (enter > leave || axis < 0)
    return;
  tr->mFraction = enter;
  tr->mNormal[0] = tr->mNormal[1] = tr->mNormal[2] = 0;
  tr->mNormal[axis] = end[axis] > start[axis] ? -1.0f : 1.0f;
}

TEST_F(CAnimPlayTest, ATraceHitsTheNearestBoneInWorldSpace)
{
  ASSERT_NE(mpFigure, nullptr);
  gBoxes.clear();
  gpfnHeadNodeForBox = BoxHeadNode;
  gpfnTraceHeadNode = RayThroughBox;
  // Along the figure's axis towards its head: the head's far end (model x = -40) is hit first.
  struct SCase { float yaw; float start[3], end[3]; float normal[3]; };
  const SCase cases[] = {
    {0, {-100, 0, 0}, {0, 0, 0}, {-1, 0, 0}},
    {90, {0, -100, 0}, {0, 0, 0}, {0, -1, 0}},
  };
  for (const SCase& c : cases)
  {
    SBoneTraceEntity e = {{0, 0, 0}, {0, c.yaw, 0}};
    SBoneTraceRequest q = {};
    memcpy(q.mStart, c.start, sizeof(q.mStart));
    memcpy(q.mEnd, c.end, sizeof(q.mEnd));
    SBoneTrace out = {};
    ASSERT_EQ(mpFigure->mfTraceBones(&mObj.mAnimState, &out, &q, &e), 1) << c.yaw;
    EXPECT_EQ(out.mnBone, 2);
    EXPECT_NEAR(out.mFraction, 0.6f, 1e-4);
    for (int k = 0; k < 3; k++)
    {
      EXPECT_NEAR(out.mNormal[k], c.normal[k], 1e-4) << c.yaw << " " << k;
      EXPECT_NEAR(out.mEndPos[k], c.start[k] * 0.4f, 1e-3) << c.yaw << " " << k;
    }
  }
  // A miss.
  SBoneTraceEntity e = {{0, 0, 0}, {0, 0, 0}};
  SBoneTraceRequest q = {{0, 100, 0}, {10, 100, 0}, {}, {}};
  SBoneTrace out = {};
  EXPECT_EQ(mpFigure->mfTraceBones(&mObj.mAnimState, &out, &q, &e), 0);
  EXPECT_EQ(out.mnBone, -1);
}

TEST_F(CAnimPlayTest, DamageGoesToTheBoneGroupAndSaysTheLevelItSet)
{
  ASSERT_NE(mpFigure, nullptr);
  EXPECT_EQ(mpFigure->mfGetNumBones(), 3);
  EXPECT_EQ(mpFigure->mfGetNumGroups(), 1);
  EXPECT_EQ(mpFigure->mfGetBoneGroup(2), 0);
  EXPECT_EQ(mpFigure->mfGetBoneGroup(0), -1);
  EXPECT_EQ(mpFigure->mfGetBoneGroup(99), -1);
  EXPECT_EQ(mpFigure->mfGetBoneGroupType(2), GROUP_HEAD);
  EXPECT_EQ(mpFigure->mfGetBoneGroupType(0), -1);
  EXPECT_FLOAT_EQ(mpFigure->mfGetBoneDamageScale(2), 2.5f);
  EXPECT_FLOAT_EQ(mpFigure->mfGetBoneDamageScale(0), 1.0f);

  CCObject e{};
  e.mGroupDamage[0] = 15;
  EXPECT_EQ(mpFigure->mfAddDamageAll(&e, 40, 0, 100), 0);
  EXPECT_FLOAT_EQ(e.mGroupDamage[0], 55);
  EXPECT_EQ(e.mGroupDamageLevel[0], 2);
  struct SCase { float amount, damage; int level; };
  const SCase steps[] = {{-50, 5, 0}, {30, 35, 1}, {-100, 0, 0}, {200, 80, 2}};
  for (const SCase& c : steps)
  {
    EXPECT_EQ(mpFigure->mfAddBoneDamage(&e, c.amount, 2, 0, 80), c.level) << c.amount;
    EXPECT_FLOAT_EQ(e.mGroupDamage[0], c.damage) << c.amount;
    EXPECT_EQ(e.mGroupDamageLevel[0], c.level);
  }
  EXPECT_EQ(mpFigure->mfAddBoneDamage(&e, 10, 0, 0, 80), -1);

  float mins[3], maxs[3];
  mpFigure->mfGetBoneBounds(2, mins, maxs);
  EXPECT_FLOAT_EQ(mins[0], -8);
  EXPECT_FLOAT_EQ(maxs[0], 0);
  mpFigure->mfGetBoneBounds(-1, mins, maxs);
  EXPECT_FLOAT_EQ(maxs[0], 0);
  EXPECT_EQ(mpFigure->mfGetBoneInfo(2), 0);
}

TEST_F(CAnimPlayTest, AnEntityKeepsTenGroupsOfAModelWithMore)
{
  std::string groups = "Aliases {";
  for (int i = 0; i < 12; i++)
    groups += " Group { Alias = G" + std::to_string(i) + " Bone = " + (i == 11 ? "Head" : "Hips") + " }";
  CRModelMotion* m = FigureWithScript(Script(groups + " }"), "crowd");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->mfGetNumGroups(), 12);
  EXPECT_EQ(m->mfGetBoneGroup(2), 11);
  CCObject e{};
  EXPECT_EQ(m->mfAddDamageAll(&e, 40, 0, 100), 0);
  EXPECT_FLOAT_EQ(e.mGroupDamage[9], 40);
  EXPECT_EQ(m->mfAddBoneDamage(&e, 40, 2, 0, 100), -1);
  // The eleventh group's bone takes the default byte.
  for (uint8_t& b : e.mSkinGroups)
    b = 0x80;
  m->mfSetupSkin(&e.mAnimState, &e);
  EXPECT_TRUE(m->mBones[0]->mFlags & BONE_HIDDEN);
  EXPECT_FALSE(m->mBones[2]->mFlags & BONE_HIDDEN);
}

TEST_F(CAnimPlayTest, SkinBytesChooseEffectorsAndVisibility)
{
  ASSERT_NE(mpFigure, nullptr);
  static char fakes[8][16];
  SMotionBone* head = mpFigure->mBones[2];
  CCObject e{};
  // Six own effectors: number 5 is chosen and the bone hidden.
  for (int i = 0; i < 6; i++)
    head->mEffectors.AddElem(reinterpret_cast<SEffector*>(fakes[i]));
  e.mSkinGroups[0] = 0x85;
  mpFigure->mfSetupSkin(&e.mAnimState, &e);
  EXPECT_EQ(head->mpEffector, reinterpret_cast<SEffector*>(fakes[5]));
  EXPECT_EQ(head->mnEffector, 5);
  EXPECT_TRUE(head->mFlags & BONE_HIDDEN);
  // Five: the skin, number 0; 0x40 shows the bone again.
  head->mEffectors.mnUse = 5;
  e.mSkinGroups[0] = 0x45;
  mpFigure->mfSetupSkin(&e.mAnimState, &e);
  EXPECT_EQ(head->mpEffector, mpFigure->mpSkinEffector);
  EXPECT_EQ(head->mnEffector, 0);
  EXPECT_FALSE(head->mFlags & BONE_HIDDEN);
  head->mEffectors.mnUse = 0;
  // The default byte adds to every group's.
  e.mSkinGroups[0] = 0x40;
  e.mnDefaultGroup = 0x40;
  mpFigure->mfSetupSkin(&e.mAnimState, &e);
  EXPECT_TRUE(head->mFlags & BONE_HIDDEN);
  EXPECT_FALSE(mpFigure->mBones[0]->mFlags & BONE_HIDDEN);

  // Skin 255 keeps the default effector; another number asks for "<default>_<n>".
  e = CCObject{};
  e.mnSkin = 255;
  mpFigure->mfSetupSkin(&e.mAnimState, &e);
  EXPECT_EQ(mpFigure->mpSkinEffector, mpFigure->mpDefaultEffector);
  e.mnSkin = 3;
  mpFigure->mfSetupSkin(&e.mAnimState, &e);
  ASSERT_NE(mpFigure->mpSkinEffector, nullptr);
  EXPECT_STREQ(mpFigure->mpSkinEffector->mName, "Models/SampleFigure_3");
}

class CAnimPlaceTest : public CAnimPlayTest
{
protected:
  // Places the figure for `obj` as the current entity; the bone matrices stay for reading.
  void Occlude(CModel* m, CCObject& obj)
  {
    Place(obj, 1);
    gnRendItems = 0;
    gnBoneObjects = 0;
    m->mfOcclude();
  }
};

TEST_F(CAnimPlaceTest, DistanceChoosesTheLevelAndTheEntityPlacesTheBones)
{
  CRModelMotion* m = LoadFigureChain("lod");
  ASSERT_TRUE(m && m->mpNextLevel && m->mpNextLevel->mpNextLevel);
  struct SCase { float distance; CRModelMotion* level; };
  const SCase cases[] = {{0, m}, {249, m}, {499, m->mpNextLevel}, {500, m->mpNextLevel->mpNextLevel},
                         {5000, m->mpNextLevel->mpNextLevel}};
  for (const SCase& c : cases)
  {
    CCObject obj{};
    obj.mOrigin[0] = c.distance;
    Occlude(m, obj);
    ASSERT_GT(gnRendItems, 0) << c.distance;
    const CRendElement* re = gRendItems[0].mpRE;
    const CRModelMotion* drawn = static_cast<const CREMotionBone*>(re)->mpModel;
    EXPECT_EQ(drawn, c.level) << c.distance;
  }
  // Origin and yaw place the bones; the root's ground offsets are cleared for entities.
  CCObject obj{};
  obj.mOrigin[0] = 10, obj.mOrigin[1] = 20;
  obj.mAngles[1] = 90;
  Occlude(mpFigure, obj);
  const float* head = mpFigure->mBones[2]->mWorldMatrix + 12;
  EXPECT_NEAR(head[0], 10, 1e-3);
  EXPECT_NEAR(head[1], 20 - 32, 1e-3);
  EXPECT_EQ(gModelStats.mnOccludedModels, 6);
  EXPECT_EQ(gModelStats.mnRendModels, 6);
}

TEST_F(CAnimPlaceTest, PlacementEvaluatesTheChannelsAndTheGroupTurns)
{
  ASSERT_NE(mpFigure, nullptr);
  ASSERT_EQ(Play("turn", ANIM_LOOP, 0, 1), 1);
  mpFigure->mfUpdateAnim(&mObj.mAnimState, &mObj, 0.5f);
  mObj.mGroupOffsets[0] = SEntityGroupOffset{2, {0, 15, 0}};
  Occlude(mpFigure, mObj);
  EXPECT_NEAR(SpineYaw(), 20, 1e-4);
  EXPECT_NEAR(mpFigure->mBones[2]->mAnimAngles[1], 15, 1e-4);
  // Placed again, the turn is not added twice; an entity without channels stands in base pose.
  Occlude(mpFigure, mObj);
  EXPECT_NEAR(mpFigure->mBones[2]->mAnimAngles[1], 15, 1e-4);
  CCObject other{};
  Occlude(mpFigure, other);
  EXPECT_FLOAT_EQ(SpineYaw(), 0);
  EXPECT_FLOAT_EQ(mpFigure->mBones[2]->mAnimAngles[1], 0);
}

TEST_F(CAnimPlaceTest, TheViewModelMovesWithItsDebugKeys)
{
  ASSERT_NE(mpFigure, nullptr);
  SetVar("r_Custom_Offs_Viewmodel", "1");
  r_Custom_Offs_Viewmodel.mIntValue = 1;
  int key = '6';
  int* const oldKey = gpLastKey;
  gpLastKey = &key;
  CCObject obj{};
  obj.mFlags = FOB_VIEW_MODEL;
  Occlude(mpFigure, obj);
  EXPECT_FLOAT_EQ(gViewModelOffset[2], -1);
  EXPECT_EQ(key, 0);
  EXPECT_NEAR(mpFigure->mBones[0]->mWorldMatrix[14], -1, 1e-4);
  key = '1';
  Occlude(mpFigure, obj);
  EXPECT_FLOAT_EQ(gViewModelOffset[0], 1);
  gpLastKey = oldKey;
  r_Custom_Offs_Viewmodel.mIntValue = 0;
  gViewModelOffset[0] = gViewModelOffset[1] = gViewModelOffset[2] = 0;
}

TEST_F(CAnimPlaceTest, AnAttachedModelHangsAtItsBoneWithItsFlashGroup)
{
  ASSERT_NE(mpFigure, nullptr);
  Write("gun_anim.yms", Script("Aliases { Alias 'WeapFlash' = Head Group { Alias = Flash Bone = Head } }"));
  CRModelMotion* gun = Figure("gun.ymd", "FileAlias = gun_anim\n");
  ASSERT_NE(gun, nullptr);
  for (int flags : {(int)FOB_ATTACHMENT, FOB_ATTACHMENT | FOB_FLASH_GROUP})
  {
    CCObject obj{};
    obj.mFlags = flags;
    obj.mnAttachBone = 2;
    obj.mnAttachModel = (uint8_t)gun->mnRegistry;
    obj.mnDefaultGroup = 7;
    Occlude(mpFigure, obj);
    // The gun's root stands at the carrier's head; its flash shows only with the flag.
    EXPECT_NEAR(gun->mBones[0]->mWorldMatrix[12], -32, 1e-3);
    EXPECT_EQ((gun->mBones[2]->mFlags & BONE_HIDDEN) != 0, !(flags & FOB_FLASH_GROUP)) << flags;
    EXPECT_EQ(obj.mnDefaultGroup, 7);
    EXPECT_EQ(obj.mSkinGroups[0], 0);
  }
  EXPECT_EQ(gModelStats.mnOccludedModels, 4);
}

}  // namespace
