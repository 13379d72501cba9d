// The tree element: parameters from the script or the host's setters, the growth into bark and
// leaves, and the placements that add its render items.
#include "RenderDll/Common/RendElements/ProcTree/CRETree.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/EffectorHolds.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/WorldLumps.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/Parser.h"
#include "Shared/RendMemory.h"

namespace
{
// Object space (1) and owned by the effector (4).
const int kTreeFlags = 5;
// What a leaf's element is given by the tree; nothing reads it.
const int kLeavesValue = 7;
const int kBarkSides = 6;

// The compile's keywords; the value of each is a range "min max" or one number, except for the
// two effector names.
enum ETreeKeyword
{
  TK_EFBARK = 1, TK_EFLEAVES, TK_LEAFSIZE, TK_BRANCHSIZE, TK_FULLNESS, TK_DEPTH, TK_SPREAD,
  TK_BALANCE, TK_TWIST, TK_SCALE, TK_TREEDEPTH, TK_CHARACTER
};
}  // namespace

const SParseToken gTreeTokens[] = {
  {TK_EFBARK, "EfBark"},         {TK_EFLEAVES, "EfLeaves"}, {TK_LEAFSIZE, "LeafSize"},
  {TK_BRANCHSIZE, "BranchSize"}, {TK_FULLNESS, "Fullness"}, {TK_DEPTH, "Depth"},
  {TK_SPREAD, "Spread"},         {TK_BALANCE, "Balance"},   {TK_TWIST, "Twist"},
  {TK_SCALE, "Scale"},           {TK_TREEDEPTH, "TreeDepth"}, {TK_CHARACTER, "Character"},
  {0, nullptr},
};

CRendElement* TreeCreate()
{
  return RendNewTagged<CRETree>("new CRETree");
}

// Balance, Depth and Scale have no value of their own until set: an even split, the depth factor
// below, and a tree some 100 world units tall.
CRETree::CRETree()
    : mnTreeDepth(31), mBranchSize(0.12f),
      mnCharacter((int)(rand_msvc() * 0.00030517578125)), mLeafSize(1.0f), mFullness(0),
      mSpread(1.0f), mBalance(0.5f), mTwist(30.0f), mMinLength(0.07f), mDepth(0), mScale(32.0f),
      mbDirty(0), mpLeaves(nullptr), mpBranches(nullptr),
      mpRandomRoot(RendNewTagged<SRandomNode>("new SRandomNode")), mReserved{0, 0, 0, 0},
      mRadius(0), mCentre{0, 0, 0}, mBounds{0, 0, 0, 0, 0, 0}, mnSegments(0), mnSegmentsRefused(0)
{
  mType = RE_TREE;
  mFlags = kTreeFlags;
}

CRETree::~CRETree()
{
  RendDestroy(mpLeaves);
  RendDestroy(mpBranches);
  RendDestroy(mpRandomRoot);
}

// ---------------------------------------------------------------------------------------------
// Setters.

// The bark's and the leaves' effectors stay while the tree draws through them.
void CRETree::mfSetBarkEffector(SEffector* ef)
{
  mBarkEffector.Set(ef);
  mbDirty = 1;
}
void CRETree::mfSetLeavesEffector(SEffector* ef)
{
  mLeavesEffector.Set(ef);
  mbDirty = 1;
}
void CRETree::mfSetLeafSize(const float* value) { mLeafSize = *value, mbDirty = 1; }
void CRETree::mfSetBranchSize(const float* value) { mBranchSize = *value, mbDirty = 1; }
void CRETree::mfSetFullness(const float* value) { mFullness = *value, mbDirty = 1; }
void CRETree::mfSetSpread(const float* value) { mSpread = *value, mbDirty = 1; }
void CRETree::mfSetBalance(const float* value) { mBalance = *value, mbDirty = 1; }
void CRETree::mfSetTwist(const float* value) { mTwist = *value, mbDirty = 1; }
void CRETree::mfSetScale(const float* value) { mScale = *value, mbDirty = 1; }
void CRETree::mfSetCharacter(const int* value) { mnCharacter = *value, mbDirty = 1; }

void CRETree::mfSetDepth(const float* value)
{
  mDepth = *value;
  const float rest = 1 - mDepth;
  mMinLength = 0.49f * rest * rest * rest * rest + 0.01f;
  mbDirty = 1;
}

void CRETree::mfSetTreeDepth(const int* value)
{
  const int v = *value;
  mnTreeDepth = v < TREE_MIN_DEPTH ? TREE_MIN_DEPTH : v > TREE_MAX_DEPTH ? TREE_MAX_DEPTH : v;
  mbDirty = 1;
}

