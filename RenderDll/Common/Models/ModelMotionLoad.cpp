// Loading a motion model: the ".ymd" lumps, each checked against the info's counts and every
// cross-index checked before use, then the build of bones, links, joints and the bind pose.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Animation.h"
#include "RenderDll/Common/Models/ModelFiles.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Models/WorldLumps.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/ResFile.h"
#include "Shared/VecMath.h"

// A bone whose bounds reach further than this has no bounds.
static const float MAX_BONE_RADIUS = 8192;
// A bone's base matrix and position offset lie within this, and are numbers: they become the
// bones' matrices and places, which the light grid and the culling take.
static const float MAX_BONE_POSE = 1e6f;
static const double RAD_TO_DEG = 180 * 0.3183098861837907;

// Every lump of the file, read whole and size-tested.
struct SYmdLumps
{
  SYmdInfoFile info;           // converted to host order
  int mbLongInfo;
  const SYmdBoneLayout* mpBoneLayout;
  SWorldLump verts, texCoords, bones, boneEffectors, nameEffectors, faces, childs, parents, weights,
    joints, rendCmds, depends;
};

SMotionBone::SMotionBone()
{
  // Plain data: every field zero, then the few that start otherwise.
  memset((void*)this, 0, sizeof(*this));
  Mat4Identity(mBaseMatrix);
  Mat4Identity(mMatrix);
  Mat4Identity(mInvMatrix);
  Mat4Identity(mWorldMatrix);
  mnAlias = mnGroup = -1;
  mReserved = -1;
}

SMotionBone::~SMotionBone()
{
  for (int i = 0; i < mParents.Num(); i++)
    RendDelete(mParents[i]);
  for (int i = 0; i < mChildren.Num(); i++)
    RendDelete(mChildren[i]);
  for (int i = 0; i < mJointWeights.Num(); i++)
    RendDelete(mJointWeights[i].mpWeights);
  mFaces.Free();
  mParents.Free();
  mChildren.Free();
  mEffectors.Free();
  mRendCmds.Free();
  mIndices.Free();
  mWelded.Free();
  mJointWeights.Free();
  mDepends.Free();
}

int SMotionBone::mfFindEffector(const char* name) const
{
  for (int i = 0; i < mEffectors.Num(); i++)
    if (mEffectors[i] && name && !strcasecmp(mEffectors[i]->mName, name))
      return i;
  return -1;
}

CRModelMotion::CRModelMotion()
  : mpRootLink(nullptr), mScale(0), mbRigid(1), mbNoGeometry(1), mpAnimation(nullptr),
    mpDefaultEffector(nullptr), mpSkinEffector(nullptr), mpNextLevel(nullptr)
{
  mType = MODEL_MOTION;
}

void CRModelMotion::mfFreeBoneGeometry()
{
  for (int i = 0; i < mBones.Num(); i++)
  {
    SMotionBone* b = mBones[i];
    if (!b)
      continue;
    RendElementDelete(b->mpRE);
    RendElementDelete(b->mpREType0);
    b->mpRE = b->mpREType0 = nullptr;
    b->mIndices.Free();
    b->mWelded.Free();
  }
}

// Frees the joints with their weight lists and the shared-vertex records.
static void FreeJoints(TArray<SMotionJoint*>& joints, TArray<SMotionDepend>& depends)
{
  for (int i = 0; i < joints.Num(); i++)
    if (joints[i])
    {
      joints[i]->mWeightsA.Free();
      joints[i]->mWeightsB.Free();
      RendDelete(joints[i]);
    }
  joints.Free();
  depends.Free();
}

CRModelMotion::~CRModelMotion() noexcept(false)
{
  RGUARD("CRModelMotion::~CRModelMotion")
  {
    mfFreeBoneGeometry();
    for (int i = 0; i < mBones.Num(); i++)
      RendDestroy(mBones[i]);
    FreeJoints(mJoints, mDepends);
    RendDelete(mpRootLink);
    mVerts.Free();
    mSt.Free();
    mBones.Free();
    mAliases.Free();
    for (int i = 0; i < mAliasGroups.Num(); i++)
      if (mAliasGroups[i])
      {
        mAliasGroups[i]->mBones.Free();
        RendDestroy(mAliasGroups[i]);
      }
    mAliasGroups.Free();
  }
  RUNGUARD;
}

