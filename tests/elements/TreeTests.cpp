// Procedural trees on the null back-end: the generator's random numbers and angle table, the growth
// of two kinds of tree at two depths, the segment limit, the tree element's compile from a script,
// its placements, the runs a view culls and the self-drawing fills of its bark and leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/RendElements/ProcTree/CRETree.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeTables.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/View/RendItems.h"
#include "tests/effectors/EffectorTestHost.h"

namespace
{
const double kModulus = 2147483647.0;

// The minimal standard generator in whole numbers: the n-th value (from 1) after the state 1.
double ParkMiller(int n)
{
  uint64_t state = 1;
  for (int i = 0; i < n; i++)
    state = state * 16807 % 2147483647;
  return (double)state / kModulus;
}

// v rotated by `degrees` about the unit axis k (Rodrigues).
void Rotate(const double* k, double degrees, const double* v, double* out)
{
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  const double dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
  const double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2],
                           k[0] * v[1] - k[1] * v[0]};
  for (int i = 0; i < 3; i++)
    out[i] = v[i] * c + cross[i] * s + k[i] * dot * (1 - c);
}

// The shape parameters a test grows a tree with.
struct STreeShape
{
  float mBalance, mFullness, mDepth, mTwist;
  int mnTreeDepth;
  float mBranchSize = 0.12f, mSpread = 1.0f, mScale = 10.0f, mLeafSize = 0.1f;
};

// Even splits, no randomness in the lengths, a minimum length of 0.01, no twist.
const STreeShape kEven = {0.5f, 0.0f, 1.0f, 0.0f, 10};
// Uneven, random lengths, a minimum length of 0.040625, a twist of 30 degrees.
const STreeShape kUneven = {0.3f, 0.5f, 0.5f, 30.0f, 10};

class Trees : public CEffectorTest
{
protected:
  ~Trees() override
  {
    for (CRETree* t : mTrees)
      RendDestroy(t);
  }

  // A tree of that shape grown through the setters, with the constructor's random root.
  CRETree* Grow(const STreeShape& shape)
  {
    CRETree* t = static_cast<CRETree*>(TreeCreate());
    mTrees.push_back(t);
    const int character = 0;
    t->mfSetCharacter(&character);
    t->mfSetBalance(&shape.mBalance);
    t->mfSetFullness(&shape.mFullness);
    t->mfSetDepth(&shape.mDepth);
    t->mfSetTwist(&shape.mTwist);
    t->mfSetTreeDepth(&shape.mnTreeDepth);
    t->mfSetBranchSize(&shape.mBranchSize);
    t->mfSetSpread(&shape.mSpread);
    t->mfSetScale(&shape.mScale);
    t->mfSetLeafSize(&shape.mLeafSize);
    t->mfRebuild();
    return t;
  }

  static std::vector<float> Positions(const CRETree* t)
  {
    std::vector<float> all;
    for (int i = 0; i < t->mpBranches->mPositions.Num(); i++)
      all.insert(all.end(), t->mpBranches->mPositions[i].mV, t->mpBranches->mPositions[i].mV + 3);
    for (int i = 0; i < t->mpLeaves->mPositions.Num(); i++)
      all.insert(all.end(), t->mpLeaves->mPositions[i].mV, t->mpLeaves->mPositions[i].mV + 3);
    return all;
  }

  // Whether strip `strip` of the bark closes a branch's end: its padding repeats its last corner,
  // which a side's strip never does.
  static bool IsEnd(const CREBranches* b, int strip)
  {
    const int* s = b->mIndices.mData + strip * b->mfStripLength();
    return s[b->mfStripLength() - 1] == s[b->mfStripLength() - 2];
  }

  // The arrays agree with each other: a strip of 14 indices per segment side, per joint, for the
  // base and for each branch end, 14 vertices per segment and 7 for the base, 4 a leaf, every
  // index a vertex. An end's strip zigzags over the six corners of one top ring (its seventh, the
  // first again, left out): 0, 1, 5, 2, 4, 3, and 3 for the rest.
  static void ExpectConsistent(const CRETree* t)
  {
    const CREBranches* b = t->mpBranches;
    const CRELeaves* l = t->mpLeaves;
    const int segments = t->mnSegments;
    EXPECT_EQ(b->mPositions.Num(), 14 * segments + 7);
    EXPECT_EQ(b->mNormals.Num(), b->mPositions.Num());
    EXPECT_EQ(b->mTexCoords.Num(), b->mPositions.Num());
    int ends = 0;
    for (int strip = 0; strip < b->mfWholeStrips(); strip++)
    {
      if (!IsEnd(b, strip))
        continue;
      ends++;
      const int* e = b->mIndices.mData + strip * 14;
      const std::vector<int> corners(e, e + 14);
      const int r = e[0];
      ASSERT_EQ(corners, (std::vector<int>{r, r + 1, r + 5, r + 2, r + 4, r + 3, r + 3, r + 3, r + 3, r + 3,
                                           r + 3, r + 3, r + 3, r + 3}))
          << "strip " << strip;
    }
    EXPECT_GT(ends, 0);
    EXPECT_LE(ends, segments);
    EXPECT_EQ(b->mIndices.Num(), 14 * segments + 14 * (segments - 1) + 14 + 14 * ends);
    EXPECT_EQ(l->mPositions.Num(), 4 * l->mnLeaves);
    EXPECT_EQ(l->mNormals.Num(), l->mnLeaves);
    EXPECT_EQ(l->mColors.Num(), 4 * l->mnLeaves);
    for (int i = 0; i < b->mIndices.Num(); i++)
      ASSERT_TRUE(b->mIndices[i] >= 0 && b->mIndices[i] < b->mPositions.Num()) << i;
  }

