// The common steps of a batch end.
#include "RenderDll/Common/Batch/RenderBatchEnd.h"

#include <cstdint>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/View/RenderView.h"

namespace
{
// Flag of an effector whose normals are one constant normal of the kind below.
const uint32_t kConstantNormal = 0x4000;
// Normal kind that, together with kConstantNormal, makes RBEvalBatch copy the effector's mNormal
// onto every batch vertex.
const int kCustomNormal = 3;
}  // namespace

void RBGuardFailed(const char* guard)
{
  // The guard is reported before the effector's name is appended; without a console, only the
  // guard is reported.
  RendGuardFailed(guard);
  if (gpConsole)
    gpConsole->AppendCallStack("(Effector: '%s')",
                               gRenderBatch.mpEffector ? gRenderBatch.mpEffector->mName : "");
}

void RBDrawLayers(CRender3D* r, SEfLayer* layers, int count, size_t stride, bool shadeLayers,
                  const SEfShadeLayer** shade, void (*around)(bool before))
{
  SRenderBatch& rb = gRenderBatch;
  SEffector* ef = rb.mpEffector;
  // Cleared before the layers so that a fold mark left by the previous batch cannot hide this
  // batch's fog layers; mfEvalColors sets it again for a layer that folds fog in.
  rb.mbFogInLayer = 0;
  unsigned char* at = (unsigned char*)layers;
  // Steps through the layers by byte stride, so the same loop serves SEfLayer arrays and larger
  // SEfShadeLayer arrays; each layer's coordinates and colours are evaluated just before its draw.
  for (int i = 0; i < count; i++, at += stride)
  {
    SEfLayer* layer = (SEfLayer*)at;
    r->mfEvalTexCoords(layer);
    r->mfEvalColors(layer);
    *shade = shadeLayers ? (const SEfShadeLayer*)layer : nullptr;
    if (around)
      around(true);
    if (ef->mpfnRender)
      ef->mpfnRender(layer);
    if (around)
      around(false);
  }
  *shade = nullptr;
}

bool RBHasGeometry()
{
  const SRenderBatch& rb = gRenderBatch;
  // A fog-only effector draws only when the batch has fog, so mnFog 0 counts as no geometry, just
  // like zero indices.
  return rb.mnIndices && !((rb.mpEffector->mFlags & EF_FOGONLY) && !rb.mnFog);
}

void RBCountBatch(CRender3D* r)
{
  const SRenderBatch& rb = gRenderBatch;
  r->mnRendEffectors++;
  r->mnRendVerts += rb.mnVerts;
  r->mnRendIndices += rb.mnIndices;
  // Each index is weighted by the layer count: 300 indices over 3 layers add 900.
  r->mnRendPassIndices += rb.mnIndices * rb.mnLayers;
}

void RBEvalBatch(CRender3D* r)
{
  SRenderBatch& rb = gRenderBatch;
  const SEffector* ef = rb.mpEffector;
  // Animated textures: each entry up to the first with neither texture nor sequence.
  if (ef->mFlags2 & EF2_SEQUENCE)
    for (int l = 0; l < rb.mnLayers; l++)
    {
      const SEfLayer& layer = rb.mpLayers[l];
      for (int t = 0; t < layer.mTexLayers.Num(); t++)
      {
        STexLayer* tl = layer.mTexLayers[t];
        // Stops at the first empty entry, so entries after a gap never get a frame picked.
        if (!tl || (!tl->mpTexture && !tl->mpSequence))
          break;
        RBPickFrame(tl);
      }
    }
  // Overwrites the normals of all mnVerts vertices; this happens before mfEvalDeforms and
  // mfEvalFog are called.
  if ((ef->mFlags & kConstantNormal) && ef->mNormalKind == kCustomNormal)
    for (int i = 0; i < rb.mnVerts; i++)
    {
      rb.mpNormals[i].mX = ef->mNormal[0];
      rb.mpNormals[i].mY = ef->mNormal[1];
      rb.mpNormals[i].mZ = ef->mNormal[2];
    }
  r->mfEvalDeforms();
  r->mfEvalFog();
}

namespace
{
void LogBatch(CRender3D* r, const char* fogLabel)
{
  const SRenderBatch& rb = gRenderBatch;
  // Nothing is formatted unless a log file is open.
  if (!r->mLogFile)
    return;
  const SEffector* ef = rb.mpEffector;
  r->mfLog(" RendEffector '%s', ID: %d, LM: %d, Obj: 0x%x, %s: %d (%d verts, %d inds)\n", ef->mName,
           ef->mId, ef->mnLightmap, (unsigned)(uintptr_t)gpCurObject, fogLabel, rb.mnFog, rb.mnVerts,
           rb.mnIndices);
}

// A batch at a limit is reported under the back-end's method; it draws with the counts it has.
void CheckLimits(const SRBEndDevice& device, bool hw)
{
  const SRenderBatch& rb = gRenderBatch;
  const char* const method = hw ? "RB_EndHW" : "RB_End";
  // Only reported, and the batch still draws with the counts it has; indices are checked against 3
  // x MAX_RENDTRIS because each triangle takes three.
  if (rb.mnIndices >= 3 * MAX_RENDTRIS)
    gpConsole->ErrorPrintf("%s::mf%s: Effector MAX_RENDTRIS hit\n", device.mpClass, method);
  if (rb.mnVerts >= MAX_RENDVERTS)
    gpConsole->ErrorPrintf("%s::m%s: Effector MAX_RENDVERTS hit\n", device.mpClass, method);
}

// A batch that stops undrawn leaves its buffers with the device all the same.
bool Stop(const SRBEndDevice& device)
{
  if (device.pfnSetBuffers)
    device.pfnSetBuffers();
  return false;
}

// One draw pass per hardware pass that has shade layers, its vertex program around it.
void DrawHWPasses(const SRBEndDevice& device)
{
  SRenderBatch& rb = gRenderBatch;
  SEffector* ef = rb.mpEffector;
  for (int p = 0; p < ef->mHW.Num(); p++)
  {
    SEfHW* pass = ef->mHW[p];
    // A pass without shade layers is skipped together with its vertex program, so every mfSet(1)
    // is paired with mfSet(0).
    if (!pass || !pass->mShadeLayers.Num())
      continue;
    if (pass->mpVProgram)
      pass->mpVProgram->mfSet(1);
    // RBDrawAnimSequence measures a layer's row from rb.mpLayers, so it must name the pass being
    // drawn; after the loop it still points at the last drawn pass.
    rb.mpLayers = &pass->mShadeLayers[0];
    device.pfnDrawPass(rb.mpLayers, pass->mShadeLayers.Num(), sizeof(SEfShadeLayer), true);
    if (pass->mpVProgram)
      pass->mpVProgram->mfSet(0);
  }
}
}  // namespace

