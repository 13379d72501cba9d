// The tree generator: each segment a tapered tube that splits into two shorter, bent children
// until the branches get too short or too deep, where they end in leaves. The random values come
// from the tree's random nodes, so that a branch position keeps its numbers from one growth to
// the next.
#include <cmath>
#include <cstring>
#include <new>

#include "RenderDll/Common/RendElements/ProcTree/CRETree.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeTables.h"
#include "Shared/RendMemory.h"

int gnMaxTreeSegments = MAX_TREE_SEGMENTS;

float* VecSet(float* v, float x, float y, float z)
{
  v[0] = x, v[1] = y, v[2] = z;
  return v;
}

float* VecCopy(float* to, const float* from)
{
  return VecSet(to, from[0], from[1], from[2]);
}

float* VecScale(float* to, const float* from, float k)
{
  return VecSet(to, from[0] * k, from[1] * k, from[2] * k);
}

// ---------------------------------------------------------------------------------------------
// Random nodes.

SRandomNode::SRandomNode() : mValue((float)TreeRandom()), mpChildren{nullptr, nullptr} {}

SRandomNode::~SRandomNode()
{
  RendDestroy(mpChildren[0]);
  RendDestroy(mpChildren[1]);
}

SRandomNode* SRandomNode::mfChild0()
{
  if (!mpChildren[0])
    mpChildren[0] = RendNewTagged<SRandomNode>("new SRandomNode");
  return mpChildren[0];
}

SRandomNode* SRandomNode::mfChild1()
{
  if (!mpChildren[1])
    mpChildren[1] = RendNewTagged<SRandomNode>("new SRandomNode");
  return mpChildren[1];
}

// ---------------------------------------------------------------------------------------------
// Vertices and leaves.

int CREBranches::mfAddVertex(const float* normal, const float* st, const float* position, float scale)
{
  const int index = mPositions.Num();
  // The assertion's text is the one the host's reports have always shown for this check.
  if (!((mNormals.Num() == index) && (mTexCoords.Num() == index)))
    RendAssertFail("(normals.Num()==index)&&(texcoords.Num()==index)", "Branches", 46);
  STreeVec3 n, p;
  STreeVec2 t;
  VecCopy(n.mV, normal);
  VecScale(p.mV, position, scale);
  t.mV[0] = st[0], t.mV[1] = st[1];
  if (mNormals.AddElem(n) < 0 || mTexCoords.AddElem(t) < 0 || mPositions.AddElem(p) < 0)
    return -1;
  return index;
}

void CREBranches::mfAddIndex(int index)
{
  mIndices.AddElem(index);
}

void CRELeaves::mfAddLeaf(const TTreeFrame frame, float scale)
{
  const float b = mLeafSize;
  const float* y = frame[1];
  const float* z = frame[2];
  const float* o = frame[3];
  mnLeaves++;
  STreeVec3 normal;
  VecCopy(normal.mV, frame[0]);
  mNormals.AddElem(normal);
  // Corners: the two at the origin across Y, then the two 2b up Z.
  struct SCorner
  {
    float mAcross, mUp, mS, mT;
  };
  static const SCorner kCorners[4] = {{-1, 0, 1, 1}, {1, 0, 0, 1}, {1, 2, 0, 0}, {-1, 2, 1, 0}};
  for (const SCorner& c : kCorners)
  {
    STreeVec3 p;
    for (int k = 0; k < 3; k++)
      p.mV[k] = (o[k] + c.mAcross * b * y[k] + c.mUp * b * z[k]) * scale;
    const STreeVec2 st = {{c.mS, c.mT}};
    mPositions.AddElem(p);
    mTexCoords.AddElem(st);
    mColors.AddElem(0xFFFFFFFFu);
  }
}

// ---------------------------------------------------------------------------------------------
// Segments.

