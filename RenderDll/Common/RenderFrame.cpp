// The host's frame and the frame start that both back-ends run.
#include "RenderDll/Common/RenderFrame.h"

#include <cmath>
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/FrameLock.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/ColorF.h"
#include "Shared/VecMath.h"

int RenderMilliseconds()
{
  return (int)((double)ReadTimeStamp() * gSecondsPerTick * 1000.0);
}

void HostMainView(int height, SRenderView* out)
{
  memset(out, 0, sizeof(*out));
  for (int i = 0; i < 3; i++)
    out->mOrigin[i] = out->mOrigin2[i] = gHostView.mOrigin[i];
  out->mViewport[0] = (short)gHostView.mViewport[0];
  out->mViewport[1] = (short)(height - gHostView.mViewport[1] - gHostView.mViewport[3]);
  out->mViewport[2] = (short)gHostView.mViewport[2];
  out->mViewport[3] = (short)gHostView.mViewport[3];
  float right[3];
  AnglesToAxes(gHostView.mAngles, out->mAxes[0], right, out->mAxes[2]);
  for (int i = 0; i < 3; i++)
  {
    out->mAxes[1][i] = 0.0f - right[i];
    out->mAngles[i] = gHostView.mAngles[i];
  }
  out->mFov[0] = gHostView.mFovX;
  out->mFov[1] = gHostView.mFovY;
}

bool RenderFrameBegin(CRender3D* r, const SHostView* view, int* start)
{
  *start = 0;
  if (!r_DrawWorld.mIntValue || !view || !r->mbOpened)
    return false;
  r->mfLog("\n--Start Render frame %i\n", gnFrameID);
  *start = r->mLogFile ? RenderMilliseconds() : 0;
  memcpy(&gHostView, view, sizeof(gHostView));
  // A view without a size (a host passes one while its window is minimised) is the whole window,
  // as every view of the frame, clears and scissor included, takes it: not a view that draws and
  // clears nothing and leaves the last frame's pixels under the host's 2D layer.
  int* viewport = gHostView.mViewport;
  if (viewport[2] <= 0 || viewport[3] <= 0)
  {
    viewport[0] = viewport[1] = 0;
    viewport[2] = r->mWidth;
    viewport[3] = r->mHeight;
  }
  // Fields of view the frustum's whole degrees and the projection can take: 1 to 179 degrees, a
  // NaN giving 1.
  gHostView.mFovX = ClampFloat(gHostView.mFovX, 1.0f, 179.0f);
  gHostView.mFovY = ClampFloat(gHostView.mFovY, 1.0f, 179.0f);
  gHostView.mTime = FiniteTime(gHostView.mTime);
  // An eye within HOST_FAR of the world's origin (a coordinate that is not a number taken as 0),
  // and angles that are finite (others taken as 0): the frustum, the eye's leaf and the axes are
  // reckoned from them.
  for (int k = 0; k < 3; k++)
  {
    const float o = gHostView.mOrigin[k], a = gHostView.mAngles[k];
    gHostView.mOrigin[k] = std::isnan(o) ? 0.0f : ClampFloat(o, -HOST_FAR, HOST_FAR);
    gHostView.mAngles[k] = std::isfinite(a) ? a : 0.0f;
  }
  gpLightStyleColors = gHostView.mpLightStyles;
  // Entity numbers past the render key's field are not drawn: said once, not every frame.
  if (gHostView.mpEntities && gHostView.mnEntities > MAX_REND_ENTITY + 1 && !gbSaidEntityLimit)
  {
    gbSaidEntityLimit = 1;
    gpConsole->LevelPrintf(3, "%d entities in the view: those past number %d are not drawn\n",
                           gHostView.mnEntities, MAX_REND_ENTITY);
  }
  return true;
}

void RenderFrameEnd(CRender3D* r, SHostView* view, int start)
{
  view->mnVisFrame = gnVisFrame;
  view->mFlags = gHostView.mFlags;
  const int end = r->mLogFile ? RenderMilliseconds() : 0;
  r->mfLog("TotalTime 'RenderWorld': %d ms\n", end - start);
  r->mfLog("--End Render frame\n");
}

void RenderFrameForgetStyles()
{
  gpLightStyleColors = nullptr;
  gHostView.mpLightStyles = nullptr;
}

void RenderFrameStart(CRender3D* r)
{
  r->mnPortalDepth = 0;
  // The sun's default direction, high in the sky; the frame's sun surfaces and entities may
  // replace it.
  gSunDir[0] = 0.441835f;
  gSunDir[1] = 0.568070f;
  gSunDir[2] = 0.694313f;
  // Every view places its motion models' bones afresh.
  gnBoneObjects = 0;
  // The frame starts on the world, before any entity.
  gpCurModel = gpWorld;
  gpCurObject = gHostView.mnEntities > 0 && gHostView.mpEntities ? gHostView.mpEntities[0] : nullptr;
  gnCurEntity = -1;
  r->mfResetFrameStats();
}

