// The elements of world surfaces: planar faces and triangle meshes. The world walk asks them to
// add themselves to the frame; the draw loop asks them to fill the render batch.
#pragma once

#include "RenderDll/Common/RendElements/RendElement.h"
#include "Shared/VecMath.h"

struct SSurface;
struct SEffector;

// Slot 7 of the elements that stand at world-effect surfaces (trees, terrains): a new object at
// the file record's origin with identity axes, kept by the surface, whose element is the
// effector's shared client effect; returns that element for the surface to refer to.
CRendElement* WorldEffectCreateObject(SEffector* ef, void* surface, void* rec);

// A vertex of a face or mesh: position, texture s and t, lightmap s and t (a mesh leaves them 0),
// colour bytes R, G, B, A.
struct SWorldElementVertex
{
  float mPos[3];
  float mSt[2];
  float mLmSt[2];
  uint8_t mColor[4];
};
static_assert(sizeof(SWorldElementVertex) == 32, "8 words a vertex");

class CREFace : public CRendElement
{
public:
  CREFace();
  ~CREFace() override;
  void mfFillRB() override;                                           // 1
  int mfMarkDynLights(int mask) override;                             // 4
  void mfAddSurface(void* surface) override;                          // 5
  void mfAddSurfaceLit(void* surface, int mask) override;             // 6
  CRendElement* mfClone() override;                                   // 8
  void mfGetPlane(SPlane* plane) override;                            // 9
  void mfGetCenter(float* centre) override;                           // 10
  // Each vertex up to `limit`: outA = a x (position, 1), outB = b x outA (column order, 4 floats
  // each). Returns the face's vertex count, also when the limit stopped it earlier.
  int mfTransformVerts(const float* a, const float* b, float* outA, float* outB,
                       int limit) override;                           // 11

  // Adds the lights of `mask` that reach the face's plane to its mask, which starts empty on the
  // first mark of a frame; returns the face's mask.
  int mfMarkLights(int mask);

  SPlane mPlane;
  SSurface* mpSurface;         // the owner
  int mnVerts, mnIndices;
  SWorldElementVertex* mpVerts;  // owned unless mbShared
  uint32_t* mpVertBuffer;      // one zeroed word per vertex for deformed faces; owned unless mbShared
  int* mpIndices;              // owned unless mbShared
  int mFaceValue;
  int mbShared;                // a clone: the arrays belong to the face it was copied from
};

class CRETriMesh : public CRendElement
{
public:
  CRETriMesh();
  ~CRETriMesh() override;
  void mfFillRB() override;                                           // 1
  int mfMarkDynLights(int mask) override;                             // 4
  void mfAddSurface(void* surface) override;                          // 5
  void mfAddSurfaceLit(void* surface, int mask) override;             // 6
  CRendElement* mfClone() override;                                   // 8

  float mMins[3], mMaxs[3];
  float mCentre[3];
  float mRadius;
  int mnVerts, mnIndices;
  SWorldElementVertex* mpVerts;  // owned unless mbShared
  int* mpIndices;              // owned unless mbShared
  float* mpNormals;            // 3 floats a vertex; owned unless mbShared
  int mbShared;
};

// Per-frame counters of the status report, zeroed by the frame statistics' reset.
struct SWorldElementStats
{
  int mnFacesTested, mnFacesAdded, mnFaceVerts, mnFaceIndices;
  int mnRendDetails, mnCalcDetails;    // no operation counts these: they print 0
  int mnMeshesTested, mnMeshesFilled, mnMeshVerts, mnMeshIndices;
  int mnCurvesTested, mnCurvesFilled, mnCurveVerts, mnCurveIndices;
  int mnCurveSphereIn, mnCurveSphereOut, mnCurveSphereClip;   // outcomes of the culling tests
  int mnCurveBoxIn, mnCurveBoxOut, mnCurveBoxClip;
};
extern SWorldElementStats gWorldElementStats;

// Makes room for an element in the render batch: a batch that would reach a limit is drawn and a
// new one started with the same effector and fog volume. False when the element alone is too big
// for any batch: it is reported and not written.
bool RBMakeRoom(int verts, int indices);

// One vertex as a fill hands it to the batch; what the batch's kind has no place for is skipped.
// The batch's vertex-kind bits: 1 texture s, t in the vertex, 2 colour in the vertex, 4 lightmap
// s, t in the vertex, 8 texture s, t apart, 16 lightmap s, t apart, 32 normal apart.
struct SRBFillVertex
{
  const float* mpPos;
  const float* mpSt;
  const float* mpLmSt;
  const uint8_t* mpColor;      // bytes R, G, B, A
  bool mbSwapColor;            // exchange red and blue where the back-end reads 0xAARRGGBB words
  bool mbColorApart;           // without a colour place in the vertex, into the batch's colours
  const float* mpNormal;
};
// Writes the vertex at the batch's next place, every part the batch's kind has a place for, and
// counts it. Every kind is written in full: a layer reads whatever its kind asks for, and a part
// left out would draw with what the batch's previous element left there.
void RBWriteVertex(const SRBFillVertex& v, int kind);
// Draws the batch so far and starts the next one with the same effector and fog volume.
void RBNextBatch();
// The sort key of a world surface's item: its effector's key and its fog volume.
uint32_t SurfaceKey(const SSurface* surface);
// Queues a drawn surface with light styles for its page's re-blend when their colours changed;
// the page number when queued, else 0.
int SurfaceCheckStyles(SSurface* surface);
