// The render items of one view: the visible world surfaces through the PVS, the area mask and the
// frustum, the entities through their models, the host's sprites and beams, the world polygons.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/ColorF.h"

// The detail light: a light that marks the surfaces near the viewer for detail textures.
static const int DYNLIGHT_DETAIL = 1;

// Where a view starts its marks and what it adds: the main view's visible marks, or the sky
// zone's own marks, so that the sky-zone view of a frame does not undo the main view's.
struct SWalkMarks
{
  int SBspNodeBase::*mpNodeMark;
  int SSurface::*mpSurfaceMark;
  int mnVisFrame;
  int mnFrame;
};

static SWalkMarks WalkMarks()
{
  if (gCurView.mFlags & VIEW_SKYZONE)
    return {&SBspNodeBase::mSkyVisFrame, &SSurface::mSkyFrame, gnSkyVisFrame, gnSkyFrameCount};
  return {&SBspNodeBase::mVisFrame, &SSurface::mFrame, gnVisFrame, gnFrameCount};
}

static int ElapsedMs(uint64_t start)
{
  return (int)((double)(ReadTimeStamp() - start) * gSecondsPerTick * 1000.0);
}

// ---------------------------------------------------------------------------------------------
// Leaf marks.

// The host's mask has a bit for each of the world's areas; without a mask every area is seen.
static bool AreaSeen(const SBspLeaf& leaf)
{
  const unsigned char* mask = gHostView.mpAreaMask;
  return !mask || (leaf.mArea >= 0 && (mask[leaf.mArea >> 3] & (1 << (leaf.mArea & 7))));
}

// Marks every leaf of the cluster's PVS, and its parents up to the first node already marked.
static void MarkPVS(CModelBsp* world, int cluster, int SBspNodeBase::*mark, int frame, bool areas)
{
  if (r_NoVis.mIntValue || !world->mpVisibility)
  {
    for (int i = 0; i < world->mnLeafs; i++)
      world->mLeafs[i].*mark = frame;
    for (int i = 0; i < world->mnNodes; i++)
      world->mNodes[i].*mark = frame;
    return;
  }
  const uint8_t* row = world->mfClusterPVS(cluster);
  for (int i = 0; i < world->mnLeafs; i++)
  {
    SBspLeaf& leaf = world->mLeafs[i];
    const int c = leaf.mCluster;
    if (c < 0 || c >= world->mnClusters || !(row[c >> 3] & (1 << (c & 7))))
      continue;
    if (areas && !AreaSeen(leaf))
      continue;
    for (SBspNodeBase* n = &leaf; n && n->*mark != frame; n = n->mpParent)
      n->*mark = frame;
  }
}

void CRender3D::mfMarkLeaves()
{
  CModelBsp* world = gpWorld;
  if (!world || !world->mnLeafs)
    return;
  const bool sky = (gCurView.mFlags & VIEW_SKYZONE) != 0;
  if (!sky && r_LockPVS.mIntValue)
    return;
  SBspLeaf* leaf = world->mfPointInLeaf(gCurView.mOrigin2);
  if (!leaf)
    return;
  auto& old = mOldViews[sky ? 1 : 0];
  // Marks of the same cluster stand while r_NoVis stays as it was when they were made.
  const int noVis = r_NoVis.mIntValue ? 1 : 0;
  if (leaf->mCluster == old.mnCluster && noVis == old.mbNoVis &&
      (sky || !(gHostView.mFlags & HOSTVIEW_REMARK)))
    return;
  old.mnCluster = leaf->mCluster;
  old.mpLeaf = leaf;
  old.mbNoVis = noVis;
  if (sky)
    MarkPVS(world, leaf->mCluster, &SBspNodeBase::mSkyVisFrame, ++gnSkyVisFrame, false);
  else
    MarkPVS(world, leaf->mCluster, &SBspNodeBase::mVisFrame, ++gnVisFrame, true);
}

// ---------------------------------------------------------------------------------------------
// The node walk.

