// The draw loop over a view's render items: sort, portals, scene pass and sky, then batches in
// key order with the objects' transforms, lighting and depth range; the surfaces of a portal
// group after its view.
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Portals.h"
#include "RenderDll/Common/RendElements/CObject.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RendItems.h"
#include "RenderDll/Common/RenderBatch.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
// Key fields the loop decodes; the rest is the sort value.
const uint32_t kKeyEffectorShift = 7;
const uint32_t kKeyEffectorMask = 0x7FF;
const uint32_t kKeyFogMask = 0x3F;
const uint32_t kKeyEntityMask = 0x3FF;

// Entities of the loop's state: -2 before the first item, -1 none.
const int kEntityUnknown = -2;
const int kEntityNone = -1;

// The depth slice of objects drawn over everything (a view model's weapon).
const float kDepthHackFar = 0.3f;

// An element whose geometry is in its entity's space.
const unsigned kREObjectSpace = 0x1;

// The frame's render object of an entity number; null for none, and for a number that the frame
// has no object for.
CCObject* RenderObject(int entity)
{
  return FrameEntity(entity);
}

SEffector* KeyEffector(uint32_t key)
{
  const int id = (int)((key >> kKeyEffectorShift) & kKeyEffectorMask);
  return id < gEffectors.Num() ? gEffectors[id] : nullptr;
}

// What the loop carries from item to item.
struct SDrawState
{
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
void FillLogged(CRendElement* re, const SEffector* ef)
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
    RendGuardFailed("CRender3DOpenGL::mfFillEffector");
    if (gpConsole)
      gpConsole->AppendCallStack("(Effector: '%s')", ef ? ef->mName : "");
    throw;
  }
}

void Fill(CRendElement* re, SDrawState& s, bool log)
{
  const uint64_t start = ReadTimeStamp();
  if (log)
    FillLogged(re, s.mpEffector);
  else
    re->mfFillRB();
  s.mFillTicks += ReadTimeStamp() - start;
}

void EndBatch(SDrawState& s)
{
  if (!s.mpEffector)
    return;
  gpRenderOGL->mfRB_End();
  s.mpEffector = nullptr;
}

// The entity's light for this frame, shared through its light parent; at the viewer for an
// object drawn over everything.
void EntityLight(CCObject* o, bool depthHack)
{
  CRender3D* r = gpRenderOGL;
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
    return;
  }
  if (o->mnLightFrame != gnFrameID)
  {
    o->mnLightFrame = gnFrameID;
    r->mfCalcEntityLight(o->mOrigin);
  }
}

// A new transform entity: the world's matrix back, or the object's transform, light and the
// dynamic lights in its space.
void SwitchTransform(SDrawState& s, int entity, const SEffector* ef)
{
  CRender3D* r = gpRenderOGL;
  CCObject* o = entity == kEntityNone ? nullptr : RenderObject(entity);
  if (!o)
  {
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
      EntityLight(o, s.mbDepthHack);
    r->mfSetObjectTransform(o->mOrigin, o->mAxes);
    if (ef->mFlags & EF_DYNLIGHTING)
    {
      r->mfLightsToObjectSpace();
      s.mbLightsInObjectSpace = true;
    }
  }
  glLoadMatrixf(gModelView);
}