// ---------------------------------------------------------------------------------------------
// The lumps.

// A lump whose size divided by the record size must give the count.
struct SLumpTest
{
  const char* mpName;
  int mnRecord;
  const char* mpMessage;
};

static const char* const kIncorrect = "Incorrect YMD file <%s>";

// Reads the info and chooses the bone layout; false (reported) when the info is not a sound one.
static bool ReadInfo(SYmdLumps& l, const char* model)
{
  SWorldLump info = PackLumpRead(YMD_LUMP_INFO, "CRModelMotion::mfLoadModel", "model", model);
  memset(&l.info, 0, sizeof(l.info));
  if (info.mSize != YMD_INFO_SHORT && info.mSize != YMD_INFO_LONG)
  {
    gpConsole->LevelPrintf(3, kIncorrect, model);
    return false;
  }
  memcpy(&l.info, info.mpData, (size_t)info.mSize);
  SYmdInfoFile& i = l.info;
  i.format = LE32(&i.format);
  for (int16_t* p : {&i.numVertexes, &i.numTexCoords, &i.numBones, &i.numFaces, &i.numChilds,
                     &i.numParents, &i.numWeights, &i.numJoints, &i.numDepends, &i.rootChild,
                     &i.numBoneEffectorBytes, &i.numEffectorNames})
    *p = LE16(p);
  i.numRendCmds = LE32(&i.numRendCmds);
  i.scale = LEFloat(&i.scale);
  i.effector[sizeof(i.effector) - 1] = 0;
  l.mbLongInfo = info.mSize == YMD_INFO_LONG;
  if (i.format != YMD_FORMAT)
  {
    gpConsole->LevelPrintf(3, kIncorrect, model);
    return false;
  }
  return true;
}

// Reads every other lump and tests its size against the info's count.
static bool ReadLumps(SYmdLumps& l, const char* model)
{
  const SYmdInfoFile& i = l.info;
  auto read = [&](const char* name) {
    return PackLumpRead(name, "CRModelMotion::mfLoadModel", "model", model);
  };
  auto fits = [&](const SWorldLump& lump, int record, long long count, const char* message) {
    if (count >= 0 && lump.mSize / record == count)
      return true;
    gpConsole->LevelPrintf(3, message, model);
    return false;
  };

  l.verts = read(YMD_LUMP_VERTEXES);
  if (!fits(l.verts, sizeof(SYmdVertexFile), i.numVertexes, "Incorrect size of Vertexes in file <%s>\n"))
    return false;
  l.texCoords = read(YMD_LUMP_TEXCOORDS);
  if (!fits(l.texCoords, sizeof(SYmdTexCoordFile), i.numTexCoords,
            "Incorrect size of TexCoords in file <%s>\n"))
    return false;

  // Bones: the short info has one layout, the long one two, told apart by the lump's size.
  l.bones = read(YMD_LUMP_BONES);
  l.mpBoneLayout = nullptr;
  const int firstLayout = l.mbLongInfo ? 1 : 0, lastLayout = l.mbLongInfo ? 2 : 0;
  for (int k = firstLayout; k <= lastLayout && !l.mpBoneLayout; k++)
  {
    // The short info's one layout only needs the count; the long info's two are told apart by
    // a lump of whole records, so there a remainder picks the other layout.
    const int size = gYmdBoneLayouts[k].size;
    if (i.numBones >= 0 && l.bones.mSize / size == i.numBones && (!l.mbLongInfo || l.bones.mSize % size == 0))
      l.mpBoneLayout = &gYmdBoneLayouts[k];
  }
  if (!l.mpBoneLayout)
  {
    gpConsole->LevelPrintf(3, "Incorrect size of Bones in file <%s>\n", model);
    return false;
  }

  if (l.mbLongInfo)
  {
    l.boneEffectors = read(YMD_LUMP_BONEEFFECTORS);
    if (i.numBoneEffectorBytes < 0 || l.boneEffectors.mSize != i.numBoneEffectorBytes)
    {
      gpConsole->LevelPrintf(3, "Incorrect size of Bone Effectors in file <%s>\n", model);
      return false;
    }
    l.nameEffectors = read(YMD_LUMP_NAMEEFFECTORS);
    if (!fits(l.nameEffectors, YMD_NAME, i.numEffectorNames,
              "Incorrect size of Bone Effector Names in file <%s>\n"))
      return false;
  }

  struct SCounted
  {
    SWorldLump* mpLump;
    const char* mpName;
    int mnRecord;
    long long mnCount;
    const char* mpMessage;
  };
  const SCounted rest[] = {
    {&l.faces, YMD_LUMP_FACES, sizeof(SYmdFaceFile), i.numFaces, "Incorrect size of Faces in file <%s>\n"},
    {&l.childs, YMD_LUMP_CHILDS, 2, i.numChilds, "Incorrect size of Childs in file <%s>\n"},
    {&l.parents, YMD_LUMP_PARENTS, 2, i.numParents, "Incorrect size of Parents in file <%s>\n"},
    {&l.weights, YMD_LUMP_WEIGHTS, sizeof(SYmdWeightFile), i.numWeights,
     "Incorrect size of Weights in file <%s>\n"},
    {&l.joints, YMD_LUMP_JOINTS, sizeof(SYmdJointFile), i.numJoints, "Incorrect size of Joints in file <%s>\n"},
    {&l.rendCmds, YMD_LUMP_RENDCMDS, 2, i.numRendCmds, "Incorrect size of RendCmds in file <%s>\n"},
    {&l.depends, YMD_LUMP_DEPENDS, sizeof(SYmdDependFile), i.numDepends,
     "Incorrect size of Depends in file <%s>\n"},
  };
  for (const SCounted& c : rest)
  {
    *c.mpLump = read(c.mpName);
    if (!fits(*c.mpLump, c.mnRecord, c.mnCount, c.mpMessage))
      return false;
  }
  return true;
}

