// Passes over the whole render batch after its layers: the spots of the dynamic lights (plain, or
// through the effector's detail texture), the fog overlay of untessellated fog, and the debug
// overlays (wire frame, normals).
#include <cmath>
#include <cstring>
#include <vector>

#include "RenderDll/Common/Batch/BatchSpots.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLBatchDraw.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
// Bit 0 of a dynamic light's flags: the detail light.
const int kDetailLight = 0x1;

// The pass's per-vertex and per-triangle arrays, as large as the batch that used them last: they
// grow with the batch limits and are never freed, so that no batch allocates.
struct SSpotArrays
{
  std::vector<float> mSpot;            // s, t of the light's spot
  std::vector<float> mDetail;          // s, t of the detail texture
  std::vector<uint32_t> mColors;
  std::vector<unsigned char> mClip;
  std::vector<RBIndex> mIndices;       // the triangles the spot reaches
};
SSpotArrays gSpot;

void Grow(int verts, int indices)
{
  if ((int)gSpot.mClip.size() < verts)
  {
    gSpot.mSpot.resize(2 * (size_t)verts);
    gSpot.mDetail.resize(2 * (size_t)verts);
    gSpot.mColors.resize((size_t)verts);
    gSpot.mClip.resize((size_t)verts);
  }
  if ((int)gSpot.mIndices.size() < indices)
    gSpot.mIndices.resize((size_t)indices);
}

const float* VertexPos(int k)
{
  const SRenderBatch& rb = gRenderBatch;
  return (const float*)(rb.mpVerts + (size_t)k * (size_t)rb.mnStride);
}

void SpotCoords(const float* p, float radius)
{
  ::SpotCoords(p, radius, gSpot.mSpot.data(), 2 * (int)sizeof(float), gSpot.mClip.data());
}

int CollectTriangles()
{
  return CollectSpotTriangles(gSpot.mClip.data(), gSpot.mIndices.data());
}

// Clamped before the conversion: a light brighter than 1 (or a NaN from the host) would wrap.
unsigned char ColorByte(float channel, float intensity)
{
  const float v = channel * 255.0f * intensity;
  return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : (unsigned char)lrintf(v);
}

// A plain light: the dot texture over the triangles the spot reaches, coloured by the light.
void DrawSimpleSpot(CRender3DOpenGL* r, const SDynLight& light)
{
  const int n = gRenderBatch.mnVerts;
  const float* p = light.mObjOrigin;
  SpotCoords(p, light.mRadius);
  for (int k = 0; k < n; k++)
  {
    const float in = SpotIntensity(fabsf(p[2] - VertexPos(k)[2]), light.mRadius);
    const unsigned char c[4] = {ColorByte(light.mColor[0], in), ColorByte(light.mColor[1], in),
                                ColorByte(light.mColor[2], in), 255};
    memcpy(&gSpot.mColors[k], c, 4);
  }
  const int count = CollectTriangles();
  if (!count)
    return;
  RBPointOwnTexCoords(gSpot.mSpot.data());
  RBPointOwnColors((const unsigned char*)gSpot.mColors.data());
  if (r->mpFlareDotTexture)
    GL_BindTexture(r->mpFlareDotTexture->mBind);
  r->mfState(0x100023);
  RBDrawIndexed(count, gSpot.mIndices.data());
}

