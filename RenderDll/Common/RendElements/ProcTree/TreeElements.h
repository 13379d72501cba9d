// The geometry of a procedural tree: the bark as triangle strips (CREBranches) and the leaves as
// quads (CRELeaves), grown by a recursion of tapered, bending branch segments (SBranchSegment)
// whose random numbers hang in a two-way tree (SRandomNode), one fixed value per branch position.
// The common code grows and counts the geometry; each back-end turns it into its own form
// (mfBuildGeometry), draws it (mfDraw) and releases it (the destructors).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "RenderDll/Common/RendElements/RendElement.h"
#include "Shared/TArray.h"

class CRETree;

struct STreeVec3
{
  float mV[3];
};
struct STreeVec2
{
  float mV[2];
};

// A 4 x 4 frame used with row vectors: rows X, Y, Z (axes, not normalised: they carry the scale)
// and O (origin), each with a fourth column of 0 (1 for O). A local point (x, y, z) lands at
// x X + y Y + z Z + O.
typedef float TTreeFrame[4][4];

// v = (x, y, z); the destination back.
float* VecSet(float* v, float x, float y, float z);
// to = from; the destination back.
float* VecCopy(float* to, const float* from);
// to = from x k; the destination back.
float* VecScale(float* to, const float* from, float k);

// One node of the random tree: a value drawn when the node is made, and children made on first
// use. Made with RendNewTagged, freed with RendDestroy, which frees the subtrees.
struct SRandomNode
{
  SRandomNode();
  ~SRandomNode();
  SRandomNode(const SRandomNode&) = delete;
  SRandomNode& operator=(const SRandomNode&) = delete;

  // The child, made (and its value drawn) on first use; null when out of memory.
  SRandomNode* mfChild0();
  SRandomNode* mfChild1();

  float mValue;               // one TreeRandom draw, 0..1
  SRandomNode* mpChildren[2]; // null until asked for
};

// A run of an element's primitives (bark strips or leaves) with the box their vertices span in
// the tree's space. A view draws only the runs its planes reach (its side planes, and a portal
// view's clip plane), so a tree seen through a small portal, standing at the screen's edge or
// behind a mirror, spares the triangles that would land nowhere.
struct STreeRun
{
  int mnFirst, mnCount;            // the primitives
  int mnFirstIndex, mnIndices;     // their place in a back-end's own index list, where it has one
  float mMins[3], mMaxs[3];
};
// Primitives a run holds (the last run of an element may hold fewer).
const int TREE_RUN_LENGTH = 16;

// Calls draw(first, count) for each span of `runs` that the current view's planes reach, in
// order, neighbouring runs merged into one span; the runs are in the space of the object being
// drawn. All the runs make one span when every one is seen (and under r_NoCull).
void ForSeenTreeRuns(const TArray<STreeRun>& runs, void (*draw)(void* context, int first, int count),
                     void* context);
template <class Draw>
void ForSeenTreeRuns(const TArray<STreeRun>& runs, Draw& draw)
{
  ForSeenTreeRuns(runs, [](void* c, int first, int count) { (*static_cast<Draw*>(c))(first, count); },
                  &draw);
}

// The same for single primitives: calls draw(first, count) for each span of the primitives, in
// order and merged, that lie in a run the view's planes reach and whose own box (`pieces`, one run
// for each primitive) they reach too; a primitive without a box of its own goes with its run. All
// the runs' primitives make one span when every one is seen (and under r_NoCull).
void ForSeenTreePieces(const TArray<STreeRun>& runs, const TArray<STreeRun>& pieces,
                       void (*draw)(void* context, int first, int count), void* context);
template <class Draw>
void ForSeenTreePieces(const TArray<STreeRun>& runs, const TArray<STreeRun>& pieces, Draw& draw)
{
  ForSeenTreePieces(runs, pieces,
                    [](void* c, int first, int count) { (*static_cast<Draw*>(c))(first, count); }, &draw);
}

// The spans of the first `whole` primitives that the current view sees (ForSeenTreePieces, each
// span cut at `whole`; every one of them without runs), into `spans`, which keeps its capacity so
// that a draw allocates nothing once it has grown; true when they are all of them, as one span.
bool GatherSeenTreePieces(const TArray<STreeRun>& runs, const TArray<STreeRun>& pieces, int whole,
                          std::vector<std::pair<int, int>>& spans);

// The bark: every branch segment a six-sided tube whose side is one triangle strip of
// 2 (sides + 1) indices, joined to each child by one more strip; a segment that goes on into no
// child ends in a strip of the same length that closes its top ring, so the bark is closed and
// only its faces towards the eye need drawing.
class CREBranches : public CRendElement
{
public:
  CREBranches(SEffector* ef, int sides);
  ~CREBranches() override;                                  // 0: the back-end's
  void mfFillRB() override;                                 // 1
  void mfDraw(SEffector* ef, SEfLayer* layer) override;     // 13: the back-end's
  void mfBuildGeometry() override;                          // 14: the back-end's