// Whether records first..first+count-1 lie in 0..total-1; reported (naming the file) when not.
static bool InRange(long long first, long long count, long long total, const char* what, int record,
                    const char* model)
{
  if (first >= 0 && count >= 0 && first + count <= total)
    return true;
  gpConsole->LevelPrintf(3, "Bad %s (%lld, %lld of %lld) at record %d in file <%s>\n", what, first,
                         count, total, record, model);
  return false;
}

// A texture coordinate number in range; a model without coordinates draws every corner at
// (0, 0), so that its numbers, whatever they are, become 0.
static bool StInRange(int16_t& st, int numSt, const char* what, int record, const char* model)
{
  if (!numSt)
  {
    st = 0;
    return true;
  }
  return InRange(st, 1, numSt, what, record, model);
}

// ---------------------------------------------------------------------------------------------
// The build.

// The effector of a name through the renderer's lookup.
static SEffector* EfForName(const char* name, int type)
{
  return gpRender ? gpRender->mfEfForName(name, -1, type, 0) : gEf.mfForName(name, -1, type, 0);
}

void CRModelMotion::mfLoadDefaultEffector(const char* name)
{
  SEffector* ef = name[0] ? EfForName(name, 5) : nullptr;
  mpDefaultEffector = ef && ef != gpDefaultEffector ? ef : gpDefaultModelEffector;
  mEffectorHolds.Take(mpDefaultEffector);
}

void CRModelMotion::mfLoadVertexes(const SYmdLumps& l)
{
  for (int i = 0; i < mVerts.Num(); i++)
  {
    const uint8_t* p = l.verts.mpData + i * sizeof(SYmdVertexFile);
    SModelVert& v = mVerts[i];
    for (int k = 0; k < 3; k++)
    {
      v.mPos[k] = LEFloat(p + 4 * k);
      v.mNormal[k] = LEFloat(p + 12 + 4 * k);
    }
    v.mFlag = LE32(p + offsetof(SYmdVertexFile, flags)) & 0x20;
  }
  for (int i = 0; i < mSt.Num(); i++)
  {
    mSt[i].mS = LEFloat(l.texCoords.mpData + 8 * i);
    mSt[i].mT = LEFloat(l.texCoords.mpData + 8 * i + 4);
  }
}