bool RBEndBatch(CRender3D* r, const SRBEndDevice& device, bool hw)
{
  SRenderBatch& rb = gRenderBatch;
  SEffector* ef = rb.mpEffector;
  // A self-drawn batch skips the geometry checks, counting and evaluation, and reports false
  // because the common layers were not drawn.
  if (rb.mpSelfDraw)
  {
    RBDrawSelf(device, hw);
    return false;
  }
  if (!RBHasGeometry())
    return Stop(device);
  CheckLimits(device, hw);
  // The shadow-volume batch is checked against the limits but is never counted, evaluated or
  // logged.
  if (!hw && device.pfnStencilShadows && ef == gpStencilShadowEffector)
  {
    device.pfnStencilShadows();
    return false;
  }
  RBCountBatch(r);
  RBEvalBatch(r);
  // With r_NoDraw set, the batch is still counted and evaluated; only logging and drawing are
  // skipped.
  if (r_NoDraw.mIntValue)
    return Stop(device);
  LogBatch(r, device.mpFogLabel);

  device.pfnDrawBegin();
  if (hw)
    DrawHWPasses(device);
  else
    device.pfnDrawPass(rb.mpLayers, rb.mnLayers, sizeof(SEfLayer), false);
  if (device.pfnDrawEnd)
    device.pfnDrawEnd();
  return true;
}

namespace
{
// A vertex whose run record lies wholly among the batch's vertices.
bool RunAt(long long v)
{
  // A run record spans four consecutive normals, v to v+3, whose mSpare fields hold the vertex
  // count, first index, index count and next record; all four must lie below mnVerts.
  return v >= 0 && v + 3 < gRenderBatch.mnVerts;
}
}  // namespace

void RBForEachRunStretch(const STexPic* pic, void (*draw)(const SRBRunStretch& stretch))
{
  const SRenderBatch& rb = gRenderBatch;
  const SRBNormal* n = rb.mpNormals;
  // The chain head points into the normal array, so its offset there is the first record's vertex.
  long long v = (const SRBNormal*)pic->mRunList - n;
  while (RunAt(v))
  {
    const long long firstVert = v, firstIndex = n[v + 1].mSpare;
    long long verts = 0, indices = 0, next = 0;
    for (;;)
    {
      verts += n[v].mSpare;
      indices += n[v + 2].mSpare;
      next = n[v + 3].mSpare;
      // A next record that is not beyond this one, or lies outside the batch, ends the chain, so a
      // cycle cannot loop forever.
      if (next <= v || !RunAt(next))
        next = 0;
      // Records merge while the next one begins right after the stretch's vertices: a stretch at
      // vertex 8 with 4 vertices takes a next at 12, but a next at 20 starts a new stretch.
      if (!next || next != firstVert + verts)
        break;
      v = next;
    }
    // A stretch whose indices fall outside the batch is not drawn, yet the walk goes on from next.
    if (firstIndex >= 0 && indices > 0 && firstIndex + indices <= rb.mnIndices)
      draw(SRBRunStretch{(int)firstVert, (int)verts, (int)firstIndex, (int)indices});
    if (!next)
      break;
    v = next;
  }
}

bool RBFogFoldedIn(const SEfLayer* layer)
{
  return layer->mbTemporary && gRenderBatch.mbFogInLayer;
}

STexLayer* RBLayerEntry(const SEfLayer* layer, int i)
{
  return i < layer->mTexLayers.Num() ? layer->mTexLayers[i] : nullptr;
}

void RBDrawAnimSequence(SEfLayer* layer, bool (*bind)(STexLayer* entry, uint32_t state),
                        void (*draw)(const SRBRunStretch& stretch))
{
  // The row is the layer's position in the batch's current layer array; a layer from anywhere else
  // gives a row outside 0..RB_ANIM_ROWS-1 and draws nothing.
  const long long row = layer - gRenderBatch.mpLayers;
  STexLayer* tl = RBLayerEntry(layer, 0);
  if (row < 0 || row >= RB_ANIM_ROWS || !tl)
    return;
  for (STexPic* pic : gAnimPolyTextures[row])
  {
    if (!pic)
      break;
    if (!pic->mRunList)
      continue;
    // When the loop ends, the first entry still holds the last picture that was tried.
    tl->mpTexture = pic;
    if (bind(tl, layer->mState))
      RBForEachRunStretch(pic, draw);
  }
}
