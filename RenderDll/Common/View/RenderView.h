// The view being drawn and the entity being handled: what the world walk, the entity pass and the
// models' occlusion share while the render items of one view are collected.
#pragma once

#include <cstdint>

#include "Shared/VecMath.h"

class CCObject;
class CModel;
class CRender3D;
struct SEffector;

// One dynamic light of the host's list (14 words).
struct SDynLight
{
  float mOrigin[3];        // world space
  float mColor[3];         // 0 to 1 a channel
  float mRadius;           // world units
  int mReserved[3];
  float mObjOrigin[3];     // in the current object's space
  int mFlags;              // bit 0: the detail light, no light source; only lights with 0 glow
};

// Units far beyond any world: the host's places are held within this distance of the origin.
const float HOST_FAR = 1e6f;

// A host's light as the renderer reads it, made finite where it enters (the view's lights, the
// glow of each): a colour channel that is not a number gives 0 and every one stays within
// DYNLIGHT_COLOR_LIMIT of 0; a light whose origin is not finite or lies beyond HOST_FAR, or whose
// radius is not a number, lights nothing (radius 0, black, at the origin of the world); a radius
// stays below HOST_FAR.
const float DYNLIGHT_COLOR_LIMIT = 16.0f;
void DynLightMadeFinite(SDynLight* light);

// One sprite or beam of the host's list (13 words); read only.
struct SHostSprite
{
  int mFlags;                  // 0x4000: stretch a beam's texture along its length
  float mRoll;                 // degrees about the view's forward axis
  float mSize;                 // half width, world units
  float mOrigin[3];
  float mEnd[3];               // a beam's far end
  uint32_t mStartColor;        // packed red | green << 8 | blue << 16 | alpha << 24
  uint32_t mEndColor;
  uint16_t mnEffector;         // effector id; checked against the effector table before use
  uint16_t mnCapEffector;      // a beam's cap at its origin
  int mbBeam;                  // 0 sprite, else beam
};
static_assert(sizeof(SHostSprite) == 52, "host sprite record layout");

// The host's view record for one frame (192 bytes in the host's 32-bit layout; the comments
// give those offsets). The renderer copies it into gHostView when the frame starts and writes
// mFlags and mnVisFrame back when it ends. Reserved words keep the places of fields that only
// the host reads.
struct SHostView
{
  int mViewport[4];            // 0: left, top (from the window's top), width, height; pixels; a
                               // width or height of 0 or less: the whole window
  int mReserved16;
  float mFovX;                 // 20: horizontal field of view, degrees
  float mFovY;                 // 24: vertical field of view, degrees (the projection takes the
                               // word at 20 as the horizontal one, whatever some notes say)
  float mOrigin[3];            // 28: the eye
  float mAngles[3];            // 40: pitch, yaw, roll in degrees, as AnglesToAxes takes them
  int mReserved52[12];
  int mContents;               // 100: at the eye; bits 0x38: inside a liquid
  float mTime;                 // 104: the host's time of the view, seconds (model animation)
  int mReserved108[4];
  int mFlags;                  // 124: HOSTVIEW_ flags, written back after the frame
  const unsigned char* mpAreaMask;  // 128: one bit per area; a leaf is seen when its bit is set
  const float* mpLightStyles;  // 132: per style number red, green, blue and a spare float; null
                               // when the host gives none
  int mReserved136;
  int mnEntities;              // 140
  CCObject** mpEntities;       // 144: entity 0 is never drawn
  int mReserved148[2];
  int mnDynLights;             // 156: the world walk keeps at most MAX_DYN_LIGHTS of them
  SDynLight* mpDynLights;      // 160
  int mnSprites;               // 164
  SHostSprite** mpSprites;     // 168
  int mReserved172[4];
  int mnVisFrame;              // 188: written back after the frame: gnVisFrame
};

// The host's fog settings for the frames that follow (slot 17).
struct SHostFog
{
  const char* mpMode;          // "None", "Linear", "Exp" or "Exp2", without regard to case
  float mColor[3];
  float mRange;                // linear: the end in units of 10000; exponential: the density
                               // in units of 0.0001
};

// Host view flags.
const int HOSTVIEW_NOWORLD = 0x2;      // no world is drawn in this view, only the depth is cleared
const int HOSTVIEW_LIGHTNING = 0x4;    // the sky pass saw a lightning strike this frame
const int HOSTVIEW_FLASH = 0x8;        // set by the host while a lightning flash is on
const int HOSTVIEW_REMARK = 0x100;     // mark the visible leaves again, even in the same cluster