  static void ExpectVertex(const CRETree* t, int index, double x, double y, double z)
  {
    const float* p = t->mpBranches->mPositions[index].mV;
    EXPECT_NEAR(p[0], x, 1e-3) << "vertex " << index;
    EXPECT_NEAR(p[1], y, 1e-3) << "vertex " << index;
    EXPECT_NEAR(p[2], z, 1e-3) << "vertex " << index;
  }

  std::vector<CRETree*> mTrees;
};

TEST_F(Trees, GeneratorAndAngleTable)
{
  // The generator from its state at load.
  for (int n = 1; n <= 3; n++)
    EXPECT_DOUBLE_EQ(TreeRandom(), ParkMiller(n)) << n;
  EXPECT_DOUBLE_EQ(ParkMiller(1), 16807 / kModulus);

  // Tenths of a degree in every quadrant and beyond a turn; degrees between two tenths.
  struct SAngleCase
  {
    int mTenths;
    double mSin, mCos;
  };
  const SAngleCase kAngles[] = {{0, 0, 1},     {-900, -1, 0},   {3600, 0, 1},  {900, 1, 0},
                                {1800, 0, -1}, {2700, -1, 0},   {300, 0.5, std::sqrt(3.0) / 2},
                                {-3300, 0.5, std::sqrt(3.0) / 2}, {4200, std::sqrt(3.0) / 2, 0.5}};
  for (const SAngleCase& c : kAngles)
  {
    double s, co;
    SinCosTenthDegree(c.mTenths, &s, &co);
    EXPECT_NEAR(s, c.mSin, 1e-12) << c.mTenths;
    EXPECT_NEAR(co, c.mCos, 1e-12) << c.mTenths;
  }
  double s, c, s0, c0, s1, c1;
  TreeSinCos(30.04, &s, &c);
  SinCosTenthDegree(300, &s0, &c0);
  SinCosTenthDegree(301, &s1, &c1);
  EXPECT_NEAR(s, 0.6 * s0 + 0.4 * s1, 1e-12);
  EXPECT_NEAR(c, 0.6 * c0 + 0.4 * c1, 1e-12);
  // Many turns, and no number at all.
  TreeSinCos(3600.0 * 1e6 + 90, &s, &c);
  EXPECT_NEAR(s, 1, 1e-6);
  TreeSinCos(NAN, &s, &c);
  EXPECT_NEAR(c, 1, 1e-12);
}

// An even tree splits every segment into two children of length factor 0.7071 bent by 45 degrees
// either way; at TreeDepth 10 it grows the root and 9 generations, at 12 two more, and each branch
// of the last generation ends in two leaves.
TEST_F(Trees, EvenTreeGrowsEveryGenerationToItsDepth)
{
  struct SDepthCase
  {
    int mnTreeDepth, mnSegments;
  };
  for (const SDepthCase& c : {SDepthCase{10, 1023}, SDepthCase{12, 4095}})
  {
    SCOPED_TRACE(c.mnTreeDepth);
    STreeShape shape = kEven;
    shape.mnTreeDepth = c.mnTreeDepth;
    const CRETree* t = Grow(shape);
    EXPECT_EQ(t->mnSegments, c.mnSegments);
    EXPECT_EQ(t->mpLeaves->mnLeaves, c.mnSegments + 1);
    ExpectConsistent(t);
    EXPECT_EQ(t->mbDirty, 0);

    // The root's rings at heights R and 1 - R, the top one narrowed to 0.7071 R, the base's ring
    // 1.5 R wide half a unit below; all times the scale.
    const double r = 0.12, k = 10, s = std::sqrt(0.5);
    ExpectVertex(t, 0, r * k, 0, r * k);
    ExpectVertex(t, 7, s * r * k, 0, (1 - r) * k);
    ExpectVertex(t, 14 * c.mnSegments, 1.5 * r * k, 0, -0.5 * k);
    // The first child stands on the root's top, tilted 45 degrees toward +x and scaled by 0.7071:
    // its first vertex lies R s (x' + z') = (R, 0, 0) from there.
    ExpectVertex(t, 14, r * k, 0, 1 * k);
    // The second child leans the other way.
    const int second = 14 + 14 * (c.mnSegments - 1) / 2;
    ExpectVertex(t, second, 0, 0, (1 + r) * k);
  }
}