// One item of the walk: the object and batch changes its key asks for, then its fill.
void DrawItem(SDrawState& s, const SRendItem& item, bool log)
{
  CRender3DOpenGL* r = gpRenderOGL;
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
  SEffector* ef = KeyEffector(key);
  s.mbHaveKey = ef != nullptr;
  s.mLastKey = key;
  if (!ef)
    return;
  const uint32_t lit = key & REND_KEY_LIT;
  const int fog = (int)((key >> REND_KEY_FOG_SHIFT) & kKeyFogMask);
  int entity = (int)((key >> REND_KEY_ENTITY_SHIFT) & kKeyEntityMask);
  if (!RenderObject(entity))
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
      gpLightObject = RenderObject(lightEntity);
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

  // The depth range follows the depth hack.
  if (s.mbDepthHack != s.mbDepthHackInForce)
  {
    s.mbDepthHackInForce = s.mbDepthHack;
    if (s.mbDepthHack)
      glDepthRange(0.0, kDepthHackFar);
    else
      glDepthRange(r->mDepthMin, r->mDepthMax);
  }

  // A new batch for a new effector, fog volume or lit bit.
  if (ef != s.mpEffector || fog != s.mnFog || lit != s.mLit)
  {
    EndBatch(s);
    r->mfRB_Begin(ef, fog);
    s.mpEffector = ef;
    s.mnFog = fog;
    s.mLit = lit;
  }
  Fill(re, s, log);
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
  // The range, clamped to the frame's items.
  if (end > MAX_REND_ITEMS)
    end = MAX_REND_ITEMS;
  if (start < 0)
    start = 0;
  const int n = end - start;
  if (n < 1)
    return;
  mnFrameElements += n;
  CCObject* const savedObject = gpCurObject;
  gpLightObject = nullptr;
  SDrawState s;

  // Sorted; the portal surfaces at the head go to the portal pass.
  const uint64_t sortStart = ReadTimeStamp();
  SortRendItems(&gRendItems[start], n);
  mFrontEndTime += (float)((double)(ReadTimeStamp() - sortStart) * gSecondsPerTick);
  if (const SEffector* first = KeyEffector(gRendItems[start].mSortKey))
  {
    if (first->mSort < 1)
      gpConsole->ErrorPrintf("ERROR: bad eSort (%d) in Effector '%s'\n", first->mSort,
                             first->mName);
    else if (first->mSort == 1)
      start += mfRenderPortals(&gRendItems[start], n);
  }

  // The scene pass, the sky behind everything, the lights in the world's space.
  GL_SetTexEnv(1, 0);
  mfBeginScenePass(1);
  const int skyStart = log ? GLMilliseconds() : 0;
  mfDrawSky();
  if (log)
    mfLog(" Time 'RenderSky': %d ms\n", GLMilliseconds() - skyStart);
  const int effectorsStart = log ? GLMilliseconds() : 0;
  mfLightsToWorldSpace();
  gpCurObject = nullptr;

  // The items in key order, then the last batch.
  for (int i = start; i < end; i++)
    DrawItem(s, gRendItems[i], log);
  EndBatch(s);
  mFrontEndTime += (float)((double)s.mFillTicks * gSecondsPerTick);
  if (log)
    mfLog("  Time 'RenderEffectors': %d ms\n", GLMilliseconds() - effectorsStart);

  // The world's matrix and the normal depth range for what is drawn after the view.
  memcpy(gModelView, gCurView.mModelView, sizeof(gModelView));
  glLoadMatrixf(gCurView.mModelView);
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
    // The view through the portal.
    if (!group || group->mnSurfaces <= 0)
      return 0;
    SRenderView view;
    if (!mfRenderPortalView(group, group->mnEntity, saved, &view))
      return 0;
    mfLog("    ********** Start Render Portal **********\n");
    mfRenderView(&view);
    mfLog("    ********** End Render Portal **********\n");

    // Back in the view that holds the portal, in its entity's space where it has one. The portal
    // view's depths are of no use to the view that holds it: only the portal's own surfaces, drawn
    // next with depth writes, keep what lies behind them from covering the portal's picture.
    gCurView = *saved;
    glClear(GL_DEPTH_BUFFER_BIT);
    CCObject* o = group->mnEntity >= 0 ? RenderObject(group->mnEntity) : nullptr;
    if (o)
    {
      mfSetObjectTransform(o->mOrigin, o->mAxes);
      mfBeginScenePass(0);
      glLoadMatrixf(gModelView);
    }
    else
      mfBeginScenePass(0);

    // The surfaces chained by effector, one batch each.
    SEffector* chainEf[MAX_PORTAL_SURFACES];
    int chainHead[MAX_PORTAL_SURFACES];
    const int chains = ChainPortalSurfaces(group, chainEf, chainHead);
    // Each drawn by the portal routine.
    for (int c = 0; c < chains; c++)
    {
      SEffector* ef = chainEf[c];
      if (!ef)
        continue;
      mfRB_Begin(ef, 0);
      const PFN_RenderRoutine own = ef->mpfnRender;
      ef->mpfnRender = mfRenderPortalEffector;
      for (int i = chainHead[c]; i >= 0; i = group->mSurfaces[i].mnNext)
        if (group->mSurfaces[i].mpRE)
          group->mSurfaces[i].mpRE->mfFillRB();
      mfRB_End();
      ef->mpfnRender = own;
    }
  }
  RUNGUARD;
  return 1;
}