// One render view: the main view, a sky-zone view or a portal view. Built by the back-end's frame
// operation from the host's record; the world walk and the portal code fill the rest.
// The other back-end's code names mOrigin gViewOrigin, mAxes gViewAxis and mFlags gViewFlags.
struct SRenderView
{
  float mOrigin[3];            // the eye
  float mAxes[3][3];           // forward, left, up: unit vectors, left = -right of AnglesToAxes
  float mFov[2];               // horizontal and vertical field of view, degrees
  float mAngles[3];            // pitch, yaw, roll in degrees of the host's view
  float mObjModelView[16];     // model-view of the current object, column order
  float mModelView[16];        // world to eye, column order: the view matrix times
                               // gViewToEyeMatrix; what each scene pass loads
  float mOrigin2[3];           // where the view's leaf is looked up (a portal's far side)
  int mFlags;                  // VIEW_ flags
  float mClipPlane[4];         // normal, distance: what lies behind it is clipped (VIEW_CLIP)
  short mViewport[4];          // left, bottom (from the window's bottom), width, height; pixels
  short mScissor[4];           // the part of the viewport the view draws in, as mViewport; width
                               // 0: all of it. A portal's view keeps to the portal's rectangle.
  float mMins[3], mMaxs[3];    // bounds of what the view draws of the world, once its items are
                               // collected: its visible leaves, and the terrains and trees it
                               // draws, which may stand beyond them (ViewBoundsAdd)
  float mProjection[16];       // column order
  SPlane mFrustum[4];          // the side planes; a box behind any of them is not seen
};

// Render view flags.
const int VIEW_CLIP = 0x1;             // clip against mClipPlane: a portal, mirror or warp view
const int VIEW_MIRROR = 0x2;           // mirrored: front and back faces swap
const int VIEW_SKYZONE = 0x4;          // the sky zone's view, drawn behind the world

// Turns the view axes (forward, left, up) into OpenGL eye space: eye x = -left, eye y = up,
// eye z = -forward. Column order.
extern const float gViewToEyeMatrix[16];

extern SHostView gHostView;
extern SRenderView gCurView;     // the view being drawn; nested views overwrite it
extern SRenderView gMainView;    // the last view drawn without VIEW_CLIP and VIEW_SKYZONE

// Marks of the world walk: leaves of the main view (gnVisFrame, handed back to the host after
// each frame) and of the sky-zone view, surfaces added in each. They only grow.
extern int gnVisFrame;
extern int gnSkyVisFrame;
extern int gnFrameCount;
extern int gnSkyFrameCount;
// Set by the world walk when it meets a visible sky surface; cleared at each frame's start.
extern int gbSkyVisible;
// The world's sky effector or null; set when the world is prepared. (Also called
// gSkyEffector.)
extern SEffector* gpSkyEffector;
// The host's entity that traces from the eye ignore: the viewer, recorded by the entity pass.
extern CCObject* gTracePassEntity;
// Written by the sun flares: the cosine between the view's forward axis and gSunDir, and the
// frame (gnFrameID) in which the sun was last seen in front, cosine above 0.2. (Also called
// gSunDot and gSunFrame.)
extern float gSunGlareCos;
extern int gSunGlareFrame;

// The entity being occluded, its number in the host's entity list and its model.
extern CCObject* gpCurObject;
extern int gnCurEntity;
extern CModel* gpCurModel;
// The object whose light the draw loop's current batch takes (also called the light object).
extern CCObject* gpLightObject;
// The object of the render item being filled: the one whose transform it is drawn in, else the one
// it is lit by (an element in world space); null for world geometry.
inline CCObject* RendItemObject()
{
  return gpCurObject ? gpCurObject : gpLightObject;
}

// Dynamic lights that take part in a view: one bit each in an element's light mask.
const int MAX_DYN_LIGHTS = 32;
// The lights of the view being walked: the host's first ones, then the detail light when detail
// textures are on (31 host lights at most then). Elements' light masks index this table.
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
// Makes the world the current object: no offset, unit axes, the current view's eye and the sun as
// they are. Generators read the eye and the axes for world surfaces too, so that nothing of the
// last entity drawn (or of the view through a portal) may stay in them.
void SetWorldObjectSpace();

// The frame's entity list, made the renderer's own copy of the host's at the first change of a
// frame, so that the host's array is never written; entity 0 stays the world's. With room up to
// the key's entity field.
CCObject** OwnFrameEntities();
// Appends an object to the frame's entity list; its entity number, or -1 when the list is full.
int AppendFrameEntity(CCObject* obj);

// Set by the walk when a visible surface has no element; cleared with the frame statistics.
extern int gbSurfaceWithoutElement;
// Entities the entity pass walks: the host view's count, taken at every frame start.
extern int gnEntities;
// Set once the console has said that a view held more entities, or more dynamic lights, than a
// frame takes; each is said once for a renderer.
extern int gbSaidEntityLimit;
extern int gbSaidDynLightLimit;
// The host's entity or an appended one (a flare's or a bone's object); null outside the list.
CCObject* FrameEntity(int entity);

