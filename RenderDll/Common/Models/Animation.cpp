/*
 * Keeps a registry of animations by name. Each animation owns its actions, each action owns its
 * parameters and its per-bone tracks, and each track owns its keys, indexed by frame. Builders
 * call AnimNewAction, then AnimNewTrack per bone, then AnimStoreKey per key, then AnimFinishTrack.
 * A key budget (mnKeys) counts key slots as tracks grow and gives them back when a track is
 * replaced. An entry's mnRegistry follows its place in gAnimations and is renumbered when an
 * earlier entry is removed.
 */
#include "RenderDll/Common/Models/Animation.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "Shared/RendMemory.h"

TArray<CMAnimation*> gAnimations;

void* CMAnimation::operator new(size_t size) noexcept
{
  // Being noexcept, this returns null when RendAlloc fails, which mfForName checks.
  return RendAlloc(size, "new CMAnimation");
}

void CMAnimation::operator delete(void* block)
{
  RendDelete(block);
}

CMAnimation::CMAnimation()
  : mpState(nullptr), mTime(0), mpChannel(nullptr), mnChannels(0), mpObject(nullptr), mEvalTime(0),
    mpOwner(nullptr), mScale(1), mnRegistry(-1), mbLoaded(0), mnKeys(0), mbBudgetTold(0)
{
  mName[0] = 0;
}

// An action's parameters own their default texts; tracks own their keys.
static void FreeAction(SAnimAction* action)
{
  // Only text parameters own their default value.
  for (int i = 0; i < action->mParams.Num(); i++)
    if (action->mParams[i].mType == ANIM_PARAM_TEXT)
      RendDelete((void*)action->mParams[i].mDefault.mpText);
  action->mParams.Free();
  for (int i = 0; i < action->mTracks.Num(); i++)
    if (action->mTracks[i])
    {
      action->mTracks[i]->mKeys.Free();
      RendDelete(action->mTracks[i]);
    }
  action->mTracks.Free();
  RendDelete(action);
}

CMAnimation::~CMAnimation()
{
  mfFreeActions();
}

void CMAnimation::mfFreeActions()
{
  for (int i = 0; i < mActions.Num(); i++)
    if (mActions[i])
      FreeAction(mActions[i]);
  mActions.Free();
  // The budget counts the keys held, so a pack given up for its script leaves it whole.
  mnKeys = 0;
  mbBudgetTold = 0;
}

CMAnimation* CMAnimation::mfForName(const char* name)
{
  CMAnimation* anim = nullptr;
  RGUARD("CMAnimation::mfForName")
  {
    if (!name || !name[0])
      return nullptr;
    // At most MAX_ANIMATION_NAME - 1 characters are compared, without case, so two names sharing
    // that prefix find the same entry.
    for (int i = 0; i < gAnimations.Num(); i++)
      if (gAnimations[i] && !strncasecmp(gAnimations[i]->mName, name, MAX_ANIMATION_NAME - 1))
        return gAnimations[i];
    anim = new CMAnimation;
    if (!anim)
      return nullptr;
    AnimCopyName(anim->mName, name);
    // AddElem gives the new index, or a negative number when it cannot grow; that value becomes
    // the registry number.
    anim->mnRegistry = gAnimations.AddElem(anim);
    if (anim->mnRegistry < 0)
    {
      delete anim;
      return nullptr;
    }
  }
  RUNGUARD;
  return anim;
}

void CMAnimation::mfClearAll()
{
  RGUARD("CMAnimation::mfClearAll")
  {
    // The whole array is freed afterwards, so no entry is renumbered.
    for (int i = 0; i < gAnimations.Num(); i++)
      delete gAnimations[i];
    gAnimations.Free();
  }
  RUNGUARD;
}

