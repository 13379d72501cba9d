// Flares: the client effect's compile, the flares it makes for world surfaces, and each frame's
// projection, colour and corona item.
#include "RenderDll/Common/RendElements/Flare.h"

#include <cmath>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/EffectorHolds.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/RendItems.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/Parser.h"
#include "Shared/RendMemory.h"

// The near-white of a "Fixed" colour that gives none.
static const float FLARE_FIXED_WHITE = 0.988235f;

// ---------------------------------------------------------------------------------------------
// The client effect.

CREFlareProp::CREFlareProp()
  : mRgbStyle(0), mColorScale(1.0f), mFixedColor{}, mStyleNumber(0),
    mOffset(0), mEmitType(1)
{
  mType = RE_FLAREPROP;
  mFlags = RE_FLAG_OBJECT_SPACE;
}

CREFlareProp::~CREFlareProp() = default;

static const SParseToken gFlareTokens[] = {
  {1, "Flare"}, {2, "RgbStyle"}, {3, "ColorScale"}, {4, "Offset"}, {5, "EmitType"},
  {6, "NoBreakable"}, {7, "NoLStyle"}, {0, nullptr},
};

// The RgbStyle keyword: its word, and the style number or colour from its data.
static void FlareRgbStyle(CREFlareProp* fp, const SEffector* ef, const char* v, const char* name,
                          const char* data)
{
  const char* efName = ef ? ef->mName : "";
  const char* extra = name ? data : nullptr;
  if (EfEmpty(v))
    gpConsole->LevelPrintf(3, "missing RgbStyle argument for Light Stage in Effector '%s'\n", efName);
  else if (!_stricmp(v, "Poly"))
    fp->mRgbStyle = 2;
  else if (!_stricmp(v, "Identity"))
    fp->mRgbStyle = 0;
  else if (!_stricmp(v, "LightStyle"))
  {
    fp->mRgbStyle = 3;
    fp->mStyleNumber = 0;
    if (EfEmpty(extra))
      gpConsole->LevelPrintf(3, "missing RgbStyle LightStyle value in Effector '%s' (use 0)\n", efName);
    else
      fp->mStyleNumber = ParseGetInt(extra);
  }
  else if (!_stricmp(v, "Fixed"))
  {
    fp->mRgbStyle = 1;
    SColorF c{FLARE_FIXED_WHITE, FLARE_FIXED_WHITE, FLARE_FIXED_WHITE, 1.0f};
    if (EfEmpty(extra))
      gpConsole->LevelPrintf(3, "missing RgbStyle Fixed value in Effector '%s' (use 1.0)\n", efName);
    else
      EfColor(extra, c, gbSwapRB != 0);
    fp->mFixedColor[0] = c.r, fp->mFixedColor[1] = c.g, fp->mFixedColor[2] = c.b, fp->mFixedColor[3] = c.a;
  }
  else
    fp->mRgbStyle = 0;
}

int CREFlareProp::mfCompile(SEffector* ef, char* params)
{
  char* cursor = params;
  char *name, *data;
  int id;
  const char* efName = ef ? ef->mName : "";
  while (cursor && (id = ParseGetObject(&cursor, gFlareTokens, &name, &data)) > 0)
  {
    char* v = EfValue(name, data);
    switch (id)
    {
      case 1:
      {
        if (EfEmpty(v))
        {
          gpConsole->LevelPrintf(3, "missing Flare argument for Flare Stage in Effector '%s'\n", efName);
          break;
        }
        // The corona's effector stays while the flares draw through it.
        SEffector* corona = gEf.mfForName(v, -1, 2, 0);
        if (corona && (corona->mFlags & 0x30000))
          corona = nullptr;
        mFlareEffector.Set(corona);
        break;
      }
      case 2: FlareRgbStyle(this, ef, v, name, data); break;
      case 3:
        if (EfEmpty(v))
          gpConsole->LevelPrintf(3, "missing ColorScale argument for Light Stage in Effector '%s'\n", efName);
        else
          mColorScale = ParseGetFloat(v);
        break;
      case 4:
        if (EfEmpty(v))
          gpConsole->LevelPrintf(3, "missing Offset argument for Light Stage in Effector '%s'\n", efName);
        else
          mOffset = ParseGetFloat(v);
        break;
      case 5:
        if (EfEmpty(v))
          gpConsole->LevelPrintf(3, "missing EmitType argument for Light Stage in Effector '%s'\n", efName);
        else if (!_stricmp(v, "Poly"))
          mEmitType = 0;
        else if (!_stricmp(v, "Point"))
          mEmitType = 1;
        break;
      case 6:
        if (ef)
          ef->mFlags |= EF_NOBREAKABLE;
        break;
      case 7: break;
    }
  }
  if (mColorScale <= 0)
    mColorScale = 1.0f;
  return mFlareEffector.Get() != nullptr;
}

// ---------------------------------------------------------------------------------------------
// The flares of world surfaces.