// The entity lighting's results for the current entity: colours 0..max intensity, and the
// ambient colour packed as bytes R, G, B, 255 (B, G, R with the back-end's exchange).
extern float gEntityAmbient[3];
extern float gEntityDirected[3];
extern uint32_t gEntityAmbientPacked;
// The entity light an object keeps from its last computation becomes the current one again.
void UseEntityLight(const CCObject* obj);
// The light mask of the first `count` dynamic lights; all 32 bits from MAX_DYN_LIGHTS up.
uint32_t DynLightMask(int count);

// The window rectangle a view draws in (left, bottom, width, height; pixels): its scissor, or its
// whole viewport when it has none. True when that is less than the viewport.
bool ViewRect(const SRenderView& view, int* rect);

// Widens the current view's bounds (mMins, mMaxs) to hold the box of something it draws.
void ViewBoundsAdd(const float* mins, const float* maxs);
// The same for what a view draws of the world beyond its leaves (a terrain, a tree), when it walked
// any: a view that walked no world keeps no bounds, and its shadow volumes run their whole length.
void ViewBoundsTakeIn(const float* mins, const float* maxs);

// 1 when the box lies wholly behind one of the view's frustum planes, else 0; always 0 with
// r_NoCull set.
int CullBox(const float* mins, const float* maxs);
// How far (world units) a point may lie behind the current view's clip plane and still be drawn
// by the device, for the rounding of the plane's distance from the world's origin: a box farther
// behind it is drawn nothing of.
float ClipPlaneSlack();
// Whether the current view is kept to a rectangle of its viewport or clipped at a plane
// (VIEW_CLIP), with culling on: only such a view leaves out what CullBoxInPortalView finds.
bool ViewKeptToPortal();
// 1 when the current view is kept to a rectangle of its viewport or clipped at a plane (VIEW_CLIP)
// and the box lies wholly behind one of its frustum planes or beyond the clip plane's slack; else
// 0, and always 0 with r_NoCull set. Such a view draws nothing of it.
int CullBoxInPortalView(const float* mins, const float* maxs);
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

// The quad over the whole view that the full-view passes (the shadow overlay, the screen tint)
// draw under the identity model-view: corners (-, +), (+, +), (+, -), (-, -) in eye space, just
// beyond the near plane wherever ViewZNear puts it (halfway to the far plane when that is nearer),
// and ten times as wide as it is far, which covers any field of view up to 168 degrees.
void ViewQuad(float (*corners)[3]);

// The colour of the full-screen tint over a view, clamped to 0..1: the mean colour of the liquid
// the eye is in (alpha 0.4), and the sun's glare of this frame on top; false when neither applies.
bool ScreenBlendColour(float* rgba);

// The world polygons of the 3D polygon list as render items, each with the first fog volume its
// box overlaps.
void AddWorldPolys();

// The depth range of a scene pass: portal surfaces (`main` 0) draw into the near half, or into the
// slice of the portal view that holds them when `portalDepth` (levels of portal views open) is two
// or more; the main view fills it all, or, partitioned by the portals, its near half first and
// then one slice of the far half per partition.
void ScenePassDepthRange(int main, int partitions, int partition, int portalDepth, float& nearZ,
                         float& farZ);
// The scene pass's slice as the renderer's current depth range (mDepthMin, mDepthMax).
void SetScenePassDepth(CRender3D* r, int main);

// The buffers the frame's first scene pass clears, as the device's own bits of the depth, stencil
// and colour buffers: the depth, and besides it the stencil for shadows or the overdraw count (when
// the device has one) and the colour where no sky covers the background; neither of those in a view
// without a world.
unsigned FrameClearBuffers(unsigned depth, unsigned stencil, unsigned colour);

// Where the projection puts the near and far planes: the depths -1 and 1 (OpenGL), or 0 and 1
// (Direct3D, so that no part of the near range is clipped and the whole depth buffer serves the
// view).
enum EClipDepth
{
  CLIP_DEPTH_MINUS_ONE,
  CLIP_DEPTH_ZERO,
};
// A centred frustum from the host's fields of view between the near plane (ViewZNear) and
// r_ZFar, into gCurView.mProjection (column order).
void SetViewProjection(EClipDepth depth);

// The nearest the near plane may lie: at or behind the eye a projection has no depth at all, and
// within a hundredth of a unit of it the 24-bit depth buffer keeps too little precision to tell the
// world's surfaces apart (at a ten-thousandth, about 4% of the demo's frame fights).
const float MIN_ZNEAR = 0.01f;
// The near plane's distance: r_ZNear, or MIN_ZNEAR for a value below it (NaN too), which the
// console says once for each such value the variable takes.
float ViewZNear();
// Set once the console has said that r_ZNear is out of range, gSaidZNear the value it said.
extern int gbSaidZNear;
extern float gSaidZNear;
