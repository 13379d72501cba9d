// The draw loop over a view's render items, shared by both back-ends: sort, portals, then batches
// in key order with the objects' transforms, lighting and depth hack; the surfaces of a portal
// group after the view through it.
#include "RenderDll/Common/View/DrawAll.h"

#include <cmath>
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/Portals.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/RendElements/CRESkyZone.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/View/RenderView.h"

namespace
{
// Key fields the loop decodes; the rest is the sort value.
const uint32_t kKeyFogMask = 0x3F;
const uint32_t kKeySortShift = 28;

// Entities of the loop's state: -2 before the first item, -1 none.
const int kEntityUnknown = -2;
const int kEntityNone = -1;

// An element whose geometry is in its entity's space.
const unsigned kREObjectSpace = 0x1;

// What the loop carries from item to item.
struct SDrawState
{
  CRender3D* mpR = nullptr;
  const SDrawAllDevice* mpDevice = nullptr;
  SEffector* mpEffector = nullptr;    // the open batch's; null while none is open
  int mnFog = 0;
  uint32_t mLit = 0;
  int mnLightEntity = kEntityUnknown;
  int mnTransformEntity = kEntityUnknown;
  bool mbDepthHack = false;
  bool mbDepthHackInForce = false;
  bool mbLightsInObjectSpace = false;
  uint32_t mLastKey = 0;
  bool mbHaveKey = false;
  uint64_t mFillTicks = 0;            // time-stamp ticks spent in the elements' fills
};

// The guarded fill of the logging loop: a failure names the batch's effector after the guard.
void FillLogged(CRendElement* re, const SEffector* ef, const char* guard)
{
  try
  {
    re->mfFillRB();
  }
  catch (const char*)
  {
    throw;
  }
  catch (...)
  {
    RendGuardFailed(guard);
    if (gpConsole)
      gpConsole->AppendCallStack("(Effector: '%s')", ef ? ef->mName : "");
    throw;
  }
}

void Fill(CRendElement* re, SDrawState& s, bool log)
{
  const uint64_t start = ReadTimeStamp();
  if (log)
    FillLogged(re, s.mpEffector, s.mpDevice->mpFillGuard);
  else
    re->mfFillRB();
  s.mFillTicks += ReadTimeStamp() - start;
}

void EndBatch(SDrawState& s)
{
  if (!s.mpEffector)
    return;
  s.mpR->mfRB_End();
  s.mpEffector = nullptr;
}

// The entity's light for this frame, shared through its light parent; at the viewer for an
// object drawn over everything. The colours are kept per object with its direction, so that a
// light computed earlier in the frame (before a portal view, say) draws as it was computed,
// whatever was lit in between.
void EntityLight(CRender3D* r, CCObject* o, bool depthHack)
{
  if (depthHack)
  {
    r->mfCalcEntityLight(gHostView.mOrigin);
    return;
  }
  CCObject* parent = o->mpLightParent;
  if (parent)
  {
    if (parent->mnLightFrame != gnFrameID)
    {
      parent->mnLightFrame = gnFrameID;
      gpCurObject = parent;
      r->mfCalcEntityLight(parent->mOrigin);
      gpCurObject = o;
    }
    memcpy(o->mLightDir, parent->mLightDir, sizeof(o->mLightDir));
    UseEntityLight(parent);
    return;
  }
  if (o->mnLightFrame != gnFrameID)
  {
    o->mnLightFrame = gnFrameID;
    r->mfCalcEntityLight(o->mOrigin);
  }
  UseEntityLight(o);
}

// A new transform entity: the world's matrix back, or the object's transform, light and the
// dynamic lights in its space.
void SwitchTransform(SDrawState& s, int entity, const SEffector* ef)
{
  CRender3D* r = s.mpR;
  CCObject* o = entity == kEntityNone ? nullptr : FrameEntity(entity);
  if (!o)
  {
    // World geometry has no object: generators that read one (the eye in object space for fog
    // and environment coordinates) must not see the last entity's.
    gpCurObject = nullptr;
    SetWorldObjectSpace();
    memcpy(gModelView, gCurView.mModelView, sizeof(gModelView));
    memcpy(gCurView.mObjModelView, gCurView.mModelView, sizeof(gCurView.mObjModelView));
    if (s.mbLightsInObjectSpace)
    {
      r->mfLightsToWorldSpace();
      s.mbLightsInObjectSpace = false;
    }
  }
  else
  {
    gpCurModel = o->mnModel < gModels.Num() ? gModels[o->mnModel] : nullptr;
    if (o->mFlags & FOB_VIEW_MODEL)
      s.mbDepthHack = true;
    gpCurObject = o;
    if (ef->mFlags & EF_LIGHTING)
      EntityLight(r, o, s.mbDepthHack);
    r->mfSetObjectTransform(o->mOrigin, o->mAxes);
    if (ef->mFlags & EF_DYNLIGHTING)
    {
      r->mfLightsToObjectSpace();
      s.mbLightsInObjectSpace = true;
    }
  }
  s.mpDevice->pfnLoadModelView();
}

// Whether an effector's faces may be left out of a view's drawing without a trace: it leaves its
// vertices where they are, and drawing it steps nothing that later draws read (no procedural
// texture, whose steps may draw random numbers; no texture sequence; no hardware passes).
bool DrawnWithoutTrace(const SEffector* ef)
{
  if (!ef || ef->mDeforms.Num() || ef->mHW.Num())
    return false;
  for (int l = 0; l < ef->mLayers.Num(); l++)
    for (int t = 0; t < ef->mLayers[l].mTexLayers.Num(); t++)
    {
      const STexLayer* tl = ef->mLayers[l].mTexLayers[t];
      if (tl && (tl->mpProcedure || tl->mpSequence))
        return false;
    }
  return true;
}

// Whether a view kept to a rectangle of its window, or clipped at a portal's plane, draws nothing
// of the item: a world face wholly beyond the view's side planes or behind its clip plane, of an
// effector drawn without a trace. The walk takes every face of a leaf it reaches, so such a view
// finds whole batches of faces outside its rectangle: their fills are left out.
bool FaceOutOfPortalView(const SRendItem& item)
{
  const CRendElement* re = item.mpRE;
  if (!re || re->mType != RE_FACE || RendItemEntity(item.mSortKey))
    return false;
  const CREFace* face = static_cast<const CREFace*>(re);
  if (!DrawnWithoutTrace(RendItemEffector(item.mSortKey)) || !face->mpVerts || face->mnVerts <= 0)
    return false;
  float mins[3], maxs[3];
  for (int k = 0; k < 3; k++)
    mins[k] = maxs[k] = face->mpVerts[0].mPos[k];
  for (int v = 1; v < face->mnVerts; v++)
    for (int k = 0; k < 3; k++)
    {
      const float p = face->mpVerts[v].mPos[k];
      mins[k] = p < mins[k] ? p : mins[k];
      maxs[k] = p > maxs[k] ? p : maxs[k];
    }
  return CullBoxInPortalView(mins, maxs) != 0;
}

// One item of the walk: the object and batch changes its key asks for, then its fill.
void DrawItem(SDrawState& s, const SRendItem& item, bool log)
{
  const uint32_t key = item.mSortKey;
  CRendElement* re = item.mpRE;
  if (s.mbHaveKey && key == s.mLastKey)
  {
    Fill(re, s, log);
    return;
  }

  // Decode; an element in its entity's space makes the entity the transform, any other only
  // lights by it. An entity the frame has no object for is drawn as world geometry, and an item
  // whose effector is gone is not drawn.
  SEffector* ef = RendItemEffector(key);
  s.mbHaveKey = ef != nullptr;
  s.mLastKey = key;
  if (!ef)
    return;
  const uint32_t lit = key & REND_KEY_LIT;
  const int fog = (int)((key >> REND_KEY_FOG_SHIFT) & kKeyFogMask);
  int entity = RendItemEntity(key);
  if (!FrameEntity(entity))
    entity = kEntityNone;
  int lightEntity = kEntityNone, transformEntity = entity;
  if (entity != kEntityNone && !(re->mFlags & kREObjectSpace))
  {
    lightEntity = entity;
    transformEntity = kEntityNone;
  }

  // The lighting entity: a batch can go on across lighting entities of one effector.
  const bool lightChanged = lightEntity != s.mnLightEntity;
  if (lightChanged)
  {
    s.mnLightEntity = lightEntity;
    if (lightEntity == kEntityNone || ef != s.mpEffector || fog != s.mnFog || lit != s.mLit)
      EndBatch(s);
    s.mbDepthHack = false;
    if (lightEntity != kEntityNone)
    {
      gpLightObject = FrameEntity(lightEntity);
      gpCurObject = nullptr;
      s.mbDepthHack = (gpLightObject->mFlags & FOB_VIEW_MODEL) != 0;
    }
  }

  // The transform entity: its geometry needs its matrix, so the batch always ends.
  if (transformEntity != s.mnTransformEntity)
  {
    s.mnTransformEntity = transformEntity;
    EndBatch(s);
    if (!lightChanged)
      s.mbDepthHack = false;
    SwitchTransform(s, transformEntity, ef);
  }

  // The depth slice follows the depth hack.
  if (s.mbDepthHack != s.mbDepthHackInForce)
  {
    s.mbDepthHackInForce = s.mbDepthHack;
    s.mpDevice->pfnDepthHack(s.mbDepthHack);
  }

  // A new batch for a new effector, fog volume or lit bit.
  if (ef != s.mpEffector || fog != s.mnFog || lit != s.mLit)
  {
    EndBatch(s);
    s.mpR->mfRB_Begin(ef, fog);
    s.mpEffector = ef;
    s.mnFog = fog;
    s.mLit = lit;
  }
  Fill(re, s, log);
}
}  // namespace

