// Mesh models (".ymm"): a triangle mesh with compressed per-frame positions, drawn through one
// render element; and what mesh models share with the motion models' bones: the model vertex
// buffer, the weld of triangle corners and the fill of welded vertices into the render batch.
#pragma once

#include <cstdint>

#include "RenderDll/Common/Effectors/EffectorHolds.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/RendElements/RendElement.h"

struct SEffector;

// One record of the model vertex buffer, and a motion model's vertex.
struct SModelVert
{
  float mPos[3];
  float mNormal[3];        // a motion vertex's from its file; a mesh position's from its
                           // triangles (SMeshNormal)
  int32_t mFlag;           // bit 5 of a motion vertex's file flags; meshes have none
  int32_t mUnused;
};
static_assert(sizeof(SModelVert) == 32, "eight words a record");

// Mesh frames are interpolated and bones deformed here before the fill copies them into the
// render batch: a mesh frame or a bone holds at most this many vertices.
const int MAX_MODEL_VERTS = 1024;
extern SModelVert gModelVertBuf[MAX_MODEL_VERTS];

struct SModelSt
{
  float mS, mT;
};

// The model counters of the status report, zeroed with the frame statistics.
struct SModelStats
{
  int mnIndices, mnVerts;  // "Num Indices", "Num Verts": what mesh and bone fills added
  int mnRendBones;         // "Num Rend. Bones"
  int mnRendModels;        // "Num Rend. Models"
  int mnOccludedModels;    // "Num BSP Occluded Models"
};
extern SModelStats gModelStats;

// ---- the weld ----

// Turns triangle corners {vertex, texture coordinate} into welded vertices: the first corner of
// a vertex keeps the vertex's own number, a further texture coordinate of it gets a number after
// the vertices. The entries after the vertices are found through a hash of {vertex, coordinate},
// so that a weld costs the same for every corner whatever the file holds; the numbers are those a
// search of the entries in order would give, since an entry is added only when none matches.
// The tables are the host's for the welder's life.
class CModelWelder
{
public:
  static const int TABLE_SIZE = 65536;  // welded numbers fit 16 bits
  static const int MAX_CORNERS = 65536; // corners one weld takes: the corner buffer's size

  CModelWelder();
  CModelWelder(const CModelWelder&) = delete;
  CModelWelder& operator=(const CModelWelder&) = delete;
  ~CModelWelder();
  // Starts a weld of `numVerts` vertices and at most `corners` corners; false when the tables
  // cannot be had or the vertices alone fill the table.
  bool mfBegin(int numVerts, int corners);
  // The welded number of the corner; -1 when the table is full or more corners came than begun.
  int mfWeld(int vertex, int st);
  // One word per welded number so far: vertex in the low 16 bits, coordinate in the high 16 bits
  // (0 for a vertex no corner used). False when out of memory.
  bool mfWelded(TArray<uint32_t>& out) const;
  int mfCount() const { return mnNextFree; }

private:
  struct SEntry
  {
    int32_t mbUsed;
    int16_t mnVertex;
    int16_t mnSt;
  };
  // A slot of the hash of the entries after the vertices: the entry's number, valid while the
  // slot's weld number is the current weld's.
  struct SSlot
  {
    uint32_t mnWeld;
    int32_t mnEntry;
  };
  // Both sized for the largest weld begun, so that a small model asks for little.
  SEntry* mpTable;
  SSlot* mpHash;    // 1 << mnHashBits slots
  int mnCapacity;   // entries of mpTable
  int mnHashBits;
  uint32_t mnWeld;  // numbers the welds, so that the hash needs no clearing between them
  int mnVerts;      // entries below are the vertices' own
  int mnNextFree;
  int mnLimit;      // entries this weld may use: TABLE_SIZE, or fewer for fewer corners
};

// ---- the fill ----