void CMAnimation::mfRemove(CMAnimation* anim)
{
  if (!anim)
    return;
  // The later entries move down and take their new numbers.
  const int n = anim->mnRegistry;
  // Only an entry still found at its recorded place is taken out; any other is just deleted.
  if (n >= 0 && n < gAnimations.Num() && gAnimations[n] == anim)
  {
    // Example: removing entry 1 of 4 moves entries 2 and 3 to places 1 and 2 with matching
    // mnRegistry, leaving 3 entries.
    for (int i = n; i + 1 < gAnimations.Num(); i++)
    {
      gAnimations[i] = gAnimations[i + 1];
      gAnimations[i]->mnRegistry = i;
    }
    gAnimations.mnUse--;
  }
  delete anim;
}

SAnimAction* CMAnimation::mfFindAction(const char* name)
{
  if (!name || !name[0])
    return nullptr;
  for (int i = 0; i < mActions.Num(); i++)
    if (!strcasecmp(mActions[i]->mName, name))
      return mActions[i];
  return nullptr;
}

SAnimTrack* SAnimAction::mfFirstTrack() const
{
  for (int i = 0; i < mTracks.Num(); i++)
    if (mTracks[i])
      return mTracks[i];
  return nullptr;
}

SAnimParam* SAnimAction::mfFindParam(const char* name)
{
  if (!name)
    return nullptr;
  for (int i = 0; i < mParams.Num(); i++)
    if (!strcasecmp(mParams[i].mName, name))
      return &mParams[i];
  return nullptr;
}

