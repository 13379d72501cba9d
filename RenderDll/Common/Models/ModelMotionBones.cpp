// Motion bones: the weld of each bone's faces and its element, the bone matrices down the
// skeleton, the per-bone cull, the per-view bone objects and their render items, and the skinning
// of joints and shared vertices that the bone fill draws.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Passes/ShadowOverlay.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/VecMath.h"

SBoneObject gBoneObjects[MAX_BONE_OBJECTS];
int gnBoneObjects;
SModelMatrix gModelMatrix;

// Stencil shadows need more stencil bits than this.
static const int MIN_SHADOW_STENCIL_BITS = 4;
// Sort value of the effectors whose bones cast shadows.
static const int SHADOW_CASTER_SORT = 3;
// Half the side of the cube whose fog a client-effect bone takes.
static const float CLIENT_BONE_HALF = 32;

// ---------------------------------------------------------------------------------------------
// Matrices and poses: row vectors, row 3 of a matrix the translation.

void Mat4Identity(float* m)
{
  memcpy(m, gIdentityMatrix4, 16 * sizeof(float));
}

void Mat4Translate(float* m, const float* v)
{
  float step[16];
  Mat4Identity(step);
  step[12] = v[0];
  step[13] = v[1];
  step[14] = v[2];
  Mat4Multiply(m, step, m);
}

// A rotation by `degrees` in the plane of axes a and b (a toward b), applied after m's own.
static void Mat4Rotate(float* m, float degrees, int a, int b)
{
  const float r = degrees * 3.1415927f * 0.0055555557f;
  const float c = cosf(r), s = sinf(r);
  float step[16];
  Mat4Identity(step);
  step[a * 4 + a] = c;
  step[a * 4 + b] = s;
  step[b * 4 + a] = -s;
  step[b * 4 + b] = c;
  Mat4Multiply(m, step, m);
}

void Mat4RotateX(float* m, float degrees)
{
  Mat4Rotate(m, degrees, 1, 2);
}

void Mat4RotateY(float* m, float degrees)
{
  Mat4Rotate(m, degrees, 2, 0);
}

void Mat4RotateZ(float* m, float degrees)
{
  Mat4Rotate(m, degrees, 0, 1);
}

void Mat4ToPose(const float* m, float* pose)
{
  memcpy(pose, m + 12, 3 * sizeof(float));
  for (int r = 0; r < 3; r++)
    memcpy(pose + 3 + 3 * r, m + 4 * r, 3 * sizeof(float));
}

void PoseToMat4(const float* pose, float* m)
{
  Mat4Identity(m);
  for (int r = 0; r < 3; r++)
    memcpy(m + 4 * r, pose + 3 + 3 * r, 3 * sizeof(float));
  memcpy(m + 12, pose, 3 * sizeof(float));
}

void PoseTransformPoint(const float* pose, const float* p, float* out)
{
  const float x = p[0], y = p[1], z = p[2];
  for (int k = 0; k < 3; k++)
    out[k] = x * pose[3 + k] + y * pose[6 + k] + z * pose[9 + k] + pose[k];
}

// b first, then a.
void PoseConcat(const float* a, const float* b, float* out)
{
  float r[12];
  PoseTransformPoint(a, b, r);
  for (int row = 0; row < 3; row++)
    for (int k = 0; k < 3; k++)
      r[3 + 3 * row + k] = b[3 + 3 * row] * a[3 + k] + b[4 + 3 * row] * a[6 + k] + b[5 + 3 * row] * a[9 + k];
  memcpy(out, r, sizeof(r));
}

void Mat4TransformPoint(const float* m, const float* p, float* out)
{
  const float x = p[0], y = p[1], z = p[2];
  for (int k = 0; k < 3; k++)
    out[k] = x * m[k] + y * m[4 + k] + z * m[8 + k] + m[12 + k];
}

void VecSwapAxes(float* v)
{
  const float x = v[0], y = v[1], z = v[2];
  v[0] = -z;
  v[1] = -x;
  v[2] = y;
}

