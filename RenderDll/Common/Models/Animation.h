// Animation controllers of the motion models: named sets of actions, each with parameters and a
// key-frame track per animated bone, shared by name in one process-wide registry so that several
// models can play the same animations. The playing state lives in each entity's channels.
#pragma once

#include <cstdint>

#include "RenderDll/Common/Models/AnimState.h"
#include "Shared/TArray.h"

class CRModelMotion;
class CCObject;

const int MAX_ANIMATION_NAME = 256;
const int MAX_ACTION_NAME = 32;
const int MAX_PARAM_NAME = 16;
const int MAX_PARAM_TEXT = 32;
// Frame numbers at or above this are refused: a track's keys are indexed by frame number.
const int MAX_ANIM_FRAMES = 4096;
// Keys one controller may hold over all its tracks (32 bytes each): every action of a file may
// name the same track range and every track reach the last frame, so without a budget a small
// file asks for gigabytes. Generous content holds a few ten thousand.
const int MAX_ANIM_KEYS = 1 << 20;
// A key's angles (degrees) and translations (units, scaled) lie within this, and are numbers: they
// become bone matrices, and the light grid's cells of the places the bones reach.
const float MAX_ANIM_KEY_VALUE = 1e6f;

// Key flags.
const int KEY_EFFECTOR_MASK = 0xFF;  // the bone's own effector number
const int KEY_SPLINE = 0x100;        // stored, not used by the playback
const int KEY_SMOOTH = 0x200;        // stored, not used by the playback
const int KEY_PRESENT = 0x400;
const int KEY_HIDDEN = 0x800;

struct SAnimKey
{
  int32_t mnFrame;
  float mAngles[3];        // degrees, model axes
  float mTrans[3];         // model axes, scaled by the controller's scale
  int32_t mFlags;          // KEY_
};

// A bone's keys, indexed by frame number, plus one appended copy of the last key.
struct SAnimTrack
{
  int32_t mnBone;          // in the model that loaded the controller first
  int32_t mnCurKey;        // the current key pair; numbers rather than pointers into mKeys,
  int32_t mnNextKey;       // which would not survive its growth
  float mStartTime, mEndTime;  // the interval of the current key pair
  TArray<SAnimKey> mKeys;
};

// Parameter types; a pack does not store one, so its parameters keep ANIM_PARAM_FLOAT.
enum EAnimParamType
{
  ANIM_PARAM_FLOAT = 0,
  ANIM_PARAM_INT = 1,
  ANIM_PARAM_TEXT = 2,
};

struct SAnimParam
{
  char mName[MAX_PARAM_NAME];
  char mText[MAX_PARAM_TEXT];  // the optional second word
  int32_t mType;           // EAnimParamType
  UAnimValue mValue;       // current: the default again at each open
  UAnimValue mDefault;
};

struct SAnimAction
{
  int32_t mnNumber;        // index in the controller's actions
  char mName[MAX_ACTION_NAME];
  int32_t mFlags;          // bit 3 cleared at each open
  TArray<SAnimParam> mParams;
  TArray<SAnimTrack*> mTracks;  // indexed by bone number, null for a bone without a track

  // The first track, by which the channel's keys are counted; null when the action has none.
  SAnimTrack* mfFirstTrack() const;
  // The parameter of that name (without regard to case), null when none.
  SAnimParam* mfFindParam(const char* name);
};

// Types of alias groups.
enum EAliasGroupType
{
  GROUP_OTHER = -1,
  GROUP_BODY = 0,
  GROUP_HAND = 1,
  GROUP_LEG = 2,
  GROUP_HEAD = 3,
};

// A named group of a model's bones with its damage factor.
struct SMotionAliasGroup
{
  char mName[64];
  TArray<int32_t> mBones;  // bone numbers of the owner
  float mTakeDamage;       // 0: the bone takes the damage as it comes
  int32_t mType;           // EAliasGroupType
};

class CMAnimation
{
public:
  // Controllers live in host memory like every renderer object.
  static void* operator new(size_t size) noexcept;  // null when the host has no memory
  static void operator delete(void* block);

  CMAnimation();
  // Frees the actions with their parameters, tracks and keys.
  ~CMAnimation();

