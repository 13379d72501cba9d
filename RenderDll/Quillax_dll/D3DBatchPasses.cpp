// Passes over the whole render batch after its layers: the spots of the dynamic lights, plain
// ones drawn from the device's buffers with the triangles they reach in the clip index buffer,
// and the detail light's steps drawn from vertices of their own; the fog overlay of untessellated
// fog, and the debug overlays (wire frame, normals). A pass from the buffers writes into the
// locked vertices, draws them unlocked and locks them again for the next.
#include <cmath>
#include <cstring>
#include <vector>

#include "RenderDll/Common/Batch/BatchSpots.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DRenderBuffer.h"
#include "Shared/ColorF.h"

namespace
{
// Bit 0 of a dynamic light's flags: the detail light.
const int kDetailLight = 0x1;

// Combine code of a stage that passes its texture alone.
const int kSelectArg1 = 10;

// A vertex of the detail steps: the batch vertex's position, the vertex grey, the detail's
// coordinates (stage 0) and the spot's (stage 1). The batch's vertices may hold one pair only.
struct SDetailVertex
{
  float mPos[3];
  DWORD mColor;
  float mDetail[2];
  float mSpot[2];
};
static_assert(sizeof(SDetailVertex) == 32, "detail vertex layout");
const DWORD kDetailFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;

// The clip bits of the batch's vertices: as large as the largest batch seen, never freed, so that
// no batch allocates once the largest has been drawn.
std::vector<unsigned char> gClip;
// The vertices' first coordinate pairs as the layers left them, which the spots write over; the
// detail steps scale them (two floats a vertex; grown as gClip is).
std::vector<float> gBase;
// The detail steps' vertices (one a batch vertex), the triangles a step's spot reaches, and those
// triangles' vertices as drawn; grown as gClip is.
std::vector<SDetailVertex> gDetailVerts, gDetailDrawn;
std::vector<RBIndex> gDetailIndices;

// A line of the normal overlay: two vertices of position, colour and one coordinate pair.
struct SLineVertex
{
  float mPos[3];
  DWORD mColor;
  float mSt[2];
};
static_assert(sizeof(SLineVertex) == 24, "line vertex layout");
const DWORD kLineFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Lines of the overlay's buffer; a larger batch is drawn in several calls.
const int kNormalLines = 2048;

uint32_t ColourBytes(float r, float g, float b, float intensity)
{
  // Bytes B, G, R, A: the device reads 0xAARRGGBB words.
  auto byte = [intensity](float c) { return (uint32_t)ClampByteTrunc(c * 255.0f * intensity); };
  return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

void SetVertexColour(int k, uint32_t colour)
{
  SRenderBatch& rb = gRenderBatch;
  memcpy(rb.mpVerts + (size_t)k * rb.mnStride + rb.mnColorOffset, &colour, 4);
}

float* VertexPair(int k, int pair)
{
  SRenderBatch& rb = gRenderBatch;
  return (float*)(rb.mpVerts + (size_t)k * rb.mnStride + rb.mnTexCoordOffset + 8 * pair);
}

// Draws the batch's vertices (written while locked) unlocked, then locks them again.
void DrawUnlocked(CRender3DD3D* r, const char* message)
{
  r->mfRB_SetBuffers();
  r->mfRB_DrawTriangles(message);
  mfRB_Lock(-1, gRenderBatch.mpEffector);
}

// The triangles the spot reaches into the clip index buffer, drawn from it; false when none.
bool DrawSurvivors(CRender3DD3D* r)
{
  SRenderBatch& rb = gRenderBatch;
  RBIndex* out = rb.mpClipIB->Lock(rb.mnIndices);
  const int count = out ? CollectSpotTriangles(gClip.data(), out) : 0;
  rb.mpClipIB->Unlock();
  if (!count)
    return false;
  r->mfRB_SetBuffers();
  r->mpDevice->SetIndices(rb.mpClipIB->mpIB, 0);
  r->mLastResult = r->mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, (UINT)rb.mnVerts, 0,
                                                     (UINT)(count / 3));
  if (FAILED(r->mLastResult))
    r->mfError("CRender3DD3D::mfRB_DynLM: DrawIndexedPrimitive error", r->mLastResult);
  r->mpDevice->SetIndices(rb.mpIB ? rb.mpIB->mpIB : nullptr, 0);
  mfRB_Lock(-1, rb.mpEffector);
  return true;
}

// A plain light: the dot texture over the triangles the spot reaches, coloured by the light.
void DrawSimpleSpot(CRender3DD3D* r, const SDynLight& light)
{
  const int n = gRenderBatch.mnVerts;
  const float* p = light.mObjOrigin;
  SpotCoords(p, light.mRadius, VertexPair(0, 0), gRenderBatch.mnStride, gClip.data());
  for (int k = 0; k < n; k++)
  {
    const float z = ((const float*)(gRenderBatch.mpVerts + (size_t)k * gRenderBatch.mnStride))[2];
    const float in = SpotIntensity(fabsf(p[2] - z), light.mRadius);
    SetVertexColour(k, ColourBytes(light.mColor[0], light.mColor[1], light.mColor[2], in));
  }
  if (r->mpFlareDotTexture)
    r->mfBindTexture(r->mpFlareDotTexture->mBind, 0);
  r->mfState(0x102023);
  DrawSurvivors(r);
}

// The detail steps' second stage: detail x spot + vertex grey x (1 - spot), channel by channel, so
// that the detail fades into the plain surface at the spot's rim, the spot clamped to its rim as
// the plain spot's is; then back to the stages' usual arguments and addressing, with the colour
// operations' cache told that it no longer knows stage 1.
void DetailBlendStage(CRender3DD3D* r, bool on)
{
  IDirect3DDevice8* d = r->mpDevice;
  if (on)
  {
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_LERP);
    d->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    r->mStageColorOp[1] = 0xFF;
    r->mfSetStageAddress(1, true);
    return;
  }
  d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  r->mfSetStageAddress(1, r->mStages[1].mbLightmapClamp != 0);
}

