// The render element base with its 16 operations, and the client-effect kinds that the effector
// compiler makes by name.
#pragma once

#include "RenderDll/Common/View/CObject.h"

struct SEffector;
struct SEfLayer;
struct SPlane;

// Element types, kept in CRendElement::mType.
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
  RE_FLARE = 11,           // the flare of one world surface
  RE_FLAREPROP = 12,       // the client effect that makes the flares
  RE_TREE = 13,
  RE_LEAVES = 14,
  RE_BRANCHES = 15,
  RE_TERRAIN = 16,
  RE_SKYZONE = 17,
};

// Element flags.
enum ERendElementFlag
{
  RE_FLAG_OBJECT_SPACE = 0x1,  // geometry in its entity's space: the draw loop sets the transform
  RE_FLAG_LEAF_LISTED = 0x2,   // listed per leaf by the world's preparation
  RE_FLAG_SHARED = 0x4,        // owned by its effector: a world surface that refers to it keeps it
  RE_FLAG_TRACE = 0x10000,     // poly blends: "Trace"
  RE_FLAG_ORTHO = 0x20000,     // poly blends: the orientation list starts with the default record
};

class CRendElement
{
public:
  CRendElement();
  virtual ~CRendElement();                                              // 0
  virtual void mfFillRB();                                              // 1
  // Culls the element placed at the object and adds what it shows; non-zero when nothing is
  // added. The base adds nothing and hides nothing: 0.
  virtual int mfOcclude(CCObject* obj, SEffector* ef);                  // 2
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
  // Non-zero while the element's effect still plays for the object; 0 tells the host it ended.
  // (Also called mfIsVisible.)
  virtual int mfIsPlaying(SEffector* ef, CCObject* obj, float time);    // 12
  // Draws one layer of the batch this element took over (a self-drawn batch).
  virtual void mfDraw(SEffector* ef, SEfLayer* layer);                  // 13
  virtual void mfBuildGeometry();                                       // 14
  virtual int mfCompile(SEffector* ef, char* params);                   // 15

  int mType;                  // element type, 0 for the empty element
  int mFlags;                 // RE_FLAG_
  int mbTakesLights;          // the base's reserved int; world elements: non-zero when the
                              // element takes dynamic lights (faces)
  int mDLightMask;            // one bit per current dynamic light that reaches the element
  int mDLightFrame;           // the frame mDLightMask belongs to

  // Counters the tests read: geometry rebuilds of every element since start-up.
  static int snBuildGeometry;
};

// The client-effect kinds by name ("PolyBlend", "Tree", ...; without case): a new element of
// that kind, or null for an unknown name or when allocation fails.
CRendElement* ClientEffectCreate(const char* kind);
// A new element of a client-effect type with the defaults of one the host asks for (poly blends
// 8 x 8 facing the viewer); null for another type or when allocation fails.
CRendElement* ClientEffectCreateForHost(int type);
// The element types of the kinds, 0 for an unknown name.
int ClientEffectType(const char* kind);
// Destroys and frees an element made here (slot 0 with the delete flag).
void RendElementDelete(CRendElement* re);