  // The registered controller of that name (without regard to case), else a new empty one
  // appended to the registry. Null for an empty name or when memory runs out.
  static CMAnimation* mfForName(const char* name);
  // Destroys every controller and empties the registry.
  static void mfClearAll();
  // Takes the controller out of the registry and destroys it.
  static void mfRemove(CMAnimation* anim);

  // Frees every action with its parameters, tracks and keys.
  void mfFreeActions();
  // The action of that name (without regard to case), null when none.
  SAnimAction* mfFindAction(const char* name);
  // Sets the parameter `name` of the channel's action; 0 with a warning when it has none.
  int mfParseParam(const char* name, UAnimValue value, SAnimChannel* channel);

  // The text script compiler: a whole script into the controller and its owner's aliases.
  int mfCompileScript(char* text);
  void mfCompileVars(SAnimAction* action, char* text);
  void mfCompileBone(SAnimAction* action, const char* bone, char* text);
  bool mfCompileKeyFrame(SAnimKey& key, const struct SMotionBone* bone, char* text);
  int mfCompileAliases(char* text);
  void mfCompileGroup(char* text);

  TArray<SAnimAction*> mActions;  // in script order
  SAnimState* mpState;     // the entity state being worked on
  float mTime;             // the time of the current update
  SAnimChannel* mpChannel; // the channel being processed
  int32_t mnChannels;      // channels processed in the current pass
  CCObject* mpObject;      // the host object of the update, handed to the callbacks
  float mEvalTime;         // the time given to the evaluation
  CRModelMotion* mpOwner;  // the model whose bones receive the animation; set before each use
  float mScale;            // the owner's scale at load; multiplies every translation read
  char mName[MAX_ANIMATION_NAME];  // the script path without extension; cut to fit
  int mnRegistry;          // index in gAnimations; -1 for a controller outside it
  int mbLoaded;            // 1 once a script has been read into it
  int mnKeys;              // keys its tracks hold, against MAX_ANIM_KEYS
  int mbBudgetTold;        // 1 once a key past the budget has been reported
};

extern TArray<CMAnimation*> gAnimations;

// Copies a text into a fixed field, cut to fit with its NUL.
void AnimCopyName(char* destination, const char* source, size_t size);
template <size_t N>
inline void AnimCopyName(char (&destination)[N], const char* source)
{
  AnimCopyName(destination, source, N);
}
// The group type a type text names.
int AliasGroupType(const char* text);
// Adds a key at its frame to a track of the controller, growing the keys with zero keys; false
// (reported at `level`) for a frame refused or already present, for a value that is not a number
// or is past MAX_ANIM_KEY_VALUE (at level 3), and for growth past the controller's key budget
// (reported once, at level 3). `script` names the file in the messages.
bool AnimStoreKey(CMAnimation* anim, SAnimTrack* track, const SAnimKey& key, const char* bone, int level,
                  const char* script);
// After a track's keys: gaps copy the present key before them, and a copy of the last key is
// appended.
void AnimFinishTrack(CMAnimation* anim, SAnimTrack* track);
// A new track for the bone in the action, at the bone's number; one that replaces an earlier
// track gives its keys back to the controller's budget. Null when out of memory.
SAnimTrack* AnimNewTrack(CMAnimation* anim, SAnimAction* action, int bone);
// Appends a new empty action named `name`; null when out of memory.
SAnimAction* AnimNewAction(CMAnimation* anim, const char* name);

// Reads a compiled pack (".yma") into the controller and its owner; 1, or 0 (reported unless the
// pack does not open).
int AnimLoadCompiled(CMAnimation* anim, const char* path);

// The playback of the channels, each with the controller's owner as the model.
SAnimChannel* AnimOpenAction(CMAnimation* anim, SAnimState* state, const char* name, int flags,
                             int channel);
int AnimPlayAction(CMAnimation* anim, float* pos, SAnimChannel* channel, float time);
int AnimStopChannels(CMAnimation* anim);
int AnimUpdate(CMAnimation* anim, float time, CCObject* object, float* pos, bool timed);
void AnimSetState(CMAnimation* anim, SAnimState* state, int flag);
void AnimEvaluate(CMAnimation* anim, SAnimState* state, int flag, float time);
int AnimUpdateInfo(CMAnimation* anim, SAnimState* state, float value);