void AnglesSwapAxes(float* v)
{
  v[0] = -v[0];
  v[2] = -v[2];
}

void BoundsOrder(float* mins, float* maxs)
{
  for (int k = 0; k < 3; k++)
    if (mins[k] > maxs[k])
    {
      const float t = mins[k];
      mins[k] = maxs[k];
      maxs[k] = t;
    }
}

// ---------------------------------------------------------------------------------------------
// Elements.

CREMotionBone::CREMotionBone() : mnBone(0), mpModel(nullptr)
{
  mType = RE_MOTIONBONE;
  mFlags = 1;
}

CREMotionBoneType0::CREMotionBoneType0() : mnBone(0), mpModel(nullptr)
{
  mType = RE_MOTIONBONE;
  mFlags = 1;
}

// Reports each problem of a joint once, though the joint is visited for each of its bones.
static void ReportJointOnce(uint8_t* reported, int joint, int problem, const char* format, ...)
  __attribute__((format(printf, 4, 5)));
static void ReportJointOnce(uint8_t* reported, int joint, int problem, const char* format, ...)
{
  if (reported[joint] & problem)
    return;
  reported[joint] |= (uint8_t)problem;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  gpConsole->LevelPrintf(8, "%s", text);
}

// Joint problems, one bit each in the report mask.
enum
{
  JOINT_TWO_CHILDS = 1, JOINT_EMPTY = 2, JOINT_SAME_BONES = 4, JOINT_NO_WEIGHTS_A = 8,
  JOINT_NO_WEIGHTS_B = 16,
};

// The bone's entry for one side of a joint: a copy of that side's weights.
static void AddJointEntry(SMotionBone* b, const SMotionJoint* j, bool sideA)
{
  const TArray<SMotionWeight>& list = sideA ? j->mWeightsA : j->mWeightsB;
  SBoneJointWeights e{((sideA ? j->mFlagsA : j->mFlagsB) & 1) != 0, sideA ? j->mnBoneB : j->mnBoneA,
                      list.Num(), nullptr};
  if (e.mnCount)
  {
    e.mpWeights = (SMotionWeight*)RendAlloc(sizeof(SMotionWeight) * (size_t)e.mnCount, "Joint weights");
    if (!e.mpWeights)
      return;
    memcpy(e.mpWeights, list.mData, sizeof(SMotionWeight) * (size_t)e.mnCount);
  }
  if (b->mJointWeights.AddElem(e) < 0)
    RendDelete(e.mpWeights);
}

void CRModelMotion::mfCheckJoints(int bone, SMotionBone* b, uint8_t* reported)
{
  for (int i = 0; i < mJoints.Num(); i++)
  {
    const SMotionJoint* j = mJoints[i];
    const char* nameA = mBones[j->mnBoneA]->mName;
    const char* nameB = mBones[j->mnBoneB]->mName;
    const bool childA = j->mFlagsA & 1, childB = j->mFlagsB & 1;
    if (childA && childB)
    {
      ReportJointOnce(reported, i, JOINT_TWO_CHILDS, "Joint %d ('%s'<->'%s') has two childs (model: %s)\n",
                      i, nameA, nameB, mName);
      continue;
    }
    if (!childA && !childB)
    {
      ReportJointOnce(reported, i, JOINT_EMPTY, "Joint %d ('%s'<->'%s') is empty (model: %s)\n", i, nameA,
                      nameB, mName);
      continue;
    }
    if (j->mnBoneA == bone && j->mnBoneB == bone)
    {
      ReportJointOnce(reported, i, JOINT_SAME_BONES, "Joint %d has two the same bones '%s' (model: %s)\n",
                      i, nameA, mName);
      continue;
    }
    for (int side = 0; side < 2; side++)
    {
      const bool sideA = side == 0;
      if ((sideA ? j->mnBoneA : j->mnBoneB) != bone)
        continue;
      AddJointEntry(b, j, sideA);
      if ((sideA ? j->mWeightsA : j->mWeightsB).Num())
        continue;
      const char* own = sideA ? nameA : nameB;
      const char* other = sideA ? nameB : nameA;
      const bool child = sideA ? childA : childB;
      ReportJointOnce(reported, i, sideA ? JOINT_NO_WEIGHTS_A : JOINT_NO_WEIGHTS_B,
                      child ? "Child '%s' hasn't weighted vertexes with parent '%s' (model: %s)\n"
                            : "Parent '%s' hasn't weighted vertexes with child '%s' (model: %s)\n",
                      own, other, mName);
    }
  }

  // Shared vertices that name the bone.
  for (int i = 0; i < mDepends.Num(); i++)
  {
    const SMotionDepend& d = mDepends[i];
    int own = -1;
    for (int k = 0; k < d.mnCount && own < 0; k++)
      if (d.mBone[k] == bone)
        own = k;
    if (own < 0)
      continue;
    SBoneDepend e{d.mnCount - 1, d.mVertex[own], {0, 0, 0}, {0, 0, 0}};
    for (int k = 0, o = 0; k < d.mnCount; k++)
      if (k != own)
      {
        e.mnBones[o] = d.mBone[k];
        e.mnVertices[o++] = d.mVertex[k];
      }
    b->mDepends.AddElem(e);
  }
}

