// A motion model placed for one entity each frame (level of detail, animation, skin, model
// matrix, bones, render list, an attached model at a bone), and the operations the host calls
// on it: playing, stopping and parameters of actions, alias poses, traces, damage and groups.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Animation.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderStatus.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/Paths.h"
#include "Shared/VecMath.h"

// Places a motion model for the current object each frame and answers the host's queries about it.
// mfOcclude picks a level of detail by distance, and mfOccludeLod then evaluates the entity's
// channels, adds its group turns, sets skins, builds the model matrix, builds the bone matrices,
// culls and queues a render. After that it places an attached model at one bone, with
// sbAttachmentPass set. gModelMatrix is shared state: each caller fills its matrix and its mbWorld
// and mbInverse flags before mfBuildBoneMatrices reads them. The animation operations call
// mfOwnAnimation first, and mostly mfApplyChannels, before calling the Anim functions.
// gViewModelOffset collects the debug key offsets for the view model.
float gViewModelOffset[3];

namespace {

// Set while an attached model is placed at its carrier's bone.
bool sbAttachmentPass;

// The entity's groups the model has state for: an entity keeps ten.
int EntityGroups(const CRModelMotion* m)
{
  // The count is capped so that loops indexing the entity's per-group arrays (offsets, skin bytes,
  // damage) stay inside them. Alias groups past the cap get no per-entity state.
  return m->mAliasGroups.Num() < MAX_ENTITY_GROUPS ? m->mAliasGroups.Num() : MAX_ENTITY_GROUPS;
}

// The group turns in mfOccludeLod are added onto mAnimAngles, so a model without actions must
// start from zeroed offsets and angles. Otherwise it would keep the values left from an earlier
// placement.
void ResetAnimation(CRModelMotion* m)
{
  for (int n = 0; n < m->mBones.Num(); n++)
  {
    memset(m->mBones[n]->mAnimOffset, 0, sizeof(m->mBones[n]->mAnimOffset));
    memset(m->mBones[n]->mAnimAngles, 0, sizeof(m->mBones[n]->mAnimAngles));
  }
}

// The debug keys that move the view model: '1'/'2' x, '3'/'4' y, '5'/'6' z, up and down by one.
void ViewModelKeys()
{
  // The key is cleared after use, so one press moves the model by exactly one unit.
  if (!gpLastKey)
    return;
  const int key = *gpLastKey;
  if (key < '1' || key > '6')
    return;
  // Worked example: key '4' gives index (4-1)/2 = 1, the y axis, and (4-1)%2 = 1, a step of -1.
  // Key '5' gives index 2 and a step of +1.
  gViewModelOffset[(key - '1') / 2] += (key - '1') % 2 ? -1.0f : 1.0f;
  *gpLastKey = 0;
}

// One bone's effector and visibility from its group byte: bit 7 hides, bit 6 shows, the low
// five bits choose an own effector, else the skin.
void SkinBone(SMotionBone* b, int v, SEffector* skin)
{
  // Bit 7 wins over bit 6. With neither bit set, the bone keeps its current hidden state. For
  // example 0xC3 hides the bone and selects effector 3.
  if (v & 0x80)
    b->mFlags |= BONE_HIDDEN;
  else if (v & 0x40)
    b->mFlags &= ~BONE_HIDDEN;
  b->mnEffector = v & 31;
  // The code falls back to index 0 and the skin when the bone has no effectors, when the index is
  // past its list or when that slot is null. For example 0x45 on a bone with two effectors uses
  // the skin.
  if (b->mEffectors.Num() && b->mnEffector < b->mEffectors.Num() && b->mEffectors[b->mnEffector])
    b->mpEffector = b->mEffectors[b->mnEffector];
  else
  {
    b->mnEffector = 0;
    b->mpEffector = skin;
  }
}

// The accumulated damage is clamped to minimum and then to maximum, so maximum wins if they cross.
// The level is 0 below 30, 1 from 30 up to 50, and 2 from 50. For example 25 + 10 = 35 gives level
// 1.
int Damage(CCObject* e, int group, float amount, float minimum, float maximum)
{
  float d = e->mGroupDamage[group] + amount;
  if (d < minimum)
    d = minimum;
  if (d >= maximum)
    d = maximum;
  e->mGroupDamage[group] = d;
  e->mGroupDamageLevel[group] = d < 30 ? 0 : d < 50 ? 1 : 2;
  return e->mGroupDamageLevel[group];
}

// A point into a bone's space: less its world position, then along its three world rows.
void IntoBone(const SMotionBone* b, const float* p, float* out)
{
  // Translation is read from elements 12 to 14 and the axes from the rows at 0, 4 and 8. Dotting
  // with each row undoes the rotation when those rows are orthonormal.
  const float* m = b->mWorldMatrix;
  const float d[3] = {p[0] - m[12], p[1] - m[13], p[2] - m[14]};
  for (int r = 0; r < 3; r++)
    out[r] = d[0] * m[4 * r] + d[1] * m[4 * r + 1] + d[2] * m[4 * r + 2];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Placement.

void CRModelMotion::mfEntityMatrix(const float* origin, const float* angles)
{
  // A zero angle skips its rotation. Yaw (angles[1]) turns about Z, pitch (angles[0]) about Y and
  // roll (angles[2]) about X, and they are applied in that order after the translation.
  float* m = gModelMatrix.mMatrix;
  Mat4Identity(m);
  Mat4Translate(m, origin);
  if (angles[1] != 0)
    Mat4RotateZ(m, angles[1]);
  if (angles[0] != 0)
    Mat4RotateY(m, angles[0]);
  if (angles[2] != 0)
    Mat4RotateX(m, angles[2]);
}

CMAnimation* CRModelMotion::mfOwnAnimation()
{
  // The owner is set again on every use, so the Anim functions called next work on this model. The
  // result is null when the model has no animation.
  if (mpAnimation)
    mpAnimation->mpOwner = this;
  return mpAnimation;
}

void CRModelMotion::mfOcclude()
{
  // A view model is skipped when r_Hand is off or the view clips.
  RGUARD("CRModelMotion::mfOcclude")
  {
    const CCObject* obj = gpCurObject;
    if (!mbLoaded || !obj || r_NoMotModel.mIntValue)
      return;
    if ((obj->mFlags & FOB_VIEW_MODEL) && (!r_Hand.mIntValue || (gCurView.mFlags & VIEW_CLIP)))
      return;
    // A coarser level for every r_MotModelLodBias units of distance, as far as the chain goes.
    float d[3];
    for (int k = 0; k < 3; k++)
      d[k] = gCurView.mOrigin[k] - obj->mOrigin[k];
    const float bias = r_MotModelLodBias.mFloatValue;
    // Worked example: with a bias of 100 and a distance of 250, far is 2.5 and the loop takes 2
    // steps, or fewer if the chain ends first. A bias of 0 or less keeps this level.
    const float far = bias > 0 ? sqrtf(VecDot(d, d)) / bias : 0;
    const int steps = far < MAX_MOTION_BONES ? (int)far : MAX_MOTION_BONES;  // chains are short
    CRModelMotion* level = this;
    for (int n = 0; n < steps && level->mpNextLevel; n++)
      level = level->mpNextLevel;
    // Bones, skins and culling run on this model. The chosen level is used only for the render
    // list.
    mfOccludeLod(level);
  }
  RUNGUARD;
}

void CRModelMotion::mfOccludeLod(CRModelMotion* level)
{
  CCObject* obj = gpCurObject;
  if (!mbLoaded || !obj || !mpRootLink)
    return;
  // This is counted before culling, so it counts every model that reaches this point, while
  // mnRendModels counts only those that pass the cull.
  gModelStats.mnOccludedModels++;
  const bool viewModel = (obj->mFlags & FOB_VIEW_MODEL) != 0;

  // No animation is evaluated in this pass, so the attached model's bones keep their current
  // values. mfSetupSkin ignores its state argument. The model matrix copied from the carrier's
  // bone is not rebuilt.
  if (sbAttachmentPass)
  {
    // At the carrier's bone: its matrix stands, the entity's channels are the carrier's.
    static const SAnimState kNoAnimation = {};
    mfSetupSkin(&kNoAnimation, obj);
  }
  else
  {
    // The entity's channels at the view's time, then its own turns of the groups' bones.
    CMAnimation* anim = mfOwnAnimation();
    if (anim && anim->mActions.Num())
      AnimEvaluate(anim, &obj->mAnimState, 1, gHostView.mTime);
    else
      ResetAnimation(this);
    // Bone 0 is excluded (mnBone > 0), so these per-entity turns never rotate the root. They are
    // added after evaluation.
    for (int i = 0; i < EntityGroups(this); i++)
    {
      const SEntityGroupOffset& g = obj->mGroupOffsets[i];
      if (g.mnBone > 0 && g.mnBone < mBones.Num())
        for (int k = 0; k < 3; k++)
          mBones[g.mnBone]->mAnimAngles[k] += g.mAngles[k];
    }
    // Only a view model moves across the ground with its root.
    if (!viewModel)
      mBones[0]->mAnimOffset[0] = mBones[0]->mAnimOffset[1] = 0;
    mfSetupSkin(&obj->mAnimState, obj);
    mfEntityMatrix(obj->mOrigin, obj->mAngles);
    // The debug offset is applied after the entity matrix, so it moves the model in its own frame.
    if (viewModel && r_Custom_Offs_Viewmodel.mIntValue)
    {
      ViewModelKeys();
      Mat4Translate(gModelMatrix.mMatrix, gViewModelOffset);
    }
  }

  // Bones, culling and the render list.
  gModelMatrix.mbWorld = gModelMatrix.mbInverse = 1;
  mfBuildBoneMatrices(mpRootLink, gIdentityMatrix4);
  // A culled model is not queued, but its attachment is still placed below.
  if (mfCullBones(obj))
  {
    gModelStats.mnRendModels++;
    mfAddToRenderList(level);
  }

  // The attached model, placed at its bone with its flash group shown or hidden.
  if (sbAttachmentPass || !(obj->mFlags & FOB_ATTACHMENT))
    return;
  SMotionBone* bone = obj->mnAttachBone < mBones.Num() ? mBones[obj->mnAttachBone] : nullptr;
  CModel* attached = obj->mnAttachModel < gModels.Num() ? gModels[obj->mnAttachModel] : nullptr;
  if (!bone || !attached)
    return;
  // The carrier bone's world matrix becomes the attached model's model matrix.
  memcpy(gModelMatrix.mMatrix, bone->mWorldMatrix, sizeof(gModelMatrix.mMatrix));
  sbAttachmentPass = true;
  const int flash = attached->mfGetAliasBone("WeapFlash");
  const int group = flash >= 0 ? attached->mfGetBoneGroup(flash) : -1;
  // mnDefaultGroup and the flash group's byte are overwritten only for the nested call and
  // restored after it. The group index comes from the attached model but indexes the carrier
  // entity's skin bytes.
  const uint8_t savedDefault = obj->mnDefaultGroup;
  const bool shown = group >= 0 && group < MAX_ENTITY_GROUPS;
  const uint8_t savedGroup = shown ? obj->mSkinGroups[group] : 0;
  if (shown)
  {
    obj->mnDefaultGroup = 0;
    // The value 64 sets bit 6, which shows the group, and 128 sets bit 7, which hides it. Setting
    // the default group to 0 means nothing is added to these bytes.
    obj->mSkinGroups[group] = obj->mFlags & FOB_FLASH_GROUP ? 64 : 128;
  }
  // This goes through mfOcclude again, so the attached model also gets its own distance-based
  // level of detail for the same object.
  attached->mfOcclude();
  obj->mnDefaultGroup = savedDefault;
  if (shown)
    obj->mSkinGroups[group] = savedGroup;
  sbAttachmentPass = false;
}

void CRModelMotion::mfSetupSkin(const SAnimState*, CCObject* obj)
{
  // The skin: "<default>_<n>" for a skin number other than 0 and 255.
  if (!mpDefaultEffector)
    mpDefaultEffector = gpDefaultModelEffector;
  const int skin = obj ? obj->mnSkin : 0;
  mpSkinEffector = mpDefaultEffector;
  // For example, a default effector named "gun" with skin 2 looks up "gun_2". If no effector is
  // found, the default is kept. A found effector is held through mEffectorHolds.
  if (skin != 0 && skin != 255 && mpDefaultEffector && mpDefaultEffector != gpDefaultModelEffector && gpRender)
  {
    SEffector* ef = gpRender->mfEfForName(FormatStatic("%s_%d", mpDefaultEffector->mName, skin), -1, 4, 0);
    if (ef)
    {
      mpSkinEffector = ef;
      mEffectorHolds.Take(ef);
    }
  }

  // Bones of the entity's groups by their group's byte, the rest by the default byte alone.
  const int base = obj ? obj->mnDefaultGroup : 0;
  // handled marks the bones set by a group so the second loop gives only the default byte to the
  // rest. Bones at or past MAX_MOTION_BONES can't be marked and only ever get the default byte.
  bool handled[MAX_MOTION_BONES] = {};
  for (int i = 0; obj && i < EntityGroups(this); i++)
  {
    const SMotionAliasGroup* g = mAliasGroups[i];
    // Worked example: group byte 0x40 plus default 3 gives 0x43, which shows the bone with
    // effector 3. The sum wraps at 8 bits, so 0xFF + 2 gives 0x01. A bone listed in two groups
    // gets the later group's byte.
    const int v = (obj->mSkinGroups[i] + base) & 0xFF;
    for (int k = 0; g && k < g->mBones.Num(); k++)
    {
      const int n = g->mBones[k];
      if (n < 0 || n >= mBones.Num() || n >= MAX_MOTION_BONES)
        continue;
      handled[n] = true;
      SkinBone(mBones[n], v, mpSkinEffector);
    }
  }
  for (int n = 0; n < mBones.Num(); n++)
    if (n >= MAX_MOTION_BONES || !handled[n])
      SkinBone(mBones[n], base, mpSkinEffector);
}

void CRModelMotion::mfNumberAliasGroups()
{
  // A bone listed in several groups keeps the highest group index. mfGetBoneGroup reads the
  // mnGroup values written here.
  for (int i = 0; i < mAliasGroups.Num(); i++)
    for (int k = 0; mAliasGroups[i] && k < mAliasGroups[i]->mBones.Num(); k++)
    {
      const int n = mAliasGroups[i]->mBones[k];
      if (n >= 0 && n < mBones.Num())
        mBones[n]->mnGroup = (int16_t)i;
    }
}

SMotionBone* CRModelMotion::mfAliasBone(const char* alias)
{
  // Matching ignores case and the first matching alias wins. If that alias points outside mBones,
  // the result is null and no later alias is tried.
  if (!alias || !alias[0])
    return nullptr;
  for (int i = 0; i < mAliases.Num(); i++)
    if (!strcasecmp(mAliases[i].mName, alias))
      return mAliases[i].mnBone >= 0 && mAliases[i].mnBone < mBones.Num() ? mBones[mAliases[i].mnBone]
                                                                           : nullptr;
  return nullptr;
}

void ModelPrintStatus()
{
  // These counters are the ones mfOccludeLod increments (models reaching placement and models
  // rendered), together with the others shown.
  const SModelStats& s = gModelStats;
  ElementStatusLine("Num Indices: %i\n", s.mnIndices);
  ElementStatusLine("Num Verts: %i\n", s.mnVerts);
  ElementStatusLine("Num Rend. Bones: %i\n", s.mnRendBones);
  ElementStatusLine("Num Rend. Models: %i\n", s.mnRendModels);
  ElementStatusLine("Num BSP Occluded Models: %i\n", s.mnOccludedModels);
  ElementStatusLine("\nModel status info:\n", 0);
}

// ---------------------------------------------------------------------------------------------
// The host's animation operations.

int CRModelMotion::mfPlayAction(SAnimState* state, const char* action, int flags, int startFrame,
                                int endFrame, int loopStart, int loopEnd, SAnimEvent* events,
                                PFN_AnimEvent endFunction, float time, int channel)
{
  // The result is 0 on any failure, otherwise the channel slot plus one.
  int result = 0;
  RGUARD("CRModelMotion::mfPlayAction")
  {
    CMAnimation* anim = mfOwnAnimation();
    if (!anim || !anim->mActions.Num() || !state)
      return 0;
    // The entity's state is applied first so that AnimOpenAction opens the channel within it.
    mfApplyChannels(state, 0);
    SAnimChannel* ch = AnimOpenAction(anim, state, action, flags, channel);
    if (!ch)
      return 0;

    // Looping: flag 4 without a loop range loops the whole range.
    if ((flags & ANIM_LOOP) && loopStart < 0)
    {
      loopStart = startFrame;
      loopEnd = endFrame;
    }
    if (loopStart < 0)
      ch->mFlags &= ~ANIM_LOOP;
    else
      ch->mFlags |= ANIM_LOOP;

    // Frames held within the first track's keys; an end below the start plays backwards.
    const SAnimTrack* t = anim->mActions[ch->mnAction - 1]->mfFirstTrack();
    const int last = t && t->mKeys.Num() ? t->mKeys.Num() - 1 : 0;
    auto clamp = [last](int f) { return f < 0 ? 0 : f > last ? last : f; };
    ch->mnStartFrame = clamp(startFrame);
    ch->mnEndFrame = clamp(endFrame);
    ch->mnLoopStart = clamp(loopStart);
    ch->mnLoopEnd = clamp(loopEnd);
    // For example, start 10 and end 2 set ANIM_BACKWARDS.
    if (ch->mnEndFrame < ch->mnStartFrame)
      ch->mFlags |= ANIM_BACKWARDS;
    else
      ch->mFlags &= ~ANIM_BACKWARDS;
    ch->mpEvents = events;
    ch->pfnEnd = endFunction;

    AnimPlayAction(anim, state->mPos, ch, time);
    mfUpdateChannelInfo(state, time);
    // The slot is the pointer's distance from the first channel, plus one so that 0 stays free to
    // mean failure.
    result = (int)(ch - state->mChannels) + 1;
  }
  RUNGUARD;
  return result;
}

// Both updates: advance, then refresh the channels' keys; the number of playing channels.
static int UpdateAnim(CRModelMotion* m, SAnimState* state, CCObject* object, float time, bool timed)
{
  // timed is passed only to AnimUpdate. Both public update methods return the result of
  // mfUpdateChannelInfo.
  CMAnimation* anim = m->mfOwnAnimation();
  if (!anim || !state)
    return 0;
  m->mfApplyChannels(state, 0);
  AnimUpdate(anim, time, object, state->mPos, timed);
  return m->mfUpdateChannelInfo(state, time);
}

int CRModelMotion::mfUpdateAnim(SAnimState* state, CCObject* object, float time)
{
  return UpdateAnim(this, state, object, time, false);
}

int CRModelMotion::mfUpdateAnimTimed(SAnimState* state, CCObject* object, float time)
{
  return UpdateAnim(this, state, object, time, true);
}

int CRModelMotion::mfStopChannels(SAnimState* state, int mask)
{
  CMAnimation* anim = mfOwnAnimation();
  if (!anim || !state)
    return 0;
  // Only -1 goes through AnimStopChannels, with the state attached. Any other mask empties
  // channels directly, bit i for channel i, and returns 1 even when none matched.
  if (mask == -1)
  {
    anim->mpState = state;
    return AnimStopChannels(anim);
  }
  for (int i = 0; i < MAX_ANIM_CHANNELS; i++)
    if ((mask & (1 << i)) && state->mChannels[i].mnAction)
    {
      state->mChannels[i].mnAction = 0;
      state->mChannels[i].mFlags = 0;
    }
  return 1;
}

int CRModelMotion::mfSetActionParam(SAnimState* state, int mask, const char* name, UAnimValue value)
{
  CMAnimation* anim = mfOwnAnimation();
  if (!anim || !state)
    return 0;
  for (int i = 0; i < MAX_ANIM_CHANNELS; i++)
  {
    SAnimChannel* ch = &state->mChannels[i];
    // Only playing channels are changed. The first failed parse returns 0 and leaves earlier
    // channels already changed.
    if ((mask & (1 << i)) && ch->mnAction && (ch->mFlags & ANIM_PLAYING) &&
        !anim->mfParseParam(name, value, ch))
      return 0;
  }
  return 1;
}

int CRModelMotion::mfGetAliasTransform(SAnimState* state, const char* alias, float* pose)
{
  SMotionBone* b = mfAliasBone(alias);
  if (!b || !pose || !mpRootLink)
    return 0;
  // With both flags cleared the bones are built without placing the entity, and the pose is read
  // from the bone's mMatrix, not its world matrix.
  mfApplyChannels(state, 1);
  gModelMatrix.mbWorld = gModelMatrix.mbInverse = 0;
  mfBuildBoneMatrices(mpRootLink, gIdentityMatrix4);
  Mat4ToPose(b->mMatrix, pose);
  return 1;
}

int CRModelMotion::mfApplyChannels(SAnimState* state, int flag)
{
  CMAnimation* anim = mfOwnAnimation();
  if (!anim)
    return 0;
  AnimSetState(anim, state, flag);
  return 1;
}

int CRModelMotion::mfApplyChannelKeys(SAnimState* state, int flag, float time)
{
  CMAnimation* anim = mfOwnAnimation();
  // A flag of 0 evaluates nothing and still returns 1.
  if (anim && flag)
    AnimEvaluate(anim, state, flag, time);
  return 1;
}

int CRModelMotion::mfUpdateChannelInfo(SAnimState* state, float value)
{
  CMAnimation* anim = mfOwnAnimation();
  return anim ? AnimUpdateInfo(anim, state, value) : 0;
}

// ---------------------------------------------------------------------------------------------
// Traces, damage, groups and counts.

int CRModelMotion::mfTraceBones(SAnimState* state, SBoneTrace* out, const SBoneTraceRequest* request,
                                const SBoneTraceEntity* entity)
{
  RGUARD("CRModelMotion::mfTraceBones")
  {
    if (!out)
      return 0;
    // mnBone is set to -1 before any early return, so a failed trace reports no bone.
    out->mnBone = -1;
    if (!mbLoaded || !request || !entity || !mpRootLink || !gpfnHeadNodeForBox || !gpfnTraceHeadNode)
      return 0;
    // The bones where the entity stands, with its channels.
    mfEntityMatrix(entity->mOrigin, entity->mAngles);
    mfApplyChannels(state, 1);
    // The world matrices are needed to move the trace into each bone's space. The inverse is not
    // built.
    gModelMatrix.mbWorld = 1;
    gModelMatrix.mbInverse = 0;
    mfBuildBoneMatrices(mpRootLink, gIdentityMatrix4);

    // Each bone's box in its own space; the nearest hit wins.
    int best = -1;
    STraceResult hit = {};
    hit.mFraction = 1;
    for (int n = 0; n < mBones.Num(); n++)
    {
      SMotionBone* b = mBones[n];
      // Bones without vertices are not traced.
      if (!b->mnVertices)
        continue;
      float start[3], end[3];
      IntoBone(b, request->mStart, start);
      IntoBone(b, request->mEnd, end);
      STraceResult tr = {};
      tr.mFraction = 1;
      // The bone's own bounds form the box. The trace endpoints are moved into bone space, but the
      // request's mins and maxs are passed as given.
      const int head = gpfnHeadNodeForBox(b->mMins, b->mMaxs);
      gpfnTraceHeadNode(&tr, start, end, request->mMins, request->mMaxs, head, -1);
      // The comparison is strict, so on a tie the lower-numbered bone stays.
      if (tr.mFraction < hit.mFraction)
      {
        hit = tr;
        best = n;
      }
    }
    if (best < 0)
      return 0;

    // The hit in world space: the normal through the bone's inverse.
    float inv[16];
    Mat4Invert(mBones[best]->mWorldMatrix, inv);
    out->mFraction = hit.mFraction;
    out->mnBone = best;
    for (int k = 0; k < 3; k++)
    {
      out->mNormal[k] = inv[4 * k] * hit.mNormal[0] + inv[4 * k + 1] * hit.mNormal[1] +
                        inv[4 * k + 2] * hit.mNormal[2];
      // The end position comes from the world endpoints, for example start 0, end 100 and fraction
      // 0.25 give 25.
      out->mEndPos[k] = request->mStart[k] + (request->mEnd[k] - request->mStart[k]) * hit.mFraction;
    }
  }
  RUNGUARD;
  return 1;
}

float CRModelMotion::mfGetBoneDamageScale(int bone)
{
  const int g = mfGetBoneGroup(bone);
  // A missing group, or a mTakeDamage of zero, gives a scale of 1.
  const float f = g >= 0 && mAliasGroups[g] ? mAliasGroups[g]->mTakeDamage : 0;
  return f != 0 ? f : 1.0f;
}

int CRModelMotion::mfAddDamageAll(CCObject* entity, float amount, float minimum, float maximum)
{
  // This returns 0 however many groups were damaged.
  for (int g = 0; entity && g < EntityGroups(this); g++)
    Damage(entity, g, amount, minimum, maximum);
  return 0;
}

int CRModelMotion::mfAddBoneDamage(CCObject* entity, float amount, int bone, float minimum, float maximum)
{
  // The result is -1 without an entity or a group in range, otherwise the group's new damage level
  // from 0 to 2.
  const int g = mfGetBoneGroup(bone);
  if (!entity || g < 0 || g >= MAX_ENTITY_GROUPS)
    return -1;
  return Damage(entity, g, amount, minimum, maximum);
}

int CRModelMotion::mfGetBoneGroup(int bone)
{
  if (bone < 0 || bone >= mBones.Num())
    return -1;
  const int g = mBones[bone]->mnGroup;
  // A bone whose mnGroup lies outside the group list reports no group.
  return g >= 0 && g < mAliasGroups.Num() ? g : -1;
}

int CRModelMotion::mfGetBoneGroupType(int bone)
{
  const int g = mfGetBoneGroup(bone);
  return g >= 0 && mAliasGroups[g] ? mAliasGroups[g]->mType : -1;
}

void CRModelMotion::mfGetAliasPosition(CCObject* entity, const char* alias, float* out)
{
  SMotionBone* b = mfAliasBone(alias);
  if (!b || !entity || !out || !mpRootLink)
    return;
  // No channels are applied here, so the bones use their current animation values under the
  // entity's placement.
  mfEntityMatrix(entity->mOrigin, entity->mAngles);
  gModelMatrix.mbWorld = 1;
  gModelMatrix.mbInverse = 0;
  mfBuildBoneMatrices(mpRootLink, gIdentityMatrix4);
  // Elements 12 to 14 of the world matrix hold the bone's position.
  memcpy(out, b->mWorldMatrix + 12, 3 * sizeof(float));
}

int CRModelMotion::mfGetNumBones()
{
  return mBones.Num();
}

int CRModelMotion::mfGetNumGroups()
{
  return mAliasGroups.Num();
}

int CRModelMotion::mfGetAliasBone(const char* alias)
{
  const SMotionBone* b = mfAliasBone(alias);
  // The result is the bone's mnNumber, or -1 when the alias is unknown.
  return b ? b->mnNumber : -1;
}

void CRModelMotion::mfGetBoneBounds(int bone, float* mins, float* maxs)
{
  // A bone out of range gives zero bounds. A null output pointer is skipped.
  const bool in = bone >= 0 && bone < mBones.Num();
  for (int k = 0; k < 3; k++)
  {
    if (mins)
      mins[k] = in ? mBones[bone]->mMins[k] : 0;
    if (maxs)
      maxs[k] = in ? mBones[bone]->mMaxs[k] : 0;
  }
}

int CRModelMotion::mfGetBoneInfo(int bone)
{
  // The result is the bone's count of own effectors, or 0 for a bone out of range.
  return bone >= 0 && bone < mBones.Num() ? mBones[bone]->mEffectors.Num() : 0;
}