// What a model element copies into the render batch: welded vertices whose positions come from
// source records and whose coordinates from a pair array, and triangle indices of welded numbers.
struct SModelFill
{
  const SModelVert* mpVerts;   // indexed by a welded vertex's low 16 bits
  const SModelSt* mpSt;        // indexed by its high 16 bits
  int mnSt;                    // pairs in mpSt: a welded vertex whose number is past them (a model
                               // without coordinates, an entry no corner used) gets (0, 0)
  const uint32_t* mpWelded;
  int mnWelded;
  const int32_t* mpIndices;    // welded numbers, below mnWelded
  int mnIndices;
  bool mbVertexFlags;          // bones: a vertex's flag word is its own record's; meshes have none
};

// Appends the vertices and indices after what the batch holds, ending the batch first when they
// would not fit; an element too big for any batch is reported and not written. Counts them in
// gModelStats. Returns the indices added.
int ModelFillBatch(const SModelFill& fill);

// ---- mesh models ----

struct SMeshFrame
{
  float mScale[3];
  float mTranslate[3];
  char mName[16];          // kept empty
  uint8_t* mpVerts;        // vertex count entries of x, y, z, unused; host memory, owned
};

// A mesh position's normal: the outward normals of its triangles, each weighed by the triangle's
// angle at the position, summed and made unit length; zero for a position no triangle with an area
// uses. The file has none, and the fill's lighting reads one for every vertex.
struct SMeshNormal
{
  float mDir[3];
};

struct SMeshTri
{
  int16_t mVerts[3];       // position indices, checked below the vertex count
  int16_t mSt[3];          // texture-coordinate indices, checked below their count; 0 without any
};

class CRModelMesh;

// The render element of a mesh model (element type 4).
class CREModelMesh : public CRendElement
{
public:
  CREModelMesh();
  ~CREModelMesh() override;                                            // 0
  void mfFillRB() override;                                            // 1

  // out[i] = move + back x old vertex i + front x vertex i, per axis, for `count` positions.
  static void mfLerpVerts(int count, const uint8_t* verts, const uint8_t* oldVerts, SModelVert* out,
                          const float* move, const float* frontScale, const float* backScale);

  TArray<int32_t> mIndices;    // three welded numbers per triangle, in file order
  TArray<uint32_t> mWelded;    // position index low 16 bits, texture-coordinate index high
  CRModelMesh* mpModel;        // the level of detail the lists were welded from: the fill draws
                               // its frames, whichever entity's model named the item
};

class CRModelMesh : public CModel
{
public:
  CRModelMesh();
  ~CRModelMesh() noexcept(false) override;                             // 0
  void mfLoadModel() override;                                         // 1
  void mfOcclude() override;                                           // 2

  // 1 when the model lies wholly outside the view for the entity, else 0. `corners` receives the
  // eight corners of its box in the world, when the model has a frame.
  int mfCullModel(float (*corners)[3], const CCObject* obj);
  // The level of detail for a viewer `distance` units away: one link further per
  // r_MeshModelLodBias units.
  CRModelMesh* mfLevelForDistance(float distance);

  TArray<SMeshFrame> mFrames;
  TArray<SMeshTri> mTris;
  TArray<SModelSt> mSt;
  int mnVerts;                 // positions in every frame, at most MAX_MODEL_VERTS
  TArray<SMeshNormal> mNormals;  // one per position, of frame 0: the frame the fill draws
  TArray<SEffector*> mSkins;
  SEffector* mpDrawEffector;   // the first skin, else the default effector: never null once loaded
                               // with effectors about
  int mnFogVolume;             // placed in the item's key
  CREModelMesh* mpElement;     // null without vertices
  CRModelMesh* mpNextLevel;    // next coarser level, null at the end of the chain
  CEffectorHolds mEffectorHolds;  // its skins and draw effector, held while it lives

private:
  bool mfReadHeader(struct SYmmHeaderFile& header);
  bool mfReadSt(int n);
  bool mfReadTris(int n);
  bool mfReadFrames(int n, int frameSize);
  void mfComputeBounds();
  bool mfComputeNormals();
  void mfReadSkins();
  bool mfWeld();
};