bool DrawAllBegin(CRender3D* r, int& start, int& end, const char* badSortFormat)
{
  // The range, clamped to the frame's items.
  if (end > MAX_REND_ITEMS)
    end = MAX_REND_ITEMS;
  if (start < 0)
    start = 0;
  const int n = end - start;
  if (n < 1)
    return false;
  r->mnRendElements += n;
  gpLightObject = nullptr;

  // Sorted; the portal surfaces at the head go to the portal pass.
  const uint64_t sortStart = ReadTimeStamp();
  SortRendItems(&gRendItems[start], n);
  r->mFrontEndTime += (float)((double)(ReadTimeStamp() - sortStart) * gSecondsPerTick);
  if (const SEffector* first = RendItemEffector(gRendItems[start].mSortKey))
  {
    if (first->mSort < 1)
      gpConsole->ErrorPrintf(badSortFormat, first->mSort, first->mName);
    else if (first->mSort == 1)
      start += r->mfRenderPortals(&gRendItems[start], n);
  }
  return true;
}

int OpaqueItemsEnd(int start, int end)
{
  int i = start;
  while (i < end && (gRendItems[i].mSortKey >> kKeySortShift) <= (uint32_t)EF_SORT_OPAQUE)
    i++;
  return i;
}

void DrawAllItems(CRender3D* r, int start, int end, bool log, const SDrawAllDevice& device)
{
  // The lights in the world's space, no object current.
  r->mfLightsToWorldSpace();
  gpCurObject = nullptr;

  // The items in key order, then the last batch.
  SDrawState s;
  s.mpR = r;
  s.mpDevice = &device;
  const float waited = r->mDeviceWaitTime;
  // Only a view kept to a portal looks at each face's box.
  const bool portal = ViewKeptToPortal();
  for (int i = start; i < end; i++)
    if (!portal || !FaceOutOfPortalView(gRendItems[i]))
      DrawItem(s, gRendItems[i], log);
  EndBatch(s);
  // The fills' time, less what they waited for the device.
  r->mFrontEndTime += (float)((double)s.mFillTicks * gSecondsPerTick) - (r->mDeviceWaitTime - waited);
}

