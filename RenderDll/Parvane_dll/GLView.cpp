// The host's frame: the main view with its projection and viewport, the sky zone behind it, the
// scene passes' depth ranges, clears, fog and mirror plane, the glow of dynamic lights, the
// full-screen tint, and the render routines by effector render kind.
#include <cmath>
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/View/DrawAll.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderFrame.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLLight.h"
#include "RenderDll/Parvane_dll/GLRender.h"

namespace
{

void RenderNothing(SEfLayer*) {}

// The render routines by effector render kind.
const PFN_RenderRoutine kRenderRoutines[] = {
  CRender3DOpenGL::mfRenderEffector,        // 0 general
  CRender3DOpenGL::mfRenderPortalEffector,  // 1 portal surfaces
  CRender3DOpenGL::mfRenderStripEffector,   // 2 models
  RenderNothing,                            // 3 sky: the sky pass draws it
  CRender3DOpenGL::mfRenderEffector,        // 4 2D
  CRender3DOpenGL::mfRenderAnimEffector,    // 5 animated poly blends
  CRender3DOpenGL::mfMTDrawMeshHW,          // 6 hardware effectors
};
const int kRenderKinds = (int)(sizeof(kRenderRoutines) / sizeof(kRenderRoutines[0]));

// The driver's fog mode for each of the renderer's fog modes; 0 none.
const GLenum kFogModes[] = {0, GL_LINEAR, GL_EXP, GL_EXP2};

}  // namespace

