// The playback of an entity's channels through a controller's actions: opening and starting an
// action, advancing the channels with the host's key events, and evaluating their tracks into
// the owner's bones, blended channel over channel.
#include <cstring>

#include "RenderDll/Common/Models/Animation.h"
#include "RenderDll/Common/Models/ModelMotion.h"

namespace {
// Keys one update may step through: enough for any real animation's frame time.
const int kMaxStepsPerUpdate = 65536;

// Key events a list may hold: the host's list ends with a negative start frame, and a list that
// lost it must not run on for ever.
const int MAX_ANIM_EVENTS = 1024;
// Turns seconds a key into keys a second for the blends that fade with time.
const float kBlendRate = 30.30303f;

SAnimAction* ChannelAction(const CMAnimation* anim, const SAnimChannel* ch)
{
  return ch->mnAction > 0 && ch->mnAction <= anim->mActions.Num() ? anim->mActions[ch->mnAction - 1]
                                                                   : nullptr;
}

int KeyCount(const SAnimAction* action)
{
  const SAnimTrack* t = action ? action->mfFirstTrack() : nullptr;
  return t ? t->mKeys.Num() : 0;
}

// The owner's bone of a track, null when the owner has no such bone (a controller shared by a
// model with fewer bones).
SMotionBone* TrackBone(const CMAnimation* anim, const SAnimTrack* t)
{
  const CRModelMotion* m = anim->mpOwner;
  return m && t && t->mnBone >= 0 && t->mnBone < m->mBones.Num() ? m->mBones[t->mnBone] : nullptr;
}

// A key of the track, the number held within it: a shorter track holds its last key.
const SAnimKey& TrackKey(const SAnimTrack* t, int key)
{
  return t->mKeys[key < 0 ? 0 : key >= t->mKeys.Num() ? t->mKeys.Num() - 1 : key];
}

float FrameTimeOf(SAnimAction* action)
{
  const SAnimParam* p = action->mfFindParam("FrameTime");
  if (!p)
    return 0;
  return p->mType == ANIM_PARAM_INT ? (float)p->mValue.mInt : p->mValue.mFloat;
}

// The last frame a channel plays to: its end frame, or forwards the last key when that is 0.
int LastFrame(const SAnimChannel* ch, int keys)
{
  const bool back = (ch->mFlags & ANIM_BACKWARDS) != 0;
  return !back && ch->mnEndFrame == 0 ? keys - 1 : ch->mnEndFrame;
}

// The key after `key` towards the last frame, not past it.
int NextKey(const SAnimChannel* ch, int key, int last)
{
  if (ch->mFlags & ANIM_BACKWARDS)
  {
    const int n = key - 1 < 0 ? 0 : key - 1;
    return n < last ? last : n;
  }
  return key + 1 > last ? last : key + 1;
}

// The channel's key pair and interval, mirrored into the action's first track.
void SetKeys(SAnimChannel* ch, SAnimTrack* t, int key, int last, float start, float end)
{
  ch->mnCurKey = key;
  ch->mnNextKey = NextKey(ch, key, last);
  ch->mKeyStart = start;
  ch->mKeyEnd = end;
  t->mnCurKey = ch->mnCurKey;
  t->mnNextKey = ch->mnNextKey;
  t->mStartTime = start;
  t->mEndTime = end;
}

// The first channel's key written into the first track's bone: translation, effector, hidden.
void WriteKey(const CMAnimation* anim, const SAnimTrack* t, int key)
{
  SMotionBone* b = TrackBone(anim, t);
  if (!b)
    return;
  const SAnimKey& k = TrackKey(t, key);
  memcpy(b->mAnimOffset, k.mTrans, sizeof(b->mAnimOffset));
  b->mnEffector = k.mFlags & KEY_EFFECTOR_MASK;
  b->mFlags = (b->mFlags & ~BONE_HIDDEN) | (k.mFlags & KEY_HIDDEN ? BONE_HIDDEN : 0);
}

// Starts the channel at its start frame at `time`.
void StartAt(CMAnimation* anim, SAnimChannel* ch, SAnimTrack* t, float time, bool first, float* pos)
{
  ch->mStartTime = time;
  SetKeys(ch, t, ch->mnStartFrame, LastFrame(ch, t->mKeys.Num()), time, time + ch->mFrameTime);
  if (first)
  {
    WriteKey(anim, t, ch->mnCurKey);
    if (pos)
      memcpy(pos, TrackKey(t, ch->mnCurKey).mTrans, 3 * sizeof(float));
  }
}

float LerpAngle(float a, float b, float d)
{
  if (b - a > 120)
    b -= 360;
  else if (b - a < -120)
    b += 360;
  return a + d * (b - a);
}

// One update of one channel; what it shares with the callbacks.
struct SChannelPass
{
  CMAnimation* anim;
  SAnimChannel* ch;
  SAnimTrack* track;
  bool first;              // the first processed channel: writes bones and moves
  bool timed;
  float* pos;
};

// Fires the events of key k; false when a callback changed the channel, which ends its update.
bool FireEvents(SChannelPass& p, int k)
{
  SAnimEvent* e = p.ch->mpEvents;
  for (int n = 0; e && n < MAX_ANIM_EVENTS && e[n].mnStart >= 0; n++)
  {
    if (k < e[n].mnStart || k > e[n].mnEnd)
      continue;
    const SAnimEvent ev = e[n];
    CMAnimation* anim = p.anim;
    // What the callbacks may disturb through the model's operations comes back after them.
    const SAnimChannel before = *p.ch;
    SAnimChannel* const channel = anim->mpChannel;
    const int count = anim->mnChannels;
    SAnimState* const state = anim->mpState;
    SMotionBone* bone = TrackBone(anim, p.track);
    float trans[3] = {0, 0, 0};
    if (bone)
      memcpy(trans, bone->mAnimOffset, sizeof(trans));
    if (p.first && ev.pfnMove && p.pos)
    {
      const float delta[3] = {trans[0] - p.pos[0], trans[1] - p.pos[1], trans[2] - p.pos[2]};
      ev.pfnMove(anim->mpObject, delta);
      memcpy(p.pos, trans, sizeof(trans));
    }
    if (ev.pfnEvent)
    {
      if (p.timed && anim->mpObject)
        anim->mpObject->mTimeInKey = anim->mTime - p.ch->mStartTime;
      ev.pfnEvent(anim->mpObject);
    }
    anim->mpChannel = channel;
    anim->mnChannels = count;
    anim->mpState = state;
    if (bone)
      memcpy(bone->mAnimOffset, trans, sizeof(trans));
    if (memcmp(&before, p.ch, sizeof(before)))
    {
      p.ch->mFlags |= ANIM_CHANGED;
      return false;
    }
  }
  return true;
}

void Stop(SAnimChannel* ch)
{
  ch->mFlags &= ~ANIM_PLAYING;
}

// Restarts a looping channel at its loop range; false when a callback changed it.
bool Loop(SChannelPass& p)
{
  SAnimChannel* ch = p.ch;
  ch->mnStartFrame = ch->mnLoopStart;
  ch->mnEndFrame = ch->mnLoopEnd;
  StartAt(p.anim, ch, p.track, p.anim->mTime, p.first, nullptr);
  return FireEvents(p, ch->mnCurKey);
}

// Advances one channel to the controller's time, forwards or backwards.
void AdvanceChannel(SChannelPass& p)
{
  SAnimChannel* ch = p.ch;
  const float time = p.anim->mTime;
  const int last = LastFrame(ch, p.track->mKeys.Num());
  const int step = ch->mFlags & ANIM_BACKWARDS ? -1 : 1;

  // The first key's events, once a start.
  if (!(ch->mFlags & ANIM_FIRSTEVENTS))
  {
    ch->mFlags |= ANIM_FIRSTEVENTS;
    if (!FireEvents(p, ch->mnCurKey))
      return;
  }

  // A single frame: held until its blend has faded in, looped or stopped.
  if (last == ch->mnStartFrame)
  {
    if (p.first)
      WriteKey(p.anim, p.track, ch->mnCurKey);
    if (!FireEvents(p, ch->mnCurKey))
      return;
    if (ch->mnBlend == ANIM_BLEND_IN || ch->mnBlend == ANIM_BLEND_PROGRESS)
    {
      if ((time - ch->mStartTime) * ch->mFrameTime * kBlendRate >= 1)
        Stop(ch);
    }
    else if (ch->mFlags & ANIM_LOOP)
      Loop(p);
    else
      Stop(ch);
    return;
  }

  // Key by key up to the time. A frame time of 0 holds the key: neither stepping nor looping
  // moves the interval then, so either would repeat for ever. A frame time too small to move the
  // interval's end, or one that would take millions of steps, stops at a bound.
  for (int steps = 0; time >= ch->mKeyEnd && (ch->mFlags & ANIM_PLAYING); steps++)
  {
    if (steps >= kMaxStepsPerUpdate)
      break;
    if (ch->mnCurKey != last)
    {
      if (ch->mFrameTime <= 0)
        break;
      SetKeys(ch, p.track, ch->mnCurKey + step, last, ch->mKeyEnd, ch->mKeyEnd + ch->mFrameTime);
      if (p.first)
        WriteKey(p.anim, p.track, ch->mnCurKey);
      if (!FireEvents(p, ch->mnCurKey))
        return;
    }
    else if (!(ch->mFlags & ANIM_LOOP))
    {
      if (p.first)
        WriteKey(p.anim, p.track, last);
      Stop(ch);
      if (!FireEvents(p, last))
        return;
    }
    else if (!Loop(p) || ch->mFrameTime <= 0)
      return;
  }

  // The first channel's translation between its keys.
  SMotionBone* b = p.first ? TrackBone(p.anim, p.track) : nullptr;
  if (b)
  {
    const float span = ch->mKeyEnd - ch->mKeyStart;
    const float d = span != 0 ? (time - ch->mKeyStart) / span : 0;
    const SAnimKey& a = TrackKey(p.track, ch->mnCurKey);
    const SAnimKey& c = TrackKey(p.track, ch->mnNextKey);
    for (int k = 0; k < 3; k++)
      b->mAnimOffset[k] = a.mTrans[k] + d * (c.mTrans[k] - a.mTrans[k]);
  }
}

// Evaluates one channel's tracks into the owner's bones; `before` is the number of channels
// evaluated ahead of it in this pass.
void EvaluateChannel(CMAnimation* anim, SAnimChannel* ch, int before)
{
  SAnimAction* action = ChannelAction(anim, ch);
  if (!action)
    return;
  const int blend = before ? ch->mnBlend : ANIM_BLEND_SET;
  const float span = ch->mKeyEnd - ch->mKeyStart;
  const float d = span != 0 ? (ch->mValue - ch->mKeyStart) / span : 0;
  for (int n = 0; n < action->mTracks.Num(); n++)
  {
    const SAnimTrack* t = action->mTracks[n];
    SMotionBone* b = TrackBone(anim, t);
    if (!b || !t->mKeys.Num())
      continue;
    // The channel's keys index every track of the action, each held within its own keys.
    const SAnimKey& ka = TrackKey(t, ch->mnCurKey);
    const SAnimKey& kb = TrackKey(t, ch->mnNextKey);
    float ang[3], tr[3];
    for (int k = 0; k < 3; k++)
    {
      ang[k] = LerpAngle(ka.mAngles[k], kb.mAngles[k], d);
      tr[k] = ka.mTrans[k] + d * (kb.mTrans[k] - ka.mTrans[k]);
    }
    const bool root = t->mnBone == 0;  // bone 0's translation places the figure: kept
    float* a = b->mAnimAngles;
    float* o = b->mAnimOffset;
    switch (blend)
    {
      case ANIM_BLEND_ADD:
        for (int k = 0; k < 3; k++)
        {
          a[k] += ang[k];
          if (!root)
            o[k] += tr[k];
        }
        break;
      case ANIM_BLEND_AVERAGE:
        for (int k = 0; k < 3; k++)
        {
          a[k] = LerpAngle(a[k], ang[k], 1.0f / (float)before);
          if (!root)
            o[k] = (tr[k] + o[k]) / (float)before;
        }
        break;
      case ANIM_BLEND_IN:
      {
        const float u = (anim->mEvalTime - ch->mStartTime) * ch->mFrameTime * kBlendRate;
        const SAnimKey& target = TrackKey(t, ch->mnStartFrame);
        for (int k = 0; k < 3; k++)
        {
          a[k] = u >= 1 ? target.mAngles[k] : LerpAngle(a[k], target.mAngles[k], u);
          if (u >= 1)
            o[k] = target.mTrans[k];
          else if (!root)
            o[k] += u * (target.mTrans[k] - o[k]);
        }
        break;
      }
      case ANIM_BLEND_PROGRESS:
      {
        bool still = true;
        for (int k = 0; k < 3; k++)
          still = still && ka.mAngles[k] == 0 && ka.mTrans[k] == 0;
        if (still)
          break;
        // A range of one frame has arrived at once.
        const int range = ch->mnEndFrame - ch->mnStartFrame;
        const float v = range ? (float)(ch->mnCurKey - ch->mnStartFrame) / (float)range : 1.0f;
        for (int k = 0; k < 3; k++)
        {
          a[k] = v >= 1 ? ang[k] : LerpAngle(a[k], ang[k], v);
          o[k] = v >= 1 ? tr[k] : o[k] + v * (tr[k] - o[k]);
        }
        break;
      }
      default:
        memcpy(a, ang, sizeof(ang));
        memcpy(o, tr, sizeof(tr));
        break;
    }
    // Effector and visibility from the next key, or the current one before halfway to a hidden
    // next key.
    const int flags = d < 0.5f && (kb.mFlags & KEY_HIDDEN) ? ka.mFlags : kb.mFlags;
    b->mnEffector = flags & KEY_EFFECTOR_MASK;
    b->mFlags = (b->mFlags & ~BONE_HIDDEN) | (flags & KEY_HIDDEN ? BONE_HIDDEN : 0);
  }
}

void ResetBone(SMotionBone* b)
{
  memset(b->mAnimOffset, 0, sizeof(b->mAnimOffset));
  memset(b->mAnimAngles, 0, sizeof(b->mAnimAngles));
}

}  // namespace