void CRModelMotion::mfWeldBone(CModelWelder& welder, SMotionBone* b, int kind)
{
  // The corners first: a bone of more than one weld's worth is refused before any work.
  long long corners = 3LL * b->mFaces.Num();
  if (kind == 0)
  {
    corners = 0;
    for (int c = 0; c < b->mRendCmds.Num();)
    {
      const int count = b->mRendCmds[c++];
      corners += abs(count);
      c += 2 * abs(count);
    }
  }
  if (corners > CModelWelder::MAX_CORNERS)
  {
    gpConsole->LevelPrintf(3, "Bone '%s' has %lld corners, more than the %d a weld takes (model: %s)\n",
                           b->mName, corners, CModelWelder::MAX_CORNERS, mName);
    return;
  }
  if (!welder.mfBegin(b->mnVertices, (int)corners))
    return;
  bool full = false;
  if (kind != 0)
  {
    // Triangles: three welded numbers a face.
    if (!b->mIndices.Grow(3 * b->mFaces.Num()))
      return;
    for (int f = 0; f < b->mFaces.Num(); f++)
      for (int k = 0; k < 3; k++)
      {
        const int n = welder.mfWeld(b->mFaces[f].mVerts[k] - b->mnFirstVertex, b->mFaces[f].mSt[k]);
        full |= n < 0;
        b->mIndices[3 * f + k] = n < 0 ? 0 : n;
      }
  }
  else
  {
    // Strips and fans: each count, then its welded numbers; the welded number replaces the
    // command's vertex; a 0 ends the list.
    for (int c = 0; c < b->mRendCmds.Num();)
    {
      const int count = b->mRendCmds[c++];
      if (!count)
        continue;
      b->mIndices.AddElem(count);
      for (int k = 0; k < abs(count); k++, c += 2)
      {
        const int n = welder.mfWeld(b->mRendCmds[c + 1] - b->mnFirstVertex, b->mRendCmds[c]);
        full |= n < 0;
        b->mRendCmds[c + 1] = (int16_t)(n < 0 ? 0 : n);
        b->mIndices.AddElem(n < 0 ? 0 : n);
      }
      b->mnRefs += abs(count);
    }
    b->mIndices.AddElem(0);
  }
  if (full)
  {
    gpConsole->LevelPrintf(3, "Bone '%s' welds to more than %d vertices (model: %s)\n", b->mName,
                           CModelWelder::TABLE_SIZE, mName);
    b->mIndices.Free();
    return;
  }
  welder.mfWelded(b->mWelded);
}