// The surface's element adds its item: with the lights of the leaf it was reached through.
static void AddSurfaceElement(SSurface* s, bool lit, uint32_t lights)
{
  if (lit)
    s->mpRE->mfAddSurfaceLit(s, (int)lights);
  else
    s->mpRE->mfAddSurface(s);
}

// Adds the leaf's surfaces that are not yet in this frame; with lights, marks the lights of a
// second leaf on a surface already added.
static void AddLeafSurfaces(const SBspLeaf& leaf, const SWalkMarks& marks, bool lit, uint32_t lights)
{
  ViewBoundsAdd(leaf.mMins, leaf.mMaxs);
  for (int i = 0; i < leaf.mnLeafFaces; i++)
  {
    SSurface* s = leaf.mpFirstLeafFace[i];
    if (!s)
      continue;
    CRendElement* re = s->mpRE;
    if (s->*marks.mpSurfaceMark != marks.mnFrame)
    {
      s->*marks.mpSurfaceMark = marks.mnFrame;
      if (!re)
        gbSurfaceWithoutElement = 1;
      else if (!s->mpEffector)
        gbSkyVisible = gbSkyVisible || re->mType != RE_EMPTY;  // the sky pass draws these
      else
        AddSurfaceElement(s, lit, lights);
      continue;
    }
    if (lit && lights && re && s->mpEffector && re->mbTakesLights &&
        (lights & ~(uint32_t)re->mDLightMask))
      re->mfMarkDynLights((int)lights);
  }
}

// Recurses into the front child and loops on the back one. Planes a node lies wholly in front of
// are not tested again below it; lights go down the sides their sphere reaches.
static void VisitNode(SBspNodeBase* node, int planes, uint32_t lights, const SWalkMarks& marks,
                      bool lit)
{
  for (;;)
  {
    if (node->*marks.mpNodeMark != marks.mnVisFrame)
      return;
    if (!r_NoCull.mIntValue)
      for (int p = 0; p < 4; p++)
      {
        if (!(planes & (1 << p)))
          continue;
        const int side = BoxPlaneSide(node->mMins, node->mMaxs, &gCurView.mFrustum[p]);
        if (side == 2)
          return;
        if (side == 1)
          planes &= ~(1 << p);
      }
    if (node->mContents != -1)
    {
      AddLeafSurfaces(*(SBspLeaf*)node, marks, lit, lights);
      return;
    }
    SBspNode* n = (SBspNode*)node;
    uint32_t front = lights, back = lights;
    if (lit && lights)
    {
      front = back = 0;
      for (int i = 0; i < gnDynLights; i++)
      {
        const uint32_t bit = 1u << i;
        if (!(lights & bit))
          continue;
        const SDynLight& l = gDynLights[i];
        const float d = VecDot(n->mpPlane->mNormal, l.mOrigin) - n->mpPlane->mDist;
        if (d > -l.mRadius)
          front |= bit;
        if (d < l.mRadius)
          back |= bit;
      }
    }
    VisitNode(n->mpChildren[0], planes, front, marks, lit);
    node = n->mpChildren[1];
    lights = back;
  }
}

// A world effect stands at an object of its own and may reach past the boxes of the leaves that
// list it (a tree's crown over its room's ceiling). One of a leaf the view's marks reach is asked
// also where the walk left that leaf's box out, and culls itself by its own bounds: a tree by its
// sphere and box, a terrain by its box, a flare by its point on the screen. No light reaches it
// through a leaf the walk did not enter.
static void AddWorldEffectsPastTheirLeaves(CModelBsp* world, const SWalkMarks& marks, bool lit)
{
  for (int i = 0; i < world->mWorldEffectLeaves.Num(); i++)
  {
    const SWorldEffectLeaf& e = world->mWorldEffectLeaves[i];
    SSurface* s = e.mpSurface;
    if (e.mpLeaf->*marks.mpNodeMark != marks.mnVisFrame || s->*marks.mpSurfaceMark == marks.mnFrame ||
        !s->mpRE || !s->mpEffector)
      continue;
    s->*marks.mpSurfaceMark = marks.mnFrame;
    AddSurfaceElement(s, lit, 0);
  }
}

