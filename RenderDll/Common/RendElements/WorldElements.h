// The elements of world surfaces: planar faces and triangle meshes. The world walk asks them to
// add themselves to the frame; the draw loop asks them to fill the render batch.
#pragma once

#include "RenderDll/Common/Batch/BatchFill.h"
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

// The sort key of a world surface's item: its effector's key and its fog volume.
uint32_t SurfaceKey(const SSurface* surface);
// Queues a drawn surface with light styles for its page's re-blend when their colours changed;
// the page number when queued, else 0.
int SurfaceCheckStyles(SSurface* surface);