void CRModelMotion::mfCreateBoneRE()
{
  if (!mBones.Num())
    return;
  CModelWelder welder;
  uint8_t* reported = (uint8_t*)RendAlloc((size_t)mJoints.Num() + 1, "Joint reports");
  if (!reported)
    return;
  memset(reported, 0, (size_t)mJoints.Num() + 1);

  // Rigid and geometry-less models; rigid bones are those no joint or shared vertex touches.
  mbRigid = !mJoints.Num() && !mDepends.Num();
  mbNoGeometry = 1;
  for (int n = 0; n < mBones.Num(); n++)
    if (mBones[n]->mnVertices || mBones[n]->mEffectors.Num())
    {
      mbNoGeometry = 0;
      mBones[n]->mFlags |= BONE_RIGID;
    }
  for (int i = 0; i < mJoints.Num(); i++)
  {
    mBones[mJoints[i]->mnBoneA]->mFlags &= ~BONE_RIGID;
    mBones[mJoints[i]->mnBoneB]->mFlags &= ~BONE_RIGID;
  }
  for (int i = 0; i < mDepends.Num(); i++)
    for (int k = 0; k < mDepends[i].mnCount; k++)
      mBones[mDepends[i].mBone[k]]->mFlags &= ~BONE_RIGID;

  const int kind = r_MotModelRenderType.mIntValue;
  for (int n = 0; n < mBones.Num(); n++)
  {
    SMotionBone* b = mBones[n];
    if (!b->mnVertices && !b->mEffectors.Num())
      continue;
    b->mnRefs = 0;
    mfCheckJoints(n, b, reported);

    // The element of the kind chosen at load, then the bone's geometry welded for it.
    if (kind == 0)
    {
      CREMotionBoneType0* re = RendNewTagged<CREMotionBoneType0>("new CREMotionBone");
      if (re)
      {
        re->mnBone = (int16_t)n;
        re->mpModel = this;
      }
      b->mpREType0 = re;
    }
    else
    {
      CREMotionBone* re = RendNewTagged<CREMotionBone>("new CREMotionBone");
      if (re)
      {
        re->mnBone = (int16_t)n;
        re->mpModel = this;
      }
      b->mpRE = re;
    }
    if (kind != 2)
      mfWeldBone(welder, b, kind);
    b->mRendCmds.Free();
  }
  RendDelete(reported);
}

// ---------------------------------------------------------------------------------------------
// Placement.

// Multiplies by the rotations of one of the six orders; each step only for an angle not 0.
static void RotateInOrder(float* m, int order, const float* angles)
{
  // X turns by angle 2, Y by angle 0, Z by angle 1.
  static const char* const kOrders[7] = {"", "YZX", "XYZ", "ZXY", "XZY", "YXZ", "ZYX"};
  if (order < 1 || order > 6)
    return;
  for (const char* axis = kOrders[order]; *axis; axis++)
  {
    if (*axis == 'X' && angles[2] != 0)
      Mat4RotateX(m, angles[2]);
    else if (*axis == 'Y' && angles[0] != 0)
      Mat4RotateY(m, angles[0]);
    else if (*axis == 'Z' && angles[1] != 0)
      Mat4RotateZ(m, angles[1]);
  }
}

void CRModelMotion::mfBuildBoneMatrices(SMotionBoneLink* link, const float* parent)
{
  SMotionBone* b = link->mpBone;
  float* m = b->mMatrix;
  memcpy(m, parent, 16 * sizeof(float));
  if (b->mRotationOrder & 8)
  {
    const float t[3] = {b->mTranslation[0] + b->mAnimOffset[0], b->mTranslation[1] + b->mAnimOffset[1],
                        b->mTranslation[2] + b->mAnimOffset[2]};
    Mat4Translate(m, t);
  }
  const float angles[3] = {b->mAngles[0] + b->mAnimAngles[0], b->mAngles[1] + b->mAnimAngles[1],
                           b->mAngles[2] + b->mAnimAngles[2]};
  RotateInOrder(m, b->mRotationOrder & 7, angles);
  if (gModelMatrix.mbInverse && !mbRigid && !(b->mFlags & BONE_RIGID))
    Mat4Invert(m, b->mInvMatrix);
  if (gModelMatrix.mbWorld)
    Mat4Multiply(gModelMatrix.mMatrix, m, b->mWorldMatrix);
  // The links were checked to form a tree at load: the recursion ends.
  for (int k = 0; k < b->mChildren.Num(); k++)
    mfBuildBoneMatrices(b->mChildren[k], m);
}