void DynLightMadeFinite(SDynLight* light)
{
  bool lights = !std::isnan(light->mRadius);
  for (int k = 0; k < 3; k++)
    lights = lights && std::fabs(light->mOrigin[k]) <= HOST_FAR;
  for (int k = 0; k < 3; k++)
  {
    const float c = light->mColor[k];
    light->mColor[k] = lights && !std::isnan(c)
                           ? ClampFloat(c, -DYNLIGHT_COLOR_LIMIT, DYNLIGHT_COLOR_LIMIT)
                           : 0.0f;
    if (!lights)
      light->mOrigin[k] = 0.0f;
  }
  light->mRadius = lights ? ClampFloat(light->mRadius, 0.0f, HOST_FAR) : 0.0f;
}

// The view's dynamic lights: the host's first ones, and the detail light when detail textures
// are drawn. Masks are 32 bits, so the detail light takes the last place.
static void TakeDynLights(const CRender3D* r)
{
  const bool detail = r_DetailTextures.mIntValue && (r->mFeatures & RFT_TEXENV_COMBINE4);
  const int room = detail ? MAX_DYN_LIGHTS - 1 : MAX_DYN_LIGHTS;
  int count = gHostView.mpDynLights ? gHostView.mnDynLights : 0;
  if (count < 0)
    count = 0;
  if (count > room)
  {
    // Each light takes a bit of a 32-bit mask: the rest light nothing. Said once, not every view.
    if (!gbSaidDynLightLimit)
    {
      gbSaidDynLightLimit = 1;
      gpConsole->LevelPrintf(3, "%d dynamic lights in the view: only the first %d light it\n",
                             count, room);
    }
    count = room;
  }
  if (count)
    memcpy(gDynLights, gHostView.mpDynLights, sizeof(SDynLight) * (size_t)count);
  for (int i = 0; i < count; i++)
    DynLightMadeFinite(&gDynLights[i]);
  if (detail)
  {
    SDynLight& d = gDynLights[count++];
    d = SDynLight{};
    memcpy(d.mOrigin, gHostView.mOrigin, sizeof(d.mOrigin));
    d.mRadius = r_DetailDistance.mFloatValue;
    d.mFlags = DYNLIGHT_DETAIL;
  }
  gnDynLights = count;
}

void CRender3D::mfOccludeBspWorld()
{
  for (int k = 0; k < 3; k++)
  {
    gCurView.mMins[k] = 99999;
    gCurView.mMaxs[k] = -99999;
  }
  // Every view takes its own lights, one without a world too: its entities are lit by them, not
  // by those of the last view that walked a world.
  TakeDynLights(this);
  CModelBsp* world = gpWorld;
  if ((gHostView.mFlags & HOSTVIEW_NOWORLD) || !world || !world->mnLeafs)
    return;
  const uint64_t start = ReadTimeStamp();
  const int before = gnRendItems;

  mfMarkLeaves();

  const SWalkMarks marks = WalkMarks();
  const bool sky = (gCurView.mFlags & VIEW_SKYZONE) != 0;
  const bool lit = !sky && gnDynLights > 0;
  SBspNodeBase* root = world->mnNodes ? (SBspNodeBase*)&world->mNodes[0] : &world->mLeafs[0];
  VisitNode(root, 15, lit ? DynLightMask(gnDynLights) : 0, marks, lit);
  AddWorldEffectsPastTheirLeaves(world, marks, lit);

  if (mLogFile)
    mfLog(" Time 'OccludeBspWorld': %d ms (%d RendItems)\n", ElapsedMs(start), gnRendItems - before);
}

// ---------------------------------------------------------------------------------------------
// Entities.