namespace
{
float Clamp01(float v)
{
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

// The child's frame: scaled by s, turned by the rotation whose rows are `q`, moved to the top of
// the segment, then the parent's frame.
void ChildFrame(const TTreeFrame parent, const float q[3][3], float s, TTreeFrame out)
{
  for (int r = 0; r < 3; r++)
  {
    for (int k = 0; k < 3; k++)
      out[r][k] = s * (q[r][0] * parent[0][k] + q[r][1] * parent[1][k] + q[r][2] * parent[2][k]);
    out[r][3] = 0;
  }
  for (int k = 0; k < 3; k++)
    out[3][k] = parent[3][k] + parent[2][k];
  out[3][3] = 1;
}

// The rotation by `degrees` about the axis (sx, sy, 0), as rows for row vectors: that of the unit
// quaternion (axis / |axis| sin(a / 2), cos(a / 2)); the identity for a zero axis.
void AxisRotation(double sx, double sy, float degrees, float q[3][3])
{
  const double length = std::sqrt(sx * sx + sy * sy);
  if (length == 0)
  {
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++)
        q[r][c] = r == c ? 1.0f : 0.0f;
    return;
  }
  double half, w;
  TreeSinCos(degrees * 0.5, &half, &w);
  const double x = sx / length * half, y = sy / length * half, z = 0;
  q[0][0] = (float)(1 - 2 * (y * y + z * z));
  q[0][1] = (float)(2 * (x * y + z * w));
  q[0][2] = (float)(2 * (x * z - y * w));
  q[1][0] = (float)(2 * (x * y - z * w));
  q[1][1] = (float)(1 - 2 * (x * x + z * z));
  q[1][2] = (float)(2 * (y * z + x * w));
  q[2][0] = (float)(2 * (x * z + y * w));
  q[2][1] = (float)(2 * (y * z - x * w));
  q[2][2] = (float)(1 - 2 * (x * x + y * y));
}

// The two children's length factors from their random values.
void ChildScales(const CRETree* tree, float u0, float u1, float scales[2])
{
  // A balance outside 0..1 would take the root of a negative number.
  const float b = Clamp01(tree->mBalance), f = tree->mFullness;
  scales[0] = Clamp01(std::sqrt(1 - b) + (0.3f * u0 - 0.1f) * f);
  scales[1] = Clamp01(std::sqrt(b) + (0.3f * u1 - 0.1f) * f);
}

// Whether a child of that length below a segment at `depth` is long and shallow enough for a
// segment of its own.
bool ChildGrows(const CRETree* tree, int depth, float childLength)
{
  return depth + 1 < tree->mnTreeDepth && childLength >= tree->mMinLength;
}

struct SGrowthSize
{
  int mnSegments, mnLeaves, mnEnds;  // mnEnds: segments whose children are both leaves
};

// The segments and leaves a growth from `node` makes, decided as mfGrow decides them, without
// making anything: a node not made yet (null) takes the value the generator gives next, in the
// order the growth makes the nodes. The caller puts the generator's state back.
void CountGrowth(const CRETree* tree, const SRandomNode* node, float length, int depth,
                 SGrowthSize* size)
{
  size->mnSegments++;
  const SRandomNode* nodes[2];
  float u[2];
  for (int c = 0; c < 2; c++)
  {
    nodes[c] = node ? node->mpChildren[c] : nullptr;
    u[c] = nodes[c] ? nodes[c]->mValue : (float)TreeRandom();
  }
  float scales[2];
  ChildScales(tree, u[0], u[1], scales);
  int leaves = 0;
  for (int c = 0; c < 2; c++)
  {
    const float childLength = length * scales[c];
    if (ChildGrows(tree, depth, childLength) && size->mnSegments < gnMaxTreeSegments)
      CountGrowth(tree, nodes[c], childLength, depth + 1, size);
    else
      size->mnLeaves++, leaves++;
  }
  size->mnEnds += leaves == 2;
}

// Sizes the arrays for the whole growth from `node`, so that they are not moved as they fill;
// what the growth makes at most.
SGrowthSize ReserveGrowth(const CRETree* tree, CREBranches* branches, CRELeaves* leaves,
                          const SRandomNode* node)
{
  const double state = gTreeRandomState;
  SGrowthSize size = {0, 0, 0};
  CountGrowth(tree, node, 1.0f, 0, &size);
  gTreeRandomState = state;
  // Two rings a segment and the base's; a side strip a segment, a joint strip a segment but the
  // root, the base's strip, and an end's strip for each branch that ends.
  const int ring = branches->mnSides + 1;
  const int vertices = ring * (2 * size.mnSegments + 1);
  branches->mPositions.Reserve(vertices);
  branches->mNormals.Reserve(vertices);
  branches->mTexCoords.Reserve(vertices);
  branches->mIndices.Reserve(2 * ring * (2 * size.mnSegments + size.mnEnds));
  leaves->mPositions.Reserve(4 * size.mnLeaves);
  leaves->mTexCoords.Reserve(4 * size.mnLeaves);
  leaves->mColors.Reserve(4 * size.mnLeaves);
  leaves->mNormals.Reserve(size.mnLeaves);
  return size;
}

// One ring of sides + 1 vertices around the frame's Z axis: radius `radius` at height `height`,
// texture row `v`; their indices into `ring`.
void AddRing(CREBranches* branches, const TTreeFrame frame, float radius, float height, float v,
             float scale, int* ring)
{
  const int n = branches->mnSides;
  // With room for the whole ring in arrays of one length (the growth sizes them beforehand), the
  // vertices go straight in, as mfAddVertex would append them one by one.
  const int first = branches->mPositions.Num();
  const bool room = branches->mNormals.Num() == first && branches->mTexCoords.Num() == first &&
                    first + n + 1 <= branches->mPositions.mnMax &&
                    first + n + 1 <= branches->mNormals.mnMax &&
                    first + n + 1 <= branches->mTexCoords.mnMax;
  for (int i = 0; i <= n; i++)
  {
    const float c = (float)branches->mRingTable[i][0], s = (float)branches->mRingTable[i][1];
    float normal[3], position[3];
    for (int k = 0; k < 3; k++)
    {
      normal[k] = c * frame[0][k] + s * frame[1][k];
      position[k] = radius * normal[k] + height * frame[2][k] + frame[3][k];
    }
    const float st[2] = {(float)i / (float)n, v};
    if (!room)
    {
      ring[i] = branches->mfAddVertex(normal, st, position, scale);
      continue;
    }
    STreeVec3& nv = branches->mNormals.mData[first + i];
    STreeVec3& pv = branches->mPositions.mData[first + i];
    STreeVec2& tv = branches->mTexCoords.mData[first + i];
    VecCopy(nv.mV, normal);
    VecScale(pv.mV, position, scale);
    tv.mV[0] = st[0], tv.mV[1] = st[1];
    ring[i] = first + i;
  }
  if (room)
    branches->mPositions.mnUse = branches->mNormals.mnUse = branches->mTexCoords.mnUse = first + n + 1;
}
// Closes a ring of sides + 1 vertices (the last the first again) with a strip of the bark's
// length: the ring's corners taken from both sides in turn (0, 1, n - 1, 2, n - 2, ...), which
// makes n - 2 triangles that turn the way the ring runs (outwards at a branch's top), and the last
// corner repeated for the rest, which makes triangles of no area. A ring of fewer than three sides
// encloses nothing.
void AddEnd(CREBranches* branches, const int* ring)
{
  const int n = branches->mnSides;
  if (n < 3)
    return;
  int low = 0, high = n, corner = 0;
  for (int i = 0; i < branches->mfStripLength(); i++)
  {
    if (i < n)
      corner = i % 2 ? ++low : (i ? --high : 0);
    branches->mfAddIndex(ring[corner]);
  }
}
}  // namespace