// Whether the box through the matrix lies wholly behind one of the view's four side planes; the
// transformed box's bounds go to mins and maxs.
static bool BoxCulled(const float* matrix, const float* boxMins, const float* boxMaxs, float* mins,
                      float* maxs)
{
  int mask = ~0;
  for (int k = 0; k < 3; k++)
  {
    mins[k] = 1e30f;
    maxs[k] = -1e30f;
  }
  for (int c = 0; c < 8; c++)
  {
    const float corner[3] = {c & 1 ? boxMaxs[0] : boxMins[0], c & 2 ? boxMaxs[1] : boxMins[1],
                             c & 4 ? boxMaxs[2] : boxMins[2]};
    float p[3];
    Mat4TransformPoint(matrix, corner, p);
    int outside = 0;
    for (int plane = 0; plane < 4; plane++)
      if (VecDot(gCurView.mFrustum[plane].mNormal, p) - gCurView.mFrustum[plane].mDist < 0)
        outside |= 1 << plane;
    mask &= outside;
    for (int k = 0; k < 3; k++)
    {
      mins[k] = fminf(mins[k], p[k]);
      maxs[k] = fmaxf(maxs[k], p[k]);
    }
  }
  return mask != 0;
}

// Whether the entity's bones throw shadow volumes: shadows on with the bits to count them, in a
// view of the world, and not the view's own model.
static bool CastsShadows(const CCObject* entity)
{
  return !(gHostView.mFlags & HOSTVIEW_NOWORLD) && r_Shadows.mIntValue && gpRender &&
         gpRender->mStencilBits > MIN_SHADOW_STENCIL_BITS && gpStencilShadowEffector && entity &&
         !(entity->mFlags & FOB_VIEW_MODEL);
}

// Whether a box's shadow can reach the view: its bounds' corners against the view's side planes.
static bool BoundsShadowMayShow(const float* mins, const float* maxs)
{
  float corners[8][3];
  for (int c = 0; c < 8; c++)
    for (int k = 0; k < 3; k++)
      corners[c][k] = (c >> k) & 1 ? maxs[k] : mins[k];
  return ShadowMayShow(corners, 8);
}

int CRModelMotion::mfCullBones(CCObject* obj)
{
  int result = 0;
  const bool shadows = CastsShadows(obj);
  // Without a world every bone that is not hidden is drawn, unfogged.
  if (gHostView.mFlags & HOSTVIEW_NOWORLD)
  {
    for (int n = 0; n < mBones.Num(); n++)
    {
      mBones[n]->mnVisible = !(mBones[n]->mFlags & BONE_HIDDEN);
      mBones[n]->mnFogVolume = 0;
    }
    return 1;
  }
  for (int n = 0; n < mBones.Num(); n++)
  {
    SMotionBone* b = mBones[n];
    b->mnVisible = 0;
    b->mnFogVolume = 0;
    if (b->mFlags & BONE_HIDDEN)
      continue;
    const float* position = b->mWorldMatrix + 12;
    if (b->mpRE || b->mpREType0)
    {
      float mins[3], maxs[3];
      if (BoxCulled(b->mWorldMatrix, b->mMins, b->mMaxs, mins, maxs))
      {
        // Unseen, the bone may still throw its shadow into the view: the model is placed.
        if (shadows && BoundsShadowMayShow(mins, maxs))
          result |= 4;
        continue;
      }
      b->mnVisible = 1;
      b->mnFogVolume = OverlappingFogVolume(gpWorld, mins, maxs);
      result |= 1;
    }
    else if (b->mpEffector && b->mpEffector->mpClientEffect && obj)
    {
      // The client effect culls itself at the bone's position.
      float saved[3];
      memcpy(saved, obj->mOrigin, sizeof(saved));
      memcpy(obj->mOrigin, position, sizeof(saved));
      const int hidden = b->mpEffector->mpClientEffect->mfOccludeObject(obj);
      memcpy(obj->mOrigin, saved, sizeof(saved));
      if (hidden)
        continue;
      b->mnVisible = 2;
      result |= 2;
      float mins[3], maxs[3];
      for (int k = 0; k < 3; k++)
      {
        mins[k] = position[k] - CLIENT_BONE_HALF;
        maxs[k] = position[k] + CLIENT_BONE_HALF;
      }
      b->mnFogVolume = OverlappingFogVolume(gpWorld, mins, maxs);
    }
  }
  return result;
}