  // Appends a vertex: the normal, the texture coordinates and the position times `scale`.
  // Returns its index; -1 when out of memory.
  int mfAddVertex(const float* normal, const float* st, const float* position, float scale);
  void mfAddIndex(int index);
  // Frees the vertex arrays and the ring table; the back-ends' destructors call it.
  void mfFreeArrays();
  // Triangle strips the indices hold: 2 (sides + 1) indices each.
  int mfStripLength() const { return 2 * mnSides + 2; }
  // Whole strips the indices hold; a back-end draws these and no trailing part.
  int mfWholeStrips() const { return mIndices.Num() / mfStripLength(); }
  // Makes mRuns and mPieces from the whole strips (indices outside the vertices are left out of
  // the boxes).
  void mfBuildRuns();

  TArray<STreeVec3> mPositions;
  TArray<STreeVec3> mNormals;      // not normalised: they carry the tree's frame scale
  TArray<STreeVec2> mTexCoords;
  TArray<int> mIndices;            // strips of mfStripLength() indices
  TArray<uint16_t> mBackEndIndices; // a back-end's own index list (Quillax: the strips as a
                                    // triangle list)
  SEffector* mpEffector;           // the bark's; not owned
  uintptr_t mGeometry[2];          // the back-end's handles, 0 = none: Parvane's display list in
                                   // [0]; Quillax's vertex and index buffers
  int mnSides;
  double (*mRingTable)[2];         // sides + 1 pairs (cos, sin) of 2 pi i / sides; owned
  TArray<STreeRun> mRuns;          // runs of whole strips, made with the growth
  TArray<STreeRun> mPieces;        // one run for each whole strip, made with mRuns
};

// The leaves: one quad of four vertices each, with one normal.
class CRELeaves : public CRendElement
{
public:
  CRELeaves(SEffector* ef, int value, float leafSize);
  ~CRELeaves() override;                                    // 0: the back-end's
  void mfFillRB() override;                                 // 1
  void mfDraw(SEffector* ef, SEfLayer* layer) override;     // 13: the back-end's
  void mfBuildGeometry() override;                          // 14: the back-end's

  // One leaf on the frame: a quad of 2 mLeafSize across and 2 mLeafSize long from the frame's
  // origin along Z, facing X; corners times `scale`.
  void mfAddLeaf(const TTreeFrame frame, float scale);
  // Frees the vertex arrays; the back-ends' destructors call it.
  void mfFreeArrays();
  // Leaves whose normal and four vertices (positions, colours, coordinates) are all there; a
  // back-end draws these.
  int mfWholeLeaves() const;
  // Makes mRuns and mPieces from the whole leaves.
  void mfBuildRuns();

  SEffector* mpEffector;           // the leaves'; not owned
  int mReserved;
  float mLeafSize;                 // half the leaf's width, in tree units
  int mValue;                      // the tree gives 7; nothing reads it
  int mnLeaves;
  uintptr_t mGeometry[2];          // as CREBranches::mGeometry
  TArray<STreeVec3> mPositions;    // four a leaf
  TArray<STreeVec3> mNormals;      // one a leaf
  TArray<uint32_t> mColors;        // one a vertex: -1, opaque white
  TArray<STreeVec2> mTexCoords;    // four a leaf
  TArray<uint16_t> mIndices;       // filled by a back-end that draws indexed quads (Quillax)
  TArray<STreeVec3> mCornerNormals; // filled by a back-end that draws the leaves from arrays
                                    // (Parvane): each leaf's normal at its four corners
  double mUnused;                  // 1.0; nothing reads it
  TArray<STreeRun> mRuns;          // runs of whole leaves, made with the growth
  TArray<STreeRun> mPieces;        // one run for each whole leaf, made with mRuns
};

// Segments a tree may grow; a growth that would go past it ends its branches in leaves, with a
// message. A tree of the demo's kind grows some hundreds.
const int MAX_TREE_SEGMENTS = 16384;
// The limit in force: MAX_TREE_SEGMENTS, unless a fuzzer lowers it for the process, since a
// larger tree takes no other path.
extern int gnMaxTreeSegments;

// One branch segment during a rebuild: the indices of its two vertex rings and its children.
// The root lives on the stack and owns two blocks, sized by counting the growth beforehand, from
// which every segment takes its rings and its children in turn; they go at the rebuild's end.
struct SBranchSegment
{
  // Grows the whole tree from the root: the root segment, then its flared base.
  SBranchSegment(CRETree* tree, CREBranches* branches, CRELeaves* leaves, SRandomNode* node);
  // A segment not grown yet: mfGrow grows it.
  SBranchSegment();
  ~SBranchSegment();
  SBranchSegment(const SBranchSegment&) = delete;
  SBranchSegment& operator=(const SBranchSegment&) = delete;

  // One segment on `frame` at depth `depth`, and its children or leaves below it; its rings and
  // children come from `root`'s blocks.
  void mfGrow(CRETree* tree, CREBranches* branches, CRELeaves* leaves, SRandomNode* node,
              const TTreeFrame frame, float vBase, float twist, float length, int depth,
              SBranchSegment* root);

  int* mRings[2];                  // bottom and top ring: sides + 1 vertex indices each; null
                                   // when the ring block ran out
  SBranchSegment* mChildren[2];    // null where the branch ends in a leaf
  // The root's blocks (null elsewhere): segments and ring entries for the whole growth, and how
  // many of each are taken.
  SBranchSegment* mpSegmentBlock;
  int* mpRingBlock;
  int mnSegmentBlock, mnSegmentsTaken, mnRingBlock, mnRingsTaken;
};