void DrawPortalSurfaces(CRender3D* r, SPortalGroup* group, PFN_RenderRoutine routine)
{
  SEffector* chainEf[MAX_PORTAL_SURFACES];
  int chainHead[MAX_PORTAL_SURFACES];
  const int chains = ChainPortalSurfaces(group, chainEf, chainHead);
  for (int c = 0; c < chains; c++)
  {
    SEffector* ef = chainEf[c];
    if (!ef)
      continue;
    r->mfRB_Begin(ef, 0);
    const PFN_RenderRoutine own = ef->mpfnRender;
    ef->mpfnRender = routine;
    for (int i = chainHead[c]; i >= 0; i = group->mSurfaces[i].mnNext)
      if (group->mSurfaces[i].mpRE)
        group->mSurfaces[i].mpRE->mfFillRB();
    r->mfRB_End();
    ef->mpfnRender = own;
  }
}

CCObject* PortalGroupObject(const SPortalGroup* group)
{
  CCObject* o = group->mnEntity >= 0 ? FrameEntity(group->mnEntity) : nullptr;
  if (!o)
    SetWorldObjectSpace();
  return o;
}

int BeginRenderView(const SRenderView* view, const char* noWorldMessage)
{
  // A view without a world is still drawn: the host may have asked for one with no world.
  if (!gpWorld && !(gHostView.mFlags & HOSTVIEW_NOWORLD))
    gpConsole->ErrorPrintf("%s", noWorldMessage);

  // The view becomes current; the main view is also what the common code reads later.
  if (view != &gCurView)
    gCurView = *view;
  if (!(gCurView.mFlags & (VIEW_CLIP | VIEW_SKYZONE)))
    gMainView = gCurView;
  gnFrameCount++;
  gnSkyFrameCount++;
  return gnRendItems;
}