// An uneven tree takes its children's lengths from the random values of its nodes: the root's
// children are the generator's second and third values.
TEST_F(Trees, UnevenTreeTakesItsLengthsFromTheRandomNodes)
{
  const double u0 = ParkMiller(2), u1 = ParkMiller(3);
  const double b = 0.3, f = 0.5, r = 0.12, k = 10;
  auto clamp = [](double v) { return v < 0 ? 0 : v > 1 ? 1 : v; };
  const double s0 = clamp(std::sqrt(1 - b) + (0.3 * u0 - 0.1) * f);
  const double s1 = clamp(std::sqrt(b) + (0.3 * u1 - 0.1) * f);
  const CRETree* t = Grow(kUneven);
  ExpectConsistent(t);
  EXPECT_EQ(t->mpLeaves->mnLeaves, t->mnSegments + 1);
  EXPECT_GT(t->mnSegments, 20);
  ExpectVertex(t, 7, std::max(s0, s1) * r * k, 0, (1 - r) * k);

  // The first child: bent by Spread x Balance x 90 = 27 degrees about the axis of the root's
  // twist, (sin 30, cos 30, 0).
  const double axis[3] = {0.5, std::sqrt(3.0) / 2, 0};
  const double ex[3] = {1, 0, 0}, ez[3] = {0, 0, 1};
  double x[3], z[3];
  Rotate(axis, 27, ex, x);
  Rotate(axis, 27, ez, z);
  ExpectVertex(t, 14, r * s0 * (x[0] + z[0]) * k, r * s0 * (x[1] + z[1]) * k,
               (1 + r * s0 * (x[2] + z[2])) * k);

  // Grown again from the same state, the same tree; after another tree, a different one.
  const std::vector<float> first = Positions(t);
  TreeRandomSeed(1.0);
  EXPECT_EQ(Positions(Grow(kUneven)), first);
  TreeRandomSeed(1.0);
  Grow(kEven);
  const CRETree* later = Grow(kUneven);
  EXPECT_NE(Positions(later), first);
  ExpectConsistent(later);

  // At TreeDepth 12, the same first generations, and no fewer segments.
  TreeRandomSeed(1.0);
  STreeShape deeper = kUneven;
  deeper.mnTreeDepth = 12;
  const CRETree* deep = Grow(deeper);
  ExpectConsistent(deep);
  EXPECT_GE(deep->mnSegments, t->mnSegments);
  for (int v = 0; v < 28; v++)
    ExpectVertex(deep, v, t->mpBranches->mPositions[v].mV[0], t->mpBranches->mPositions[v].mV[1],
                 t->mpBranches->mPositions[v].mV[2]);
}

// The growth counts the tree before it makes it, to size its arrays once: the count draws the
// values of nodes not made yet and puts the generator back, so the generator moves by exactly one
// draw per node made, on a fresh tree and on a deeper regrowth that reuses the first generations'
// nodes; the count is exact in both.
TEST_F(Trees, SizingTheArraysDrawsNothingAndChangesNothing)
{
  auto nodes = [](const SRandomNode* n, auto&& self) -> int {
    return n ? 1 + self(n->mpChildren[0], self) + self(n->mpChildren[1], self) : 0;
  };
  auto expectDraws = [](int n) {
    uint64_t state = 1;
    for (int i = 0; i < n; i++)
      state = state * 16807 % 2147483647;
    EXPECT_EQ(gTreeRandomState, (double)state) << n << " draws";
  };
  TreeRandomSeed(1.0);
  CRETree* t = Grow(kUneven);
  ExpectConsistent(t);
  expectDraws(nodes(t->mpRandomRoot, nodes));
  // Leaves' normals and coordinates are never fitted afterwards: sized once, they hold no more.
  EXPECT_EQ(t->mpLeaves->mNormals.mnMax, t->mpLeaves->mnLeaves);
  EXPECT_EQ(t->mpLeaves->mTexCoords.mnMax, 4 * t->mpLeaves->mnLeaves);

  const int deeper = 14;
  t->mfSetTreeDepth(&deeper);
  t->mfRebuild();
  ExpectConsistent(t);
  expectDraws(nodes(t->mpRandomRoot, nodes));
  EXPECT_EQ(t->mpLeaves->mNormals.mnMax, t->mpLeaves->mnLeaves);
}