// The bone object placed for one bone: the entity as placed, with the bone's world transform.
static void PlaceBoneObject(SBoneObject& bo, const CCObject* entity, const SMotionBone* b, int first,
                            int bone)
{
  bo.mObj = *entity;
  memcpy(bo.mObj.mOrigin, b->mWorldMatrix + 12, sizeof(bo.mObj.mOrigin));
  for (int r = 0; r < 3; r++)
    memcpy(bo.mObj.mAxes[r], b->mWorldMatrix + 4 * r, sizeof(bo.mObj.mAxes[r]));
  bo.mnFirstObject = first;
  bo.mnBone = bone;
}

void CRModelMotion::mfAddBoneItem(SMotionBone* bone, int object, SMotionBone* lodBone)
{
  SEffector* ef = bone->mpEffector;
  if (!ef || object < 0 || object > MAX_REND_ENTITY)
    return;
  const int fog = bone->mnFogVolume >= 0 && bone->mnFogVolume <= MAX_REND_FOG ? bone->mnFogVolume : 0;
  const uint32_t key = ef->mSortKey | ((uint32_t)object << 17 | (uint32_t)fog) << 1;
  CRendElement* re = lodBone->mnVertices ? (lodBone->mpRE ? lodBone->mpRE : lodBone->mpREType0)
                                         : ef->mpClientEffect;
  if (re)
    RendItemAdd(key, re);
}

// The frame in which the full bone object table was last reported.
static int snFullReportFrame = -1;