// The sun entity stands 2000 units above the viewer, offset by its own x and y.
static void PlaceSun(const CCObject* obj)
{
  const float sun[3] = {gHostView.mOrigin[0] + obj->mOrigin[0], gHostView.mOrigin[1] + obj->mOrigin[1],
                        gHostView.mOrigin[2] + 2000};
  for (int k = 0; k < 3; k++)
    gSunDir[k] = sun[k] - gCurView.mOrigin[k];
  VecNormalize(gSunDir);
}

static void AddClientEffectItem(CRendElement* re, const SEffector* ef, int entity)
{
  RendItemAdd(ef->mSortKey | (uint32_t)entity << REND_KEY_ENTITY_SHIFT, re);
}

// The client effect of an entity's effector; null without one, and for a handle the host kept past
// the free of its effector (refused, never read).
static CRendElement* ClientEffectOf(const CCObject* obj)
{
  return EffectorIsLive(obj->mEffector) ? obj->mEffector->mpClientEffect : nullptr;
}

static void OccludeEntity(CRender3D* r, CCObject* obj, int entity)
{
  // Client effects only: outside portal views they add themselves whatever their occlusion says.
  // Inside one they go the way of every entity below, so that a mirror shows them too.
  if ((obj->mFlags & (FOB_CLIENT_EFFECT | FOB_CLIENT_EFFECT2)) && !r->mpCurPortal)
  {
    CRendElement* re = ClientEffectOf(obj);
    if (!re)
      return;
    re->mfOccludeObject(obj);
    AddClientEffectItem(re, obj->mEffector, entity);
    return;
  }

  if (obj->mFlags & FOB_SUN)
    PlaceSun(obj);
  const int model = obj->mnModel;
  if (model >= gModels.Num())
    gpConsole->LevelPrintf(3, "Model number: %d (> %d\n", model, gModels.Num());
  else if (gModels[model] && gModels[model]->mnRegistry)
  {
    gpCurModel = gModels[model];
    gpCurModel->mfOcclude();
  }
  if (CRendElement* re = ClientEffectOf(obj))
  {
    if (!re->mfOccludeObject(obj))
      AddClientEffectItem(re, obj->mEffector, entity);
  }
}

void CRender3D::mfOccludeObjects()
{
  if (!r_DrawObjects.mIntValue || !gHostView.mpEntities)
    return;
  const uint64_t start = ReadTimeStamp();
  const int before = gnRendItems;
  CCObject* const saved = gpCurObject;
  const bool sky = (gCurView.mFlags & VIEW_SKYZONE) != 0;
  // Entity numbers beyond the key's field would be drawn with another entity's transform.
  int count = gnEntities < gHostView.mnEntities ? gnEntities : gHostView.mnEntities;
  if (count > MAX_REND_ENTITY + 1)
    count = MAX_REND_ENTITY + 1;
  for (int e = 1; e < count; e++)
  {
    CCObject* obj = gHostView.mpEntities[e];
    if (!obj)
      continue;
    gnCurEntity = e;
    gpCurObject = obj;
    if (sky && (obj->mFlags & (FOB_VIEW_MODEL | FOB_CLIENT_EFFECT)))
      continue;
    RGUARD("CRender3D::mfOccludeObjects")
    {
      OccludeEntity(this, obj, e);
    }
    RUNGUARD;
  }
  gpCurObject = saved;
  if (mLogFile)
    mfLog(" Time 'OccludeObjects': %d ms (%d RendItems)\n", ElapsedMs(start), gnRendItems - before);
}

// ---------------------------------------------------------------------------------------------
// Sprites and beams.

// The effector of a host id, or null when the id names no effector.
static SEffector* EffectorOfId(int id)
{
  return id >= 0 && id < gEffectors.Num() ? gEffectors[id] : nullptr;
}

// A beam whose texture repeats along its length.
static const int SPRITE_STRETCH = 0x4000;

// One quad to the world polygon list: 4 vertices of position, colour, s and t.
struct SSpriteCorner
{
  float mPos[3];
  uint32_t mColor;
  float mS, mT;
};
static_assert(sizeof(SSpriteCorner) == 24, "6 words a vertex");