// ---------------------------------------------------------------------------------------------
// The script.

namespace
{
// A value drawn from the range "min max" (one number: exactly it; none: 0.5), one MSVC draw
// whatever the range.
float DrawValue(const char* text)
{
  float lo = 0.5f, hi;
  const int n = text ? sscanf(text, "%f %f", &lo, &hi) : 0;
  if (n < 1)
    lo = 0.5f;
  if (n < 2)
    hi = lo;
  return lo + (float)rand_msvc() * (hi - lo) * 0.00003051851f;
}

// The value truncated to an int; out of range saturates and no number is 0, where a plain cast
// would be undefined.
int WholeValue(float v)
{
  if (!(v == v))
    return 0;
  if (v >= 2147483520.0f)
    return 0x7FFFFFFF;
  if (v <= -2147483648.0f)
    return (int)0x80000000;
  return (int)v;
}
}  // namespace

int CRETree::mfCompile(SEffector*, char* params)
{
  RGUARD("CRETree::mfCompile")
  {
    char* cur = params;
    char *name = nullptr, *data = nullptr;
    int id;
    // An unknown keyword is reported and its line skipped; the rest still counts.
    while (cur && (id = ParseGetObject(&cur, gTreeTokens, &name, &data)) >= 0)
    {
      const char* value = name ? name : data;
      if (id == TK_EFBARK || id == TK_EFLEAVES)
      {
        SEffector* ef = gEf.mfForName(value ? value : "", -1, id == TK_EFBARK ? 9 : 8, 0);
        if (id == TK_EFBARK)
          mfSetBarkEffector(ef);
        else
          mfSetLeavesEffector(ef);
        continue;
      }
      if (id == 0)
        continue;
      const float v = DrawValue(value);
      const int whole = WholeValue(v);
      switch (id)
      {
        case TK_LEAFSIZE: mfSetLeafSize(&v); break;
        case TK_BRANCHSIZE: mfSetBranchSize(&v); break;
        case TK_FULLNESS: mfSetFullness(&v); break;
        case TK_DEPTH: mfSetDepth(&v); break;
        case TK_SPREAD: mfSetSpread(&v); break;
        case TK_BALANCE: mfSetBalance(&v); break;
        case TK_TWIST: mfSetTwist(&v); break;
        case TK_SCALE: mfSetScale(&v); break;
        case TK_TREEDEPTH: mfSetTreeDepth(&whole); break;
        case TK_CHARACTER: mfSetCharacter(&whole); break;
        default: break;
      }
    }
    mfRebuild();
  }
  RUNGUARD;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Growth.

void CRETree::mfRebuild()
{
  if (!mbDirty)
    return;

  // 1. New, empty bark and leaves.
  mbDirty = 0;
  RendDestroy(mpLeaves);
  mpLeaves = RendNewTagged<CRELeaves>("new CRELeaves", mLeavesEffector.Get(), kLeavesValue, mLeafSize);
  RendDestroy(mpBranches);
  mpBranches = RendNewTagged<CREBranches>("new CREBranches", mBarkEffector.Get(), kBarkSides);

  // 2. The character: as many random trees drawn and dropped; the tree stays marked, so that the
  // next rebuild draws anew.
  for (int i = 0; i < mnCharacter && i < MAX_TREE_CHARACTER; i++)
  {
    RendDestroy(mpRandomRoot);
    mpRandomRoot = RendNewTagged<SRandomNode>("new SRandomNode");
    mbDirty = 1;
  }
  if (!mpLeaves || !mpBranches || !mpBranches->mRingTable || !mpRandomRoot)
    return;

  // 3. The growth; a tree that would pass the segment limit ends its branches there.
  mnSegments = mnSegmentsRefused = 0;
  SBranchSegment root(this, mpBranches, mpLeaves, mpRandomRoot);
  if (mnSegmentsRefused)
    gpConsole->LevelPrintf(3, "Tree: more than %d branch segments, %d branches end in leaves\n",
                           gnMaxTreeSegments, mnSegmentsRefused);

  // 4. The arrays fit their lengths.
  mpLeaves->mPositions.Shrink();
  mpLeaves->mColors.Shrink();
  mpBranches->mPositions.Shrink();
  mpBranches->mNormals.Shrink();
  mpBranches->mIndices.Shrink();
  mpBranches->mTexCoords.Shrink();

  // 5. The runs a view culls, then the back-end's geometry, which may place them in its own
  // index lists.
  mpBranches->mfBuildRuns();
  mpLeaves->mfBuildRuns();
  mfBuildGeometry();

  // 6. The bounds of every bark and leaf vertex, and the sphere around them.
  for (int k = 0; k < 3; k++)
  {
    mBounds[k] = 99999;
    mBounds[3 + k] = -99999;
  }
  for (const TArray<STreeVec3>* list : {&mpBranches->mPositions, &mpLeaves->mPositions})
    for (int i = 0; i < list->Num(); i++)
      for (int k = 0; k < 3; k++)
      {
        const float v = (*list)[i].mV[k];
        if (v < mBounds[k])
          mBounds[k] = v;
        if (v > mBounds[3 + k])
          mBounds[3 + k] = v;
      }
  float d2 = 0;
  for (int k = 0; k < 3; k++)
  {
    mCentre[k] = (mBounds[k] + mBounds[3 + k]) * 0.5f;
    d2 += (mBounds[3 + k] - mCentre[k]) * (mBounds[3 + k] - mCentre[k]);
  }
  mRadius = std::sqrt(d2);
  // 7. The segments go with `root`.
}

void CRETree::mfBuildGeometry()
{
  if (gbNoGraphics)
    return;
  if (mpLeaves)
    mpLeaves->mfBuildGeometry();
  if (mpBranches)
    mpBranches->mfBuildGeometry();
}

// ---------------------------------------------------------------------------------------------
// Placements.

int CRETree::mfOcclude(CCObject* obj, SEffector*)
{
  if (!r_Trees.mIntValue || !obj || !mpLeaves || !mpBranches)
    return 1;

  // The sphere, then, where it crosses the view's edge, the box, both through the object's
  // placement.
  float centre[3];
  for (int k = 0; k < 3; k++)
    centre[k] = obj->mOrigin[k] + mCentre[0] * obj->mAxes[0][k] + mCentre[1] * obj->mAxes[1][k] +
                mCentre[2] * obj->mAxes[2][k];
  const int side = CullSphere(centre, mRadius);
  if (side == 2)
    return 1;
  if (side == 1)
  {
    float savedOrigin[3], savedAxes[3][3];
    memcpy(savedOrigin, gObjOrigin, sizeof(savedOrigin));
    memcpy(savedAxes, gObjAxes, sizeof(savedAxes));
    memcpy(gObjOrigin, obj->mOrigin, sizeof(gObjOrigin));
    memcpy(gObjAxes, obj->mAxes, sizeof(gObjAxes));
    const int box = CullBoxTransformed(mBounds, mBounds + 3);
    memcpy(gObjOrigin, savedOrigin, sizeof(savedOrigin));
    memcpy(gObjAxes, savedAxes, sizeof(savedAxes));
    if (box == 2)
      return 1;
  }

  // Kept: the object becomes an entity of the frame, and the leaves and the bark are drawn at it.
  // A part without an effector has nothing to draw with. The view's bounds take in the tree's
  // sphere, which may reach beyond the leaves of its surface.
  const float mins[3] = {centre[0] - mRadius, centre[1] - mRadius, centre[2] - mRadius};
  const float maxs[3] = {centre[0] + mRadius, centre[1] + mRadius, centre[2] + mRadius};
  ViewBoundsTakeIn(mins, maxs);
  const int entity = AppendFrameEntity(obj);
  if (entity < 0)
    return 1;
  const uint32_t at = (uint32_t)entity << REND_KEY_ENTITY_SHIFT;
  if (const SEffector* leaves = mLeavesEffector.Get())
    RendItemAdd(leaves->mSortKey | at, mpLeaves);
  if (const SEffector* bark = mBarkEffector.Get())
    RendItemAdd(bark->mSortKey | at, mpBranches);
  return 1;
}

int CRETree::mfOccludeObject(CCObject* obj)
{
  return mfOcclude(obj, nullptr);
}

void CRETree::mfAddSurface(void* surface)
{
  if (surface)
    mfOcclude(static_cast<SSurface*>(surface)->mpObject, nullptr);
}

void CRETree::mfAddSurfaceLit(void* surface, int)
{
  mfAddSurface(surface);
}

CRendElement* CRETree::mfCreateObject(SEffector* ef, void* surface, void* rec)
{
  return WorldEffectCreateObject(ef, surface, rec);
}

void ForEachTreeGeometry(void (*release)(uintptr_t* geometry))
{
  for (int i = 0; i < gEffectors.Num(); i++)
  {
    SEffector* ef = gEffectors[i];
    if (!ef || !ef->mpClientEffect || ef->mpClientEffect->mType != RE_TREE)
      continue;
    CRETree* tree = static_cast<CRETree*>(ef->mpClientEffect);
    if (tree->mpLeaves)
      release(tree->mpLeaves->mGeometry);
    if (tree->mpBranches)
      release(tree->mpBranches->mGeometry);
  }
}
