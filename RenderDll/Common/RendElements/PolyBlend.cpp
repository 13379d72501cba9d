// Poly blends: compile, colour, the quads and the texture runs of the animated kind.
#include "RenderDll/Common/RendElements/PolyBlend.h"

#include <cstdio>
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/RendElements/Flare.h"
#include "RenderDll/Common/Batch/BatchFill.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/RenderStatus.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/ColorF.h"
#include "Shared/FastSqrt.h"
#include "Shared/Parser.h"
#include "Shared/RendMemory.h"

int gnPolysRendered, gnPolysOccluding;
int gnAnimPolysRendered, gnAnimPolysOccluding;
int gnPolyBlendVerts, gnPolyBlendIndices;

// The near-white that the colour ramps end at: the colour name "White" of the script parser.
static const float POLYBLEND_WHITE = 0.988235f;

// ---------------------------------------------------------------------------------------------
// Construction and compile.

CREPolyBlend_Base::CREPolyBlend_Base()
  : mScaleX(0), mScaleY(0), mnOrients(0), mOrients{}, mRgbStyle(0), mAlphaStyle(0), mBlendType(0),
    mRgbDuration(0), mAlphaDuration(0), mRgbDecay{}, mAlphaDecay{}
{
}

CREPolyBlend::CREPolyBlend()
{
  mType = RE_POLYBLEND;
}

CREAnimPolyBlend::CREAnimPolyBlend()
{
  mType = RE_ANIMPOLYBLEND;
}

void PolyBlendHostDefaults(CREPolyBlend_Base* pb)
{
  pb->mScaleX = pb->mScaleY = 8.0f;
  pb->mnOrients = 1;
  pb->mOrients[0] = &gEf.gOrients[0];
  // Not marked as drawn in its entity's space: the fill writes the quad at the entity's world
  // position, and the draw loop would move it by the entity's transform a second time.
}

int CREPolyBlend_Base::mfCompileOrients(SEffector* ef, int* count, SOrient** out, const char* text)
{
  int n[MAX_POLYBLEND_ORIENTS];
  const int got = text ? sscanf(text, "%i %i %i %i %i %i %i %i %i %i %i %i %i %i %i %i", &n[0], &n[1],
                                &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9], &n[10], &n[11],
                                &n[12], &n[13], &n[14], &n[15])
                           : 0;
  // Without a usable list the quad faces the viewer through the default record.
  *count = 1;
  out[0] = &gEf.gOrients[0];
  if (got <= 0)
  {
    gpConsole->LevelPrintf(5, "Can't declare orient for effector '%s'\n", ef ? ef->mName : "");
    return 1;
  }
  for (int i = 0; i < got; i++)
    if (n[i] < 0 || n[i] >= gEf.gnOrients || n[i] >= MAX_ORIENTS)
    {
      gpConsole->LevelPrintf(3, "Can't declare %d orient (Use Ortho mode)\n", n[i]);
      return 1;
    }
  for (int i = 0; i < got; i++)
    out[i] = &gEf.gOrients[n[i]];
  *count = got;
  return got;
}

static const SParseToken gPolyBlendTokens[] = {
  {1, "Trace"}, {2, "Type"}, {3, "Scale"}, {4, "ScalX"}, {5, "ScalY"}, {6, "Orients"},
  {7, "RGBStyle"}, {8, "AlphaStyle"}, {0, nullptr},
};

// "Decay" with its from, to and duration from the keyword's data; 1, 0, 1 when they are missing.
static bool ReadDecay(const char* name, const char* data, float* from, float* to, float* duration)
{
  *from = 1.0f, *to = 0, *duration = 1.0f;
  return name && data && sscanf(data, "%f %f %f", from, to, duration) >= 1;
}

