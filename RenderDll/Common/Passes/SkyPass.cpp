// The sky pass's geometry, order and strike schedule, the same in both back-ends; the painter of
// each back-end binds and draws.
#include "RenderDll/Common/Passes/SkyPass.h"

#include <cmath>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/VecMath.h"

namespace
{
// Sky space: a box of this half size, shrunk by kSkyShrink around the eye.
const float kSkySize = 16384.0f;
const float kSkyShrink = 1.0f / 16.0f;
// The box's top and bottom in sky space: 768 units above the eye and 256 below once shrunk.
const float kSkyTop = 12288.0f, kSkyBottom = -4096.0f;
// Face texture coordinates keep half a texel or so off the edges, so that neighbouring faces
// show no seam of the texture's far side.
const float kFaceTexMin = 0.0125f, kFaceTexMax = 0.9875f;
// The gradient grid's coordinates are this many sky units to one.
const float kGridScale = 32768.0f;
// A flash draws the sky this much brighter.
const float kFlashScale = 1.5f;
// The clouds scroll this many texture repeats a second at speed 1.
const float kScrollRate = 0.05f;
// The bolt is this many times taller than its layer's cloud depth.
const float kBoltHeight = 5.0f;

const unsigned kStateFacesAlpha = 0x40000100;  // alpha test >= 0.5, depth writes
const unsigned kStateFacesBlend = 0x165;       // source alpha blending, depth writes

// Face i of the box: its axis row (entry k takes component |k| of (s, t, 1) x kSkySize, negated
// when k < 0) and the sky-box texture it shows (the box's names run "rt", "bk", "lf", "ft", "up",
// "dn").
const int kFaceAxes[6][3] = {{3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3}};
const int kFaceTexture[6] = {0, 2, 1, 3, 4, 5};
const int kTopFace = 4;

// The plain layer's and every face's corners, (s, t) in [-1, 1].
const float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};

