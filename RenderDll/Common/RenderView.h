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

  // Read by the world walk and the sprite pass; kept apart until the record's full layout lands.
  int mnSprites;
  struct SHostSprite** mpSprites;   // the host's sprite and beam records, read only
  uint8_t mAreaMask[32];   // bit a: area a is seen; a leaf of a hidden area is not marked
};

// One sprite or beam of the host's list (13 words).
struct SHostSprite
{
  int mFlags;              // 0x4000: a beam's texture is stretched along its length
  float mRoll;             // degrees
  float mSize;             // half the quad's side
  float mOrigin[3];
  float mEnd[3];           // a beam's far end
  uint32_t mStartColor;    // bytes R, G, B, A
  uint32_t mEndColor;
  uint16_t mEffector;      // id in the effector table
  uint16_t mCapEffector;   // a beam's cap
  int mbBeam;
};
const int SPRITE_STRETCH = 0x4000;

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

  // Written by the world transform: the world model-view of the current object.
  float mCurMatrix[16];
};

// Host view flags: no world is drawn in this view, only the depth buffer is cleared; mark the
// visible leaves again even when the view stayed in its cluster.
const int HOSTVIEW_NOWORLD = 0x2;
const int HOSTVIEW_REMARK = 0x100;
// Render view flag: the sky zone seen from its own origin.
const int VIEW_SKYZONE = 0x4;

extern SHostView gHostView;
extern SRenderView gCurView;

// The entity being occluded, its number in the host's entity list and its model.
extern CCObject* gpCurObject;
extern int gnCurEntity;
extern CModel* gpCurModel;

// Dynamic lights that take part in a view: one bit each in an element's light mask.
const int MAX_DYN_LIGHTS = 32;
// The lights of the view being walked: the host's first ones, then the detail light when detail
// textures are on. Elements' light masks index this table.
extern SDynLight gDynLights[MAX_DYN_LIGHTS];
extern int gnDynLights;

// The current object's transform and what it makes of the view: written by the world and object
// transforms, read by the elements and evaluators.
extern float gObjOrigin[3];
extern float gObjAxes[3][3];      // rows
extern float gObjViewPos[3];      // the view origin in the object's space
extern float gObjSunDir[3];       // gSunDir in the object's space
extern float gObjLightDir[3];     // the current entity's light direction in the object's space
extern float gModelView[16];      // object to eye, column order

// Marks of the world walk: leaves of the main and the sky-zone view, surfaces added in each.
extern int gnVisFrame, gnSkyVisFrame;
extern int gnFrameCount, gnSkyFrameCount;
// Set by the walk when a sky surface is seen; cleared at every frame start.
extern int gbSkyVisible;
// Set by the walk when a visible surface has no element; cleared with the frame statistics.
extern int gbSurfaceWithoutElement;
// Entities the entity pass walks: the host view's count, taken at every frame start.
extern int gnEntities;

// The entity lighting's results for the current entity: colours 0..max intensity, and the
// ambient colour packed as bytes R, G, B, 255 (or B, G, R with the back-end's exchange).
extern float gEntityAmbient[3];
extern float gEntityDirected[3];
extern uint32_t gEntityAmbientPacked;
// The light mask of the first `count` dynamic lights; all 32 bits from MAX_DYN_LIGHTS up.
uint32_t DynLightMask(int count);

// The world polygons of the 3D polygon list as render items, each with the first fog volume its
// box overlaps.
void AddWorldPolys();

// 1 when the box lies wholly behind one of the view's frustum planes, else 0; always 0 with
// r_NoCull set.
int CullBox(const float* mins, const float* maxs);
// 0 inside every frustum plane, 1 crossing one, 2 wholly behind one; 1 with r_NoCull set.
int CullSphere(const float* centre, float radius);
// The object-space box through the current object transform: 2 behind a frustum plane, 1
// crossing, 0 inside; 1 with r_NoCull set.
int CullBoxTransformed(const float* mins, const float* maxs);
// eye = modelView x (point, 1); clip = projection x eye (column vectors, column order).
void TransformToClip(const float* point, const float* modelView, const float* projection,
                     float* eye, float* clip);
// Normalised coordinates and window position (pixels of the current view's viewport) of a clip
// position. The depth is (z + w) / (z + 2w), as the flares' depth test expects. 0 with the
// outputs zeroed when w or z + 2w is 0: the point has no place on the screen.
int ClipToScreen(const float* clip, float* normalised, float* window);