// A bone's links from a range of "MChilds" or "MParents"; bone numbers past the file's count are
// the file's fault, numbers of bones cut by the cap are dropped.
static bool ReadLinks(TArray<SMotionBoneLink*>& out, const SWorldLump& lump, int first, int count,
                      int fileBones, int keptBones, int bone, const char* what, const char* model)
{
  if (!InRange(first, count, lump.mSize / 2, what, bone, model))
    return false;
  for (int k = 0; k < count; k++)
  {
    const int n = LE16(lump.mpData + 2 * (first + k));
    if (n < 0 || n >= fileBones)
      return InRange(n, 1, fileBones, what, bone, model);
    if (n >= keptBones)
      continue;
    SMotionBoneLink* link = (SMotionBoneLink*)RendAlloc(sizeof(SMotionBoneLink), "new SMotionBoneLink");
    if (!link)
      return false;
    *link = SMotionBoneLink{nullptr, n};
    out.AddElem(link);
  }
  return true;
}

// A bone's faces, render commands and own effectors, each range and index checked.
static bool ReadBoneGeometry(SMotionBone* b, const uint8_t* rec, const SYmdLumps& l, int numSt,
                             const char* model)
{
  const SYmdBoneLayout& L = *l.mpBoneLayout;
  const int n = b->mnNumber;
  const int first = b->mnFirstVertex, count = b->mnVertices;

  // Faces: model vertex numbers inside the bone's own range, coordinates in the model's.
  const int firstFace = LE16(rec + L.firstFace), numFaces = LE16(rec + L.numFaces);
  if (!InRange(firstFace, numFaces, l.info.numFaces, "faces", n, model) || !b->mFaces.Grow(numFaces))
    return false;
  for (int f = 0; f < numFaces; f++)
  {
    const uint8_t* p = l.faces.mpData + (size_t)(firstFace + f) * sizeof(SYmdFaceFile);
    for (int k = 0; k < 3; k++)
    {
      b->mFaces[f].mVerts[k] = LE16(p + 2 * k);
      b->mFaces[f].mSt[k] = LE16(p + 6 + 2 * k);
      if (!InRange(b->mFaces[f].mVerts[k] - first, 1, count, "face vertex", n, model) ||
          !StInRange(b->mFaces[f].mSt[k], numSt, "face texture coordinate", n, model))
        return false;
    }
  }

  // Render commands: counts followed by {coordinate, vertex} pairs, every pair in range.
  const int firstCmd = LE32(rec + L.firstRendCmd), numCmds = LE16(rec + L.numRendCmds);
  if (!InRange(firstCmd, numCmds, l.info.numRendCmds, "render commands", n, model) ||
      !b->mRendCmds.Grow(numCmds))
    return false;
  for (int c = 0; c < numCmds; c++)
    b->mRendCmds[c] = LE16(l.rendCmds.mpData + 2 * (firstCmd + c));
  for (int c = 0; c < numCmds;)
  {
    const int pairs = abs(b->mRendCmds[c++]);
    if (!InRange(c, 2 * pairs, numCmds, "render command", n, model))
      return false;
    for (int k = 0; k < pairs; k++, c += 2)
      if (!StInRange(b->mRendCmds[c], numSt, "render command coordinate", n, model) ||
          !InRange(b->mRendCmds[c + 1] - first, 1, count, "render command vertex", n, model))
        return false;
  }

  // Own effectors: bytes that choose names of "MNameEffectors".
  if (L.numEffectors < 0)
    return true;
  const int numEf = LE32(rec + L.numEffectors), firstEf = LE32(rec + L.firstEffector);
  if (!InRange(firstEf, numEf, l.info.numBoneEffectorBytes, "effectors", n, model))
    return false;
  for (int e = 0; e < numEf; e++)
  {
    const int name = l.boneEffectors.mpData[firstEf + e];
    if (!InRange(name, 1, l.info.numEffectorNames, "effector name", n, model))
      return false;
    char text[YMD_NAME + 1];
    memcpy(text, l.nameEffectors.mpData + name * YMD_NAME, YMD_NAME);
    text[YMD_NAME] = 0;
    b->mEffectors.AddElem(EfForName(text, count ? 5 : 4));
  }
  return true;
}