int CREPolyBlend_Base::mfCompile(SEffector* ef, char* params)
{
  char* cursor = params;
  char *name, *data;
  int id;
  const char* efName = ef ? ef->mName : "";
  while (cursor && (id = ParseGetObject(&cursor, gPolyBlendTokens, &name, &data)) > 0)
  {
    char* v = EfValue(name, data);
    switch (id)
    {
      case 1: mFlags |= RE_FLAG_TRACE; break;
      case 2:
        if (v && !_stricmp(v, "Beam"))
          mBlendType = 1;
        else
          gpConsole->LevelPrintf(3, "unknown Type parameter '%s' in Effector '%s' (CREPolyBlend)\n",
                                 v ? v : "", efName);
        break;
      case 3: mScaleX = mScaleY = ParseGetFloat(v ? v : ""); break;
      case 4: mScaleX = ParseGetFloat(v ? v : ""); break;
      case 5: mScaleY = ParseGetFloat(v ? v : ""); break;
      case 6:
        mfCompileOrients(ef, &mnOrients, mOrients, data);
        if (mOrients[0] == &gEf.gOrients[0])
          mFlags |= RE_FLAG_ORTHO;
        break;
      case 7:
        if (v && !_stricmp(v, "Decay"))
        {
          mRgbStyle = 1;
          if (!ReadDecay(name, data, &mRgbDecay[0], &mRgbDecay[1], &mRgbDuration))
            gpConsole->LevelPrintf(3, "missing RgbStyle Decay value in Effector '%s' (skipped) (CREPolyBlend)\n",
                                   efName);
        }
        else
          gpConsole->LevelPrintf(3, "unknown RgbStyle parameter '%s' in Effector '%s' (CREPolyBlend)\n",
                                 v ? v : "", efName);
        break;
      case 8:
        if (v && !_stricmp(v, "Decay"))
        {
          mAlphaStyle = 1;
          if (!ReadDecay(name, data, &mAlphaDecay[0], &mAlphaDecay[1], &mAlphaDuration))
            gpConsole->LevelPrintf(3, "missing AlphaStyle Decay value in Effector '%s' (skipped) (CREPolyBlend)\n",
                                   efName);
        }
        else
          gpConsole->LevelPrintf(3, "unknown AlphaStyle parameter '%s' in Effector '%s' (CREPolyBlend)\n",
                                 v ? v : "", efName);
        break;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Position and colour.

int PolyBlendColor(const CREPolyBlend_Base* pb, CCObject* obj, float* pos, float* color)
{
  // Where: the sun, a point above the viewer, or the object itself.
  if (obj->mFlags & FOB_SUN)
    for (int k = 0; k < 3; k++)
      pos[k] = gCurView.mOrigin[k] + 2000 * gSunDir[k];
  else if (obj->mFlags & FOB_VIEWER_RELATIVE)
  {
    for (int k = 0; k < 3; k++)
      pos[k] = gObjViewPos[k] + obj->mOrigin[k];
    pos[2] += 2000;
  }
  else
    for (int k = 0; k < 3; k++)
      pos[k] = obj->mOrigin[k];

  // The object's colour; black means none given.
  for (int k = 0; k < 4; k++)
    color[k] = obj->mColor[k] * (1.0f / 255);
  if (color[0] + color[1] + color[2] == 0)
    color[0] = color[1] = color[2] = color[3] = 1.0f;

  // A flare's corona: the depth test's faded visibility scales the colour.
  if ((obj->mREFlags & FOB_RE_FLARE) && obj->mElement && obj->mElement->mType == RE_FLARE)
  {
    // The depth read waits until the device has drawn what went before: the device's time.
    const uint64_t start = ReadTimeStamp();
    static_cast<CREFlare*>(obj->mElement)->mfCoronaVisibility(color);
    if (gpRender)
      gpRender->mDeviceWaitTime += (float)((double)(ReadTimeStamp() - start) * gSecondsPerTick);
    if (color[3] == 0)
      return 0;
    for (int k = 0; k < 3; k++)
      color[k] *= color[3];
    color[3] = 1.0f;
    return 1;
  }

  // No style of its own: the object's light style gives the colour.
  if (!pb->mRgbStyle && !pb->mAlphaStyle)
  {
    const float* styles = gHostView.mpLightStyles;
    if (styles)
      for (int k = 0; k < 3; k++)
        color[k] = styles[4 * obj->mLightStyle + k];
    color[3] = 1.0f;
  }
  const float age = gObjTime - obj->mStartTime;
  if (pb->mRgbStyle)
  {
    color[0] = color[1] = color[2] = POLYBLEND_WHITE;
    color[3] = 1.0f;
    if (pb->mRgbDuration != 0)
      color[0] = color[1] = color[2] = age / pb->mRgbDuration * POLYBLEND_WHITE;
  }
  if (pb->mAlphaStyle)
  {
    float f = 1.0f;
    if (gObjTime - 0.001f <= obj->mStartTime + pb->mAlphaDuration && pb->mAlphaDuration != 0)
      f = age / pb->mAlphaDuration;
    color[3] = pb->mAlphaDecay[0] + f * (pb->mAlphaDecay[1] - pb->mAlphaDecay[0]);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The quad.

// Writes one quad at the batch's next place: four corners with their coordinates and colour,
// and two triangles.
static void PolyBlendWriteQuad(const CREPolyBlend_Base* pb, const CCObject* obj, const float* at,
                               const uint8_t* color, const SOrient* orient)
{
  SRenderBatch& rb = gRenderBatch;
  float p[3] = {at[0], at[1], at[2]};
  // A mirror view draws the reflected point.
  if (gCurView.mFlags & VIEW_MIRROR)
  {
    const float d = VecDot(gCurView.mClipPlane, p) - gCurView.mClipPlane[3];
    for (int k = 0; k < 3; k++)
      p[k] -= 2 * d * gCurView.mClipPlane[k];
  }

  // The quad's axes: the record's, or the view's when it faces the viewer.
  float x[3], y[3], normal[3];
  for (int k = 0; k < 3; k++)
    p[k] += orient->mOrigin[k];
  if (orient->mFlags & 1)
    for (int k = 0; k < 3; k++)
    {
      x[k] = -gCurView.mAxes[1][k];
      y[k] = gCurView.mAxes[2][k];
      normal[k] = gCurView.mAxes[0][k];
    }
  else
    for (int k = 0; k < 3; k++)
    {
      x[k] = orient->mX[k];
      y[k] = orient->mY[k];
      normal[k] = orient->mNormal[k];
    }
  if (gCurView.mFlags & VIEW_MIRROR)
    for (int k = 0; k < 3; k++)
      y[k] = -y[k];

  // Half sizes: fixed, the default 10, or a constant size on the screen.
  float sx = pb->mScaleX, sy = pb->mScaleY;
  if (pb->mScaleX == 0)
    sx = sy = 10.0f;
  else if (pb->mScaleX < 0)
  {
    const float d[3] = {p[0] - gCurView.mOrigin[0], p[1] - gCurView.mOrigin[1], p[2] - gCurView.mOrigin[2]};
    const float dist = FastSqrt(VecDot(d, d));
    sx = dist * pb->mScaleX * -0.1f;
    sy = dist * pb->mScaleY * -0.1f;
  }

  // Corners A to D: a quad around p, or a beam from the old origin to the origin.
  float corner[4][3];
  if (pb->mBlendType == 1)
  {
    float d[3], s[3];
    for (int k = 0; k < 3; k++)
      d[k] = obj->mOrigin[k] - obj->mOldOrigin[k];
    VecNormalize(d);
    VecCross(d, gCurView.mAxes[2], s);
    for (int k = 0; k < 3; k++)
    {
      corner[0][k] = obj->mOldOrigin[k] + sx * s[k];
      corner[1][k] = obj->mOldOrigin[k] - sx * s[k];
      corner[2][k] = obj->mOrigin[k] - sy * s[k];
      corner[3][k] = obj->mOrigin[k] + sy * s[k];
    }
  }
  else
    for (int k = 0; k < 3; k++)
    {
      corner[0][k] = p[k] + sx * x[k] + sy * y[k];
      corner[1][k] = p[k] - sx * x[k] + sy * y[k];
      corner[2][k] = p[k] - sx * x[k] - sy * y[k];
      corner[3][k] = p[k] + sx * x[k] - sy * y[k];
    }

  // Indices first (they count from the batch's vertex count), then the vertices.
  static const int kQuad[6] = {3, 0, 2, 2, 0, 1};
  for (int i = 0; i < 6; i++)
    rb.mpIndices[rb.mnIndices + i] = (RBIndex)(rb.mnVerts + kQuad[i]);
  rb.mnIndices += 6;
  static const float kSt[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const float back[3] = {-normal[0], -normal[1], -normal[2]};
  const int kind = rb.mnVertexKind;
  const int base = kind & ~0x20;
  for (int i = 0; i < 4; i++)
  {
    SRBFillVertex v{corner[i], kSt[i], kSt[i], color, gbSwapRB != 0, base == 1 || base == 8, back};
    RBWriteVertex(v, kind);
  }
}

// ---------------------------------------------------------------------------------------------
// Texture runs of the animated kind.

// After quad `i` (first vertex `first`): each texture of the effector's first four layers gets the
// quad appended to its run chain, the chain's texture listed in the layer's row.
static void PolyBlendAddRuns(CCObject* obj, int i, int first, int firstIndex)
{
  SRenderBatch& rb = gRenderBatch;
  SEffector* ef = rb.mpEffector;
  // The run record of the quad in the spare words of its four vertex slots.
  SRBNormal* slots = rb.mpNormals + first;
  slots[0].mSpare = 4;
  slots[1].mSpare = firstIndex;
  slots[2].mSpare = 6;
  slots[3].mSpare = 0;
  if (!ef)
    return;
  for (int j = 0; j < ef->mLayers.Num() && j < RB_ANIM_ROWS; j++)
  {
    SEfLayer& layer = ef->mLayers[j];
    for (int e = 0; e < layer.mTexLayers.Num(); e++)
    {
      STexLayer* tl = layer.mTexLayers[e];
      if (!tl || (!tl->mpTexture && !tl->mpSequence))
        continue;
      tl->mfUpdateSequence(obj, 2 * i);
      STexPic* t = tl->mpTexture;
      if (!t)
        continue;
      STexPic** row = gAnimPolyTextures[j];
      int slot = 0;
      while (slot < RB_ANIM_TEXTURES && row[slot] && row[slot] != t)
        slot++;
      if (slot == RB_ANIM_TEXTURES)
        continue;
      if (!row[slot])
      {
        row[slot] = t;
        t->mRunList = &slots[0].mSpare;
      }
      else if (t->mRunTail)
        *(int32_t*)t->mRunTail = first;
      t->mRunTail = &slots[3].mSpare;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The fill.

void CREPolyBlend_Base::mfFillQuads(bool anim)
{
  SRenderBatch& rb = gRenderBatch;
  CCObject* obj = RendItemObject();
  float pos[3], color[4];
  if (!PolyBlendColor(this, obj, pos, color))
    return;
  uint8_t packed[4];
  for (int k = 0; k < 4; k++)
    packed[k] = (uint8_t)ClampByteTrunc(color[k] * 255);
  for (int i = 0; i < mnOrients && i < MAX_POLYBLEND_ORIENTS; i++)
  {
    if (!mOrients[i] || !RBMakeRoom(4, 6))
      return;
    // A batch that starts here, at its first quad or after an overflow sent the one before to
    // the device, starts with empty texture rows: the runs listed belonged to the batch drawn.
    if (anim && rb.mnVerts == 0)
      memset(gAnimPolyTextures, 0, sizeof(gAnimPolyTextures));
    const int first = rb.mnVerts, firstIndex = rb.mnIndices;
    PolyBlendWriteQuad(this, obj, pos, packed, mOrients[i]);
    if (anim)
      PolyBlendAddRuns(obj, i, first, firstIndex);
    gnPolyBlendVerts += 4;
    gnPolyBlendIndices += 6;
  }
}

void CREPolyBlend::mfFillRB()
{
  if (!RendItemObject())
    return;
  gnPolysRendered++;
  mfFillQuads(false);
}

void CREAnimPolyBlend::mfFillRB()
{
  if (!RendItemObject())
    return;
  gnAnimPolysRendered++;
  mfFillQuads(true);
}

// ---------------------------------------------------------------------------------------------
// Occlusion, copies and play state.

int CREPolyBlend::mfOccludeObject(CCObject*)
{
  gnPolysOccluding++;
  return 0;
}

int CREAnimPolyBlend::mfOccludeObject(CCObject* obj)
{
  gnAnimPolysOccluding++;
  return CullSphere(obj->mOrigin, 100) == 2;
}

template <class T>
static CRendElement* PolyBlendCopy(const T* src, const char* tag)
{
  T* copy = RendNewTagged<T>(tag);
  if (copy)
    *copy = *src;
  return copy;
}

CRendElement* CREPolyBlend::mfClone()
{
  return PolyBlendCopy(this, "new CREPolyBlend");
}

CRendElement* CREAnimPolyBlend::mfClone()
{
  return PolyBlendCopy(this, "new CREAnimPolyBlend");
}

int CREPolyBlend::mfIsPlaying(SEffector*, CCObject* obj, float time)
{
  return mRgbDuration == 0 || time < obj->mStartTime + mRgbDuration;
}

int CREAnimPolyBlend::mfIsPlaying(SEffector* ef, CCObject* obj, float time)
{
  // Plays while no sequence of the effector's layers has run past its last frame; a looping
  // sequence's frames wrap around and never run out.
  if (!ef)
    return 1;
  for (int j = 0; j < ef->mLayers.Num(); j++)
    for (int e = 0; e < ef->mLayers[j].mTexLayers.Num(); e++)
    {
      const STexLayer* tl = ef->mLayers[j].mTexLayers[e];
      const STexSequence* seq = tl ? tl->mpSequence : nullptr;
      if (!seq || seq->mTime == 0 || !seq->mFrames.Num() || seq->mbLoop)
        continue;
      const long long frames = (long long)((time - obj->mStartTime) / seq->mTime);
      if (frames >= seq->mFrames.Num())
        return 0;
    }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Status.

void PolyBlendPrintStatus()
{
  ElementStatusLine("Num Indices: %i\n", gnPolyBlendIndices);
  ElementStatusLine("Num Verts: %i\n", gnPolyBlendVerts);
  ElementStatusLine("Num Render AnimPolys: %i\n", gnAnimPolysRendered);
  ElementStatusLine("Num Occluding AnimPolys: %i\n", gnAnimPolysOccluding);
  ElementStatusLine("Num Render Polys: %i\n", gnPolysRendered);
  ElementStatusLine("Num Occluding Polys: %i\n", gnPolysOccluding);
  ElementStatusLine("\nBlended Polygons status info:\n", 0);
}