void CRModelMotion::mfAddToRenderList(CRModelMotion* lod)
{
  CCObject* entity = gpCurObject;
  if (!entity || !lod)
    return;
  // Room: a model is placed whole or not at all, since skinning reads its other bones' objects.
  const int need = mbNoGeometry ? 1 : mBones.Num();
  if (gnBoneObjects < 0 || gnBoneObjects + need > MAX_BONE_OBJECTS)
  {
    if (snFullReportFrame != gnFrameID)
      gpConsole->LevelPrintf(3, "Bone objects: no room for model '%s' (%d of %d used)\n", mName,
                             gnBoneObjects, MAX_BONE_OBJECTS);
    snFullReportFrame = gnFrameID;
    return;
  }

  const bool shadows = CastsShadows(entity);
  const int first = gnBoneObjects;
  for (int n = 0; n < mBones.Num(); n++)
  {
    SMotionBone* b = mBones[n];
    SMotionBone* lb = n < lod->mBones.Num() ? lod->mBones[n] : nullptr;
    // Every bone of a skinned model gets its object and pose, drawn or not: skinning reads them.
    if (!mbNoGeometry)
    {
      SBoneObject& bo = gBoneObjects[first + n];
      PlaceBoneObject(bo, entity, b, first, n);
      if (!lb || !(lb->mFlags & BONE_RIGID))
      {
        if (b->mFlags & BONE_RIGID)
          Mat4Invert(b->mMatrix, b->mInvMatrix);
        Mat4ToPose(b->mMatrix, bo.mPose);
        Mat4ToPose(b->mInvMatrix, bo.mInvPose);
      }
    }
    if (!lb || (!lb->mnVertices && !b->mEffectors.Num()))
      continue;
    const bool casts = shadows && lb->mpRE && b->mpEffector && b->mpEffector->mSort == SHADOW_CASTER_SORT;

    if (mbNoGeometry)
    {
      // The entity itself becomes the bone's object; only the first such bone.
      SBoneObject& bo = gBoneObjects[first];
      PlaceBoneObject(bo, entity, b, first, n);
      if (gnCurEntity < 0 || gnCurEntity >= gHostView.mnEntities)
        break;
      OwnFrameEntities()[gnCurEntity] = &bo.mObj;
      if (b->mnVisible)
        mfAddBoneItem(b, gnCurEntity, lb);
      if (casts && lb->mnVertices && gnCurEntity <= MAX_REND_ENTITY)
        RendItemAdd(gpStencilShadowEffector->mSortKey | (uint32_t)gnCurEntity << REND_KEY_ENTITY_SHIFT, lb->mpRE);
      break;
    }

    SBoneObject& bo = gBoneObjects[first + n];
    if (!b->mnVisible && !casts)
      continue;
    const int object = AppendFrameEntity(&bo.mObj);
    if (object < 0)
      continue;
    if (casts)
      RendItemAdd(gpStencilShadowEffector->mSortKey | (uint32_t)object << REND_KEY_ENTITY_SHIFT, lb->mpRE);
    if (b->mnVisible)
      mfAddBoneItem(b, object, lb);
  }
  gnBoneObjects += mbNoGeometry ? 1 : mBones.Num();
}

// ---------------------------------------------------------------------------------------------
// Skinning and the fills.

// The bone object the draw loop made current, null when the current entity is none of them.
static const SBoneObject* CurrentBoneObject()
{
  const char* p = (const char*)gpCurObject;
  const char* begin = (const char*)gBoneObjects;
  if (!p || p < begin || p >= begin + sizeof(gBoneObjects) || (p - begin) % sizeof(SBoneObject))
    return nullptr;
  return (const SBoneObject*)p;
}

// The object of another bone of the same placement, null when it lies outside the table.
static const SBoneObject* OtherBoneObject(const SBoneObject* bo, int bone)
{
  const long long at = (long long)bo->mnFirstObject + bone;
  return at >= 0 && at < MAX_BONE_OBJECTS ? &gBoneObjects[at] : nullptr;
}

// Moves the jointed vertices of one joint entry toward where the other bone would carry them.
static void DeformJoint(const SBoneJointWeights& j, const SBoneObject* own, const SBoneObject* other,
                        const SMotionBone* self, const SMotionBone* otherBone)
{
  float combined[12], inverse[12];
  if (j.mbChild)
    PoseConcat(other->mPose, self->mPose, combined);
  else
  {
    PoseConcat(own->mPose, otherBone->mPose, combined);
    float m[16];
    PoseToMat4(combined, m);
    Mat4Invert(m, m);
    Mat4ToPose(m, inverse);
  }
  for (int w = 0; w < j.mnCount; w++)
  {
    float* pos = gModelVertBuf[j.mpWeights[w].mnVertex].mPos;
    const float weight = j.mpWeights[w].mWeight;
    float a[3], b[3], out[3];
    if (j.mbChild)
    {
      PoseTransformPoint(combined, pos, a);
      PoseTransformPoint(own->mPose, pos, b);
      for (int k = 0; k < 3; k++)
        out[k] = b[k] - (b[k] - a[k]) * weight;
    }
    else
    {
      float c[3];
      PoseTransformPoint(own->mPose, pos, a);
      PoseTransformPoint(inverse, a, c);
      PoseTransformPoint(other->mPose, c, c);
      for (int k = 0; k < 3; k++)
        out[k] = a[k] + (c[k] - a[k]) * weight;
    }
    PoseTransformPoint(own->mInvPose, out, pos);
  }
}

