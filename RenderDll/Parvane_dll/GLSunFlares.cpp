// The sun flares: a chain of additive quads on the line from the sun's image to the centre of the
// view, drawn over the finished view while nothing stands between the eye and the sun. The pass
// also stamps the frame in which the sun was seen, for the screen blend's glare.
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"
#include "Shared/HostServices.h"

namespace
{
// The trace toward the sun: its length, what stops it, and the surface flag of the sky.
const float kSunTraceLength = 2000.0f;
const int kSunTraceContents = 0x119;
const int kSurfSky = 0x4;
const float kSunVisibleFraction = 0.99f;
// The sun counts as in view within about 78 degrees of the view direction.
const float kSunMinCos = 0.2f;
// The flares lie in the plane this far in front of the eye; a flare's scale is its size there.
const float kFlarePlane = 5.0f;
const unsigned kStateFlares = 0x10022;   // blending one, one; no depth test, no depth writes

void VecSubtract(const float* a, const float* b, float* out)
{
  for (int k = 0; k < 3; k++)
    out[k] = a[k] - b[k];
}

// Whether a trace from the eye reaches the sun, or stops on the sky.
bool SunVisible()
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

// Each flare's place and size: on the line from the plane's centre C through the sun's point S,
// at its location (1 on the sun, 0 on the centre).
void PlaceFlares(SSunFlares* set, float c)
{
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

void DrawFlare(const SSunFlare& f)
{
  // The view's right and up axes (the view keeps left, the negated right).
  float r[3], u[3];
  for (int k = 0; k < 3; k++)
  {
    r[k] = -gCurView.mAxes[1][k] * f.mSize;
    u[k] = gCurView.mAxes[2][k] * f.mSize;
  }
  if (f.mpTexture)
    GL_BindTexture(f.mpTexture->mBind);
  const float rgb[3] = {f.mColor.r, f.mColor.g, f.mColor.b};
  glColor3fv(rgb);
  const float corner[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; i++)
  {
    float p[3];
    for (int k = 0; k < 3; k++)
      p[k] = f.mPos[k] + corner[i][0] * r[k] + corner[i][1] * u[k];
    glTexCoord2f(st[i][0], st[i][1]);
    glVertex3fv(p);
  }
  glEnd();
}
}  // namespace

void CRender3DOpenGL::mfDrawSunFlares(SSunFlares* set)
{
  RGUARD("CRender3DOpenGL::mfDrawSunFlares")
  {
    if (!r_SunFlares.mIntValue || !set)
      return;

    // Only a sun nothing hides, in front of the eye.
    if (!SunVisible())
      return;
    const float c = VecDot(gSunDir, gCurView.mAxes[0]);
    gSunGlareCos = c;
    if (c <= kSunMinCos)
      return;
    gSunGlareFrame = gnFrameID;

    // The chain, in set order over everything.
    if (!set->mpFlares || set->mnFlares <= 0)
      return;
    PlaceFlares(set, c);
    mfState(kStateFlares);
    mfSetCullMode(2);
    for (int i = 0; i < set->mnFlares; i++)
      DrawFlare(set->mpFlares[i]);
    glColor3f(1, 1, 1);
  }
  RUNGUARD;
}
