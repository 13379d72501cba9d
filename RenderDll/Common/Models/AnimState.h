// The animation state every entity of a motion model carries: four channels that play the
// actions of the model's animation controller, and the host's key events.
#pragma once

#include <cstdint>

class CCObject;

// Called with the object and the change of the animation position since the last move.
typedef void (*PFN_AnimMove)(CCObject* object, const float* delta);
// Called with the object: a key event, or the end of a channel.
typedef void (*PFN_AnimEvent)(CCObject* object);

// An action parameter's value.
union UAnimValue
{
  float mFloat;
  int32_t mInt;
  const char* mpText;      // a default's text is the action's (host allocator); a current one
                           // may be the host's
};

// One key event, owned by the host; a list ends with a record whose start frame is negative.
struct SAnimEvent
{
  int32_t mnStart, mnEnd;  // fires for every key from start to end
  PFN_AnimMove pfnMove;    // null when none
  PFN_AnimEvent pfnEvent;  // null when none
};

// Channel flags: the play flags of mfPlayAction and the channel's own state.
const int ANIM_NORESTART = 0x1;        // open: an action already playing is not restarted
const int ANIM_REUSE = 0x2;            // open: a channel that plays the action is reused
const int ANIM_LOOP = 0x4;
const int ANIM_PLAYING = 0x8;
const int ANIM_BLEND_MASK = 0xF0;      // open: 0x10 average, 0x20 add, 0x40 by progress, 0x80 in
const int ANIM_HOST_MASK = 0x0FFFFF00; // bits the host keeps for itself
const int ANIM_NOHOSTBITS = 1 << 27;   // summary: a channel without host bits
const int ANIM_ENDCALLED = 1 << 28;
const int ANIM_BACKWARDS = 1 << 29;
const int ANIM_FIRSTEVENTS = 1 << 30;  // the first key's events fired
const int ANIM_CHANGED = (int)(1u << 31);  // a callback changed the channel

// Channel blends.
enum EAnimBlend
{
  ANIM_BLEND_SET = 0,
  ANIM_BLEND_ADD = 1,
  ANIM_BLEND_AVERAGE = 5,
  ANIM_BLEND_IN = 6,
  ANIM_BLEND_PROGRESS = 7,
};

const int MAX_ANIM_CHANNELS = 4;

struct SAnimChannel
{
  int32_t mnAction;        // action number + 1; 0 = channel free
  int32_t mnCurKey;        // key number of the current key
  int32_t mnNextKey;
  int32_t mFlags;          // ANIM_
  int32_t mnStartFrame, mnEndFrame;  // the range played
  int32_t mnLoopStart, mnLoopEnd;    // the range played after the end when looping
  float mFrameTime;        // seconds a key: the action's "FrameTime", 0 when it has none
  float mStartTime;        // when the channel started or last looped
  float mKeyStart, mKeyEnd;  // the interval of the current key pair
  float mValue;            // the time the keys were last taken at (mfUpdateChannelInfo)
  SAnimEvent* mpEvents;    // host's, null when none
  PFN_AnimEvent pfnEnd;    // called once when the channel stops; null when none
  int32_t mnBlend;         // EAnimBlend
};

struct SAnimState
{
  int32_t mFlags;          // OR of the channels' flags (mfUpdateChannelInfo)
  float mPos[3];           // the animation position that move events are measured from
  SAnimChannel mChannels[MAX_ANIM_CHANNELS];
};