SModelVert* CRModelMotion::mfDeformBone(CRModelMotion* model, SMotionBone* bone)
{
  memcpy(gModelVertBuf, &model->mVerts[bone->mnFirstVertex], sizeof(SModelVert) * (size_t)bone->mnVertices);
  const SBoneObject* own = CurrentBoneObject();
  if (!own)
    return gModelVertBuf;

  // Jointed vertices.
  for (int i = 0; i < bone->mJointWeights.Num(); i++)
  {
    const SBoneJointWeights& j = bone->mJointWeights[i];
    const SBoneObject* other = OtherBoneObject(own, j.mnOtherBone);
    if (other && j.mnOtherBone < model->mBones.Num())
      DeformJoint(j, own, other, bone, model->mBones[j.mnOtherBone]);
  }

  // Shared vertices: the mean of where each bone carries its copy.
  for (int i = 0; i < bone->mDepends.Num(); i++)
  {
    const SBoneDepend& d = bone->mDepends[i];
    float sum[3], p[3];
    PoseTransformPoint(own->mPose, gModelVertBuf[d.mnOwnVertex].mPos, sum);
    int n = 1;
    for (int k = 0; k < d.mnOthers; k++)
    {
      const SBoneObject* other = OtherBoneObject(own, d.mnBones[k]);
      if (!other || d.mnBones[k] >= model->mBones.Num())
        continue;
      const SMotionBone* ob = model->mBones[d.mnBones[k]];
      PoseTransformPoint(other->mPose, model->mVerts[ob->mnFirstVertex + d.mnVertices[k]].mPos, p);
      for (int c = 0; c < 3; c++)
        sum[c] += p[c];
      n++;
    }
    for (int c = 0; c < 3; c++)
      sum[c] /= (float)n;
    PoseTransformPoint(own->mInvPose, sum, gModelVertBuf[d.mnOwnVertex].mPos);
  }
  return gModelVertBuf;
}

// The bone an element draws, null when its number names none.
static SMotionBone* ElementBone(CRModelMotion* model, int bone)
{
  return model && bone >= 0 && bone < model->mBones.Num() ? model->mBones[bone] : nullptr;
}

// The bone's vertices as drawn: straight from the model when nothing bends them, else skinned.
static const SModelVert* BoneSource(CRModelMotion* model, SMotionBone* b)
{
  gModelStats.mnRendBones++;
  memcpy(gBoneCentre, b->mCentre, sizeof(gBoneCentre));
  if ((b->mFlags & BONE_RIGID) || r_MotModelNoDeform.mIntValue)
    return b->mnVertices ? &model->mVerts[b->mnFirstVertex] : gModelVertBuf;
  return model->mfDeformBone(model, b);
}

void CREMotionBone::mfFillRB()
{
  RGUARD("CREMotionBone::mfFillRB")
  {
    SMotionBone* b = ElementBone(mpModel, mnBone);
    if (!b)
      return;
    const SModelFill fill{BoneSource(mpModel, b), mpModel->mSt.mData, mpModel->mSt.Num(), b->mWelded.mData,
                          b->mWelded.Num(),
                          b->mIndices.mData, b->mWelded.Num() ? b->mIndices.Num() : 0, true};
    ModelFillBatch(fill);
  }
  RUNGUARD;
}

void CREMotionBoneType0::mfFillRB()
{
  RGUARD("CREMotionBoneType0::mfFillRB")
  {
    // The strip and fan lists are not drawn: the batch gets no counts it has no data for.
    SMotionBone* b = ElementBone(mpModel, mnBone);
    if (!b)
      return;
    BoneSource(mpModel, b);
    gModelStats.mnVerts += b->mWelded.Num();
    gModelStats.mnIndices += b->mnRefs;
  }
  RUNGUARD;
}