SAnimChannel* AnimOpenAction(CMAnimation* anim, SAnimState* state, const char* name, int flags,
                             int channel)
{
  // The action, with its parameters at their defaults.
  SAnimAction* action = anim && state ? anim->mfFindAction(name) : nullptr;
  if (!action)
  {
    gpConsole->LevelPrintf(3, "Can't find action <%s>\n", name ? name : "");
    return nullptr;
  }
  if (channel > MAX_ANIM_CHANNELS)
    return nullptr;
  for (int i = 0; i < action->mParams.Num(); i++)
    action->mParams[i].mValue = action->mParams[i].mDefault;
  action->mFlags &= ~0x8;

  // A channel that already plays it is reused, or refuses the restart; further ones are freed.
  int n = 0;
  if (flags & (ANIM_NORESTART | ANIM_REUSE))
  {
    bool found = false;
    for (int i = 0; i < MAX_ANIM_CHANNELS; i++)
    {
      SAnimChannel& c = state->mChannels[i];
      if (c.mnAction != action->mnNumber + 1 || !(c.mFlags & ANIM_PLAYING))
        continue;
      if (!found && (flags & ANIM_NORESTART))
        return nullptr;
      if (!found)
        n = i;
      else
        c.mnAction = 0;
      found = true;
    }
  }
  if (channel > 0)
    n = channel - 1;

  // The blend chooses a free channel when none was given.
  int blend = ANIM_BLEND_SET;
  const int bits = flags & ANIM_BLEND_MASK;
  if (!bits)
  {
    if (channel <= 0)
      n = 0;
  }
  else
  {
    if (channel <= 0)
    {
      for (n = 0; n < MAX_ANIM_CHANNELS && (state->mChannels[n].mFlags & ANIM_PLAYING); n++)
      {
      }
      if (n == MAX_ANIM_CHANNELS)
        return nullptr;
    }
    blend = bits & 0x10 ? ANIM_BLEND_AVERAGE : bits & 0x20 ? ANIM_BLEND_ADD
          : bits & 0x40 ? ANIM_BLEND_PROGRESS : ANIM_BLEND_IN;
    if (channel <= 0 && n == 0)
      blend = ANIM_BLEND_SET;
    if (blend == ANIM_BLEND_IN)
      for (int i = 0; i < n; i++)
        state->mChannels[i].mFrameTime = 0;  // holds them while this one fades in
  }

  SAnimChannel& c = state->mChannels[n];
  c.mnAction = action->mnNumber + 1;
  c.mFlags = flags & ~(ANIM_PLAYING | ANIM_ENDCALLED);
  c.mpEvents = nullptr;
  c.pfnEnd = nullptr;
  c.mFrameTime = FrameTimeOf(action);
  c.mnBlend = blend;
  return &c;
}

