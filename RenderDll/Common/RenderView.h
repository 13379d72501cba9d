// The view being drawn and the entity being handled: what the world walk, the entity pass and the
// models' occlusion share while the render items of one view are collected.
#pragma once

#include <cstdint>

#include "Shared/VecMath.h"

class CCObject;
class CModel;

// One dynamic light of the host's list (14 words).
struct SDynLight
{
  float mOrigin[3];        // world space
  float mColor[3];
  float mRadius;
  int mReserved[3];
  float mObjOrigin[3];     // in the current object's space
  int mFlags;              // bit 0: the detail light, no light source
};

// The host's view record for one frame. Only the fields the renderer reads are named; the
// reserved words keep the others' places.
struct SHostView
{
  int mViewport[4];        // left, top (from the window's top), width, height; pixels
  int mReserved16;
  float mFovX, mFovY;      // degrees
  float mOrigin[3];
  float mAngles[3];        // pitch, yaw, roll in degrees
  int mReserved52[12];
  int mContents;           // at the view origin; bits 0x38: inside a liquid
  int mReserved104[5];
  int mFlags;              // 0x2 no world, 0x100 mark the leaves again
  int mReserved128[3];
  int mnEntities;
  CCObject** mpEntities;
  int mReserved148[2];
  int mnDynLights;         // the world walk keeps at most MAX_DYN_LIGHTS of them, plus one
  SDynLight* mpDynLights;
  int mReserved164[6];
  int mnVisFrame;          // written back after the frame
};

// One render view: the main view, a sky-zone view or a portal view.
struct SRenderView
{
  float mOrigin[3];
  float mAxes[3][3];       // forward, left, up
  float mModelView[16];    // world to eye, column order
  float mOrigin2[3];       // where the view's leaf is looked up
  int mFlags;              // 0x1 clip plane, 0x2 mirrored, 0x4 sky-zone view
  float mClipPlane[4];     // normal, distance
  short mViewport[4];      // left, bottom (from the window's bottom), width, height
  float mMins[3], mMaxs[3];  // bounds of the visible leaves
  float mProjection[16];   // column order
  SPlane mFrustum[4];      // the side planes; a box behind any of them is not seen
};

// Host view flag: no world is drawn in this view, only the depth buffer is cleared.
const int HOSTVIEW_NOWORLD = 0x2;

extern SHostView gHostView;
extern SRenderView gCurView;

// The entity being occluded, its number in the host's entity list and its model.
extern CCObject* gpCurObject;
extern int gnCurEntity;
extern CModel* gpCurModel;

// Dynamic lights that take part in a view: one bit each in an element's light mask.
const int MAX_DYN_LIGHTS = 32;
// The light mask of the first `count` dynamic lights; all 32 bits from MAX_DYN_LIGHTS up.
uint32_t DynLightMask(int count);

// 1 when the box lies wholly behind one of the view's frustum planes, else 0; always 0 with
// r_NoCull set.
int CullBox(const float* mins, const float* maxs);
