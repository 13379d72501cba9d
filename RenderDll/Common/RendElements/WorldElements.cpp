/*
 * Puts world faces and triangle meshes into each frame, fills the render batch from them, prints
 * their per-frame counters and makes the objects of world-effect surfaces. The world walk calls
 * mfAddSurface or mfAddSurfaceLit, which cull against the viewer and queue a render item under the
 * surface's sort key. The draw loop later calls mfFillRB, which makes room in gRenderBatch,
 * appends the element's indices shifted by the batch's vertex count, then writes each vertex
 * through one shared fill. A face's dynamic-light mask is valid only for the frame stamped in
 * mDLightFrame. Clones copy the array pointers and set mbShared, so only the source frees the
 * arrays.
 */
#include "RenderDll/Common/RendElements/WorldElements.h"

#include <cstring>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/WorldLumps.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/RenderStatus.h"
#include "RenderDll/Common/View/RenderView.h"

SWorldElementStats gWorldElementStats;

// How far behind its plane the viewer may stand and still see a face: faces seen almost edge-on
// stay in.
static const float FACE_CULL_EPSILON = 8.0f;

// ---------------------------------------------------------------------------------------------
// The fill into the render batch, shared by faces and meshes.

static void RBAppendIndices(const int* indices, int count)
{
  SRenderBatch& rb = gRenderBatch;
  RBIndex* out = rb.mpIndices + rb.mnIndices;
  // Element indices count from 0; adding the batch's vertex count taken before this fill makes
  // them point at the vertices written next. With 100 vertices already in the batch, index 2
  // becomes 102. RBMakeRoom must already have made room for `count`.
  for (int i = 0; i < count; i++)
    out[i] = (RBIndex)(indices[i] + rb.mnVerts);
  rb.mnIndices += count;
}

// What a fill writes besides positions and coordinates: the colour of a vertex (null: none) and
// its normal.
struct SFillSource
{
  const SWorldElementVertex* mpVerts;
  int mnVerts;
  bool mbWhite;                // faces: opaque white in place of the vertex colours
  bool mbColorApart;           // meshes: colours go to the batch's colour array without bit 2
  const float* mpPlaneNormal;  // faces: one normal for all vertices
  const float* mpNormals;      // meshes: 3 floats a vertex
};

static const uint8_t kWhite[4] = {255, 255, 255, 255};

static void RBAppendVerts(const SFillSource& src, int kind)
{
  for (int i = 0; i < src.mnVerts; i++)
  {
    const SWorldElementVertex& v = src.mpVerts[i];
    // The normal is taken per vertex when a normals array is given, else the face's one plane
    // normal. The red-blue swap applies only to real vertex colours, never to the white.
    SRBFillVertex out{v.mPos, v.mSt, v.mLmSt, src.mbWhite ? kWhite : v.mColor,
                      gbSwapRB && !src.mbWhite, src.mbColorApart,
                      src.mpNormals ? src.mpNormals + 3 * i : src.mpPlaneNormal};
    RBWriteVertex(out, kind);
  }
}

// ---------------------------------------------------------------------------------------------
// Faces.

CREFace::CREFace()
  : mPlane{}, mpSurface(nullptr), mnVerts(0), mnIndices(0), mpVerts(nullptr),
    mpVertBuffer(nullptr), mpIndices(nullptr), mFaceValue(0), mbShared(0)
{
  mType = RE_FACE;
  mFlags = 1;
  mbTakesLights = 1;
}

CREFace::~CREFace()
{
  // A clone returns here, so the arrays are freed once, by the face they were copied from; that
  // face must outlive its clones.
  if (mbShared)
    return;
  RendDelete(mpVerts);
  RendDelete(mpIndices);
  RendDelete(mpVertBuffer);
}