int AnimPlayAction(CMAnimation* anim, float* pos, SAnimChannel* channel, float time)
{
  SAnimAction* action = anim && channel ? ChannelAction(anim, channel) : nullptr;
  SAnimTrack* t = action ? action->mfFirstTrack() : nullptr;
  if (!t || !t->mKeys.Num() || (channel->mFlags & ANIM_PLAYING))
    return 1;
  const bool first = anim->mpState && channel == &anim->mpState->mChannels[0];
  StartAt(anim, channel, t, time, first, first ? pos : nullptr);
  channel->mFlags |= ANIM_PLAYING;
  return 1;
}

int AnimStopChannels(CMAnimation* anim)
{
  if (!anim || !anim->mpState)
    return 1;
  for (SAnimChannel& c : anim->mpState->mChannels)
  {
    c.mFlags &= ~ANIM_PLAYING;
    c.mnAction = 0;
  }
  return 1;
}

int AnimUpdate(CMAnimation* anim, float time, CCObject* object, float* pos, bool timed)
{
  SAnimState* state = anim ? anim->mpState : nullptr;
  if (!state)
    return 0;
  anim->mTime = time;
  anim->mpObject = object;
  state->mFlags = 0;
  anim->mnChannels = 0;
  bool processed[MAX_ANIM_CHANNELS] = {};

  // Each channel in order; the first processed one alone moves the bones and the position.
  for (int i = 0; i < MAX_ANIM_CHANNELS; i++)
  {
    SAnimChannel* ch = &state->mChannels[i];
    if (ch->mnBlend != ANIM_BLEND_SET && !(ch->mFlags & ANIM_PLAYING))
    {
      ch->mnAction = 0;
      continue;
    }
    SAnimAction* action = ChannelAction(anim, ch);
    SAnimTrack* t = action ? action->mfFirstTrack() : nullptr;
    if (!t || ch->mnCurKey < 0 || ch->mnCurKey >= t->mKeys.Num())
      continue;
    anim->mpChannel = ch;
    SChannelPass p{anim, ch, t, anim->mnChannels == 0, timed, pos};
    AdvanceChannel(p);
    anim->mnChannels++;
    processed[i] = true;
  }

  // End functions, once for each channel that stopped on its own.
  for (int i = 0; i < MAX_ANIM_CHANNELS; i++)
  {
    SAnimChannel* ch = &state->mChannels[i];
    if (!processed[i] || (ch->mFlags & (ANIM_PLAYING | ANIM_ENDCALLED | ANIM_CHANGED)))
      continue;
    ch->mFlags |= ANIM_ENDCALLED;
    if (!ch->pfnEnd)
      continue;
    const SAnimChannel before = *ch;
    ch->pfnEnd(object);
    if (memcmp(&before, ch, sizeof(before)))
      ch->mFlags |= ANIM_CHANGED;
  }
  return anim->mnChannels;
}

