// The draw loop over a view's render items that both back-ends run: sort, the portal groups at the
// head, then batches in key order with the objects' transforms, entity lights and depth hack; and
// the surfaces of a portal group drawn after the view through it. What differs between the
// back-ends (how a model-view matrix and a depth slice reach the device, the scene pass, the sky)
// stays with them.
#pragma once

#include "RenderDll/Common/View/Portals.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"

// The depth slice of objects drawn over everything (a view model's weapon): [0, this].
const float DRAWALL_DEPTH_HACK_FAR = 0.3f;

// What the loop asks of the back-end's device.
struct SDrawAllDevice
{
  void (*pfnLoadModelView)();         // makes gModelView the device's current model-view
  void (*pfnDepthHack)(bool on);      // the depth slice [0, 0.3] on, or the pass's own back
  const char* mpFillGuard;            // guard name of a fill in the logging loop
};

// Clamps [start, end) to the frame's items, counts them, sorts them and draws the portal groups
// at their head (a first item whose sort value is below 1 is reported with `badSortFormat`:
// sort value, effector name). The first item left for the scene in `start`; false when the range
// is empty and nothing is to be drawn.
bool DrawAllBegin(CRender3D* r, int& start, int& end, const char* badSortFormat);

// The end of the view's opaque items among the sorted items [start, end): the first whose sort
// value is above opaque (portals, the sky's own surfaces and opaque ones come before). The sky,
// drawn there at the far plane with the depth test, lands just where they left nothing, and
// what follows blends over it as over a sky drawn first; only the pixels it would have drawn
// under the opaque items are spared.
int OpaqueItemsEnd(int start, int end);

// The items [start, end) in key order as batches, the last one ended, and the fill time added to
// the renderer's front-end time. The logging loop runs each fill in the device's fill guard.
// gpLightObject is cleared at the start; gpCurObject is left as the last item set it.
void DrawAllItems(CRender3D* r, int start, int end, bool log, const SDrawAllDevice& device);

// The surfaces of a portal group chained by effector, each chain one batch drawn by `routine` in
// place of its effector's own.
void DrawPortalSurfaces(CRender3D* r, SPortalGroup* group, PFN_RenderRoutine routine);

// The first half of a warp zone: the view through a portal group rendered (between the log's
// portal lines), then the view that holds the portal made current again. False when the group
// has nothing to show. The back-end then drops the portal view's depths, lays again those of the
// groups drawn before it (`mpDrawnBefore`) and draws the group's surfaces.
template <class TRender>
bool RenderWarpZoneView(TRender* r, SPortalGroup* group, SRenderView* saved)
{
  if (!group || group->mnSurfaces <= 0)
    return false;
  SRenderView view;
  if (!r->mfRenderPortalView(group, group->mnEntity, saved, &view))
    return false;
  r->mfLog("    ********** Start Render Portal **********\n");
  r->mfRenderView(&view);
  r->mfLog("    ********** End Render Portal **********\n");
  gCurView = *saved;
  return true;
}

// The entity in whose space a portal group's surfaces lie, or null for the world's, whose space
// is then made current.
CCObject* PortalGroupObject(const SPortalGroup* group);

// The common steps of a back-end's view operation, in their order:
// Reports a missing world (`noWorldMessage`, unless the host asked for a view without one), makes
// `view` the current view (and the main one unless it is a portal or sky-zone view) and counts
// it; the first render item of the view.
int BeginRenderView(const SRenderView* view, const char* noWorldMessage);
// The view's render items through the common walk (world transform, frustum, polygons), timed into
// the renderer's front-end time; the item count after them.
int CollectViewItems(CRender3D* r);
// The view from the sky zone's point that the current view draws behind itself: when the world
// has a sky zone, the current view is not the sky zone's own, r_SkyFlat is off and a sky surface
// was seen. False when there is none to draw.
bool SkyZoneView(SRenderView* out);

// The fan of a dynamic light's glow facing the viewer: the centre pulled toward the eye, then the
// rim from angle 2 pi down to 0 in 16 steps; `size` is the fan's radius. The rim runs along
// sin a * up - cos a * (the view's left or right axis): each back-end takes the one that winds the
// fan toward the viewer in its own conventions, since the draw-all loop leaves culling on.
const int SMOOTH_DLIGHT_VERTS = 18;
enum EFanRim
{
  FAN_RIM_LEFT,
  FAN_RIM_RIGHT,
};
void SmoothDLightFan(const float* origin, float size, EFanRim rim, float (*out)[3]);
