#include "RenderDll/Common/View/RenderView.h"

#include <cmath>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderStatus.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/CObject.h"

const float gViewToEyeMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

SHostView gHostView;
SRenderView gCurView;
SRenderView gMainView;
int gnVisFrame;
int gnSkyVisFrame;
int gnFrameCount;
int gnSkyFrameCount;
int gbSkyVisible;
CCObject* gTracePassEntity;
float gSunGlareCos;
int gSunGlareFrame;
CCObject* gpCurObject;
int gnCurEntity;
CCObject* gpLightObject;
CModel* gpCurModel;

SDynLight gDynLights[MAX_DYN_LIGHTS];
int gnDynLights;

float gObjOrigin[3];
float gObjAxes[3][3];
float gObjViewPos[3];
float gObjSunDir[3];
float gObjLightDir[3];
float gModelView[16];

int gbSurfaceWithoutElement;
int gnEntities;
int gbSaidEntityLimit;
int gbSaidDynLightLimit;
int gbSaidZNear;
float gSaidZNear;

float gEntityAmbient[3];
float gEntityDirected[3];
uint32_t gEntityAmbientPacked;

// The copy of the host's entity list that objects are appended to.
static CCObject* sFrameEntities[MAX_REND_ENTITY + 1];

CCObject** OwnFrameEntities()
{
  if (gHostView.mpEntities == sFrameEntities)
    return sFrameEntities;
  int n = gHostView.mnEntities < 0 ? 0 : gHostView.mnEntities;
  if (n > MAX_REND_ENTITY + 1)
    n = MAX_REND_ENTITY + 1;
  if (n && gHostView.mpEntities)
    memcpy(sFrameEntities, gHostView.mpEntities, sizeof(CCObject*) * (size_t)n);
  // An appended object never becomes entity 0, which the draw loop takes for the world.
  if (!n || !gHostView.mpEntities)
  {
    sFrameEntities[0] = nullptr;
    n = 1;
  }
  gHostView.mpEntities = sFrameEntities;
  gHostView.mnEntities = n;
  return sFrameEntities;
}

int AppendFrameEntity(CCObject* obj)
{
  OwnFrameEntities();
  if (gHostView.mnEntities > MAX_REND_ENTITY)
    return -1;
  sFrameEntities[gHostView.mnEntities] = obj;
  return gHostView.mnEntities++;
}

CCObject* FrameEntity(int entity)
{
  if (entity <= 0 || !gHostView.mpEntities || entity >= gHostView.mnEntities)
    return nullptr;
  return gHostView.mpEntities[entity];
}

uint32_t DynLightMask(int count)
{
  if (count <= 0)
    return 0;
  if (count >= MAX_DYN_LIGHTS)
    return 0xFFFFFFFFu;
  return (1u << count) - 1;
}

// out = m x (v, w) for a column-order matrix.
static void MulPoint(const float* m, const float* v, float w, float* out)
{
  for (int r = 0; r < 4; r++)
    out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * w;
}

// A vector expressed along the object's axes.
static void ToObjectAxes(const float* v, float* out)
{
  const float in[3] = {v[0], v[1], v[2]};  // out may be v
  for (int k = 0; k < 3; k++)
    out[k] = VecDot(in, gObjAxes[k]);
}

void SetWorldObjectSpace()
{
  for (int k = 0; k < 3; k++)
  {
    gObjOrigin[k] = 0;
    for (int j = 0; j < 3; j++)
      gObjAxes[k][j] = k == j ? 1.0f : 0.0f;
    gObjViewPos[k] = gCurView.mOrigin[k];
    gObjSunDir[k] = gSunDir[k];
  }
}

void CRender3D::mfSetWorldTransform()
{
  SetWorldObjectSpace();
  // World to view: the axes as rows, the origin moved to 0.
  float view[16] = {};
  for (int r = 0; r < 3; r++)
  {
    for (int c = 0; c < 3; c++)
      view[c * 4 + r] = gCurView.mAxes[r][c];
    view[12 + r] = -VecDot(gCurView.mAxes[r], gCurView.mOrigin);
  }
  view[15] = 1;
  Mat4Multiply(gViewToEyeMatrix, view, gCurView.mModelView);
  memcpy(gModelView, gCurView.mModelView, sizeof(gModelView));
  memcpy(gCurView.mObjModelView, gCurView.mModelView, sizeof(gCurView.mObjModelView));
}