// The geometry of two grown trees, every bit of it, as the growth makes it: an uneven tree at
// TreeDepth 12 and a tree at the segment limit. A change in how the growth fills its arrays must
// leave these sums as they are. Without the strips that close the branches' ends, the sums are
// those of the growth before it closed them: the ends only add strips.
TEST_F(Trees, GeometryKeepsEveryBit)
{
  auto sum = [](const CRETree* t, bool ends) {
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](const void* data, size_t bytes) {
      for (size_t i = 0; i < bytes; i++)
        h = (h ^ ((const unsigned char*)data)[i]) * 1099511628211ull;
    };
    const CREBranches* b = t->mpBranches;
    const CRELeaves* l = t->mpLeaves;
    add(b->mPositions.mData, sizeof(STreeVec3) * b->mPositions.Num());
    add(b->mNormals.mData, sizeof(STreeVec3) * b->mNormals.Num());
    add(b->mTexCoords.mData, sizeof(STreeVec2) * b->mTexCoords.Num());
    for (int strip = 0; strip < b->mfWholeStrips(); strip++)
      if (ends || !IsEnd(b, strip))
        add(b->mIndices.mData + strip * b->mfStripLength(), sizeof(int) * b->mfStripLength());
    add(l->mPositions.mData, sizeof(STreeVec3) * l->mPositions.Num());
    add(l->mNormals.mData, sizeof(STreeVec3) * l->mNormals.Num());
    add(l->mTexCoords.mData, sizeof(STreeVec2) * l->mTexCoords.Num());
    return h;
  };
  STreeShape uneven = kUneven;
  uneven.mnTreeDepth = 12;
  STreeShape wild = kUneven;
  wild.mFullness = 100;
  wild.mnTreeDepth = 64;
  TreeRandomSeed(1.0);
  const CRETree* a = Grow(uneven);
  const CRETree* b = Grow(wild);
  EXPECT_EQ(sum(a, false), 3988173559831908792ull);
  EXPECT_EQ(sum(b, false), 8386456301426172581ull);
  EXPECT_EQ(sum(a, true), 1303049970592397234ull);
  EXPECT_EQ(sum(b, true), 101090374086950883ull);
}

// A host that refuses the segments or the rings: the growth goes on as one without that memory,
// the root alone with a leaf for each child (its end closed), or nothing at all; nothing is left
// allocated.
TEST_F(Trees, GrowthWithoutSegmentsOrRings)
{
  struct SFailCase
  {
    const char* mTag;
    int mnPositions, mnIndices, mnLeaves;
  };
  for (const SFailCase& c : {SFailCase{"new SBranchSegment", 21, 42, 2}, SFailCase{"SBranchSegment", 0, 0, 0}})
  {
    SCOPED_TRACE(c.mTag);
    mHost.mMemory.mFailTag = c.mTag;
    const CRETree* t = Grow(kEven);
    mHost.mMemory.mFailTag.clear();
    EXPECT_EQ(t->mnSegments, 1);
    EXPECT_EQ(t->mpBranches->mPositions.Num(), c.mnPositions);
    EXPECT_EQ(t->mpBranches->mIndices.Num(), c.mnIndices);
    EXPECT_EQ(t->mpLeaves->mnLeaves, c.mnLeaves);
  }
}

// A fullness that keeps most children at full length would grow some 2^63 segments at TreeDepth
// 64: the growth stops at the limit, says so once, and what it grew holds together.
TEST_F(Trees, SegmentLimitHoldsForAnExtremeFullness)
{
  STreeShape wild = kEven;
  wild.mFullness = 100;
  wild.mnTreeDepth = 64;
  const CRETree* t = Grow(wild);
  EXPECT_EQ(t->mnSegments, MAX_TREE_SEGMENTS);
  EXPECT_GT(t->mnSegmentsRefused, 0);
  ExpectConsistent(t);
  EXPECT_EQ(Level3(), "Tree: more than " + std::to_string(MAX_TREE_SEGMENTS) + " branch segments, " +
                          std::to_string(t->mnSegmentsRefused) + " branches end in leaves\n");
  // Every branch ends somewhere: in a segment or a leaf.
  EXPECT_EQ(t->mpLeaves->mnLeaves, t->mnSegments + 1);
  // The count before the growth stops at the limit as the growth does.
  EXPECT_EQ(t->mpLeaves->mNormals.mnMax, t->mpLeaves->mnLeaves);
}