// One bone from its record: name, bounds, base pose, counts, links and geometry.
static SMotionBone* ReadBone(int n, const SYmdLumps& l, int numVerts, int numSt, int keptBones,
                             const char* model)
{
  const SYmdBoneLayout& L = *l.mpBoneLayout;
  const uint8_t* rec = l.bones.mpData + (size_t)n * (size_t)L.size;
  SMotionBone* b = RendNewTagged<SMotionBone>("new SMotionBone");
  if (!b)
    return nullptr;
  b->mnNumber = n;
  memcpy(b->mName, rec, sizeof(b->mName) - 1);

  // Bounds, centre and radius; a radius past the limit leaves the bone without bounds.
  float reach[3];
  for (int k = 0; k < 3; k++)
  {
    b->mMins[k] = LEFloat(rec + YMD_BONE_MINS + 4 * k);
    b->mMaxs[k] = LEFloat(rec + YMD_BONE_MAXS + 4 * k);
    b->mCentre[k] = (b->mMins[k] + b->mMaxs[k]) / 2;
    reach[k] = fmaxf(fabsf(b->mMins[k]), fabsf(b->mMaxs[k]));
  }
  b->mRadius = sqrtf(VecDot(reach, reach));
  if (!(b->mRadius <= MAX_BONE_RADIUS))
  {
    memset(b->mMins, 0, sizeof(b->mMins));
    memset(b->mMaxs, 0, sizeof(b->mMaxs));
    b->mRadius = 0;
  }

  // The base pose: the file matrix, decomposed into translation (plus the position offset) and
  // angles in degrees.
  bool sound = true;
  for (int k = 0; k < 16; k++)
  {
    b->mBaseMatrix[k] = LEFloat(rec + L.matrix + 4 * k);
    sound = sound && fabsf(b->mBaseMatrix[k]) <= MAX_BONE_POSE;
  }
  for (int k = 0; k < 3; k++)
    sound = sound && fabsf(LEFloat(rec + YMD_BONE_OFFSET + 4 * k)) <= MAX_BONE_POSE;
  if (!sound)
  {
    gpConsole->LevelPrintf(3, "Bad base pose (not a number or beyond %g) at record %d in file <%s>\n",
                           (double)MAX_BONE_POSE, n, model);
    RendDestroy(b);
    return nullptr;
  }
  float angles[3] = {0, 0, 0};
  MatrixDecomposeXYZ(b->mBaseMatrix, b->mTranslation, nullptr, nullptr, angles);
  for (int k = 0; k < 3; k++)
  {
    b->mTranslation[k] += LEFloat(rec + YMD_BONE_OFFSET + 4 * k);
    b->mAngles[k] = (float)(angles[k] * RAD_TO_DEG);
  }
  Mat4ToPose(b->mBaseMatrix, b->mPose);

  b->mFlags = LE32(rec + YMD_BONE_FLAGS) & ~2;
  b->mRotationOrder = LE32(rec + L.rotationOrder);
  b->mnFirstVertex = LE16(rec + L.firstVertex);
  b->mnVertices = LE16(rec + L.numVertexes);
  if (!InRange(b->mnFirstVertex, b->mnVertices, numVerts, "vertices", n, model))
  {
    RendDestroy(b);
    return nullptr;
  }
  // A bone's vertices are deformed in the model vertex buffer.
  if (b->mnVertices > MAX_MODEL_VERTS)
  {
    gpConsole->LevelPrintf(3, "Bone %d has %d vertices, more than %d, in file <%s>\n", n, b->mnVertices,
                           MAX_MODEL_VERTS, model);
    RendDestroy(b);
    return nullptr;
  }

  const int fileBones = l.info.numBones;
  if (!ReadLinks(b->mParents, l.parents, LE16(rec + L.firstParent), LE16(rec + L.numParents), fileBones,
                 keptBones, n, "parents", model) ||
      !ReadLinks(b->mChildren, l.childs, LE16(rec + L.firstChild), LE16(rec + L.numChilds), fileBones,
                 keptBones, n, "children", model) ||
      !ReadBoneGeometry(b, rec, l, numSt, model))
  {
    RendDestroy(b);
    return nullptr;
  }
  return b;
}

bool CRModelMotion::mfLoadBones(const SYmdLumps& l)
{
  // The drawing keeps at most 64 bones: the cap comes before links, joints and elements are
  // built, so that nothing refers to a bone that is not kept.
  int kept = l.info.numBones;
  if (kept > MAX_MOTION_BONES)
  {
    gpConsole->LevelPrintf(3, "Model '%s' has to many bones\n", mName);
    kept = MAX_MOTION_BONES;
  }
  if (!AllocZeroed(mBones, kept))
    return false;
  for (int n = 0; n < kept; n++)
  {
    mBones[n] = ReadBone(n, l, mVerts.Num(), mSt.Num(), kept, mName);
    if (!mBones[n])
      return false;
  }
  return true;
}