// A detail light: the effector's detail texture at growing scales within shrinking spots. The
// detail on stage 0 with its scaled coordinates, the grey spot on stage 1 with the spot's; each
// step's triangles are drawn from vertices of their own.
void DrawDetailSteps(CRender3DD3D* r, const SDynLight& light, const STexPic* detail)
{
  const SRenderBatch& rb = gRenderBatch;
  const size_t n = (size_t)rb.mnVerts;
  if (gDetailVerts.size() < n)
    gDetailVerts.resize(n);
  if (gDetailIndices.size() < (size_t)rb.mnIndices)
  {
    gDetailIndices.resize((size_t)rb.mnIndices);
    gDetailDrawn.resize((size_t)rb.mnIndices);
  }
  for (size_t k = 0; k < n; k++)
    memcpy(gDetailVerts[k].mPos, rb.mpVerts + k * (size_t)rb.mnStride, sizeof(float[3]));
  SDetailVertex* v = gDetailVerts.data();
  const SDetailStepArrays arrays = {v->mSpot,   (int)sizeof(SDetailVertex), v->mDetail,
                                    (int)sizeof(SDetailVertex), (unsigned char*)&v->mColor,
                                    (int)sizeof(SDetailVertex), gClip.data(), gDetailIndices.data()};
  for (int step = 0; step < r_DetailNums.mIntValue; step++)
  {
    const int count = DetailStep(light, step, gBase.data(), 2 * (int)sizeof(float), arrays);
    if (!count)
      break;
    for (int i = 0; i < count; i++)
      gDetailDrawn[(size_t)i] = v[gDetailIndices[(size_t)i]];
    TwoStagesOn(r);
    r->mCurStage = 0;
    r->mfBindTexture(detail->mBind, 0);
    r->mCurStage = 1;
    // The grey spot, not the plain spots' warm dot: the stage weighs each channel by the spot's,
    // and a dot of unequal channels would tint a grey detail.
    if (r->mpDetailSpotTexture)
      r->mfBindTexture(r->mpDetailSpotTexture->mBind, 0);
    r->mCurStage = 0;
    r->mfSetStageColorOp(kSelectArg1, 0);
    DetailBlendStage(r, true);
    r->mfState(0x100033);
    r->mpDevice->SetVertexShader(kDetailFVF);
    r->mLastResult = r->mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)(count / 3),
                                                  gDetailDrawn.data(), sizeof(SDetailVertex));
    if (FAILED(r->mLastResult))
      r->mfError("CRender3DD3D::mfRB_DynLM: DrawPrimitiveUP error", r->mLastResult);
    DetailBlendStage(r, false);
    TwoStagesOff(r);
  }
  r->mpDevice->SetVertexShader(r->mCurVertexShader ? r->mCurVertexShader : rb.mFVF);
}