static void AddQuad(CRender3D* r, int effector, const SSpriteCorner (&corners)[4])
{
  r->mfAddPoly(effector, 4, (const float*)corners);
}

// p + a x sa + b x sb.
static void Corner(SSpriteCorner& c, const float* p, const float* a, float sa, const float* b,
                   float sb, uint32_t colour, float s, float t)
{
  for (int k = 0; k < 3; k++)
    c.mPos[k] = p[k] + a[k] * sa + b[k] * sb;
  c.mColor = colour;
  c.mS = s;
  c.mT = t;
}

// A beam's texture repeats along its length once per texture height with the stretch flag.
static float BeamTextureLength(const SHostSprite& sp, const SEffector* ef)
{
  if (!(sp.mFlags & SPRITE_STRETCH))
    return 1.0f;
  int width = 0, height = 0;
  EffectorFontTextureSize(ef, &width, &height);
  if (height <= 0)
    return 1.0f;
  float d[3];
  for (int k = 0; k < 3; k++)
    d[k] = sp.mEnd[k] - sp.mOrigin[k];
  return VecNormalize(d) / (float)height;
}

static void AddSprite(CRender3D* r, const SHostSprite& sp)
{
  // The quad's half axes: the view's sideways and up axes, turned by the roll.
  float a[3], b[3];
  if (sp.mRoll == 0.0f)
  {
    memcpy(a, gCurView.mAxes[1], sizeof(a));
    memcpy(b, gCurView.mAxes[2], sizeof(b));
  }
  else
  {
    VecRotateAroundAxis(b, gCurView.mAxes[0], gCurView.mAxes[2], sp.mRoll);
    VecCross(gCurView.mAxes[0], b, a);
  }
  for (int k = 0; k < 3; k++)
  {
    a[k] *= sp.mSize;
    b[k] *= sp.mSize;
  }
  const float* p = sp.mOrigin;
  const float* e = sp.mEnd;
  const uint32_t c0 = sp.mStartColor, c1 = sp.mEndColor;
  SSpriteCorner q[4];
  SEffector* ef = EffectorOfId(sp.mnEffector);
  if (!sp.mbBeam)
  {
    if (!ef)
      return;
    Corner(q[0], p, a, 1, b, 1, c0, 0, 0);
    Corner(q[1], p, a, -1, b, 1, c0, 1, 0);
    Corner(q[2], p, a, -1, b, -1, c0, 1, 1);
    Corner(q[3], p, a, 1, b, -1, c0, 0, 1);
    AddQuad(r, sp.mnEffector, q);
    return;
  }

  // Two crossed quads along the beam, then a cap at its start.
  if (ef)
  {
    const float len = BeamTextureLength(sp, ef);
    for (const float* side : {a, b})
    {
      Corner(q[0], p, side, -1, side, 0, c0, 0, 0);
      Corner(q[1], p, side, 1, side, 0, c0, 1, 0);
      Corner(q[2], e, side, 1, side, 0, c1, 1, len);
      Corner(q[3], e, side, -1, side, 0, c1, 0, len);
      AddQuad(r, sp.mnEffector, q);
    }
  }
  if (EffectorOfId(sp.mnCapEffector))
  {
    Corner(q[0], p, a, -1, b, -1, c0, 0, 0);
    Corner(q[1], p, a, 1, b, -1, c0, 1, 0);
    Corner(q[2], p, a, 1, b, 1, c0, 1, 1);
    Corner(q[3], p, a, -1, b, 1, c0, 0, 1);
    AddQuad(r, sp.mnCapEffector, q);
  }
}

void CRender3D::mfAddSprites()
{
  if (!gHostView.mpSprites)
    return;
  for (int i = 0; i < gHostView.mnSprites; i++)
    if (gHostView.mpSprites[i])
      AddSprite(this, *gHostView.mpSprites[i]);
}

void CRender3D::mfAddPolys()
{
  mfOccludeBspWorld();
  mfOccludeObjects();
  mfAddSprites();
  AddWorldPolys();
}