CREFlare::CREFlare()
  : mViews{}, mSurfColor{}, mColorScale(1.0f), mNormal{}, mLightStyle(0), mSwitchStyle(-1), mReserved{}
{
  mType = RE_FLARE;
  mFlags = RE_FLAG_OBJECT_SPACE;
  for (SFlareView& v : mViews)
    v.mLastFrame = -1;
}

// A style the table can give a colour for; anything else is reported and taken as style 0.
static int FlareStyle(int style)
{
  if (style >= 0 && style < MAX_FLARE_STYLES)
    return style;
  gpConsole->LevelPrintf(3, "Flare light style %d out of range (use 0)\n", style);
  return 0;
}

// The world-effect record of a flare surface: origin in vector A, colour in vector B, the surface
// normal, and the light style and its previous value in the two patch words.
CRendElement* CREFlareProp::mfCreateObject(SEffector* ef, void* surface, void* rec)
{
  SSurface* s = static_cast<SSurface*>(surface);
  const SSurfaceFile* r = static_cast<const SSurfaceFile*>(rec);
  if (!s || !r)
    return nullptr;

  // The flare with the surface's normal, colour and style.
  CREFlare* fl = RendNewTagged<CREFlare>("new CREFlare");
  if (!fl)
    return nullptr;
  for (int k = 0; k < 3; k++)
  {
    fl->mNormal[k] = r->normal[k];
    fl->mSurfColor[k] = r->vecB[k];
  }
  fl->mLightStyle = FlareStyle(r->patchWidth);

  // A switchable style tells the host when it is not the one the surface had.
  if (!(ef && (ef->mFlags & EF_NOBREAKABLE)) && fl->mLightStyle >= 128)
  {
    const int previous = r->patchHeight;
    if (previous != fl->mLightStyle && gpfnLightStyleChanged)
      gpfnLightStyleChanged(previous, fl->mLightStyle);
    fl->mSwitchStyle = fl->mLightStyle;
  }

  // The surface's object carries the flare.
  CCObject* obj = RendNewTagged<CCObject>("new CCObject");
  if (!obj)
  {
    RendDestroy(fl);
    return nullptr;
  }
  for (int k = 0; k < 3; k++)
  {
    obj->mOrigin[k] = r->vecA[k];
    obj->mAxes[k][k] = 1.0f;
  }
  obj->mREFlags = FOB_RE_FLARE;
  obj->mElement = fl;
  RendDelete(s->mpObject);
  s->mpObject = obj;
  return fl;
}

void CREFlare::mfAddSurface(void* surface)
{
  SSurface* s = static_cast<SSurface*>(surface);
  CRendElement* prop = s && s->mpEffector ? s->mpEffector->mpClientEffect : nullptr;
  if (s && s->mpObject && prop && prop->mType == RE_FLAREPROP)
    mfAddFlare(s->mpObject, static_cast<CREFlareProp*>(prop));
}

void CREFlare::mfAddSurfaceLit(void* surface, int)
{
  mfAddSurface(surface);
}

CRendElement* CREFlare::mfClone()
{
  CREFlare* copy = RendNewTagged<CREFlare>("new CREFlare");
  if (copy)
    *copy = *this;
  return copy;
}

SFlareView* CREFlare::mfCurView()
{
  const int view = gpRender ? gpRender->mnPortalDepth : 0;
  return view >= 0 && view < MAX_FLARE_VIEWS ? &mViews[view] : nullptr;
}

// The host's time `now` set back by `seconds` for a fade's start: by the least step a float of
// its size shows when the clock has run too far for `seconds` to show (then the fade is at once
// whole), so that a fade's start always lies before the moment that set it.
static float FadeStartBefore(float now, float seconds)
{
  const float start = now - seconds;
  return start < now ? start : std::nextafter(now, -INFINITY);
}

// 1 / sqrt(x) by the bit trick and one Newton step, as the colour of a flare was always dimmed.
static float FastInvSqrt(float x)
{
  uint32_t i;
  float y = x;
  memcpy(&i, &y, 4);
  i = 0x5f3759dfu - (i >> 1);
  memcpy(&y, &i, 4);
  return y * (1.5f - 0.5f * x * y * y);
}

// The flare's colour before the depth test: its style's or its surface's, dimmed by the angle to
// the viewer for a poly emitter.
static void FlareColor(const CREFlare* fl, const CCObject* obj, const CREFlareProp* prop, float* c)
{
  if (prop->mRgbStyle == 3)
  {
    const int style = fl->mSwitchStyle >= 0 ? fl->mSwitchStyle : fl->mLightStyle;
    const float* styles = gHostView.mpLightStyles;
    for (int k = 0; k < 3; k++)
      c[k] = styles ? styles[4 * style + k] : 1.0f;
    c[3] = 1.0f;
  }
  else
  {
    for (int k = 0; k < 3; k++)
      c[k] = fl->mSurfColor[k] * (fl->mColorScale != 1.0f ? fl->mColorScale : 1.0f);
    c[3] = fl->mColorScale;
  }
  if (prop->mEmitType == 0)
  {
    float d[3] = {gCurView.mOrigin[0] - obj->mOrigin[0], gCurView.mOrigin[1] - obj->mOrigin[1],
                  gCurView.mOrigin[2] - obj->mOrigin[2]};
    const float len2 = VecDot(d, d);
    if (len2 > 0)
    {
      const float inv = FastInvSqrt(len2);
      for (int k = 0; k < 3; k++)
        d[k] *= inv;
    }
    const float dot = VecDot(fl->mNormal, d);
    for (int k = 0; k < 3; k++)
      c[k] *= dot;
  }
  for (int k = 0; k < 4; k++)
    c[k] = c[k] < 0 ? 0 : (c[k] > 1 ? 1 : c[k]);
}