// The compile's keywords, each value a range or one number, through the effector compiler.
TEST_F(Trees, CompileReadsTheParameters)
{
  Script("effectors/trees.yes", ".Effector 'Trees/Bark' { Layer { Map = bark } }\n"
                                ".Effector 'Trees/Leaves' { Layer { Map = leaves } }\n");
  struct SCompileCase
  {
    const char* mText;
    float CRETree::*mpField;
    float mMin, mMax;
  };
  const SCompileCase kCases[] = {
    {"Twist = 15", &CRETree::mTwist, 15, 15},
    {"Twist (10 20)", &CRETree::mTwist, 10, 20},
    {"Depth = 1", &CRETree::mMinLength, 0.01f, 0.01f},
    {"Depth = 0", &CRETree::mMinLength, 0.5f, 0.5f},
    {"Fullness = none", &CRETree::mFullness, 0.5f, 0.5f},
    {"Bogus = 3\n Spread = 2", &CRETree::mSpread, 2, 2},
    {"LeafSize = 3 BranchSize = 0.2", &CRETree::mBranchSize, 0.2f, 0.2f},
    {"Balance = 0.25", &CRETree::mBalance, 0.25f, 0.25f},
    {"Scale = 64", &CRETree::mScale, 64, 64},
    {"", &CRETree::mScale, 32, 32},
  };
  for (const SCompileCase& c : kCases)
  {
    SCOPED_TRACE(c.mText);
    SEffector* ef = Compile(std::string("ClientEffect 'Tree' { ") + c.mText + " }");
    ASSERT_NE(ef->mpClientEffect, nullptr);
    ASSERT_EQ(ef->mpClientEffect->mType, RE_TREE);
    const CRETree* t = static_cast<const CRETree*>(ef->mpClientEffect);
    EXPECT_GE(t->*c.mpField, c.mMin - 1e-5f);
    EXPECT_LE(t->*c.mpField, c.mMax + 1e-5f);
    EXPECT_EQ(t->mFlags, 5);
    // A parameter given means grown; with none the tree waits for its setters.
    EXPECT_EQ(t->mnSegments > 0, *c.mText != 0);
    gEf.mfClearAll();
  }

  // TreeDepth is clamped; the effectors are found by name with their kinds.
  struct SDepthCase
  {
    const char* mText;
    int mnDepth;
  };
  for (const SDepthCase& c : {SDepthCase{"TreeDepth = 5", 10}, SDepthCase{"TreeDepth = 100", 64},
                              SDepthCase{"TreeDepth = 12.9", 12}, SDepthCase{"TreeDepth = 1e30", 64},
                              SDepthCase{"TreeDepth = -1e30", 10}, SDepthCase{"TreeDepth = nan", 10}})
  {
    const std::string body = std::string("ClientEffect 'Tree' { EfBark 'Trees/Bark' EfLeaves = "
                                         "Trees/Leaves Character = 0 ") + c.mText + " }";
    const CRETree* t = static_cast<const CRETree*>(Compile(body)->mpClientEffect);
    EXPECT_EQ(t->mnTreeDepth, c.mnDepth) << c.mText;
    ASSERT_NE(t->mBarkEffector.Get(), nullptr);
    ASSERT_NE(t->mLeavesEffector.Get(), nullptr);
    EXPECT_STREQ(t->mBarkEffector.Get()->mName, "Trees/Bark");
    EXPECT_STREQ(t->mLeavesEffector.Get()->mName, "Trees/Leaves");
    EXPECT_EQ(t->mBarkEffector.Get()->mType, 9);
    EXPECT_EQ(t->mLeavesEffector.Get()->mType, 8);
    EXPECT_EQ(t->mpBranches->mpEffector, t->mBarkEffector.Get());
    EXPECT_EQ(t->mpLeaves->mpEffector, t->mLeavesEffector.Get());
    gEf.mfClearAll();
  }
}

// Character 0 keeps the constructor's random root; Character 3 grows on the fourth root drawn and
// leaves the tree marked, so that the next rebuild draws again. A huge Character draws no more
// than MAX_TREE_CHARACTER roots.
TEST_F(Trees, CharacterDrawsNewRandomRoots)
{
  struct SCharacterCase
  {
    int mnCharacter, mnDraw, mbDirty;
  };
  for (const SCharacterCase& c : {SCharacterCase{0, 1, 0}, SCharacterCase{3, 4, 1},
                                  SCharacterCase{2000000000, 1 + MAX_TREE_CHARACTER, 1}})
  {
    SCOPED_TRACE(c.mnCharacter);
    TreeRandomSeed(1.0);
    SEffector* ef = Compile("ClientEffect 'Tree' { Character = " + std::to_string(c.mnCharacter) + " }");
    const CRETree* t = static_cast<const CRETree*>(ef->mpClientEffect);
    EXPECT_FLOAT_EQ(t->mpRandomRoot->mValue, (float)ParkMiller(c.mnDraw));
    EXPECT_EQ(t->mbDirty, c.mbDirty);
    gEf.mfClearAll();
  }
}