SBranchSegment::SBranchSegment()
    : mRings{nullptr, nullptr}, mChildren{nullptr, nullptr}, mpSegmentBlock(nullptr),
      mpRingBlock(nullptr), mnSegmentBlock(0), mnSegmentsTaken(0), mnRingBlock(0), mnRingsTaken(0)
{
}

SBranchSegment::SBranchSegment(CRETree* tree, CREBranches* branches, CRELeaves* leaves,
                               SRandomNode* node)
    : SBranchSegment()
{
  static const TTreeFrame kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // The blocks for every segment but the root and for every ring, as the count found them: a
  // segment whose block ran out (or was not given) fails as an allocation that fails.
  const SGrowthSize size = ReserveGrowth(tree, branches, leaves, node);
  const size_t ring = (size_t)branches->mnSides + 1;
  if (size.mnSegments > 1)
    mpSegmentBlock = (SBranchSegment*)RendAlloc(sizeof(SBranchSegment) * (size_t)(size.mnSegments - 1),
                                                "new SBranchSegment");
  mnSegmentBlock = mpSegmentBlock ? size.mnSegments - 1 : 0;
  mpRingBlock = (int*)RendAlloc(sizeof(int) * 2 * ring * (size_t)size.mnSegments, "SBranchSegment");
  mnRingBlock = mpRingBlock ? (int)(2 * ring) * size.mnSegments : 0;
  mfGrow(tree, branches, leaves, node, kIdentity, 0, 0, 1.0f, 0, this);
  if (!mRings[0])
    return;

  // The flared base: a strip from the root's bottom ring down and out to a wider ring below it.
  const int n = branches->mnSides;
  const float r = tree->mBranchSize;
  for (int i = 0; i <= n; i++)
  {
    const float c = (float)branches->mRingTable[i][0], s = (float)branches->mRingTable[i][1];
    float normal[3], position[3];
    const float st[2] = {(float)i / (float)n, -r - 0.5f};
    branches->mfAddIndex(mRings[0][i]);
    branches->mfAddIndex(branches->mfAddVertex(VecSet(normal, c, s, 0.5f), st,
                                               VecSet(position, 1.5f * r * c, 1.5f * r * s, -0.5f),
                                               tree->mScale));
  }
}