// A vertex of the gradient fans: its x from grid row mXRow (side mXPlus), its y from row mYRow,
// and its colour: 0 corner, 1 smooth corner 1, 2 smooth corner 0, 3 the point's. Row 3 is the
// tess point.
struct SFanVertex
{
  unsigned char mXRow, mXPlus, mYRow, mYPlus, mColor;
};
struct SFan
{
  int mnVerts;
  SFanVertex mVerts[6];
};
// Rings from the layer's edge (row 0) inwards: each ring's four corner fans and two side fans,
// then the fan around the tess point.
const SFan kFans[13] = {
  {4, {{1, 0, 1, 0, 1}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 0, 1, 1, 1}}},
  {4, {{1, 0, 1, 1, 1}, {0, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {1, 0, 0, 1, 0}}},
  {4, {{1, 1, 1, 0, 1}, {1, 1, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, 1, 1, 1, 1}}},
  {4, {{1, 1, 1, 1, 1}, {0, 1, 0, 0, 0}, {0, 1, 0, 1, 0}, {1, 1, 0, 1, 0}}},
  {4, {{1, 0, 0, 0, 0}, {1, 0, 1, 0, 1}, {1, 1, 1, 0, 1}, {1, 1, 0, 0, 0}}},
  {4, {{1, 0, 0, 1, 0}, {1, 0, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 0, 1, 0}}},
  {4, {{2, 0, 2, 0, 2}, {2, 0, 1, 0, 1}, {1, 0, 1, 0, 1}, {2, 0, 2, 1, 2}}},
  {4, {{2, 0, 2, 1, 2}, {1, 0, 1, 0, 1}, {1, 0, 1, 1, 1}, {2, 0, 1, 1, 1}}},
  {4, {{2, 1, 2, 0, 2}, {2, 1, 1, 0, 1}, {1, 1, 1, 0, 1}, {2, 1, 2, 1, 2}}},
  {4, {{2, 1, 2, 1, 2}, {1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {2, 1, 1, 1, 1}}},
  {4, {{2, 0, 1, 0, 1}, {2, 0, 2, 0, 2}, {2, 1, 2, 0, 2}, {2, 1, 1, 0, 1}}},
  {4, {{2, 0, 1, 1, 1}, {2, 0, 2, 1, 2}, {2, 1, 2, 1, 2}, {2, 1, 1, 1, 1}}},
  {6, {{3, 0, 3, 0, 3}, {2, 0, 2, 0, 2}, {2, 0, 2, 1, 2}, {2, 1, 2, 1, 2}, {2, 1, 2, 0, 2},
       {2, 0, 2, 0, 2}}},
};
const int kMaxFanVerts = 6;
const float kWhite[4] = {1, 1, 1, 1};

// The strike, kept across frames and worlds: a unit direction and a distance from the eye.
float sStrikeDir[3];
float sStrikeDistance;

float Clamp(float v, float lo, float hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

float Random01()
{
  return (float)rand_msvc() / (float)RAND_MAX_MSVC;
}

// The bounding box of some vertices, for the frustum test.
bool Culled(const SSkyVertex* v, int n)
{
  float mins[3] = {99999, 99999, 99999}, maxs[3] = {-99999, -99999, -99999};
  for (int i = 0; i < n; i++)
    for (int k = 0; k < 3; k++)
    {
      mins[k] = v[i].mPos[k] < mins[k] ? v[i].mPos[k] : mins[k];
      maxs[k] = v[i].mPos[k] > maxs[k] ? v[i].mPos[k] : maxs[k];
    }
  return CullBox(mins, maxs) != 0;
}

// A colour scaled by a flash (0: none) in red, green and blue.
void SetColor(SSkyVertex& v, const float* rgba, float flash)
{
  for (int k = 0; k < 3; k++)
    v.mColor[k] = flash != 0.0f ? rgba[k] * flash : rgba[k];
  v.mColor[3] = rgba[3];
}

// The cloud layer's point of grid value (gx, gy).
void CloudVertex(float gx, float gy, float depth, float size, float scroll, SSkyVertex& v)
{
  const float p[3] = {gx * kSkySize, gy * kSkySize, depth};
  SkyPoint(p, v.mPos);
  v.mSt[0] = (gx + 1.0f) * size + scroll;
  v.mSt[1] = (gy + 1.0f) * size - scroll;
}

// Lightning: schedules the next strike, or strikes when its time has come. A range of one
// distance strikes at that distance, at fraction 0.
void ScheduleLightning()
{
  SLightning& l = gEf.mLightning;
  if (l.mNextStrike == 0.0f)
  {
    l.mNextStrike = gObjTime + l.mDelay[0] + Random01() * (l.mDelay[1] - l.mDelay[0]);
    return;
  }
  if (l.mNextStrike > gObjTime)
    return;
  gHostView.mFlags |= HOSTVIEW_LIGHTNING;
  const float range = l.mDistance[1] - l.mDistance[0];
  const float d = Random01() * range;
  sStrikeDistance = l.mDistance[0] + d;
  l.mStrikeFraction = range != 0.0f ? d / range : 0.0f;
  for (int k = 0; k < 3; k++)
    sStrikeDir[k] = (float)(rand_msvc() - 16383) / 16383.0f;
  VecNormalize(sStrikeDir);
  l.mNextStrike = 0.0f;
}

// The grid rows of the gradient form: row 0 the layer's edge, rows 1 and 2 the boxes of the two
// smooth zones around the tess point, row 3 the point itself.
void GradientRows(float rows[4][4])
{
  const CEffector& e = gEf;
  const float tx = e.mSkyTessPoint[0], ty = e.mSkyTessPoint[1];
  const float zones[2] = {e.mSkySmoothZone1, e.mSkySmoothZone0};
  rows[0][0] = rows[0][2] = -1.0f;
  rows[0][1] = rows[0][3] = 1.0f;
  for (int r = 1; r <= 2; r++)
  {
    const float z = zones[r - 1];
    const float v[4] = {tx - z, tx + z, ty - z, ty + z};
    for (int k = 0; k < 4; k++)
      rows[r][k] = Clamp(v[k], -kGridScale, kGridScale) / kGridScale;
  }
  rows[3][0] = rows[3][1] = tx / kGridScale;
  rows[3][2] = rows[3][3] = ty / kGridScale;
}

// What one layer drew, for the outline pass.
struct SLayerDrawn
{
  SSkyVertex mVerts[13][kMaxFanVerts];
  int mnVerts[13];
  int mnFans;          // fans (the plain quad is one) with their vertices in mVerts
};

// The cloud layer being drawn: its geometry values and what it drew.
struct SCloudLayer
{
  const SEfLayer* mpLayer;
  int mnIndex;
  float mDepth, mSize, mScroll, mFlash;
  SLayerDrawn mDrawn;
};

void DrawPlainLayer(CSkyPainter& p, SCloudLayer& c)
{
  SSkyVertex* v = c.mDrawn.mVerts[0];
  for (int i = 0; i < 4; i++)
  {
    CloudVertex(kCorners[i][0], kCorners[i][1], c.mDepth, c.mSize, c.mScroll, v[i]);
    SetColor(v[i], kWhite, 0.0f);
  }
  if (Culled(v, 4))
    return;
  p.mfBindCloudLayer(*c.mpLayer);
  p.mfDrawFan(v, 4);
  c.mDrawn.mnVerts[0] = 4;
  c.mDrawn.mnFans = 1;
}

void DrawGradientLayer(CSkyPainter& p, SCloudLayer& c)
{
  const CEffector& e = gEf;
  const int i = c.mnIndex;
  const SColorF* tables[4] = {&e.mSkyCornerColors[i], &e.mSkySmoothColors1[i], &e.mSkySmoothColors0[i],
                              &e.mSkyPointColors[i]};
  float rows[4][4];
  GradientRows(rows);
  bool bound = p.mbBindGradientFirst;
  if (bound)
    p.mfBindCloudLayer(*c.mpLayer);
  SLayerDrawn& drawn = c.mDrawn;
  for (const SFan& fan : kFans)
  {
    SSkyVertex* v = drawn.mVerts[drawn.mnFans];
    for (int k = 0; k < fan.mnVerts; k++)
    {
      const SFanVertex& f = fan.mVerts[k];
      CloudVertex(rows[f.mXRow][f.mXPlus], rows[f.mYRow][2 + f.mYPlus], c.mDepth, c.mSize, c.mScroll, v[k]);
      const SColorF& col = *tables[f.mColor];
      const float rgba[4] = {col.r, col.g, col.b, col.a};
      SetColor(v[k], rgba, c.mFlash);
    }
    if (Culled(v, fan.mnVerts))
      continue;
    if (!bound)
    {
      p.mfBindCloudLayer(*c.mpLayer);
      bound = true;
    }
    p.mfDrawFan(v, fan.mnVerts);
    drawn.mnVerts[drawn.mnFans++] = fan.mnVerts;
  }
}

// The outline of what a layer drew, over everything.
void DrawOutline(CSkyPainter& p, SLayerDrawn& drawn)
{
  p.mfBeginOutline();
  for (int f = 0; f < drawn.mnFans; f++)
  {
    for (int i = 0; i < drawn.mnVerts[f]; i++)
      SetColor(drawn.mVerts[f][i], p.mOutlineColor, 0.0f);
    p.mfDrawFan(drawn.mVerts[f], drawn.mnVerts[f]);
  }
}

// The cloud layers in effector order. A layer takes the gradient form when its bit of the
// smoothing mask is set and the colour tables have its row: the mask has 32 bits and the tables
// 8 rows, and a layer beyond either draws plain.
void DrawCloudLayers(CSkyPainter& p, float flash)
{
  const float scrollBase = gObjTime * kScrollRate;
  for (int i = 0; i < gpSkyEffector->mLayers.Num(); i++)
  {
    SCloudLayer c;
    c.mpLayer = &gpSkyEffector->mLayers[i];
    c.mnIndex = i;
    c.mDepth = c.mpLayer->mCloudsDepth.f;
    c.mSize = c.mpLayer->mCloudsSize;
    const float scroll = scrollBase * c.mpLayer->mCloudsSpeed;
    // The fraction is taken in float: a fast layer's scroll soon passes any int.
    c.mScroll = std::isfinite(scroll) ? scroll - truncf(scroll) : 0.0f;
    c.mFlash = flash;
    c.mDrawn.mnFans = 0;
    const bool gradient = i < MAX_SKY_LAYERS && ((unsigned)gEf.mnSkySmoothLayers >> i & 1u);
    if (gradient)
      DrawGradientLayer(p, c);
    else
      DrawPlainLayer(p, c);
    if (r_ShowLines.mIntValue)
      DrawOutline(p, c.mDrawn);
  }
}

// The six faces of the box; not the top when cloud layers cover it.
void DrawBoxFaces(CSkyPainter& p, float flash)
{
  p.mfBeginFaces(r_SkyRendType.mIntValue ? kStateFacesAlpha : kStateFacesBlend);
  SColorF& border = gEf.mSkyBorderColor;
  for (int face = 0; face < 6; face++)
  {
    if (face == kTopFace && gpSkyEffector->mLayers.Num() > 0)
      continue;
    STexPic* pic = gEf.mSkyBox[kFaceTexture[face]];
    if (!pic || pic == gpRender->mpNoTexture)
      continue;
    // A border colour never given is white, from now on.
    if (border.r == 0 && border.g == 0 && border.b == 0 && border.a == 0)
      border = SColorF(1, 1, 1, 1);
    const float rgba[4] = {border.r, border.g, border.b, border.a};
    SSkyVertex v[4];
    for (int i = 0; i < 4; i++)
    {
      SkyBoxVertex(kCorners[i][0], kCorners[i][1], face, v[i].mPos, v[i].mSt);
      SetColor(v[i], rgba, flash);
    }
    if (Culled(v, 4))
      continue;
    p.mfBindFace(pic);
    p.mfDrawFan(v, 4);
  }
}

// The bolt: a quad of each layer of the lightning effector, standing at the strike's place and
// spread along the view's right axis.
void DrawBolt(CSkyPainter& p)
{
  const float cx = sStrikeDir[0] * sStrikeDistance, cy = sStrikeDir[1] * sStrikeDistance;
  const float h = sStrikeDistance * 0.5f;
  const float* left = gCurView.mAxes[1];  // the view's right axis is its negation
  const float l[2] = {cx + h * left[0], cy + h * left[1]};
  const float r[2] = {cx - h * left[0], cy - h * left[1]};
  const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < gpLightningEffector->mLayers.Num(); i++)
  {
    const SEfLayer& layer = gpLightningEffector->mLayers[i];
    const float e = layer.mCloudsDepth.f * kBoltHeight;
    const float corners[4][3] = {{l[0], l[1], e}, {r[0], r[1], e}, {r[0], r[1], -e}, {l[0], l[1], -e}};
    SSkyVertex v[4];
    for (int k = 0; k < 4; k++)
    {
      SkyPoint(corners[k], v[k].mPos);
      v[k].mSt[0] = st[k][0];
      v[k].mSt[1] = st[k][1];
      SetColor(v[k], kWhite, 0.0f);
    }
    if (Culled(v, 4))
      continue;
    p.mfBindBoltLayer(layer);
    p.mfDrawFan(v, 4);
  }
}
}  // namespace

