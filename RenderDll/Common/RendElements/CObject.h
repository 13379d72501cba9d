// The render object of a host entity: where it stands, how it is drawn, and the state its
// effectors and models keep for it between frames. The host's view lists one per entity.
#pragma once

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

// Plain data, zeroed by its creator; only the leading fields are here so far.
class CCObject
{
public:
  int mFlags;                 // FOB_
  unsigned char mnModel;      // index into gModels
  float mOrigin[3];
  float mAxes[3][3];          // rows: the entity's forward, left and up axes
  float mAngles[3];           // degrees: pitch, yaw, roll
  float mCameraPos[3];        // a portal entity's camera
  float mCameraAngles[3];
  SEffector* mpEffector;
  int mRollRate;
  unsigned char mColor[4];    // red, green, blue, alpha
  float mLightDir[3];         // written by the entity lighting
  float mObjLightDir[3];      // the same in the entity's space
  float mSeqStartTime;        // seconds: when the object's effect started; reset by the sequence
                              // stepping (also called mStartTime)
  int mbSeqFinished;          // set when a sequence that does not loop runs out, or a spray
                              // has ended (also called mSequenceDone)
  CCObject* mpLightParent;    // the object whose light this one shares; null for its own
  int mnLightFrame;           // gnFrameID of the draw loop's last light computation; the
                              // computed light is mLightDir, mLightAmbient and mLightDirected
  float mLightAmbient[3];     // written by the entity lighting: its colours, in the back-end's
  float mLightDirected[3];    // colour order, so that a cached light draws as it was computed

  // What the render elements keep on the object.
  float mOldOrigin[3];        // the previous origin; a beam spray's start point
  unsigned char mLightStyle;  // light style of the object's poly blend colour
  int mREFlags;               // FOB_RE_
  CRendElement* mElement;     // the attached element (see mREFlags); not owned
  CCObject* mTarget;          // a beam spray's target object; null when none
  int mEmitted;               // particles the object's spray emitted so far
  float mTime;                // the host's time of the entity, copied into bone objects
  SAnimState mAnimState;      // a motion model's channels
  SEntityGroupOffset mGroupOffsets[MAX_ENTITY_GROUPS];
  float mGroupDamage[MAX_ENTITY_GROUPS];
  uint8_t mGroupDamageLevel[MAX_ENTITY_GROUPS];  // 0 below 30, 1 below 50, 2 from 50
  uint8_t mSkinGroups[MAX_ENTITY_GROUPS];  // per group: bit 7 hide, bit 6 show, bits 0-4 effector
  uint8_t mnSkin;             // 0 and 255: the default effector, else "<default>_<n>"
  uint8_t mnDefaultGroup;     // added to every group byte
  uint8_t mnAttachBone;       // the bone the attached model hangs at (FOB_ATTACHMENT)
  uint8_t mnAttachModel;      // index into gModels
  float mTimeInKey;           // seconds since the current key began, before a timed key event
};