// Placements: the tree culls its sphere and box at the object, appends the object to the frame's
// entities and adds the leaves' and the bark's items at that entity; it always answers 1.
TEST_F(Trees, OcclusionAddsLeavesAndBarkAtAnAppendedEntity)
{
  RegisterCommonVariables();
  CRETree* t = Grow(kEven);
  SEffector leaves{}, bark{};
  leaves.mSortKey = 9u << 28 | 4u << 7;
  bark.mSortKey = 3u << 28 | 5u << 7;
  t->mfSetLeavesEffector(&leaves);
  t->mfSetBarkEffector(&bark);
  // The view sees x from 0 to 1000 and y from -1000 to 1000.
  gCurView = SRenderView{};
  gCurView.mFrustum[0] = SPlane{{1, 0, 0}, 0, 0, 0, 0, 0};
  gCurView.mFrustum[1] = SPlane{{-1, 0, 0}, -1000, 0, 0, 0, 0};
  gCurView.mFrustum[2] = SPlane{{0, 1, 0}, -1000, 0, 0, 0, 0};
  gCurView.mFrustum[3] = SPlane{{0, -1, 0}, -1000, 0, 0, 0, 0};

  CCObject world{}, host{}, tree{};
  CCObject* list[2] = {&world, &host};
  for (int k = 0; k < 3; k++)
    tree.mAxes[k][k] = 1;
  struct SPlaceCase
  {
    float mX;          // the object's x
    int mnEntities;    // the host's entities
    int mnItems;
  };
  const SPlaceCase kPlaces[] = {{500, 2, 2}, {-500, 2, 0}, {500, 0, 2}};
  for (const SPlaceCase& c : kPlaces)
  {
    SCOPED_TRACE(c.mX);
    gnRendItems = 0;
    gHostView.mnEntities = c.mnEntities;
    gHostView.mpEntities = c.mnEntities ? list : nullptr;
    tree.mOrigin[0] = c.mX;
    EXPECT_EQ(t->mfOccludeObject(&tree), 1);
    ASSERT_EQ(gnRendItems, c.mnItems);
    if (!c.mnItems)
      continue;
    // The next entity after the host's, never the world's 0; the host's array is not written.
    const int entity = c.mnEntities ? c.mnEntities : 1;
    EXPECT_EQ(gHostView.mpEntities[entity], &tree);
    EXPECT_EQ(list[1], &host);
    EXPECT_EQ(gRendItems[0].mSortKey, leaves.mSortKey | (uint32_t)entity << 18);
    EXPECT_EQ(gRendItems[0].mpRE, t->mpLeaves);
    EXPECT_EQ(gRendItems[1].mSortKey, bark.mSortKey | (uint32_t)entity << 18);
    EXPECT_EQ(gRendItems[1].mpRE, t->mpBranches);
  }

  // Slot 2 of the element table places the tree as slot 3 does.
  gnRendItems = 0;
  gHostView.mnEntities = 2;
  gHostView.mpEntities = list;
  tree.mOrigin[0] = 500;
  CRendElement* element = t;
  EXPECT_EQ(element->mfOcclude(&tree, nullptr), 1);
  EXPECT_EQ(gnRendItems, 2);

  // With r_Trees 0 nothing is added, and the answer is still 1.
  gnRendItems = 0;
  tree.mOrigin[0] = 500;
  r_Trees.mIntValue = 0;
  EXPECT_EQ(t->mfOccludeObject(&tree), 1);
  EXPECT_EQ(gnRendItems, 0);
  r_Trees.mIntValue = 1;

  // A world effect's surface: the object slot 7 made for it, at the record's origin.
  SEffector treeEf{};
  treeEf.mpClientEffect = t;
  SSurface surface{};
  SSurfaceFile rec{};
  rec.vecA[0] = 600, rec.vecA[1] = 7, rec.vecA[2] = -3;
  EXPECT_EQ(t->mfCreateObject(&treeEf, &surface, &rec), t);
  ASSERT_NE(surface.mpObject, nullptr);
  EXPECT_FLOAT_EQ(surface.mpObject->mOrigin[0], 600);
  EXPECT_FLOAT_EQ(surface.mpObject->mOrigin[1], 7);
  EXPECT_FLOAT_EQ(surface.mpObject->mOrigin[2], -3);
  EXPECT_FLOAT_EQ(surface.mpObject->mAxes[1][1], 1);
  EXPECT_FLOAT_EQ(surface.mpObject->mAxes[0][1], 0);
  EXPECT_EQ(surface.mpObject->mREFlags, 512);
  EXPECT_EQ(surface.mpObject->mElement, t);
  gnRendItems = 0;
  t->mfAddSurfaceLit(&surface, 1);
  EXPECT_EQ(gnRendItems, 2);

  // Kept, the tree's sphere widens the view's bounds, which hold the walked leaves (here a small
  // box beside it), so that the shadows cast over it reach it; a view that walked no world keeps
  // no bounds.
  const float leafMins[3] = {0, 0, 0}, leafMaxs[3] = {10, 10, 10};
  for (bool walked : {true, false})
  {
    SCOPED_TRACE(walked);
    for (int k = 0; k < 3; k++)
    {
      gCurView.mMins[k] = walked ? leafMins[k] : 99999;
      gCurView.mMaxs[k] = walked ? leafMaxs[k] : -99999;
    }
    t->mfAddSurface(&surface);
    for (int k = 0; k < 3; k++)
    {
      const float centre = surface.mpObject->mOrigin[k] + t->mCentre[k];
      EXPECT_FLOAT_EQ(gCurView.mMins[k], walked ? std::min(leafMins[k], centre - t->mRadius) : 99999) << k;
      EXPECT_FLOAT_EQ(gCurView.mMaxs[k], walked ? std::max(leafMaxs[k], centre + t->mRadius) : -99999) << k;
    }
  }
  RendDelete(surface.mpObject);
  gHostView = SHostView{};
}