void CRender3DOpenGL::mfRenderFrame(SHostView* view)
{
  RGUARD("CRender3DOpenGL::mfRenderFrame")
  {
    RenderFrame(this, view, [] { gpRenderOGL->mfSet2DMode(-1, -1); });
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfRenderView(SRenderView* view)
{
  RGUARD("CRender3DOpenGL::mfRenderView")
  {
    const int first = BeginRenderView(view, "CRender3DOpenGL::mfRenderView: NULL world model");

    // The sky zone keeps the projection of the view it lies behind.
    if (!(gCurView.mFlags & VIEW_SKYZONE))
      mfSetProjection();

    // The common walk collects the view's items; the sky zone's items follow and are drawn by its
    // own view, before this one's.
    const int last = CollectViewItems(this);
    mfRenderSkyZone();
    mfRB_DrawAll(first, last);

    // The glow of the dynamic lights that are light sources, added over the view.
    if (r_SmoothDlights.mIntValue)
    {
      // In the view's own space: a view that drew nothing else left another's matrix.
      glLoadMatrixf(gCurView.mModelView);
      glDisable(GL_TEXTURE_2D);
      glShadeModel(GL_SMOOTH);
      mfState(0x22);
      for (int i = 0; gHostView.mpDynLights && i < gHostView.mnDynLights; i++)
        if (!gHostView.mpDynLights[i].mFlags)
        {
          SDynLight light = gHostView.mpDynLights[i];
          DynLightMadeFinite(&light);
          mfDrawSmoothDLight(&light);
        }
      glColor3f(1, 1, 1);
      glEnable(GL_TEXTURE_2D);
      mfState(0x100);
    }
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfRenderSkyZone()
{
  RGUARD("CRender3DOpenGL::mfRenderSkyZone")
  {
    // The same view seen from the sky zone's point, drawn behind the world.
    SRenderView sky;
    if (!SkyZoneView(&sky))
      return;
    const SRenderView saved = gCurView;
    mfRenderView(&sky);
    gCurView = saved;
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfSetProjection()
{
  SetViewProjection(CLIP_DEPTH_MINUS_ONE);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(gCurView.mProjection);
  glMatrixMode(GL_MODELVIEW);
  // The view's clears (the frame's, a portal's depth) stay inside its viewport too, as a
  // Direct3D clear does: a host's second view in a corner clears only that corner.
  const short* v = gCurView.mViewport;
  glViewport(v[0], v[1], v[2], v[3]);
  glScissor(v[0], v[1], v[2], v[3]);
}

void CRender3DOpenGL::mfSetViewScissor()
{
  // The view's rectangle on the screen (a portal's), or its whole viewport.
  int rect[4];
  ViewRect(gCurView, rect);
  glScissor(rect[0], rect[1], rect[2], rect[3]);
}

int CRender3DOpenGL::mfBeginScenePass(int main)
{
  // A closed renderer has no scene to pass over.
  if (!GL_HasContext())
    return 0;
  RGUARD("CRender3DOpenGL::mfBeginScenePass")
  {
    // The pass's slice of the depth buffer; the sky zone squeezed to the far end of it.
    SetScenePassDepth(this, main);
    if (gCurView.mFlags & VIEW_SKYZONE)
      glDepthRange(mDepthMax - 0.001f, mDepthMax);
    else
      glDepthRange(mDepthMin, mDepthMax);
    mfState(0x100);

    // The frame's first pass clears and sets the fog, once.
    if (!mbFrameCleared)
    {
      mbFrameCleared = 1;
      // The pages the walks found waiting, re-blended while the window has nothing to wait for.
      GL_BlendWaitingStyles();
      if (gl_Finish.mIntValue)
        glFinish();
      mfSetViewFog();
      const GLbitfield buffers =
        FrameClearBuffers(GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT, GL_COLOR_BUFFER_BIT);
      if (buffers & GL_COLOR_BUFFER_BIT)
        glClearColor(gClearColor[0], gClearColor[1], gClearColor[2], gClearColor[3]);
      glClear(buffers);
      glColor4f(1, 1, 1, 1);
    }
    // After the frame's clear, which covers the view's whole viewport.
    mfSetViewScissor();

    // A portal or mirror view clips what lies behind its plane. The plane is given in the view's
    // axes, so that GL takes it with the fixed axis matrix alone.
    if (gCurView.mFlags & VIEW_CLIP)
    {
      const float* normal = gCurView.mClipPlane;
      const double plane[4] = {VecDot(normal, gCurView.mAxes[0]), VecDot(normal, gCurView.mAxes[1]),
                               VecDot(normal, gCurView.mAxes[2]),
                               VecDot(normal, gCurView.mOrigin) - gCurView.mClipPlane[3]};
      glLoadMatrixf(gViewToEyeMatrix);
      glClipPlane(GL_CLIP_PLANE0, plane);
      glEnable(GL_CLIP_PLANE0);
    }
    else
      glDisable(GL_CLIP_PLANE0);
    glLoadMatrixf(gCurView.mModelView);
  }
  RUNGUARD;
  return 1;
}

void CRender3DOpenGL::mfSetViewFog()
{
  if (gl_NoHWfog.mIntValue || mFogMode <= 0 || mFogMode >= (int)(sizeof(kFogModes) / sizeof(kFogModes[0])))
  {
    glDisable(GL_FOG);
    return;
  }
  const float colour[4] = {mFogRGB[0], mFogRGB[1], mFogRGB[2], 1.0f};
  const SViewFog fog = mfViewFog();
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, (GLint)kFogModes[mFogMode]);
  glHint(GL_FOG_HINT, GL_NICEST);
  glFogf(GL_FOG_START, fog.mStart);
  glFogf(GL_FOG_END, fog.mEnd);
  glFogf(GL_FOG_DENSITY, fog.mDensity);
  glFogfv(GL_FOG_COLOR, colour);
}

void CRender3DOpenGL::mfDrawSmoothDLight(SDynLight* light)
{
  // A fan facing the viewer: bright at its centre, pulled toward the eye, black at the rim.
  float v[SMOOTH_DLIGHT_VERTS][3];
  SmoothDLightFan(light->mOrigin, light->mRadius * 0.35f, FAN_RIM_LEFT, v);
  glBegin(GL_TRIANGLE_FAN);
  glColor3f(light->mColor[0] * 0.2f, light->mColor[1] * 0.2f, light->mColor[2] * 0.2f);
  glVertex3fv(v[0]);
  glColor3f(0, 0, 0);
  for (int i = 1; i < SMOOTH_DLIGHT_VERTS; i++)
    glVertex3fv(v[i]);
  glEnd();
}

void CRender3DOpenGL::mfDrawScreenBlend()
{
  float tint[4];
  if (!ScreenBlendColour(tint))
    return;

  // One white quad in front of the eye, under the view's projection.
  mfSetCullMode(2);
  if (mpWhiteTexture)
    mfBindTexture((unsigned)mpWhiteTexture->mBind);
  glLoadIdentity();
  glColor4fv(tint);
  mfState(0x10065);
  float quad[4][3];
  ViewQuad(quad);
  glBegin(GL_QUADS);
  for (const float* corner : quad)
    glVertex3f(corner[0], corner[1], corner[2]);
  glEnd();
}

PFN_RenderRoutine CRender3DOpenGL::mfGetRenderRoutine(int kind)
{
  return kind >= 0 && kind < kRenderKinds ? kRenderRoutines[kind] : nullptr;
}