void CREFace::mfFillRB()
{
  SRenderBatch& rb = gRenderBatch;
  // The counters rise before the room check, so they include faces that RBMakeRoom then refuses.
  gWorldElementStats.mnFaceVerts += mnVerts;
  gWorldElementStats.mnFaceIndices += mnIndices;
  if (!RBMakeRoom(mnVerts, mnIndices))
    return;
  // After the room is made: a new batch starts without lights.
  rb.mDynLightMask |= (uint32_t)mDLightMask;
  RBAppendIndices(mpIndices, mnIndices);
  // Faces write opaque white, keep colours in the vertex stream and give every vertex the plane
  // normal.
  SFillSource src{mpVerts, mnVerts, true, false, mPlane.mNormal, nullptr};
  RBAppendVerts(src, rb.mnVertexKind);
}

int CREFace::mfMarkDynLights(int mask)
{
  return mfMarkLights(mask);
}

int CREFace::mfMarkLights(int mask)
{
  // A mask belongs to one frame: the first mark of a frame starts from none.
  if (mDLightFrame != gnFrameID)
  {
    mDLightFrame = gnFrameID;
    mDLightMask = 0;
  }
  uint32_t have = (uint32_t)mDLightMask;
  uint32_t add = 0;
  for (int i = 0; i < gnDynLights && i < MAX_DYN_LIGHTS; i++)
  {
    const uint32_t bit = 1u << i;
    // Only lights asked for in `mask` and not already marked this frame are tested.
    if (!((uint32_t)mask & bit) || (have & bit))
      continue;
    const SDynLight& light = gDynLights[i];
    // Signed distance of the light's centre from the face's plane; the light counts when it lies
    // within its radius on either side. Plane normal (0,0,1), dist 10, light at z 40: d is 30,
    // added at radius 32, not at radius 20.
    const float d = VecDot(mPlane.mNormal, light.mOrigin) - mPlane.mDist;
    if (d >= -light.mRadius && d <= light.mRadius)
      add |= bit;
  }
  // Within a frame bits are only added, never removed.
  mDLightMask = (int)(have | add);
  return mDLightMask;
}

// The common part of both adds: culls against the viewer, counts, and places the sun for flare
// effectors. False when the face is not seen.
static bool FaceFacesViewer(CREFace* face, const SSurface* surface)
{
  gWorldElementStats.mnFacesTested++;
  const SEffector* ef = surface->mpEffector;
  // mCull 2 skips the test; 0 drops faces whose viewer stands more than 8 units behind the plane,
  // 1 those more than 8 units in front. With mCull 0, d of -5 stays in.
  if (ef->mCull != 2)
  {
    const float d = VecDot(gObjViewPos, face->mPlane.mNormal) - face->mPlane.mDist;
    if ((ef->mCull == 0 && d < -FACE_CULL_EPSILON) || (ef->mCull == 1 && d > FACE_CULL_EPSILON))
      return false;
  }
  gWorldElementStats.mnFacesAdded++;
  // With sun flares present and the effector flagged, the sun direction becomes the unit vector
  // from the eye to this face's centre.
  if (gSunFlares.Num() && (ef->mFlags2 & EF2_CURFLARE))
  {
    float centre[3];
    face->mfGetCenter(centre);
    for (int k = 0; k < 3; k++)
      gSunDir[k] = centre[k] - gCurView.mOrigin[k];
    VecNormalize(gSunDir);
  }
  return true;
}

uint32_t SurfaceKey(const SSurface* surface)
{
  return surface->mpEffector->mSortKey | (uint32_t)surface->mFogIndex << REND_KEY_FOG_SHIFT;
}

int SurfaceCheckStyles(SSurface* surface)
{
  // A surface with light styles has its page re-blended when their colours changed.
  if (surface->mnLightStyles > 0 && surface->mpLightStyles && gpLight)
    return gpLight->mfCheckStyles(surface);
  return 0;
}

void CREFace::mfAddSurface(void* surface)
{
  SSurface* s = (SSurface*)surface;
  if (!s || !s->mpEffector || !FaceFacesViewer(this, s))
    return;
  // A plain add starts the frame's mask empty and stamps the frame, so a later mfMarkLights this
  // frame does not reset it again.
  mDLightMask = 0;
  mDLightFrame = gnFrameID;
  RendItemAdd(SurfaceKey(s), this);
  SurfaceCheckStyles(s);
}