void CRender3D::mfSetObjectTransform(const float* origin, const float (*axes)[3])
{
  float object[16] = {};
  for (int k = 0; k < 3; k++)
  {
    gObjOrigin[k] = origin[k];
    for (int j = 0; j < 3; j++)
    {
      gObjAxes[k][j] = axes[k][j];
      object[k * 4 + j] = axes[k][j];
    }
    object[12 + k] = origin[k];
  }
  object[15] = 1;
  Mat4Multiply(gCurView.mModelView, object, gModelView);
  memcpy(gCurView.mObjModelView, gModelView, sizeof(gCurView.mObjModelView));

  float viewer[3];
  for (int k = 0; k < 3; k++)
    viewer[k] = gCurView.mOrigin[k] - origin[k];
  ToObjectAxes(viewer, gObjViewPos);
  ToObjectAxes(gSunDir, gObjSunDir);
  if (gpCurObject)
  {
    ToObjectAxes(gpCurObject->mLightDir, gpCurObject->mObjLightDir);
    memcpy(gObjLightDir, gpCurObject->mObjLightDir, sizeof(gObjLightDir));
  }
}

void CRender3D::mfLightsToWorldSpace()
{
  for (int i = 0; i < gnDynLights; i++)
    memcpy(gDynLights[i].mObjOrigin, gDynLights[i].mOrigin, sizeof(gDynLights[i].mObjOrigin));
}

void CRender3D::mfLightsToObjectSpace()
{
  for (int i = 0; i < gnDynLights; i++)
  {
    float d[3];
    for (int k = 0; k < 3; k++)
      d[k] = gDynLights[i].mOrigin[k] - gObjOrigin[k];
    ToObjectAxes(d, gDynLights[i].mObjOrigin);
  }
}

// Whole degrees of a frustum plane's turn from the forward axis: the half angle's complement,
// truncated before and after halving.
static int FrustumTurn(float fov)
{
  return (int)(180.0f - fov) / 2;
}

bool ViewRect(const SRenderView& view, int* rect)
{
  const short* v = view.mViewport;
  const short* s = view.mScissor;
  const short* r = s[2] > 0 && s[3] > 0 ? s : v;
  for (int k = 0; k < 4; k++)
    rect[k] = r[k];
  return r != v && (r[0] != v[0] || r[1] != v[1] || r[2] != v[2] || r[3] != v[3]);
}

// The side planes through the eye and the edges of `rect`, from what the view's model-view and
// projection make of a point: it lies within the left edge where its clip x is at least the
// edge's normalised x times its clip w, and so on round.
static void NarrowFrustum(const int* rect)
{
  const short* v = gCurView.mViewport;
  if (v[2] <= 0 || v[3] <= 0)
    return;
  float mvp[16];
  Mat4Multiply(gCurView.mProjection, gCurView.mModelView, mvp);
  const float left = 2.0f * (float)(rect[0] - v[0]) / (float)v[2] - 1.0f;
  const float right = 2.0f * (float)(rect[0] + rect[2] - v[0]) / (float)v[2] - 1.0f;
  const float bottom = 2.0f * (float)(rect[1] - v[1]) / (float)v[3] - 1.0f;
  const float top = 2.0f * (float)(rect[1] + rect[3] - v[1]) / (float)v[3] - 1.0f;
  struct SEdge
  {
    int mnRow;        // clip x or y
    float mEdge;      // normalised coordinate of the edge
    float mSign;      // 1 where the view lies above the edge, -1 below
  };
  const SEdge edges[4] = {{0, left, 1}, {0, right, -1}, {1, bottom, 1}, {1, top, -1}};
  for (int i = 0; i < 4; i++)
  {
    const SEdge& e = edges[i];
    float c[4];
    for (int k = 0; k < 4; k++)
      c[k] = e.mSign * (mvp[4 * k + e.mnRow] - e.mEdge * mvp[4 * k + 3]);
    const float length = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (!(length > 0.0f))
      continue;
    SPlane& plane = gCurView.mFrustum[i];
    for (int k = 0; k < 3; k++)
      plane.mNormal[k] = c[k] / length;
    plane.mDist = -c[3] / length;
    plane.mType = 5;
    PlaneSignMask(&plane);
  }
}