void CRModelMotion::mfLinkBones()
{
  for (int n = 0; n < mBones.Num(); n++)
  {
    SMotionBone* b = mBones[n];
    b->mnNumber = n;
    for (TArray<SMotionBoneLink*>* links : {&b->mParents, &b->mChildren})
      for (int k = 0; k < links->Num(); k++)
      {
        (*links)[k]->mpBone = mBones[(*links)[k]->mnIndex];
        (*links)[k]->mnIndex = -1;
      }
  }
}

// Whether the children of the root reach each bone at most once: the matrices recurse along them.
static bool ChildLinksFormATree(SMotionBone* bone, uint64_t& seen, int depth)
{
  const uint64_t bit = 1ULL << bone->mnNumber;
  if ((seen & bit) || depth > MAX_MOTION_BONES)
    return false;
  seen |= bit;
  for (int k = 0; k < bone->mChildren.Num(); k++)
    if (!ChildLinksFormATree(bone->mChildren[k]->mpBone, seen, depth + 1))
      return false;
  return true;
}

// A joint's weight list, every vertex inside the bone it belongs to.
static bool ReadWeights(TArray<SMotionWeight>& out, const SYmdLumps& l, int first, int count,
                        const SMotionBone* bone, int joint, const char* model)
{
  if (!InRange(first, count, l.info.numWeights, "joint weights", joint, model) || !out.Grow(count))
    return false;
  for (int k = 0; k < count; k++)
  {
    const uint8_t* p = l.weights.mpData + (size_t)(first + k) * sizeof(SYmdWeightFile);
    out[k].mnVertex = LE16(p);
    out[k].mWeight = LEFloat(p + 4);
    if (!InRange(out[k].mnVertex, 1, bone->mnVertices, "joint weight vertex", joint, model))
      return false;
  }
  return true;
}

bool CRModelMotion::mfLoadJoints(const SYmdLumps& l)
{
  for (int j = 0; j < l.info.numJoints; j++)
  {
    const uint8_t* p = l.joints.mpData + (size_t)j * sizeof(SYmdJointFile);
    const int a = p[offsetof(SYmdJointFile, boneA)], b = p[offsetof(SYmdJointFile, boneB)];
    if (!InRange(a, 1, l.info.numBones, "joint bone", j, mName) ||
        !InRange(b, 1, l.info.numBones, "joint bone", j, mName))
      return false;
    // A joint of a bone that the cap cut is dropped with it.
    if (a >= mBones.Num() || b >= mBones.Num())
      continue;
    SMotionJoint* joint = (SMotionJoint*)RendAlloc(sizeof(SMotionJoint), "new SMotionJoint");
    if (!joint)
      return false;
    memset((void*)joint, 0, sizeof(*joint));
    if (mJoints.AddElem(joint) < 0)
      return RendDelete(joint), false;
    for (int k = 0; k < 3; k++)
      joint->mValue[k] = LE32(p + 4 * k);
    joint->mnBoneA = a;
    joint->mnBoneB = b;
    joint->mFlagsA = LE32(p + offsetof(SYmdJointFile, flagsA));
    joint->mFlagsB = LE32(p + offsetof(SYmdJointFile, flagsB));
    if (!ReadWeights(joint->mWeightsA, l, LE16(p + offsetof(SYmdJointFile, firstWeightA)),
                     LE16(p + offsetof(SYmdJointFile, numWeightsA)), mBones[a], j, mName) ||
        !ReadWeights(joint->mWeightsB, l, LE16(p + offsetof(SYmdJointFile, firstWeightB)),
                     LE16(p + offsetof(SYmdJointFile, numWeightsB)), mBones[b], j, mName))
      return false;
  }
  return true;
}

