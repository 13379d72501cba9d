// How Parvane sends the render batch's geometry: indexed triangle lists in the primitive mode of
// "gl_Primitives", the immediate-mode emitters behind it, and the strip list of render kind 2.
#pragma once

#include "RenderDll/Common/Batch/RenderBatch.h"

// Sends one vertex by number in immediate mode.
typedef void (*PFN_RBEmitVertex)(int n);

// Draws an indexed triangle list as triangle strips, joining each triangle that continues the
// strip before it; `count` indices from `indices`.
void gfRB_DrawImmediate(int count, const RBIndex* indices, PFN_RBEmitVertex emit);
// Sends vertex n of the batch as the arrays pointed by the helpers below would give it: its
// colour while the colour array is on, its coordinates (both units', while the second unit is
// active) and its position.
void gfRB_EmitVertex(int n);

// Draws `count` indices of a triangle list in the "gl_Primitives" mode: 0 arrays when compiled
// vertex arrays are bound (else as 1), 1 immediate strips through glArrayElement, 2 arrays,
// 3 immediate strips through gfRB_EmitVertex; any other mode draws nothing.
void RBDrawIndexed(int count, const RBIndex* indices);
// The batch's own triangles in that mode.
void RBDrawTriangles();
// Walks a strip list: a 16-bit count c, then |c| indices (c > 0 a strip, c < 0 a fan), up to a
// count of 0. Null draws nothing.
void RBDrawStripList(const int16_t* list);

// Points the colour array, or the current unit's coordinate array, at the batch's vertices (pair
// `pair` of the vertex: 0 the first), or at a pass's own array of one entry a vertex (RGBA bytes,
// two floats); switches the colour array. Routines whose draws go through RBDrawIndexed point and
// switch these arrays through these helpers only, so that the immediate emitter sends what the
// arrays hold.
void RBPointColors();
void RBPointTexCoords(int pair);
void RBPointOwnColors(const unsigned char* rgba);
void RBPointOwnTexCoords(const float* st);
void RBColorArray(bool on);
// The arrays read the batch's vertices again, every unit the first pair, as a new pass or render
// buffer starts.
void RBResetUnitPairs();