int CMAnimation::mfParseParam(const char* name, UAnimValue value, SAnimChannel* channel)
{
  RGUARD("CMAnimation::mfParseParam")
  {
    // mnAction holds the action number plus 1, so 0 means a free channel; an mnAction of 3 selects
    // mActions[2].
    SAnimAction* action = channel && channel->mnAction > 0 && channel->mnAction <= mActions.Num()
                              ? mActions[channel->mnAction - 1]
                              : nullptr;
    SAnimParam* param = action ? action->mfFindParam(name) : nullptr;
    if (!param)
    {
      gpConsole->Warning("CMAnimation::mfParseParam: Can't find param <%s>", name ? name : "");
      return 0;
    }
    // The value is stored on the action's parameter itself, so every channel playing that action
    // sees it.
    param->mValue = value;
  }
  RUNGUARD;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// What packs and scripts build alike.

void AnimCopyName(char* destination, const char* source, size_t size)
{
  if (!size)
    return;
  // strnlen caps the copy at size - 1 so the terminator fits: with size 32, a 40-character source
  // gives 31 characters and a zero.
  const size_t n = source ? strnlen(source, size - 1) : 0;
  if (n)
    memcpy(destination, source, n);
  destination[n] = 0;
}

int AliasGroupType(const char* text)
{
  if (!text)
    return GROUP_OTHER;
  // Leg, Hand and Head match as prefixes, so "LegLeft" counts as a leg; Body must match whole.
  if (!strncasecmp(text, "Leg", 3))
    return GROUP_LEG;
  if (!strncasecmp(text, "Hand", 4))
    return GROUP_HAND;
  if (!strncasecmp(text, "Head", 4))
    return GROUP_HEAD;
  if (!strcasecmp(text, "Body"))
    return GROUP_BODY;
  return GROUP_OTHER;
}

SAnimAction* AnimNewAction(CMAnimation* anim, const char* name)
{
  SAnimAction* action = (SAnimAction*)RendAlloc(sizeof(SAnimAction), "new SAnimAction");
  if (!action)
    return nullptr;
  // The action starts zeroed, with empty arrays, and its number is the index it is about to take.
  memset((void*)action, 0, sizeof(*action));
  action->mnNumber = anim->mActions.Num();
  AnimCopyName(action->mName, name);
  if (anim->mActions.AddElem(action) < 0)
  {
    RendDelete(action);
    return nullptr;
  }
  return action;
}

SAnimTrack* AnimNewTrack(CMAnimation* anim, SAnimAction* action, int bone)
{
  if (bone < 0)
    return nullptr;
  // The array grows with empty places up to the bone.
  const int had = action->mTracks.Num();
  if (bone >= had)
  {
    // Example: with 2 places and bone 5, Grow(4) adds places 2 to 5, all set to null.
    if (!action->mTracks.Grow(bone + 1 - had))
      return nullptr;
    for (int i = had; i <= bone; i++)
      action->mTracks[i] = nullptr;
  }
  SAnimTrack* track = action->mTracks[bone];
  if (track)
  {
    // A second track for the bone replaces the first, and its keys leave the budget.
    anim->mnKeys -= track->mKeys.Num();
    track->mKeys.Free();
  }
  else
  {
    track = (SAnimTrack*)RendAlloc(sizeof(SAnimTrack), "new SAnimTrack");
    if (!track)
      return nullptr;
    action->mTracks[bone] = track;
  }
  // The track is cleared whether it is new or replaced, so it starts with no keys.
  memset((void*)track, 0, sizeof(*track));
  track->mnBone = bone;
  return track;
}

bool AnimStoreKey(CMAnimation* anim, SAnimTrack* track, const SAnimKey& key, const char* bone, int level,
                  const char* script)
{
  const int f = key.mnFrame;
  if (f < 0 || f >= MAX_ANIM_FRAMES)
  {
    gpConsole->LevelPrintf(3, "KeyFrame %i for bone '%s' out of range 0..%i (%s)\n", f, bone,
                           MAX_ANIM_FRAMES - 1, script);
    return false;
  }
  // Angles and translations go on into bone matrices and the light grid's cells: a value that is
  // not a number, or one past any place in a world, refuses the key.
  for (int k = 0; k < 3; k++)
    if (!(fabsf(key.mAngles[k]) <= MAX_ANIM_KEY_VALUE) || !(fabsf(key.mTrans[k]) <= MAX_ANIM_KEY_VALUE))
    {
      gpConsole->LevelPrintf(3, "KeyFrame %i for bone '%s' has a value that is not a number or is beyond "
                                "%g (%s)\n", f, bone, (double)MAX_ANIM_KEY_VALUE, script);
      return false;
    }
  const int had = track->mKeys.Num();
  if (f >= had)
  {
    // The budget is told once; later keys past it go quietly.
    if (anim->mnKeys + (f + 1 - had) > MAX_ANIM_KEYS)
    {
      if (!anim->mbBudgetTold)
        gpConsole->LevelPrintf(3, "Animation '%s' needs more than %i key frames: KeyFrame %i for bone '%s' "
                                  "and the keys past the budget are dropped (%s)\n",
                               anim->mName, MAX_ANIM_KEYS, f, bone, script);
      anim->mbBudgetTold = 1;
      return false;
    }
    if (!track->mKeys.Grow(f + 1 - had))
      return false;
    anim->mnKeys += f + 1 - had;
    // New slots start zeroed, so their KEY_PRESENT bit is clear.
    memset((void*)&track->mKeys[had], 0, sizeof(SAnimKey) * (size_t)(f + 1 - had));
  }
  if (track->mKeys[f].mFlags & KEY_PRESENT)
  {
    gpConsole->LevelPrintf(level, "Duplicate KeyFrame %i for bone '%s'", f, bone);
    return false;
  }
  track->mKeys[f] = key;
  track->mKeys[f].mFlags |= KEY_PRESENT;
  return true;
}

void AnimFinishTrack(CMAnimation* anim, SAnimTrack* track)
{
  TArray<SAnimKey>& keys = track->mKeys;
  int last = -1;
  // Gaps take a copy of the previous present key; gaps before the first present key stay zeroed.
  // With keys at 0 and 3, slots 1 and 2 copy key 0.
  for (int i = 0; i < keys.Num(); i++)
  {
    if (keys[i].mFlags & KEY_PRESENT)
      last = i;
    else if (last >= 0)
      keys[i] = keys[last];
  }
  if (last < 0)
    return;
  // The appended key: the last present key's frame and flags, the array's last pose.
  SAnimKey end = keys[keys.Num() - 1];
  end.mnFrame = keys[last].mnFrame;
  end.mFlags = keys[last].mFlags | KEY_PRESENT;
  if (keys.AddElem(end) >= 0)
    anim->mnKeys++;
}