void CREFace::mfAddSurfaceLit(void* surface, int mask)
{
  SSurface* s = (SSurface*)surface;
  if (!s || !s->mpEffector || !FaceFacesViewer(this, s))
    return;
  // Unlike the plain add, the mask is reset only on this frame's first touch, so lights marked
  // earlier in the frame are kept.
  if (mDLightFrame != gnFrameID)
  {
    mDLightFrame = gnFrameID;
    mDLightMask = 0;
  }
  if (mask)
    mfMarkLights(mask);
  // The lit bit goes into the key only when at least one light reaches the face.
  RendItemAdd(SurfaceKey(s) | (mDLightMask ? REND_KEY_LIT : 0), this);
  SurfaceCheckStyles(s);
}

CRendElement* CREFace::mfClone()
{
  CREFace* copy = RendNewTagged<CREFace>("new CREFace");
  if (!copy)
    return nullptr;
  *copy = *this;
  // The copy uses the arrays of this face, which keeps them.
  copy->mbShared = 1;
  return copy;
}

void CREFace::mfGetPlane(SPlane* plane)
{
  *plane = mPlane;
}

void CREFace::mfGetCenter(float* centre)
{
  centre[0] = centre[1] = centre[2] = 0;
  // With no vertices the centre stays at the origin instead of dividing by zero.
  if (!mnVerts)
    return;
  for (int i = 0; i < mnVerts; i++)
    for (int k = 0; k < 3; k++)
      centre[k] += mpVerts[i].mPos[k];
  for (int k = 0; k < 3; k++)
    centre[k] /= (float)mnVerts;
}

int CREFace::mfTransformVerts(const float* a, const float* b, float* outA, float* outB, int limit)
{
  for (int i = 0; i < mnVerts && i < limit; i++)
  {
    // Four floats per vertex go to each output, so both need room for 4 times the smaller of
    // mnVerts and limit.
    TransformToClip(mpVerts[i].mPos, a, b, outA + 4 * i, outB + 4 * i);
  }
  return mnVerts;
}

// ---------------------------------------------------------------------------------------------
// Triangle meshes.

CRETriMesh::CRETriMesh()
  : mMins{}, mMaxs{}, mCentre{}, mRadius(0), mnVerts(0), mnIndices(0), mpVerts(nullptr),
    mpIndices(nullptr), mpNormals(nullptr), mbShared(0)
{
  mType = RE_TRIMESH;
  mFlags = 1;
}

CRETriMesh::~CRETriMesh()
{
  if (mbShared)
    return;
  RendDelete(mpVerts);
  RendDelete(mpIndices);
  RendDelete(mpNormals);
}

void CRETriMesh::mfFillRB()
{
  SRenderBatch& rb = gRenderBatch;
  gWorldElementStats.mnMeshesFilled++;
  gWorldElementStats.mnMeshVerts += mnVerts;
  gWorldElementStats.mnMeshIndices += mnIndices;
  // As with faces, the counters above include meshes whose fill is then refused.
  if (!RBMakeRoom(mnVerts, mnIndices))
    return;
  RBAppendIndices(mpIndices, mnIndices);
  // Meshes keep their own colours in the batch's colour array and give each vertex its own normal.
  SFillSource src{mpVerts, mnVerts, false, true, nullptr, mpNormals};
  RBAppendVerts(src, rb.mnVertexKind);
}

int CRETriMesh::mfMarkDynLights(int)
{
  // Meshes take no dynamic lights, so their lit add is the plain add.
  return 0;
}

void CRETriMesh::mfAddSurface(void* surface)
{
  SSurface* s = (SSurface*)surface;
  if (!s || !s->mpEffector)
    return;
  gWorldElementStats.mnMeshesTested++;
  // The sphere test decides alone unless it reports 1; only then does the box test decide. A
  // result of 2 drops the mesh, any other result queues it.
  int cull = CullSphere(mCentre, mRadius);
  if (cull == 1)
    cull = CullBoxTransformed(mMins, mMaxs);
  if (cull == 2)
    return;
  RendItemAdd(SurfaceKey(s), this);
}

void CRETriMesh::mfAddSurfaceLit(void* surface, int)
{
  mfAddSurface(surface);
}

