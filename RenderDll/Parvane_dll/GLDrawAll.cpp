// Parvane's draw loop over a view's render items: the common loop (sort, portals, batches in key
// order) with the scene pass, the sky and the timing lines around it, and the view through a
// portal group followed by its surfaces.
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/RenderFrame.h"
#include "RenderDll/Common/View/DrawAll.h"
#include "RenderDll/Common/View/Portals.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
void LoadModelView()
{
  glLoadMatrixf(gModelView);
}

void DepthHack(bool on)
{
  if (on)
    glDepthRange(0.0, DRAWALL_DEPTH_HACK_FAR);
  else
    glDepthRange(gpRenderOGL->mDepthMin, gpRenderOGL->mDepthMax);
}

const SDrawAllDevice kDevice = {LoadModelView, DepthHack, "CRender3DOpenGL::mfFillEffector"};

// The view's own matrix, for what is drawn in the world's space after the items: the sky after
// the opaque ones, the shadow overlay after all.
void LoadWorldMatrix()
{
  memcpy(gModelView, gCurView.mModelView, sizeof(gModelView));
  glLoadMatrixf(gCurView.mModelView);
}
}  // namespace

void CRender3DOpenGL::mfRB_DrawAll(int start, int end)
{
  if (mLogFile)
  {
    mfRB_DrawAllLog(start, end);
    return;
  }
  mfDrawItems(start, end, false);
}

void CRender3DOpenGL::mfRB_DrawAllLog(int start, int end)
{
  RGUARD("CRender3DOpenGL::mfRB_DrawAllLog")
  {
    mfDrawItems(start, end, true);
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfDrawItems(int start, int end, bool log)
{
  // Sorted, the portal groups at the head drawn.
  CCObject* const savedObject = gpCurObject;
  if (!DrawAllBegin(this, start, end, "ERROR: bad eSort (%d) in Effector '%s'\n"))
    return;

  // The scene pass; the opaque items as batches, the sky behind them in the world's space, then
  // the rest of the items.
  GL_SetTexEnv(1, 0);
  mfBeginScenePass(1);
  const int opaqueEnd = OpaqueItemsEnd(start, end);
  const int effectorsStart = log ? RenderMilliseconds() : 0;
  DrawAllItems(this, start, opaqueEnd, log, kDevice);
  LoadWorldMatrix();
  const int skyStart = log ? RenderMilliseconds() : 0;
  mfDrawSky();
  const int skyMs = log ? RenderMilliseconds() - skyStart : 0;
  if (log)
    mfLog(" Time 'RenderSky': %d ms\n", skyMs);
  DrawAllItems(this, opaqueEnd, end, log, kDevice);
  if (log)
    mfLog("  Time 'RenderEffectors': %d ms\n", RenderMilliseconds() - effectorsStart - skyMs);

  // The world's matrix and the normal depth range for what is drawn after the view.
  LoadWorldMatrix();
  mfShadowOverlay();
  glDepthRange(mDepthMin, mDepthMax);
  mfSetCullMode(2);
  GL_SetTexEnv(1, 0);
  gpCurObject = savedObject;
}

int CRender3DOpenGL::mfRenderWarpZone(SPortalGroup* group, SRenderView* saved)
{
  RGUARD("CRender3DOpenGL::mfRenderWarpZone")
  {
    // The view through the portal, kept to the portal's rectangle on the screen, then back in
    // the view that holds it. The portal view's depths are of no use to the view that holds it:
    // only the portal surfaces, drawn with depth writes, keep what lies behind them from
    // covering their pictures. The clear takes the surfaces of the groups drawn before this one
    // too, so their depths are laid again, without colour, before this group's surfaces draw.
    // The clear obeys the depth mask, which the portal view's last batch may have left off (a
    // blended layer, the wire frame): depth writes go on through the state cache first, so that
    // the cache still describes the driver. It obeys the scissor too: the holding view's is back
    // first.
    if (!RenderWarpZoneView(this, group, saved))
      return 0;
    mfSetViewScissor();
    mfState(mCurState | 0x100);
    glClear(GL_DEPTH_BUFFER_BIT);
    for (SPortalGroup* before = group->mpDrawnBefore; before; before = before->mpDrawnBefore)
      mfDrawPortalGroup(before, false);
    mfDrawPortalGroup(group, true);
  }
  RUNGUARD;
  return 1;
}

void CRender3DOpenGL::mfDrawPortalGroup(SPortalGroup* group, bool colour)
{
  // In the group's entity's space where it has one; the surfaces chained by effector, one batch
  // each, drawn by the portal routine.
  if (CCObject* o = PortalGroupObject(group))
  {
    mfSetObjectTransform(o->mOrigin, o->mAxes);
    mfBeginScenePass(0);
    glLoadMatrixf(gModelView);
  }
  else
    mfBeginScenePass(0);
  if (!colour)
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  DrawPortalSurfaces(this, group, mfRenderPortalEffector);
  if (!colour)
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}
