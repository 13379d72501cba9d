// The steps of a batch end that both back-ends run alike, between the effector's checks and the
// draws of its layers, and the steps their render routines share.
#pragma once

#include <cstddef>

#include <cstdint>

class CRender3D;
struct SEfLayer;
struct SEfShadeLayer;
struct STexLayer;
struct STexPic;

// What a batch end asks of the back-end's device.
struct SRBEndDevice
{
  const char* mpClass;                 // the back-end's class, which the limit texts name
  const char* mpFogLabel;              // the log line's label of the batch's fog volume
  void (*pfnSetBuffers)();             // hands the batch's buffers to the device where a batch
                                       // stops undrawn or an element draws it; null for none
  void (*pfnSetCullMode)(int mode);    // the effector's culling
  void (*pfnStencilShadows)();         // draws the shadow-volume batch; null where the back-end
                                       // stops that batch before the common steps
  void (*pfnDrawBegin)();              // before the layers: decals pulled toward the eye
  void (*pfnDrawEnd)();                // after the layers; null for none
  void (*pfnDrawPass)(SEfLayer* layers, int count, size_t stride, bool shadeLayers);
};

// The steps of a batch end after the back-end's own checks: a batch an element draws itself goes to
// it; else geometry and limits checked, the batch counted and evaluated, logged, then drawn as the
// effector's layers or, with `hw`, once per hardware pass with the pass's vertex program around
// it. True when the layers were drawn. The caller's guard stays around it, so that a failure
// names the back-end's method.
bool RBEndBatch(CRender3D* r, const SRBEndDevice& device, bool hw);

// A batch that an element draws itself (gRenderBatch.mpSelfDraw), drawn layer by layer as the
// batch end of either back-end does: the buffers handed to the device, the effector's light
// material and culling set, and with `hw` the first hardware pass's vertex program around it.
// It lives with the elements, whose draw it is.
void RBDrawSelf(const SRBEndDevice& device, bool hw);

// The layers of one pass, `count` of them laid `stride` bytes apart: each evaluated into the batch
// and drawn by the effector's routine, with `*shade` naming the layer for routines that read its
// shading (when `shadeLayers`). `around`, when given, runs just before each routine's draw (true)
// and just after it (false).
void RBDrawLayers(CRender3D* r, SEfLayer* layers, int count, size_t stride, bool shadeLayers,
                  const SEfShadeLayer** shade, void (*around)(bool before));

// False when the batch has nothing to draw: no indices, or a fog-only effector without fog.
bool RBHasGeometry();
// A batch end's guard failed: the guard joins the call history, followed by the batch's
// effector.
void RBGuardFailed(const char* guard);
// Runs `end` in the batch end's guard named `guard` (see RBGuardFailed).
template <class F>
void RBGuarded(const char* guard, F&& end)
{
  try
  {
    end();
  }
  catch (const char*)
  {
    throw;
  }
  catch (...)
  {
    RBGuardFailed(guard);
    throw;
  }
}
// Adds the batch to the frame's counters of `r`.
void RBCountBatch(CRender3D* r);
// Evaluations that hold for every layer: frames of animated textures, the constant normal, the
// deforms and the fog factors.
void RBEvalBatch(CRender3D* r);

// A stretch of contiguous quad runs of an animated poly blend's texture: its first vertex and
// vertex count, its first index and index count.
struct SRBRunStretch
{
  int mnFirstVert, mnVerts;
  int mnFirstIndex, mnIndices;
};
// Calls `draw` for each maximal stretch of contiguous runs of `pic`'s run chain (see
// gAnimPolyTextures) whose indices lie within the batch. Quads are chained in the order they were
// written, so a chain only moves forward: a next vertex that does not lies about the chain, which
// ends there.
void RBForEachRunStretch(const STexPic* pic, void (*draw)(const SRBRunStretch& stretch));

// An appended fog layer is not drawn when the layer before it already folded the fog in.
bool RBFogFoldedIn(const SEfLayer* layer);
// The layer's entry `i`, null past its entries.
STexLayer* RBLayerEntry(const SEfLayer* layer, int i);
// The animated poly blends' textures recorded for `layer`'s row (four rows at most), in order up
// to the first empty slot: each with runs is made the layer's first entry, bound by `bind` (with
// the layer's state word; false skips it), and its stretches drawn by `draw`.
void RBDrawAnimSequence(SEfLayer* layer, bool (*bind)(STexLayer* entry, uint32_t state),
                        void (*draw)(const SRBRunStretch& stretch));