// The growth cuts the bark's strips and the leaves into runs, and into pieces of one primitive,
// each boxing its vertices; a view draws the spans of runs its planes reach (its side planes, and
// a portal view's clip plane), and of single primitives those whose own pieces they reach too:
// never one with a vertex in front of every plane (that would lose triangles on the screen), all
// of them as one span when the tree is wholly in view or r_NoCull is set, none when it is wholly
// out, neighbours merged. The planes go into the space of the object drawn, so a turned or moved
// tree is culled where it stands.
TEST_F(Trees, RunsCoverTheGrowthAndAViewDrawsTheRunsItsFrustumReaches)
{
  RegisterCommonVariables();
  const CRETree* t = Grow(kUneven);
  const CREBranches* b = t->mpBranches;
  const CRELeaves* l = t->mpLeaves;
  const int stride = b->mfStripLength();

  // The vertices of `count` primitives from `first`: the indices of strips, or leaves' corners.
  auto barkVerts = [&](int first, int count) {
    std::vector<const float*> v;
    for (int i = first * stride; i < (first + count) * stride; i++)
      v.push_back(b->mPositions[b->mIndices[i]].mV);
    return v;
  };
  auto leafVerts = [&](int first, int count) {
    std::vector<const float*> v;
    for (int i = 4 * first; i < 4 * (first + count); i++)
      v.push_back(l->mPositions[i].mV);
    return v;
  };
  struct SElement
  {
    const char* mName;
    const TArray<STreeRun>* mpRuns;
    const TArray<STreeRun>* mpPieces;
    int mnWhole;
    std::function<std::vector<const float*>(int, int)> mVerts;
  };
  const SElement kElements[] = {{"bark", &b->mRuns, &b->mPieces, b->mfWholeStrips(), barkVerts},
                                {"leaves", &l->mRuns, &l->mPieces, l->mfWholeLeaves(), leafVerts}};
  for (const SElement& e : kElements)
  {
    SCOPED_TRACE(e.mName);
    for (int length : {TREE_RUN_LENGTH, 1})
    {
      const TArray<STreeRun>& runs = length == 1 ? *e.mpPieces : *e.mpRuns;
      ASSERT_GT(runs.Num(), 2);
      int next = 0;
      for (int i = 0; i < runs.Num(); i++)
      {
        EXPECT_EQ(runs[i].mnFirst, next);
        EXPECT_TRUE(runs[i].mnCount > 0 && runs[i].mnCount <= length);
        next += runs[i].mnCount;
        for (const float* v : e.mVerts(runs[i].mnFirst, runs[i].mnCount))
          for (int k = 0; k < 3; k++)
            ASSERT_TRUE(v[k] >= runs[i].mMins[k] && v[k] <= runs[i].mMaxs[k]) << "run " << i;
      }
      EXPECT_EQ(next, e.mnWhole);
    }
  }

  // The view sees x from 0 to 1000 and y from -1000 to 1000; a portal view's clip plane keeps
  // x >= 0 too, or x <= 0, or y >= 0.
  gCurView = SRenderView{};
  gCurView.mFrustum[0] = SPlane{{1, 0, 0}, 0, 0, 0, 0, 0};
  gCurView.mFrustum[1] = SPlane{{-1, 0, 0}, -1000, 0, 0, 0, 0};
  gCurView.mFrustum[2] = SPlane{{0, 1, 0}, -1000, 0, 0, 0, 0};
  gCurView.mFrustum[3] = SPlane{{0, -1, 0}, -1000, 0, 0, 0, 0};
  const float kTurned[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};  // x along y, y along -x
  const float kPlain[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float kClipX[4] = {1, 0, 0, 0}, kClipBack[4] = {-1, 0, 0, 0}, kClipY[4] = {0, 1, 0, 0};
  enum { SOME, ALL, NONE };
  struct SViewCase
  {
    const char* mName;
    float mX;                  // the tree's x
    const float (*mpAxes)[3];
    const float* mpClip;       // the portal view's clip plane, or none
    int mnNoCull;
    int mExpect;
  };
  const SViewCase kCases[] = {
    {"wholly in view", 500, kPlain, nullptr, 0, ALL},
    {"wholly behind x = 0", -500, kPlain, nullptr, 0, NONE},
    {"across x = 0", 0, kPlain, nullptr, 0, SOME},
    {"turned, across x = 0", 0, kTurned, nullptr, 0, SOME},
    {"across x = 0, r_NoCull", 0, kPlain, nullptr, 1, ALL},
    {"wholly behind, r_NoCull", -500, kPlain, nullptr, 1, ALL},
    {"in view, before the clip plane", 500, kPlain, kClipX, 0, ALL},
    {"in view, wholly behind the clip plane", 500, kPlain, kClipBack, 0, NONE},
    {"in view, across the clip plane y = 0", 500, kPlain, kClipY, 0, SOME},
    {"in view, turned, across the clip plane", 500, kTurned, kClipY, 0, SOME},
    {"across the clip plane, r_NoCull", 500, kPlain, kClipY, 1, ALL},
  };
  CCObject tree{};
  for (const SViewCase& c : kCases)
    for (const SElement& e : kElements)
      for (bool pieces : {false, true})
      {
        SCOPED_TRACE(std::string(c.mName) + ", " + e.mName + (pieces ? ", pieces" : ", runs"));
        const TArray<STreeRun>& runs = *e.mpRuns;
        tree = CCObject{};
        tree.mOrigin[0] = c.mX;
        memcpy(tree.mAxes, c.mpAxes, sizeof(tree.mAxes));
        gpCurObject = &tree;
        r_NoCull.mIntValue = c.mnNoCull;
        gCurView.mFlags = c.mpClip ? VIEW_CLIP : 0;
        if (c.mpClip)
          memcpy(gCurView.mClipPlane, c.mpClip, sizeof(gCurView.mClipPlane));
        std::vector<std::pair<int, int>> spans;
        auto draw = [&](int first, int count) { spans.emplace_back(first, count); };
        if (pieces)
          ForSeenTreePieces(runs, *e.mpPieces, draw);
        else
          ForSeenTreeRuns(runs, draw);
        gpCurObject = nullptr;
        r_NoCull.mIntValue = 0;
        gCurView.mFlags = 0;

        // In primitives: runs' spans are of runs.
        auto first = [&](const std::pair<int, int>& s) { return pieces ? s.first : runs[s.first].mnFirst; };
        auto count = [&](const std::pair<int, int>& s) {
          return pieces ? s.second
                        : runs[s.first + s.second - 1].mnFirst + runs[s.first + s.second - 1].mnCount -
                              runs[s.first].mnFirst;
        };
        std::vector<bool> drawn(e.mnWhole, false);
        for (size_t i = 0; i < spans.size(); i++)
        {
          ASSERT_GT(spans[i].second, 0);
          if (i > 0)
          {
            EXPECT_GT(spans[i].first, spans[i - 1].first + spans[i - 1].second) << "spans not merged";
          }
          for (int p = first(spans[i]); p < first(spans[i]) + count(spans[i]); p++)
            drawn[p] = true;
        }
        int skipped = 0;
        for (int p = 0; p < e.mnWhole; p++)
        {
          if (drawn[p])
            continue;
          skipped++;
          // A primitive left out lies wholly behind one plane, vertex by vertex, in the world.
          std::vector<SPlane> planes(gCurView.mFrustum, gCurView.mFrustum + 4);
          if (c.mpClip)
            planes.push_back(SPlane{{c.mpClip[0], c.mpClip[1], c.mpClip[2]}, c.mpClip[3], 0, 0, 0, 0});
          bool behindOne = false;
          for (const SPlane& plane : planes)
          {
            bool allBehind = true;
            for (const float* v : e.mVerts(p, 1))
            {
              float w[3];
              for (int k = 0; k < 3; k++)
                w[k] = tree.mOrigin[k] + v[0] * tree.mAxes[0][k] + v[1] * tree.mAxes[1][k] + v[2] * tree.mAxes[2][k];
              allBehind = allBehind && VecDot(w, plane.mNormal) <= plane.mDist;
            }
            behindOne = behindOne || allBehind;
          }
          EXPECT_TRUE(behindOne) << "primitive " << p << " is left out with a vertex in view";
        }
        if (c.mExpect == ALL)
        {
          ASSERT_EQ(spans.size(), 1u);
          EXPECT_EQ(first(spans[0]), 0);
          EXPECT_EQ(count(spans[0]), e.mnWhole);
        }
        else if (c.mExpect == NONE)
          EXPECT_TRUE(spans.empty());
        else
          EXPECT_TRUE(skipped > 0 && skipped < e.mnWhole) << skipped << " of " << e.mnWhole;
        if (pieces && c.mExpect == SOME)
        {
          // Pieces leave out more than runs do, never less.
          std::vector<std::pair<int, int>> runSpans;
          auto byRuns = [&](int f, int n) { runSpans.emplace_back(f, n); };
          gpCurObject = &tree;
          gCurView.mFlags = c.mpClip ? VIEW_CLIP : 0;
          ForSeenTreeRuns(runs, byRuns);
          gpCurObject = nullptr;
          gCurView.mFlags = 0;
          int runSkipped = e.mnWhole;
          for (const std::pair<int, int>& s : runSpans)
            runSkipped -= runs[s.first + s.second - 1].mnFirst + runs[s.first + s.second - 1].mnCount -
                          runs[s.first].mnFirst;
          EXPECT_GT(skipped, runSkipped);
        }
      }
}

// The bark and the leaves draw themselves: each takes the batch over and counts what it draws,
// the leaves four indices to a vertex.
TEST_F(Trees, FillsTakeTheBatchOverAndCountTheirGeometry)
{
  ASSERT_NE(gpRender, nullptr);
  const CRETree* t = Grow(kEven);
  gRenderBatch.mnLayers = 2;
  gRenderBatch.mnVerts = 5;
  gRenderBatch.mnIndices = 9;
  t->mpBranches->mfFillRB();
  EXPECT_EQ(gRenderBatch.mpSelfDraw, t->mpBranches);
  EXPECT_EQ(gRenderBatch.mnVerts, 0);
  EXPECT_EQ(gRenderBatch.mnIndices, 0);
  t->mpLeaves->mfFillRB();
  EXPECT_EQ(gRenderBatch.mpSelfDraw, t->mpLeaves);
  const int bv = 14329, bi = 28644 + 14 * 512, lv = 4 * 1024, li = 4 * lv;
  EXPECT_EQ(gpRender->mnRendElements, 2);
  EXPECT_EQ(gpRender->mnRendVerts, bv + lv);
  EXPECT_EQ(gpRender->mnRendIndices, bi + li);
  EXPECT_EQ(gpRender->mnRendPassIndices, 2 * (bi + li));
  gRenderBatch = SRenderBatch{};
}
}  // namespace