void CRender3D::mfSetFrustum()
{
  const int ax = FrustumTurn(gHostView.mFovX), ay = FrustumTurn(gHostView.mFovY);
  const float* forward = gCurView.mAxes[0];
  VecRotateAroundAxis(gCurView.mFrustum[0].mNormal, gCurView.mAxes[2], forward, (float)ax);
  VecRotateAroundAxis(gCurView.mFrustum[1].mNormal, gCurView.mAxes[2], forward, (float)-ax);
  VecRotateAroundAxis(gCurView.mFrustum[2].mNormal, gCurView.mAxes[1], forward, (float)ay);
  VecRotateAroundAxis(gCurView.mFrustum[3].mNormal, gCurView.mAxes[1], forward, (float)-ay);
  for (SPlane& plane : gCurView.mFrustum)
  {
    plane.mType = 5;
    plane.mDist = VecDot(gCurView.mOrigin, plane.mNormal);
    PlaneSignMask(&plane);
  }
  // A view kept to a rectangle of its viewport sees only what lies within the planes through the
  // eye and the rectangle's edges: the walk and the entity pass spare the rest.
  int rect[4];
  if (ViewRect(gCurView, rect))
    NarrowFrustum(rect);
}

void ViewBoundsAdd(const float* mins, const float* maxs)
{
  for (int k = 0; k < 3; k++)
  {
    gCurView.mMins[k] = mins[k] < gCurView.mMins[k] ? mins[k] : gCurView.mMins[k];
    gCurView.mMaxs[k] = maxs[k] > gCurView.mMaxs[k] ? maxs[k] : gCurView.mMaxs[k];
  }
}

void ViewBoundsTakeIn(const float* mins, const float* maxs)
{
  if (gCurView.mMins[0] <= gCurView.mMaxs[0])
    ViewBoundsAdd(mins, maxs);
}

int CullBox(const float* mins, const float* maxs)
{
  if (r_NoCull.mIntValue)
    return 0;
  for (const SPlane& plane : gCurView.mFrustum)
    if (BoxPlaneSide(mins, maxs, &plane) == 2)
      return 1;
  return 0;
}

float ClipPlaneSlack()
{
  return 0.01f + fabsf(gCurView.mClipPlane[3]) / 1024.0f;
}

bool ViewKeptToPortal()
{
  int rect[4];
  return !r_NoCull.mIntValue && ((gCurView.mFlags & VIEW_CLIP) || ViewRect(gCurView, rect));
}

int CullBoxInPortalView(const float* mins, const float* maxs)
{
  if (!ViewKeptToPortal())
    return 0;
  if (CullBox(mins, maxs))
    return 1;
  if (!(gCurView.mFlags & VIEW_CLIP))
    return 0;
  SPlane clip;
  memcpy(clip.mNormal, gCurView.mClipPlane, sizeof(clip.mNormal));
  clip.mDist = gCurView.mClipPlane[3] - ClipPlaneSlack();
  clip.mType = 5;
  PlaneSignMask(&clip);
  return BoxPlaneSide(mins, maxs, &clip) == 2 ? 1 : 0;
}

int CullSphere(const float* centre, float radius)
{
  if (r_NoCull.mIntValue)
    return 1;
  int result = 0;
  for (const SPlane& plane : gCurView.mFrustum)
  {
    const float d = VecDot(plane.mNormal, centre) - plane.mDist;
    if (d < -radius)
      return 2;
    if (d <= radius)
      result = 1;
  }
  return result;
}

int CullBoxTransformed(const float* mins, const float* maxs)
{
  if (r_NoCull.mIntValue)
    return 1;
  // Corner i takes the mins on the axes whose bit is set.
  float corners[8][3];
  for (int i = 0; i < 8; i++)
  {
    float local[3];
    for (int k = 0; k < 3; k++)
      local[k] = (i >> k & 1) ? mins[k] : maxs[k];
    for (int k = 0; k < 3; k++)
      corners[i][k] = gObjOrigin[k] + local[0] * gObjAxes[0][k] + local[1] * gObjAxes[1][k] +
                      local[2] * gObjAxes[2][k];
  }
  bool crossing = false;
  for (const SPlane& plane : gCurView.mFrustum)
  {
    bool anyFront = false;
    for (const float* corner : corners)
    {
      if (VecDot(plane.mNormal, corner) > plane.mDist)
        anyFront = true;
      else
        crossing = true;
    }
    if (!anyFront)
      return 2;
  }
  return crossing ? 1 : 0;
}

void TransformToClip(const float* point, const float* modelView, const float* projection,
                     float* eye, float* clip)
{
  MulPoint(modelView, point, 1.0f, eye);
  MulPoint(projection, eye, eye[3], clip);
}