CRendElement* CRETriMesh::mfClone()
{
  CRETriMesh* copy = RendNewTagged<CRETriMesh>("new CRETriMesh");
  if (!copy)
    return nullptr;
  *copy = *this;
  // Like a face clone, the copy shares the arrays and so frees none of them.
  copy->mbShared = 1;
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Status blocks: printed upwards from the bottom, so the heading comes last.

void ElementStatusLine(const char* format, int value)
{
  char line[128];
  // Text longer than 127 characters is cut off.
  snprintf(line, sizeof(line), format, value);
  if (gpTextX)
    *gpTextX = 4;
  if (gpRender)
    gpRender->mfPrintText(line, 3, -1, 1);
}

void FacePrintStatus()
{
  const SWorldElementStats& s = gWorldElementStats;
  ElementStatusLine("Num Indices: %i\n", s.mnFaceIndices);
  ElementStatusLine("Num Verts: %i\n", s.mnFaceVerts);
  ElementStatusLine("Num Rend. Details: %i\n", s.mnRendDetails);
  ElementStatusLine("Num Calc. Details: %i\n", s.mnCalcDetails);
  ElementStatusLine("Num Rend Polys: %i\n", s.mnFacesAdded);
  ElementStatusLine("Num BSP Occluded Polys: %i\n", s.mnFacesTested);
  ElementStatusLine("\nPolys status info:\n", 0);
}

void TriMeshPrintStatus()
{
  const SWorldElementStats& s = gWorldElementStats;
  ElementStatusLine("Num Indices: %i\n", s.mnMeshIndices);
  ElementStatusLine("Num Verts: %i\n", s.mnMeshVerts);
  ElementStatusLine("Num Rend. Meshs: %i\n", s.mnMeshesFilled);
  ElementStatusLine("Num Occlude Meshs: %i\n", s.mnMeshesTested);
  ElementStatusLine("\nTriMeshs status info:\n", 0);
}

void CurvePrintStatus()
{
  const SWorldElementStats& s = gWorldElementStats;
  ElementStatusLine("Num Indices: %i\n", s.mnCurveIndices);
  ElementStatusLine("Num Verts: %i\n", s.mnCurveVerts);
  ElementStatusLine("BBox Clip: %i\n", s.mnCurveBoxClip);
  ElementStatusLine("BBox In: %i\n", s.mnCurveBoxIn);
  ElementStatusLine("BBox Out: %i\n", s.mnCurveBoxOut);
  ElementStatusLine("Sphere Clip: %i\n", s.mnCurveSphereClip);
  ElementStatusLine("Sphere In: %i\n", s.mnCurveSphereIn);
  ElementStatusLine("Sphere Out: %i\n", s.mnCurveSphereOut);
  ElementStatusLine("Num Render Curves: %i\n", s.mnCurvesFilled);
  ElementStatusLine("Num BSP Occlude Curves: %i\n", s.mnCurvesTested);
  ElementStatusLine("\nCurves status info:\n", 0);
}

// ---------------------------------------------------------------------------------------------
// World-effect objects.

CRendElement* WorldEffectCreateObject(SEffector* ef, void* surface, void* rec)
{
  // Every path returns the effector's shared client effect, also when no object could be made.
  CRendElement* shared = ef ? ef->mpClientEffect : nullptr;
  SSurface* s = static_cast<SSurface*>(surface);
  const SSurfaceFile* file = static_cast<const SSurfaceFile*>(rec);
  if (!s || !file)
    return shared;
  CCObject* obj = RendNewTagged<CCObject>("new CCObject");
  if (!obj)
    return shared;
  for (int k = 0; k < 3; k++)
  {
    // The origin is read from the file record's vecA through LEFloat; the axes get 1 on the
    // diagonal.
    obj->mOrigin[k] = LEFloat(&file->vecA[k]);
    obj->mAxes[k][k] = 1;
  }
  obj->mREFlags = FOB_RE_WORLD_EFFECT;
  obj->mElement = shared;
  // Any object the surface held before is deleted first, so repeated calls replace it rather than
  // keep two.
  RendDelete(s->mpObject);
  s->mpObject = obj;
  return shared;
}