// A detail light: the effector's detail texture at growing scales within shrinking spots, the
// detail on unit 0 and the grey spot that weighs it against the vertex grey on unit 1.
void DrawDetailSteps(CRender3DOpenGL* r, const SDynLight& light, const STexPic* detail)
{
  const SRenderBatch& rb = gRenderBatch;
  const bool mt = (r->mFeatures & RFT_MULTITEXTURE) != 0;
  const SDetailStepArrays arrays = {gSpot.mSpot.data(),
                                    2 * (int)sizeof(float),
                                    gSpot.mDetail.data(),
                                    2 * (int)sizeof(float),
                                    (unsigned char*)gSpot.mColors.data(),
                                    (int)sizeof(uint32_t),
                                    gSpot.mClip.data(),
                                    gSpot.mIndices.data()};
  const float* base = (const float*)(rb.mpVerts + rb.mnTexCoordOffset);
  for (int step = 0; step < r_DetailNums.mIntValue; step++)
  {
    const int count = DetailStep(light, step, base, rb.mnStride, arrays);
    if (!count)
      break;
    RBPointOwnColors((const unsigned char*)gSpot.mColors.data());
    GL_BindTexture(detail->mBind);
    RBPointOwnTexCoords(gSpot.mDetail.data());
    if (mt)
    {
      GL_SelectTMU(1);
      glEnable(GL_TEXTURE_2D);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      // The grey spot, not the plain spots' warm dot: the environment weighs each channel by the
      // spot's, and a dot of unequal channels would tint a grey detail.
      if (r->mpDetailSpotTexture)
        GL_BindTexture(r->mpDetailSpotTexture->mBind);
      RBPointOwnTexCoords(gSpot.mSpot.data());
    }
    GL_SetTexEnv(5, r->mnCurTMU);
    r->mfState(0x100033);
    RBDrawIndexed(count, gSpot.mIndices.data());
    GL_SetTexEnv(1, r->mnCurTMU);
    GL_EnableSecondTMU(0);
  }
}
}  // namespace

void CRender3DOpenGL::mfRB_DynLM()
{
  const SRenderBatch& rb = gRenderBatch;
  Grow(rb.mnVerts, rb.mnIndices);
  const STexPic* detail = rb.mpEffector->mpDetail;
  const bool dot3 = (mFeatures & RFT_BUMP_DOT3) != 0;
  for (int i = 0; i < gnDynLights && i < MAX_DYN_LIGHTS; i++)
  {
    const SDynLight& light = gDynLights[i];
    // A light without reach lights nothing (and would divide by its radius).
    if (!(rb.mDynLightMask & (1u << i)) || !(light.mRadius > 0.0f))
      continue;
    if (!(light.mFlags & kDetailLight) && !dot3)
      DrawSimpleSpot(this, light);
    else if (detail)
      DrawDetailSteps(this, light, detail);
  }
}

void CRender3DOpenGL::mfRB_FogOverlay()
{
  SRenderBatch& rb = gRenderBatch;
  const SBspFogVolume* fog = (const SBspFogVolume*)rb.mpFogVolume;
  if (!fog)
    return;
  RBColorArray(true);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  RBPointColors();
  RBPointTexCoords(0);
  FogOverlayVertices(fog->mColor);
  if (mpFogTexture)
    GL_BindTexture(mpFogTexture->mBind);
  mfState((rb.mpEffector->mFlags2 & EF2_FOGONLYBLENDED) ? 0x65 : 0x100065);
  RBDrawTriangles();
}

// The white texture, white colour and line drawing of both overlays.
static void OverlayState(CRender3DOpenGL* r)
{
  if (r->mpWhiteTexture)
    GL_BindTexture(r->mpWhiteTexture->mBind);
  glColor3f(1, 1, 1);
  r->mfState(0x11000);
}

void CRender3DOpenGL::mfShowLines()
{
  const SRenderBatch& rb = gRenderBatch;
  OverlayState(this);
  RBColorArray(false);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, rb.mnStride, rb.mpVerts);
  if (glLockArraysEXT)
    glLockArraysEXT(0, rb.mnVerts);
  if (rb.mpStripList)
    RBDrawStripList(rb.mpStripList);
  else
    RBDrawTriangles();
  if (glUnlockArraysEXT)
    glUnlockArraysEXT();
}

void CRender3DOpenGL::mfShowNormals()
{
  const SRenderBatch& rb = gRenderBatch;
  OverlayState(this);
  const float len = r_NormalsLength.mFloatValue;
  glBegin(GL_LINES);
  for (int k = 0; k < rb.mnVerts; k++)
  {
    const float* v = VertexPos(k);
    const SRBNormal& nm = rb.mpNormals[k];
    const float end[3] = {v[0] + len * nm.mX, v[1] + len * nm.mY, v[2] + len * nm.mZ};
    glVertex3fv(v);
    glVertex3fv(end);
  }
  glEnd();
}