// The white texture on stage 0 alone, modulating, and line drawing, for both overlays: whatever
// combine and second stage the batch's layers used must not shade the lines.
void OverlayState(CRender3DD3D* r)
{
  TwoStagesOff(r);
  if (r->mpWhiteTexture)
    r->mfBindTexture(r->mpWhiteTexture->mBind, 0);
  r->mfState(0x11000);
}
}  // namespace

void CRender3DD3D::mfRB_DynLM()
{
  SRenderBatch& rb = gRenderBatch;
  if (!mpDevice || !rb.mpClipIB || !rb.mpVerts || rb.mnVerts <= 0)
    return;
  // One clip entry per vertex of the batch, however many it holds.
  if (gClip.size() < (size_t)rb.mnVerts)
    gClip.resize((size_t)rb.mnVerts);
  const STexPic* detail = rb.mpEffector->mpDetail;
  if (detail)
  {
    if (gBase.size() < 2 * (size_t)rb.mnVerts)
      gBase.resize(2 * (size_t)rb.mnVerts);
    for (int k = 0; k < rb.mnVerts; k++)
      memcpy(&gBase[2 * (size_t)k], VertexPair(k, 0), sizeof(float[2]));
  }
  for (int i = 0; i < gnDynLights && i < MAX_DYN_LIGHTS; i++)
  {
    const SDynLight& light = gDynLights[i];
    // A light without reach lights nothing (and would divide by its radius).
    if (!(rb.mDynLightMask & (1u << i)) || !(light.mRadius > 0.0f))
      continue;
    if (!(light.mFlags & kDetailLight))
      DrawSimpleSpot(this, light);
    else if (detail && r_DetailNums.mIntValue > 0)
      DrawDetailSteps(this, light, detail);
  }
}

void CRender3DD3D::mfRB_FogOverlay()
{
  SRenderBatch& rb = gRenderBatch;
  const SBspFogVolume* fog = (const SBspFogVolume*)rb.mpFogVolume;
  if (!fog || !mpDevice || !rb.mpVerts)
    return;
  FogOverlayVertices(fog->mColor);
  if (mpFogTexture)
    mfBindTexture(mpFogTexture->mBind, 0x65);
  mfState((rb.mpEffector->mFlags2 & EF2_FOGONLYBLENDED) ? 0x65 : 0x100065);
  DrawUnlocked(this, "CRender3DD3D::mfRB_FogOverlay: DrawIndexedPrimitive error");
}

void CRender3DD3D::mfShowLines()
{
  if (!mpDevice)
    return;
  // White lines, whatever colours the layers gave the vertices.
  for (int k = 0; k < gRenderBatch.mnVerts; k++)
    SetVertexColour(k, 0xFFFFFFFF);
  OverlayState(this);
  DrawUnlocked(this, "CRender3DD3D::mfShowLines: DrawIndexedPrimitive error");
}

void CRender3DD3D::mfShowNormals()
{
  const SRenderBatch& rb = gRenderBatch;
  if (!mpDevice || !rb.mpVerts || !rb.mpNormals)
    return;
  // The buffer's colours and coordinates stay as first set: white lines.
  static SLineVertex lines[2 * kNormalLines];
  static bool white = false;
  if (!white)
  {
    for (SLineVertex& v : lines)
      v.mColor = 0xFFFFFFFF;
    white = true;
  }
  OverlayState(this);
  mpDevice->SetVertexShader(kLineFVF);
  const float len = r_NormalsLength.mFloatValue;
  // A batch of more vertices than the buffer's lines is drawn a buffer at a time.
  for (int first = 0; first < rb.mnVerts; first += kNormalLines)
  {
    const int count = rb.mnVerts - first < kNormalLines ? rb.mnVerts - first : kNormalLines;
    for (int i = 0; i < count; i++)
    {
      const float* v = (const float*)(rb.mpVerts + (size_t)(first + i) * rb.mnStride);
      const SRBNormal& nm = rb.mpNormals[first + i];
      const float end[3] = {v[0] + len * nm.mX, v[1] + len * nm.mY, v[2] + len * nm.mZ};
      memcpy(lines[2 * i].mPos, v, sizeof(end));
      memcpy(lines[2 * i + 1].mPos, end, sizeof(end));
    }
    mpDevice->DrawPrimitiveUP(D3DPT_LINELIST, (UINT)count, lines, sizeof(SLineVertex));
  }
  mpDevice->SetVertexShader(rb.mFVF);
}