int CREFlare::mfAddFlare(CCObject* obj, CREFlareProp* prop)
{
  // Coronas need the depth buffer read back.
  if (!r_Coronas.mIntValue || !gpRender || !(gpRender->mFeatures & RFT_DEPTH_READ) || !obj || !prop)
    return 1;
  SFlareView* v = mfCurView();
  SEffector* fe = prop->mFlareEffector.Get();
  if (!v || !fe || !fe->mpClientEffect)
    return 1;

  // On the screen: strictly inside the clip volume and the viewport.
  float eye[4], clip[4], ndc[3], win[3];
  TransformToClip(obj->mOrigin, gCurView.mModelView, gCurView.mProjection, eye, clip);
  const float w = clip[3];
  for (int k = 0; k < 3; k++)
    if (!(clip[k] > -w && clip[k] < w))
      return 1;
  if (!ClipToScreen(clip, ndc, win))
    return 1;
  if (win[0] < 0 || win[0] > gCurView.mViewport[2] || win[1] < 0 || win[1] > gCurView.mViewport[3])
    return 1;
  // A portal's view shows only through the portal's rectangle: a light beyond it is not seen
  // there, and the depths around it were never drawn.
  const int screenX = (int)lroundf(gCurView.mViewport[0] + win[0]);
  const int screenY = (int)lroundf(gCurView.mViewport[1] + win[1]);
  int rect[4];
  if (ViewRect(gCurView, rect) && (screenX < rect[0] || screenX >= rect[0] + rect[2] ||
                                   screenY < rect[1] || screenY >= rect[1] + rect[3]))
    return 1;

  // Not processed in the previous frame, or the host's clock went back past the fade's start:
  // faded out as if hidden for two seconds.
  if (gnFrameID - 1 != v->mLastFrame || !(gObjTime >= v->mFadeStart))
  {
    v->mVisibleState = 0;
    v->mFadeStart = FadeStartBefore(gObjTime, 2.0f);
  }
  v->mLastFrame = gnFrameID;

  // Colour, place and depth of the point for the depth test.
  FlareColor(this, obj, prop, v->mColor);
  v->mScreenX = screenX;
  v->mScreenY = screenY;
  v->mDepth = eye[2];

  // The corona: the flare effector's poly blend drawn for the surface's object.
  const int entity = AppendFrameEntity(obj);
  if (entity < 0)
    return 1;
  RendItemAdd(fe->mSortKey | (uint32_t)entity << REND_KEY_ENTITY_SHIFT, fe->mpClientEffect);
  return 0;
}

float FlareFade(SFlareView* view, bool seen, float now)
{
  const float fade = r_CoronaFade.mFloatValue;
  float alpha;
  if (!seen)
  {
    if (view->mVisibleState == 1)
    {
      view->mVisibleState = 0;
      view->mFadeStart = FadeStartBefore(now, 0.001f);
    }
    alpha = 1.0f - (now - view->mFadeStart) * fade;
  }
  else
  {
    if (view->mVisibleState == 0)
    {
      view->mVisibleState = 1;
      view->mFadeStart = FadeStartBefore(now, 0.001f);
    }
    alpha = (now - view->mFadeStart) * fade;
  }
  return alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha);
}

bool FlareDepthSees(const SFlareView* view, float depth, bool signedNdc)
{
  if (!view || !gpRender)
    return false;
  const float range = gpRender->mDepthMax - gpRender->mDepthMin;
  if (!(range > 0))
    return false;
  const float n = (depth - gpRender->mDepthMin) / range;
  const float* P = gCurView.mProjection;
  const float div = (signedNdc ? 2 * n - 1 : n) * P[11] - P[10];
  if (div == 0)
    return false;
  const float eyeZ = P[14] / div;
  return eyeZ - view->mDepth < FLARE_HIDE_DEPTH;
}

void FlareCoronaColor(CREFlare* flare, bool seen, float* color)
{
  SFlareView* view = flare->mfCurView();
  if (!view)
  {
    color[3] = 0;
    return;
  }
  const float alpha = FlareFade(view, seen, gObjTime);
  for (int k = 0; k < 3; k++)
    color[k] = view->mColor[k];
  color[3] = alpha;
}
