// Parvane's halves of the coronas and particles: the depth-buffer test of a flare's corona and
// the drawing of a particle list as points or lines.
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBatch.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/Flare.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

// How far in front of the flare point the depth buffer must hold a surface to hide it.
static const float CORONA_HIDE_DEPTH = 24.0f;

// The eye-space z of the depth buffer at the pixel, through the current projection; false when the
// pixel lies outside the viewport or the depth range is empty.
static bool DepthEyeZ(int x, int y, float* eyeZ)
{
  const SRenderView& v = gCurView;
  if (x < v.mViewport[0] || x >= v.mViewport[0] + v.mViewport[2] || y < v.mViewport[1] ||
      y >= v.mViewport[1] + v.mViewport[3])
    return false;
  const float range = gpRender->mDepthMax - gpRender->mDepthMin;
  if (range <= 0 || !glReadPixels)
    return false;
  float d = 1.0f;
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
  const float n = (d - gpRender->mDepthMin) / range;
  const float* P = v.mProjection;
  const float div = (2 * n - 1) * P[11] - P[10];
  if (div == 0)
    return false;
  *eyeZ = P[14] / div;
  return true;
}

void CREFlare::mfCoronaVisibility(float* color)
{
  // Seen unless the depth buffer holds a surface well in front of the point; a point off the
  // viewport is not seen.
  const SFlareView* view = mfCurView();
  float eyeZ = 0;
  const bool seen = view && gpRender && DepthEyeZ(view->mScreenX, view->mScreenY, &eyeZ) &&
                    eyeZ - view->mDepth < CORONA_HIDE_DEPTH;
  FlareCoronaColor(this, seen, color);
}

int CRender3DOpenGL::mfDrawParticles(CREParticleSpray* spray, int)
{
  // The batch's first layer gives the texture and the state.
  const SRenderBatch& rb = gRenderBatch;
  SEfLayer* layer = rb.mpLayers;
  if (layer && layer->mTexLayers.Num() && layer->mTexLayers[0])
    layer->mTexLayers[0]->mfSetTexture(0, -1);
  if (layer)
    mfState(layer->mState);
  if (!spray)
    return 0;

  // Points or lines of the start size (1 pixel for none).
  const bool lines = spray->mParticle.mKind == PART_LINES;
  const float size = spray->mParticle.mStartSize != 0 ? spray->mParticle.mStartSize : 1.0f;
  if (lines)
    glLineWidth(size);
  else
    glPointSize(size);
  if (spray->mLive)
  {
    glBegin(lines ? GL_LINES : GL_POINTS);
    for (const SParticle* p = spray->mLive; p; p = p->mpNext)
    {
      if (lines)
      {
        glColor4fv(p->mPrevColor);
        glVertex3fv(p->mHistory[0]);
      }
      glColor4fv(p->mColor);
      glVertex3fv(p->mDrawPos);
    }
    glEnd();
  }
  if (size != 1.0f)
  {
    if (lines)
      glLineWidth(1.0f);
    else
      glPointSize(1.0f);
  }
  return 1;
}
