// The render object of a host entity: where it stands, how it is drawn, and the state its
// effectors and models keep for it between frames. The host's view lists one per entity.
#pragma once

struct SEffector;
class CRendElement;

// Render-object flags.
enum ECObjectFlag
{
  FOB_SUN = 0x40,               // places the sun
  FOB_BRUSH_AS_WORLD = 0x200,   // a brush model drawn as world geometry
  FOB_VIEW_MODEL = 0x800,       // also skipped in the sky-zone view and the light report
  FOB_ATTACHMENT = 0x1000,      // carries an attached model
  FOB_CLIENT_EFFECT = 0x2000,   // client effect only; skipped in the sky-zone view
  FOB_FLASH_GROUP = 0x4000,     // shows the attachment's flash group
  FOB_CLIENT_EFFECT2 = 1 << 27, // client effect only
};

// Flags of CCObject::mREFlags.
enum ECObjectREFlag
{
  FOB_RE_WORLD_EFFECT = 0x200,  // made by a world-effect surface, which owns it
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
  float mSeqStartTime;        // reset by the sequence stepping
  int mbSeqFinished;          // set when a sequence that does not loop runs out
  CCObject* mpLightParent;    // the object whose light this one shares; null for its own
  int mnLightFrame;           // gnFrameID of the draw loop's last light computation; the
                              // computed light is mLightDir
  int mREFlags;               // FOB_RE_
  CRendElement* mpElement;    // the element attached to the object (for a world effect, its
                              // effector's client effect); not owned
};