void SkyBoxVertex(float s, float t, int face, float* pos, float* st)
{
  const float b[3] = {s * kSkySize, t * kSkySize, kSkySize};
  float p[3];
  for (int j = 0; j < 3; j++)
  {
    const int k = kFaceAxes[face][j];
    p[j] = k > 0 ? b[k - 1] : -b[-k - 1];
  }
  p[2] = p[2] >= 0.0f ? kSkyTop : kSkyBottom;
  for (int j = 0; j < 3; j++)
    pos[j] = p[j] * kSkyShrink + gCurView.mOrigin[j];
  const float u = Clamp((s + 1.0f) * 0.5f, kFaceTexMin, kFaceTexMax);
  const float w = Clamp((t + 1.0f) * 0.5f, kFaceTexMin, kFaceTexMax);
  st[0] = u;
  st[1] = 1.0f - w;
}

void SkyPoint(const float* point, float* out)
{
  for (int k = 0; k < 3; k++)
    out[k] = point[k] * kSkyShrink + gCurView.mOrigin[k];
}

bool SkyPassWanted(bool zoneStandsIn)
{
  return !r_SkyFlat.mIntValue && (r_SkyAlways.mIntValue || gbSkyVisible) && gpSkyEffector &&
         gEf.mSkyBox[0] && !(zoneStandsIn && gEf.gpCurSkyZone);
}

void SkyPass(CSkyPainter& painter)
{
  // The strike schedule, while the host is not answering a strike.
  const int handshake = HOSTVIEW_LIGHTNING | HOSTVIEW_FLASH;
  if ((gpSkyEffector->mFlags & EF_LIGHTNING) && !(gHostView.mFlags & handshake))
    ScheduleLightning();

  // The clouds, the box and the bolt; a flash brightens the sky.
  painter.mfCullNone();
  const float flash = (gHostView.mFlags & HOSTVIEW_FLASH) ? kFlashScale : 0.0f;
  DrawCloudLayers(painter, flash);
  DrawBoxFaces(painter, flash);
  if ((gHostView.mFlags & HOSTVIEW_FLASH) && gpLightningEffector)
    DrawBolt(painter);
}
