// The render object of a host entity: where it stands, how it is drawn, and the state its
// effectors and models keep for it between frames. The host's view lists one per entity.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RenderDll/Common/Models/AnimState.h"

struct SEffector;
class CRendElement;

// The alias groups of a motion model that an entity keeps state for; a model with more uses the
// first ones.
const int MAX_ENTITY_GROUPS = 10;

// An entity's turn of one alias group: the bone it turns and by how much.
struct SEntityGroupOffset
{
  int32_t mnBone;             // turned only when above 0
  float mAngles[3];           // degrees, added to the bone's animation angles
};

// Render-object flags.
enum ECObjectFlag
{
  FOB_SUN = 0x40,               // places the sun
  FOB_VIEWER_RELATIVE = 0x80,   // its origin is relative to the viewer (poly blends)
  FOB_BRUSH_AS_WORLD = 0x200,   // a brush model drawn as world geometry
  FOB_VIEW_MODEL = 0x800,       // also skipped in the sky-zone view and the light report
  FOB_ATTACHMENT = 0x1000,      // carries an attached model
  FOB_CLIENT_EFFECT = 0x2000,   // client effect only; skipped in the sky-zone view
  FOB_FLASH_GROUP = 0x4000,     // shows the attachment's flash group
  FOB_CLIENT_EFFECT2 = 1 << 27, // client effect only
};

// What a render element attached to the object (mREFlags).
enum ECObjectREFlag
{
  FOB_RE_FLARE = 0x80,          // mElement is the object's flare
  FOB_RE_WORLD_EFFECT = 0x200,  // made for a world-effect surface; mElement is the effector's
};

// The render object of an entity: 1024 bytes, plain data, zeroed by its creator. The host fills
// the objects of its entities in this layout, so the places of the fields it shares with us are
// part of the interface: they keep their offsets up to mREFlags (848) and mTarget's (952). The
// host's record was 32-bit; the pointers it holds from mEffector on are 8 bytes here, so
// mEffector, mElement, mStartTime and mEmitted keep their order at the next 8-byte places. The
// renderer's own fields fill the room between them. Offsets are pinned below the class.
class CCObject
{
public:
  int mFirstWord;             // 0: the host entity's first word, copied into bone objects
  float mOldOrigin[3];        // 4: the previous origin; a beam spray's start point
  float mTime;                // 16: the host's time of the entity, copied into bone objects
  int mRollRate;              // 20
  CCObject* mpLightParent;    // 24: the object whose light this one shares; null for its own
  int mFlags;                 // 32: FOB_
  unsigned char mColor[4];    // 36: red, green, blue, alpha
  float mLightDir[3];         // 40: written by the entity lighting
  int mSequenceDone;          // 52: set when a sequence that does not loop runs out, or a spray
                              // has ended
  float mObjLightDir[3];      // 56: the light direction in the entity's space
  int mnLightFrame;           // 68: gnFrameID of the draw loop's last light computation; the
                              // computed light is mLightDir
  float mAngles[3];           // 72: degrees: pitch, yaw, roll
  float mCameraPos[3];        // 84: a portal entity's camera
  float mCameraAngles[3];     // 96
  unsigned char mnModel;      // 108: index into gModels
  uint8_t mnSkin;             // 109: 0 and 255: the default effector, else "<default>_<n>"
  uint8_t mnDefaultGroup;     // 110: added to every group byte
  uint8_t mnAttachBone;       // 111: the bone the attached model hangs at (FOB_ATTACHMENT)
  uint8_t mnAttachModel;      // 112: index into gModels
  uint8_t mGroupDamageLevel[MAX_ENTITY_GROUPS];  // 113: 0 below 30, 1 below 50, 2 from 50
  uint8_t mSkinGroups[MAX_ENTITY_GROUPS];  // 123: per group: bit 7 hide, bit 6 show, bits 0-4 effector
  float mTimeInKey;           // 136: seconds since the current key began, before a timed key event
  uint8_t mHost140[16];       // 140: the host's
  unsigned char mLightStyle;  // 156: light style of the object's poly blend colour
  SEntityGroupOffset mGroupOffsets[MAX_ENTITY_GROUPS];  // 160
  uint8_t mHost320[32];       // 320: the host's
  float mOrigin[3];           // 352
  float mAxes[3][3];          // 364: rows: the entity's forward, left and up axes
  SAnimState mAnimState;      // 400: a motion model's channels
  float mGroupDamage[MAX_ENTITY_GROUPS];  // 736
  uint8_t mHost776[72];       // 776: the host's
  int mREFlags;               // 848: FOB_RE_
  SEffector* mEffector;       // 856: null for world-effect objects
  CRendElement* mElement;     // 864: the attached element (see mREFlags); not owned
  float mStartTime;           // 872: seconds: when the object's effect started; reset by the
                              // sequence stepping
  uint8_t mHost876[76];       // 876: the host's
  CCObject* mTarget;          // 952: a beam spray's target object; null when none
  int mEmitted;               // 960: particles the object's spray emitted so far
  uint8_t mHost964[60];       // 964: the host's
};

static_assert(sizeof(CCObject) == 1024, "the host allocates 1024 bytes an object");
static_assert(offsetof(CCObject, mOldOrigin) == 4 && offsetof(CCObject, mFlags) == 32 &&
                  offsetof(CCObject, mColor) == 36 && offsetof(CCObject, mSequenceDone) == 52 &&
                  offsetof(CCObject, mLightStyle) == 156 && offsetof(CCObject, mOrigin) == 352 &&
                  offsetof(CCObject, mAxes) == 364 && offsetof(CCObject, mREFlags) == 848 &&
                  offsetof(CCObject, mTarget) == 952,
              "the host's offsets");
static_assert(offsetof(CCObject, mEffector) == 856 && offsetof(CCObject, mElement) == 864 &&
                  offsetof(CCObject, mStartTime) == 872 && offsetof(CCObject, mEmitted) == 960,
              "the host's fields after its pointers, at 8-byte places");
static_assert(offsetof(CCObject, mGroupOffsets) == 160 && offsetof(CCObject, mAnimState) == 400 &&
                  offsetof(CCObject, mGroupDamage) == 736 && offsetof(CCObject, mHost876) == 876,
              "the renderer's own fields fill the room between the host's");
