// The render element base with its 16 operations, and the client-effect kinds that the effector
// compiler makes by name.
#pragma once

#include "RenderDll/Common/RendElements/CObject.h"

struct SEffector;
struct SEfLayer;
struct SPlane;

// Element types, kept in CRendElement::mnType.
enum ERendElementType
{
  RE_EMPTY = 0,            // a world surface without geometry
  RE_FACE = 1,
  RE_CURVE = 2,
  RE_MOTIONBONE = 3,       // a bone of a motion model
  RE_MODELMESH = 4,        // a mesh model
  RE_POLYBLEND = 5,
  RE_ANIMPOLYBLEND = 6,
  RE_CLIENTPOLY = 7,
  RE_CLIENTPOLY2D = 8,
  RE_PARTICLESPRAY = 9,
  RE_TRIMESH = 10,
  RE_FLARE = 12,
  RE_TREE = 13,
  RE_TERRAIN = 16,
  RE_SKYZONE = 17,
};

class CRendElement
{
public:
  CRendElement();
  virtual ~CRendElement();                                              // 0
  virtual void mfFillRB();                                              // 1
  // Non-zero when the element culls itself from the current view (curves).
  virtual int mfOcclude();                                              // 2
  virtual int mfOccludeObject(CCObject* obj);                           // 3
  // Adds to the element's light mask the lights of `mask` that reach it; returns its mask. The
  // mask holds for one frame: the first mark of a frame starts from an empty mask, since brush
  // models' surfaces are marked without the world walk's reset.
  virtual int mfMarkDynLights(int mask);                                // 4
  virtual void mfAddSurface(void* surface);                             // 5
  virtual void mfAddSurfaceLit(void* surface, int mask);                // 6
  virtual CRendElement* mfCreateObject(SEffector* ef, void* surface, void* rec);  // 7
  virtual CRendElement* mfClone();                                      // 8
  virtual void mfGetPlane(SPlane* plane);                               // 9
  virtual void mfGetCenter(float* centre);                              // 10
  // Each vertex up to `limit` through a, then b (column order); returns the vertex count.
  virtual int mfTransformVerts(const float* a, const float* b, float* outA, float* outB,
                               int limit);                              // 11
  virtual int mfIsVisible(SEffector* ef, CCObject* obj, float time);    // 12
  // Draws one layer of the batch this element took over (a self-drawn batch).
  virtual void mfDraw(SEffector* ef, SEfLayer* layer);                  // 13
  virtual void mfBuildGeometry();                                       // 14
  virtual int mfCompile(SEffector* ef, char* params);                   // 15

  int mnType;                 // element type, 0 for the empty element
  int mFlags;
  int mnValues[3];

  // Counters the tests read: geometry rebuilds of every element since start-up.
  static int snBuildGeometry;
};

// The client-effect kinds by name ("PolyBlend", "Tree", ...; without case): a new element of
// that kind, or null for an unknown name or when allocation fails.
CRendElement* ClientEffectCreate(const char* kind);
// The element types of the kinds, 0 for an unknown name.
int ClientEffectType(const char* kind);
// Destroys and frees an element made here (slot 0 with the delete flag).
void RendElementDelete(CRendElement* re);