int CollectViewItems(CRender3D* r)
{
  const uint64_t walkStart = ReadTimeStamp();
  r->mfSetWorldTransform();
  r->mfSetFrustum();
  r->mfAddPolys();
  r->mFrontEndTime += (float)((double)(ReadTimeStamp() - walkStart) * gSecondsPerTick);
  return gnRendItems;
}

bool SkyZoneView(SRenderView* out)
{
  if (!gEf.gpCurSkyZone || (gCurView.mFlags & VIEW_SKYZONE) || r_SkyFlat.mIntValue || !gbSkyVisible)
    return false;
  // The element's own type says what it is: the renderer is built without run-time types.
  if (gEf.gpCurSkyZone->mType != RE_SKYZONE)
    return false;
  const CRESkyZone* zone = static_cast<const CRESkyZone*>(gEf.gpCurSkyZone);
  // The same view seen from the sky zone's point.
  *out = gCurView;
  for (int i = 0; i < 3; i++)
    out->mOrigin[i] = out->mOrigin2[i] = zone->mOrigin[i];
  out->mFlags |= VIEW_SKYZONE;
  return true;
}

void SmoothDLightFan(const float* origin, float size, EFanRim rim, float (*out)[3])
{
  const float kPi = 3.14159265358979f;
  const float* forward = gCurView.mAxes[0];
  const float* left = gCurView.mAxes[1];
  const float* up = gCurView.mAxes[2];
  // The right axis is the negated left one.
  const float side = rim == FAN_RIM_LEFT ? 1.0f : -1.0f;
  for (int k = 0; k < 3; k++)
    out[0][k] = origin[k] - size * forward[k];
  for (int i = 16, v = 1; i >= 0; i--, v++)
  {
    const float a = (float)i * kPi / 8.0f;
    for (int k = 0; k < 3; k++)
      out[v][k] = origin[k] + size * (sinf(a) * up[k] - cosf(a) * side * left[k]);
  }
}