int ClipToScreen(const float* clip, float* normalised, float* window)
{
  const float w = clip[3];
  const float depthDiv = clip[2] + 2 * w;
  if (w == 0.0f || depthDiv == 0.0f)
  {
    normalised[0] = normalised[1] = normalised[2] = 0;
    window[0] = window[1] = 0;
    return 0;
  }
  normalised[0] = clip[0] / w;
  normalised[1] = clip[1] / w;
  normalised[2] = (clip[2] + w) / depthDiv;
  const int x = (int)((normalised[0] + 1) * gCurView.mViewport[2] * 0.5f + 0.5f);
  const int y = (int)((normalised[1] + 1) * gCurView.mViewport[3] * 0.5f + 0.5f);
  window[0] = (float)(int)(x + 0.5f);
  window[1] = (float)(int)(y + 0.5f);
  return 1;
}

int ViewLeafIndex()
{
  if (!gpWorld || !gpWorld->mnLeafs)
    return -1;
  const SBspLeaf* leaf = gpWorld->mfPointInLeaf(gHostView.mOrigin);
  return leaf ? (int)(leaf - &gpWorld->mLeafs[0]) : -1;
}

void ScenePassDepthRange(int main, int partitions, int partition, int portalDepth, float& nearZ,
                         float& farZ)
{
  // Portal surfaces go into the range of the view that holds them: the main view's near half, or,
  // for portals seen inside a portal view (two or more levels open), that view's slice, so that
  // what stands before them in that view stays in front.
  if (!main && portalDepth > 1)
    main = 1;
  if (!main || (partitions && !partition))
  {
    nearZ = 0.0f;
    farZ = 0.5f;
  }
  else if (!partitions)
  {
    nearZ = 0.0f;
    farZ = 1.0f;
  }
  else
  {
    const float step = 0.5f / (float)partitions;
    nearZ = 0.5f + (float)(partition - 1) * step;
    farZ = nearZ + step;
  }
}

void SetScenePassDepth(CRender3D* r, int main)
{
  ScenePassDepthRange(main, r->mnDepthPartitions, r->mnCurPartition, r->mnPortalDepth, r->mDepthMin,
                      r->mDepthMax);
}

void ViewQuad(float (*corners)[3])
{
  // A hundredth of the near distance beyond the near plane: inside the depth range wherever the
  // plane is (a quad at a fixed distance would vanish where the plane lies beyond it). The passes
  // that draw it test no depth, so what lies between the plane and the quad is covered too.
  const float n = ViewZNear(), f = r_ZFar.mFloatValue;
  float d = n * 1.01f;
  if (!(d < f))
    d = (n + f) * 0.5f;
  const float half = 10.0f * d;
  const float sides[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (int i = 0; i < 4; i++)
  {
    corners[i][0] = sides[i][0] * half;
    corners[i][1] = sides[i][1] * half;
    corners[i][2] = -d;
  }
}

unsigned FrameClearBuffers(unsigned depth, unsigned stencil, unsigned colour)
{
  unsigned buffers = depth;
  if (gHostView.mFlags & HOSTVIEW_NOWORLD)
    return buffers;
  // Only a stencil buffer is cleared: Direct3D refuses the whole clear, depth and colour too, that
  // names a stencil the depth buffer lacks.
  if ((r_MeasureOverdraw.mIntValue || r_Shadows.mIntValue) && gpRender && gpRender->mStencilBits > 0)
    buffers |= stencil;
  if (r_SkyFlat.mIntValue || !gpSkyEffector)
    buffers |= colour;
  return buffers;
}

float ViewZNear()
{
  const float n = r_ZNear.mFloatValue;
  if (n >= MIN_ZNEAR)
    return n;
  // Said once for each value, not every view: the bits tell one NaN from another.
  if (!gbSaidZNear || memcmp(&gSaidZNear, &n, sizeof(n)) != 0)
  {
    gbSaidZNear = 1;
    gSaidZNear = n;
    gpConsole->LevelPrintf(4, "r_ZNear %g is out of range, using %g\n", n, MIN_ZNEAR);
  }
  return MIN_ZNEAR;
}

void SetViewProjection(EClipDepth depth)
{
  const float kPi = 3.14159265358979f;
  const float n = ViewZNear(), f = r_ZFar.mFloatValue;
  const float x = n * tanf(gHostView.mFovX * kPi / 360.0f);
  const float y = n * tanf(gHostView.mFovY * kPi / 360.0f);
  float* p = gCurView.mProjection;
  memset(p, 0, sizeof(gCurView.mProjection));
  p[0] = 2.0f * n / (2.0f * x);
  p[5] = 2.0f * n / (2.0f * y);
  p[11] = -1.0f;
  if (depth == CLIP_DEPTH_MINUS_ONE)
  {
    p[10] = -(f + n) / (f - n);
    p[14] = -2.0f * f * n / (f - n);
  }
  else
  {
    p[10] = f / (n - f);
    p[14] = n * f / (n - f);
  }
}