void AnimSetState(CMAnimation* anim, SAnimState* state, int flag)
{
  if (!anim)
    return;
  anim->mpState = state;
  if (!flag || !state)
    return;
  int evaluated = 0;
  for (SAnimChannel& c : state->mChannels)
    if (ChannelAction(anim, &c))
      EvaluateChannel(anim, &c, evaluated++);
}

void AnimEvaluate(CMAnimation* anim, SAnimState* state, int flag, float time)
{
  if (!anim || !state || !flag || !anim->mpOwner)
    return;
  anim->mpState = state;
  anim->mEvalTime = time;
  CRModelMotion* m = anim->mpOwner;
  int evaluated = 0;
  for (SAnimChannel& c : state->mChannels)
  {
    SAnimAction* action = ChannelAction(anim, &c);
    if (!action || c.mnCurKey < 0 || c.mnCurKey >= KeyCount(action))
      continue;
    EvaluateChannel(anim, &c, evaluated++);
    // Bones the first action does not move lose what an earlier entity left in them.
    if (evaluated == 1)
      for (int n = 0; n < m->mBones.Num(); n++)
        if (n >= action->mTracks.Num() || !action->mTracks[n])
          ResetBone(m->mBones[n]);
  }
  // Without a channel every bone stands in its base pose.
  if (!evaluated)
    for (int n = 0; n < m->mBones.Num(); n++)
      ResetBone(m->mBones[n]);
}

int AnimUpdateInfo(CMAnimation* anim, SAnimState* state, float value)
{
  if (!anim || !state)
    return 0;
  int playing = 0;
  state->mFlags = 0;
  for (SAnimChannel& c : state->mChannels)
  {
    if (!(c.mFlags & ANIM_HOST_MASK))
      state->mFlags |= ANIM_NOHOSTBITS;
    state->mFlags |= c.mnAction ? c.mFlags : c.mFlags & ANIM_HOST_MASK;
    if (c.mFlags & ANIM_PLAYING)
      playing++;
    // The key pair is the channel's own already; a changed channel keeps its time.
    if (c.mFlags & ANIM_CHANGED)
      c.mFlags &= ~ANIM_CHANGED;
    else if (c.mnAction)
      c.mValue = value;
  }
  return playing;
}