// The shared vertices: 1 to 4 bones each, every vertex inside its bone.
static bool ReadDepends(CRModelMotion* m, const SYmdLumps& l)
{
  for (int d = 0; d < l.info.numDepends; d++)
  {
    const uint8_t* p = l.depends.mpData + (size_t)d * sizeof(SYmdDependFile);
    SMotionDepend dep;
    dep.mnCount = LE16(p);
    if (!InRange(dep.mnCount - 1, 1, 4, "shared vertex count", d, m->mName))
      return false;
    bool kept = true;
    for (int k = 0; k < 4; k++)
    {
      dep.mVertex[k] = LE16(p + 2 + 2 * k);
      dep.mBone[k] = p[10 + k];
      if (k >= dep.mnCount)
        continue;
      if (!InRange(dep.mBone[k], 1, l.info.numBones, "shared vertex bone", d, m->mName))
        return false;
      if (dep.mBone[k] >= m->mBones.Num())
      {
        kept = false;  // a bone the cap cut
        continue;
      }
      if (!InRange(dep.mVertex[k], 1, m->mBones[dep.mBone[k]]->mnVertices, "shared vertex", d, m->mName))
        return false;
    }
    if (kept)
      m->mDepends.AddElem(dep);
  }
  return true;
}

void CRModelMotion::mfScaleModel()
{
  if (mScale == 1.0f)
    return;
  for (int i = 0; i < mVerts.Num(); i++)
    for (int k = 0; k < 3; k++)
      mVerts[i].mPos[k] *= mScale;
  for (int n = 0; n < mBones.Num(); n++)
  {
    SMotionBone* b = mBones[n];
    for (int k = 0; k < 3; k++)
    {
      b->mCentre[k] *= mScale;
      b->mTranslation[k] *= mScale;
      b->mMins[k] *= mScale;
      b->mMaxs[k] *= mScale;
      b->mAnimOffset[k] *= mScale;
      b->mBaseMatrix[12 + k] *= mScale;
      b->mPose[k] *= mScale;
    }
  }
}

void CRModelMotion::mfComputeBounds()
{
  for (int k = 0; k < 3; k++)
  {
    mMins[k] = 99999;
    mMaxs[k] = -99999;
  }
  for (int n = 0; n < mBones.Num(); n++)
  {
    const SMotionBone* b = mBones[n];
    if (b->mFlags & BONE_NOBOUNDS)
      continue;
    for (int i = 0; i < b->mnVertices; i++)
    {
      float p[3];
      Mat4TransformPoint(b->mMatrix, mVerts[b->mnFirstVertex + i].mPos, p);
      for (int k = 0; k < 3; k++)
      {
        mMins[k] = fminf(mMins[k], p[k]);
        mMaxs[k] = fmaxf(mMaxs[k], p[k]);
      }
    }
  }
}

void CRModelMotion::mfOptimize()
{
  // Arrays fitted to their counts.
  mVerts.Shrink();
  mSt.Shrink();
  mBones.Shrink();
  mAliases.Shrink();
  mAliasGroups.Shrink();
  for (int n = 0; n < mBones.Num(); n++)
  {
    SMotionBone* b = mBones[n];
    b->mFaces.Shrink();
    b->mParents.Shrink();
    b->mChildren.Shrink();
    b->mEffectors.Shrink();
    b->mIndices.Shrink();
    b->mWelded.Shrink();
    b->mJointWeights.Shrink();
    b->mDepends.Shrink();
  }
  // The animation the scripts just filled, and its actions' arrays.
  if (mpAnimation)
  {
    mpAnimation->mActions.Shrink();
    for (int a = 0; a < mpAnimation->mActions.Num(); a++)
      if (SAnimAction* action = mpAnimation->mActions[a])
      {
        action->mParams.Shrink();
        action->mTracks.Shrink();
      }
  }

  // The file's axes and texture rows turned into the renderer's.
  for (int i = 0; i < mSt.Num(); i++)
    mSt[i].mT = 1 - mSt[i].mT;
  for (int i = 0; i < mVerts.Num(); i++)
  {
    VecSwapAxes(mVerts[i].mPos);
    VecSwapAxes(mVerts[i].mNormal);
  }
  for (int n = 0; n < mBones.Num(); n++)
  {
    SMotionBone* b = mBones[n];
    VecSwapAxes(b->mMins);
    VecSwapAxes(b->mMaxs);
    BoundsOrder(b->mMins, b->mMaxs);
    VecSwapAxes(b->mTranslation);
    VecSwapAxes(b->mCentre);
    AnglesSwapAxes(b->mAngles);
    Mat4Identity(b->mBaseMatrix);
    Mat4Translate(b->mBaseMatrix, b->mTranslation);
    if (b->mAngles[2] != 0)
      Mat4RotateX(b->mBaseMatrix, b->mAngles[2]);
    if (b->mAngles[1] != 0)
      Mat4RotateZ(b->mBaseMatrix, b->mAngles[1]);
    if (b->mAngles[0] != 0)
      Mat4RotateY(b->mBaseMatrix, b->mAngles[0]);
    Mat4ToPose(b->mBaseMatrix, b->mPose);
  }

  // Bones learn the alias and the group that name them.
  for (int a = 0; a < mAliases.Num(); a++)
    if (mAliases[a].mnBone >= 0 && mAliases[a].mnBone < mBones.Num())
      mBones[mAliases[a].mnBone]->mnAlias = (int16_t)a;
  mfNumberAliasGroups();
}

