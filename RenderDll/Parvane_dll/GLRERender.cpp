// Parvane's halves of the coronas and particles: the depth-buffer test of a flare's corona and
// the drawing of a particle list as points or lines.
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/RendElements/Flare.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

// The depth buffer at the pixel, 0 to 1; false when the pixel lies outside the viewport.
static bool ReadDepth(int x, int y, float* depth)
{
  const SRenderView& v = gCurView;
  if (x < v.mViewport[0] || x >= v.mViewport[0] + v.mViewport[2] || y < v.mViewport[1] ||
      y >= v.mViewport[1] + v.mViewport[3] || !glReadPixels)
    return false;
  *depth = 1.0f;
  glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
  return true;
}

void CREFlare::mfCoronaVisibility(float* color)
{
  // Seen unless the depth buffer holds a surface well in front of the point; a point off the
  // viewport is not seen.
  const SFlareView* view = mfCurView();
  float depth = 1.0f;
  const bool seen = view && ReadDepth(view->mScreenX, view->mScreenY, &depth) &&
                    FlareDepthSees(view, depth, true);
  FlareCoronaColor(this, seen, color);
}

int CRender3DOpenGL::mfDrawParticles(CREParticleSpray* spray, int)
{
  // The batch's first layer gives the texture and the state.
  if (!ParticleDrawBegin(this, spray, [](unsigned int state) { gpRenderOGL->mfState(state); }))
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
    ParticleListVertices(spray, [](const float* position, const float* colour) {
      glColor4fv(colour);
      glVertex3fv(position);
    });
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
