// Poly blends: a textured quad (or a beam) at an object's place in the object's colour, facing
// the viewer or along orientation records; the animated kind plays its layers' texture
// sequences per quad. A flare's corona is one of them.
#pragma once

#include <cstdint>

#include "RenderDll/Common/RendElements/RendElement.h"

struct SOrient;

const int MAX_POLYBLEND_ORIENTS = 16;

// The part both kinds share.
class CREPolyBlend_Base : public CRendElement
{
public:
  CREPolyBlend_Base();
  int mfCompile(SEffector* ef, char* params) override;                 // 15

  // Up to 16 orientation numbers from `text` into `out`; on a missing or undeclared number the
  // list is the default record alone. Returns the count.
  static int mfCompileOrients(SEffector* ef, int* count, SOrient** out, const char* text);

  // The quads of the current object into the batch: one per orientation; `anim` also records the
  // texture runs. The animated kind counts itself apart.
  void mfFillQuads(bool anim);

  float mScaleX, mScaleY;     // half width and height; 0: 10 units; negative: x distance / -10
  int mnOrients;
  SOrient* mOrients[MAX_POLYBLEND_ORIENTS];  // records of gEf.gOrients, not owned
  int mRgbStyle;              // 0 none, 1 Decay
  int mAlphaStyle;            // 0 none, 1 Decay
  int mBlendType;             // 0 quads, 1 beam from the object's old origin to its origin
  float mRgbDuration, mAlphaDuration;  // seconds of the decays
  float mRgbDecay[2];         // from, to (kept; the RGB decay ramps up from 0)
  float mAlphaDecay[2];       // from, to
};

class CREPolyBlend : public CREPolyBlend_Base
{
public:
  CREPolyBlend();
  void mfFillRB() override;                                             // 1
  int mfOccludeObject(CCObject* obj) override;                          // 3
  CRendElement* mfClone() override;                                     // 8
  int mfIsPlaying(SEffector* ef, CCObject* obj, float time) override;   // 12
};

class CREAnimPolyBlend : public CREPolyBlend_Base
{
public:
  CREAnimPolyBlend();
  void mfFillRB() override;                                             // 1
  int mfOccludeObject(CCObject* obj) override;                          // 3
  CRendElement* mfClone() override;                                     // 8
  int mfIsPlaying(SEffector* ef, CCObject* obj, float time) override;   // 12
};

// The defaults of a poly blend made by the host (mfCreateRE): 8 x 8, the default orientation.
void PolyBlendHostDefaults(CREPolyBlend_Base* pb);

// Where and in which colour (4 floats, 0..1) the object's blend is drawn; 0 when nothing is to
// be drawn (a flare that is hidden).
int PolyBlendColor(const CREPolyBlend_Base* pb, CCObject* obj, float* pos, float* color);

// Per-frame counters of the poly blends, zeroed with the frame statistics.
// The poly blends' frame counters, zeroed by the frame statistics reset.
extern int gnPolysRendered, gnPolysOccluding;
extern int gnAnimPolysRendered, gnAnimPolysOccluding;
extern int gnPolyBlendVerts, gnPolyBlendIndices;
