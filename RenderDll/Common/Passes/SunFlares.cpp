// Where the sun flares lie: the occlusion trace, the angle to the view, and each flare's place
// on the line from the view's centre through the sun's image.
#include "RenderDll/Common/Passes/SunFlares.h"

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/HostServices.h"
#include "Shared/VecMath.h"

const float gSunFlareSt[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

namespace
{
// The trace toward the sun: its length, what stops it, and the surface flag of the sky.
const float kSunTraceLength = 2000.0f;
const int kSunTraceContents = 0x119;
const int kSurfSky = 0x4;
const float kSunVisibleFraction = 0.99f;
// The flares lie in the plane this far in front of the eye; a flare's scale is its size there.
const float kFlarePlane = 5.0f;

void VecSubtract(const float* a, const float* b, float* out)
{
  for (int k = 0; k < 3; k++)
    out[k] = a[k] - b[k];
}
}  // namespace

bool SunFlaresVisible()
{
  if (!gpfnTrace)
    return true;
  const float zero[3] = {0, 0, 0};
  float end[3];
  for (int k = 0; k < 3; k++)
    end[k] = gCurView.mOrigin[k] + gSunDir[k] * kSunTraceLength;
  STraceResult trace{};
  gpfnTrace(&trace, gCurView.mOrigin, zero, zero, end, gTracePassEntity, kSunTraceContents);
  return trace.mFraction >= kSunVisibleFraction ||
         (trace.mpSurface && (trace.mpSurface->mFlags & kSurfSky));
}

float SunFlareCos()
{
  return VecDot(gSunDir, gCurView.mAxes[0]);
}

void SunFlaresPlace(SSunFlares* set, float c)
{
  // On the line from the plane's centre C through the sun's point S, at each flare's location
  // (1 on the sun, 0 on the centre).
  const float* eye = gCurView.mOrigin;
  const float* forward = gCurView.mAxes[0];
  float s[3], centre[3], d[3];
  for (int k = 0; k < 3; k++)
  {
    s[k] = eye[k] + gSunDir[k] * (kFlarePlane / c);
    centre[k] = eye[k] + forward[k] * kFlarePlane;
  }
  VecSubtract(s, centre, d);
  for (int i = 0; i < set->mnFlares; i++)
  {
    SSunFlare& f = set->mpFlares[i];
    for (int k = 0; k < 3; k++)
      f.mPos[k] = centre[k] + d[k] * f.mLocation;
    f.mSize = f.mScale * kFlarePlane;
  }
}

void SunFlareCorners(const SSunFlare& f, float corners[4][3])
{
  // The view's right and up axes (the view keeps left, the negated right).
  static const float kSides[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  float r[3], u[3];
  for (int k = 0; k < 3; k++)
  {
    r[k] = -gCurView.mAxes[1][k] * f.mSize;
    u[k] = gCurView.mAxes[2][k] * f.mSize;
  }
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++)
      corners[i][k] = f.mPos[k] + kSides[i][0] * r[k] + kSides[i][1] * u[k];
}