bool CRModelMotion::mfPostLoad(const SYmdLumps& l)
{
  // Scale and default effector from the info.
  mScale = l.info.scale == 0 ? 1.0f : l.info.scale;
  mfLoadDefaultEffector(l.info.effector);

  // Vertices and texture coordinates.
  if (!AllocZeroed(mVerts, l.info.numVertexes) || !AllocZeroed(mSt, l.info.numTexCoords))
    return false;
  mfLoadVertexes(l);

  // Bones, each with its links, faces, commands and effectors checked; the root link.
  if (!mfLoadBones(l))
    return false;
  for (int i = 0; i < mBones.Num(); i++)
    for (int e = 0; mBones[i] && e < mBones[i]->mEffectors.Num(); e++)
      mEffectorHolds.Take(mBones[i]->mEffectors[e]);
  if (mBones.Num())
  {
    const int root = l.info.rootChild;
    if (!InRange(root, 1, l.info.numChilds, "root", -1, mName))
      return false;
    const int bone = LE16(l.childs.mpData + 2 * root);
    if (!InRange(bone, 1, mBones.Num(), "root", -1, mName))
      return false;
    mpRootLink = (SMotionBoneLink*)RendAlloc(sizeof(SMotionBoneLink), "new SMotionBoneLink");
    if (!mpRootLink)
      return false;
    *mpRootLink = SMotionBoneLink{mBones[bone], -1};
  }
  mfLinkBones();
  uint64_t seen = 0;
  if (mpRootLink && !ChildLinksFormATree(mpRootLink->mpBone, seen, 0))
  {
    gpConsole->LevelPrintf(3, "Bone links of file <%s> are not a tree\n", mName);
    return false;
  }

  // Joints and shared vertices, then the animation script.
  if (!mfLoadJoints(l) || !ReadDepends(this, l))
    return false;
  mfLoadScript();

  // Bone elements and welded geometry; the joints and shared vertices are done with.
  mfCreateBoneRE();
  FreeJoints(mJoints, mDepends);
  mfOptimize();

  // Skin, scale, bind pose and bounds.
  CCObject noEntity = {};
  SAnimState noAnimation = {};
  mfSetupSkin(&noAnimation, &noEntity);
  mfScaleModel();
  gModelMatrix.mbWorld = gModelMatrix.mbInverse = 0;
  mfApplyChannels(&noAnimation, 1);
  if (mpRootLink)
    mfBuildBoneMatrices(mpRootLink, gIdentityMatrix4);
  mfComputeBounds();
  return true;
}

void CRModelMotion::mfLoadModel()
{
  RGUARD("CRModelMotion::mfLoadModel")
  {
    if (!gCurResFile)
      return;
    WorldLumpBegin();
    SYmdLumps lumps;
    if (!ReadInfo(lumps, mName) || !ReadLumps(lumps, mName))
      return;
    if (!mfPostLoad(lumps))
    {
      // What was built goes; the model stays registered but not loaded.
      mfFreeBoneGeometry();
      FreeJoints(mJoints, mDepends);
      return;
    }
    mbLoaded = 1;
  }
  RUNGUARD;
}

SMotionBone* CRModelMotion::mfFindBone(const char* name)
{
  if (!name)
    return nullptr;
  for (int n = 0; n < mBones.Num(); n++)
  {
    const char* bone = mBones[n]->mName;
    size_t len = strcspn(bone, "+-");
    if (strlen(name) == len && !strncasecmp(bone, name, len))
      return mBones[n];
  }
  return nullptr;
}
