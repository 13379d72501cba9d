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
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

namespace
{
const float kPi = 3.14159265358979f;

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

int GLMilliseconds()
{
  return (int)((double)ReadTimeStamp() * gSecondsPerTick * 1000.0);
}

void CRender3DOpenGL::mfRenderFrame(SHostView* view)
{
  RGUARD("CRender3DOpenGL::mfRenderFrame")
  {
    // The world switched off, or no driver to draw with (a renderer that closed itself, or a
    // host going on after a failed reopen): nothing is drawn and the host's record stays as it is.
    if (!r_DrawWorld.mIntValue || !view || !mbOpened)
      return;
    mfLog("\n--Start Render frame %i\n", gnFrameID);
    const int start = mLogFile ? GLMilliseconds() : 0;

    // The host's record for the frame, its light-style colours for the walk and the next
    // frame's style reset, and the frame state.
    memcpy(&gHostView, view, sizeof(gHostView));
    gpLightStyleColors = gHostView.mpLightStyles;
    mfStartRenderFrame();

    // The main view from the host's eye; GL counts the viewport's rows from the bottom.
    SRenderView main;
    memset(&main, 0, sizeof(main));
    for (int i = 0; i < 3; i++)
      main.mOrigin[i] = main.mOrigin2[i] = gHostView.mOrigin[i];
    main.mViewport[0] = (short)gHostView.mViewport[0];
    main.mViewport[1] = (short)(mHeight - gHostView.mViewport[1] - gHostView.mViewport[3]);
    main.mViewport[2] = (short)gHostView.mViewport[2];
    main.mViewport[3] = (short)gHostView.mViewport[3];
    float right[3];
    AnglesToAxes(gHostView.mAngles, main.mAxes[0], right, main.mAxes[2]);
    for (int i = 0; i < 3; i++)
    {
      main.mAxes[1][i] = 0.0f - right[i];
      main.mAngles[i] = gHostView.mAngles[i];
    }
    main.mFov[0] = gHostView.mFovX;
    main.mFov[1] = gHostView.mFovY;
    mfRenderView(&main);

    // Over the view: the sun flares, the tint, then the host's 2D layer.
    mfDrawSunFlares(gCurFlare);
    mfDrawScreenBlend();
    mfSet2DMode(-1, -1);
    mfEndRenderFrame();
    mfClearRendItems();

    // What the host reads back.
    view->mnVisFrame = gnVisFrame;
    view->mFlags = gHostView.mFlags;

    const int end = mLogFile ? GLMilliseconds() : 0;
    mfLog("TotalTime 'RenderWorld': %d ms\n", end - start);
    mfLog("--End Render frame\n");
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
      glDisable(GL_TEXTURE_2D);
      glShadeModel(GL_SMOOTH);
      mfState(0x22);
      for (int i = 0; gHostView.mpDynLights && i < gHostView.mnDynLights; i++)
        if (!gHostView.mpDynLights[i].mFlags)
          mfDrawSmoothDLight(&gHostView.mpDynLights[i]);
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
  // A centred frustum from the host's fields of view.
  const float n = r_ZNear.mFloatValue, f = r_ZFar.mFloatValue;
  const float x = n * tanf(gHostView.mFovX * kPi / 360.0f);
  const float y = n * tanf(gHostView.mFovY * kPi / 360.0f);
  float* p = gCurView.mProjection;
  memset(p, 0, sizeof(gCurView.mProjection));
  p[0] = 2.0f * n / (2.0f * x);
  p[5] = 2.0f * n / (2.0f * y);
  p[10] = -(f + n) / (f - n);
  p[11] = -1.0f;
  p[14] = -2.0f * f * n / (f - n);

  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(p);
  glMatrixMode(GL_MODELVIEW);
  const short* v = gCurView.mViewport;
  glViewport(v[0], v[1], v[2], v[3]);
}

int CRender3DOpenGL::mfBeginScenePass(int main)
{
  RGUARD("CRender3DOpenGL::mfBeginScenePass")
  {
    // The pass's slice of the depth buffer; the sky zone squeezed to the far end of it.
    float nearZ, farZ;
    ScenePassDepthRange(main, mnDepthPartitions, mnCurPartition, mnPortalDepth, nearZ, farZ);
    mDepthMin = nearZ;
    mDepthMax = farZ;
    if (gCurView.mFlags & VIEW_SKYZONE)
      glDepthRange(farZ - 0.001f, farZ);
    else
      glDepthRange(nearZ, farZ);
    mfState(0x100);

    // The frame's first pass clears and sets the fog, once.
    if (!mbFrameCleared)
    {
      mbFrameCleared = 1;
      if (gl_Finish.mIntValue)
        glFinish();
      mfSetViewFog();
      GLbitfield buffers = GL_DEPTH_BUFFER_BIT;
      if (!(gHostView.mFlags & HOSTVIEW_NOWORLD))
      {
        if (r_MeasureOverdraw.mIntValue || r_Shadows.mIntValue)
          buffers |= GL_STENCIL_BUFFER_BIT;
        // Without a sky to cover it, the background is the clear colour.
        if (r_SkyFlat.mIntValue || !gpSkyEffector)
        {
          glClearColor(gClearColor[0], gClearColor[1], gClearColor[2], gClearColor[3]);
          buffers |= GL_COLOR_BUFFER_BIT;
        }
      }
      glClear(buffers);
      glColor4f(1, 1, 1, 1);
    }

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
  // The range reads as the linear fog's end in units of 10000, or as the exponential fogs'
  // density in units of 0.0001.
  const float colour[4] = {mFogRGB[0], mFogRGB[1], mFogRGB[2], 1.0f};
  const float start = 1.0f, end = mFogRange * 10000.0f;
  const float density = mFogMode == 1 ? mFogRange : mFogRange * 0.0001f;
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, (GLint)kFogModes[mFogMode]);
  glHint(GL_FOG_HINT, GL_NICEST);
  glFogf(GL_FOG_START, start);
  glFogf(GL_FOG_END, end);
  glFogf(GL_FOG_DENSITY, density);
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
  glBegin(GL_QUADS);
  glVertex3f(-100, 100, -10);
  glVertex3f(100, 100, -10);
  glVertex3f(100, -100, -10);
  glVertex3f(-100, -100, -10);
  glEnd();
}

PFN_RenderRoutine CRender3DOpenGL::mfGetRenderRoutine(int kind)
{
  return kind >= 0 && kind < kRenderKinds ? kRenderRoutines[kind] : nullptr;
}
