// The steps of a batch end that both back-ends run alike, between the effector's checks and the
// draws of its layers.
#pragma once

class CRender3D;
struct STexPic;

// False when the batch has nothing to draw: no indices, or a fog-only effector without fog.
bool RBHasGeometry();
// Reports a batch at either limit with the back-end's texts; the batch is drawn with the counts
// it has.
void RBCheckLimits(const char* maxTrisText, const char* maxVertsText);
// A batch end's guard failed: the guard joins the call history, followed by the batch's
// effector.
void RBGuardFailed(const char* guard);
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