SBranchSegment::~SBranchSegment()
{
  for (int i = 0; i < mnSegmentsTaken; i++)
    mpSegmentBlock[i].~SBranchSegment();
  RendDelete(mpSegmentBlock);
  RendDelete(mpRingBlock);
}

void SBranchSegment::mfGrow(CRETree* tree, CREBranches* branches, CRELeaves* leaves,
                            SRandomNode* node, const TTreeFrame frame, float vBase, float twist,
                            float length, int depth, SBranchSegment* root)
{
  const int n = branches->mnSides;
  const float r = tree->mBranchSize, k = tree->mScale;
  tree->mnSegments++;

  // 1. The rings and this segment's twist.
  if (root->mnRingsTaken + 2 * (n + 1) > root->mnRingBlock)
    return;
  mRings[0] = root->mpRingBlock + root->mnRingsTaken;
  mRings[1] = mRings[0] + n + 1;
  root->mnRingsTaken += 2 * (n + 1);
  const float t = twist + tree->mTwist;

  // 2. The random values of the two children's positions.
  SRandomNode* nodes[2] = {node->mfChild0(), node->mfChild1()};
  const float u0 = nodes[0] ? nodes[0]->mValue : 0.5f, u1 = nodes[1] ? nodes[1]->mValue : 0.5f;

  // 3. The children's length factors and bends; the top ring narrows to the longer child.
  const float b = Clamp01(tree->mBalance), spread = tree->mSpread;
  float scales[2];
  ChildScales(tree, u0, u1, scales);
  const float bends[2] = {spread * b * 90.0f, -spread * (1 - b) * 90.0f};
  const float taper = scales[0] > scales[1] ? scales[0] : scales[1];

  // 4, 5. The bottom ring, R up the frame with radius R, and the top ring, R below the top.
  AddRing(branches, frame, r, r, vBase, k, mRings[0]);
  AddRing(branches, frame, taper * r, 1 - r, vBase + 1 - 2 * r, k, mRings[1]);

  // 6, 7. Each child: a segment of its own while it is long and shallow enough, else a leaf.
  double sine, cosine;
  TreeSinCos(t, &sine, &cosine);
  for (int c = 0; c < 2; c++)
  {
    float q[3][3];
    AxisRotation(sine, cosine, bends[c], q);
    TTreeFrame child;
    ChildFrame(frame, q, scales[c], child);
    const float childLength = length * scales[c];
    const bool grows = ChildGrows(tree, depth, childLength);
    if (grows && tree->mnSegments >= gnMaxTreeSegments)
      tree->mnSegmentsRefused++;
    else if (grows && nodes[c])
    {
      if (root->mnSegmentsTaken < root->mnSegmentBlock)
      {
        SBranchSegment* segment = new (&root->mpSegmentBlock[root->mnSegmentsTaken++]) SBranchSegment;
        mChildren[c] = segment;
        segment->mfGrow(tree, branches, leaves, nodes[c], child, vBase + 1, t, childLength,
                        depth + 1, root);
        continue;
      }
    }
    leaves->mfAddLeaf(child, k);
  }

  // 8. The side as one strip, then a strip up into each child, the second child first.
  for (int i = 0; i <= n; i++)
  {
    branches->mfAddIndex(mRings[1][i]);
    branches->mfAddIndex(mRings[0][i]);
  }
  int joints = 0;
  for (int c = 1; c >= 0; c--)
  {
    const SBranchSegment* child = mChildren[c];
    if (!child || !child->mRings[0] || !child->mRings[1])
      continue;
    joints++;
    for (int i = 0; i <= n; i++)
    {
      branches->mfAddIndex(child->mRings[0][i]);
      branches->mfAddIndex(mRings[1][i]);
    }
  }

  // 9. A branch that goes on into no segment ends here: its top ring is closed by one more strip,
  // so that its tube is closed and its faces that turn away from the eye can be left out.
  if (!joints)
    AddEnd(branches, mRings[1]);
}
