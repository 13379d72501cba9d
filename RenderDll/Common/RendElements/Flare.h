// Flares: light coronas on world surfaces. The client effect "Flare" (CREFlareProp) names the
// effector whose poly blend draws the corona; the world loader makes one CREFlare and one render
// object for each surface of a flare effector. Each frame the flare projects its point, decides
// whether it is on the screen and in which colour, and adds the corona; the back-end's depth test
// (mfCoronaVisibility) fades it in and out.
#pragma once

#include "RenderDll/Common/Effectors/EffectorHolds.h"
#include "RenderDll/Common/RendElements/RendElement.h"

// The client effect that makes the flares of its world surfaces.
class CREFlareProp : public CRendElement
{
public:
  CREFlareProp();
  ~CREFlareProp() override;
  CRendElement* mfCreateObject(SEffector* ef, void* surface, void* rec) override;   // 7
  // 0 (rejected) when no usable "Flare" effector was named.
  int mfCompile(SEffector* ef, char* params) override;                              // 15

  CEffectorHold mFlareEffector;  // draws the corona; null until "Flare" names a usable one
  int mRgbStyle;              // 0 Identity, 1 Fixed, 2 Poly, 3 LightStyle
  float mColorScale;          // 1.0 by default; 0 or less becomes 1.0
  float mFixedColor[4];       // kept, not drawn
  int mStyleNumber;           // kept, not drawn
  float mOffset;              // kept, not drawn
  int mEmitType;              // 0 Poly (dimmed by the angle to the viewer), 1 Point
};

// Views a flare keeps its fade for: the main view and nested portal and mirror views.
const int MAX_FLARE_VIEWS = 8;

// A flare's state in one view.
struct SFlareView
{
  int mLastFrame;             // frame number it was last processed in; -1 at creation
  float mFadeStart;           // seconds: when the current fade began
  int mVisibleState;          // 1 seen by the depth test, 0 hidden
  int mScreenX, mScreenY;     // window pixels of the flare point, from the window's bottom
  float mDepth;               // eye-space z of the flare point (negative in front)
  float mColor[4];            // r, g, b, a, each 0..1
  float mVisibility;          // the Direct3D depth test's result
};

// The flare of one world surface.
class CREFlare : public CRendElement
{
public:
  CREFlare();
  void mfAddSurface(void* surface) override;                                        // 5
  // The walk asks this when dynamic lights shine: a flare takes none, and adds itself as slot 5.
  void mfAddSurfaceLit(void* surface, int mask) override;                           // 6
  CRendElement* mfClone() override;                                                 // 8

  // Projects the flare and adds its corona for the current view; 1 when skipped.
  int mfAddFlare(CCObject* obj, CREFlareProp* prop);
  // The corona's colour and faded visibility in the current view (a back-end operation).
  void mfCoronaVisibility(float* color);
  // The record of the current view; null outside the records.
  SFlareView* mfCurView();

  SFlareView mViews[MAX_FLARE_VIEWS];
  float mSurfColor[3];        // the surface's colour
  float mColorScale;          // 1.0
  float mNormal[3];           // the surface normal
  int mLightStyle;            // the surface's light style
  int mSwitchStyle;           // the surface's switchable style, -1 when none
  float mReserved[2];         // cleared at creation
};

// The light styles a flare can take its colour from.
const int MAX_FLARE_STYLES = 256;

// The faded alpha of a view record seen (`seen`) or hidden at time `now`, with the record's
// state switched and its fade restarted on a change.
float FlareFade(SFlareView* view, bool seen, float now);
// How far in front of the flare point the depth buffer must hold a surface to hide it.
const float FLARE_HIDE_DEPTH = 24.0f;
// Whether a depth-buffer value read at the flare's pixel leaves the flare point seen: the value
// (in the scene pass's depth range) through the current projection gives the eye-space z of the
// surface there, which hides the point when it lies FLARE_HIDE_DEPTH units or more in front of
// it. `signedNdc`: the device maps the depth range to -1..1 (OpenGL) rather than 0..1 (Direct3D).
// Not seen with an empty depth range or a projection that gives no z.
bool FlareDepthSees(const SFlareView* view, float depth, bool signedNdc);
// What the back-ends' depth tests hand back once they know whether the point is seen: the current
// view's colour and faded alpha (alpha 0 outside the view records).
void FlareCoronaColor(CREFlare* flare, bool seen, float* color);
