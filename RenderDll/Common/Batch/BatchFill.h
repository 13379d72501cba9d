// What an element's fill writes into the render batch: room for its vertices and indices, and
// one vertex at a time in the batch's vertex kind.
#pragma once

#include <cstdint>

// Makes room for an element in the render batch: a batch that would reach a limit is drawn and a
// new one started with the same effector and fog volume. False when the element alone is too big
// for any batch: it is reported and not written.
bool RBMakeRoom(int verts, int indices);
// Whether an element of that size fits an empty batch: one that does not is never drawn.
bool RBElementFits(int verts, int indices);

// One vertex as a fill hands it to the batch; what the batch's kind has no place for is skipped.
// The batch's vertex-kind bits: 1 texture s, t in the vertex, 2 colour in the vertex, 4 lightmap
// s, t in the vertex, 8 texture s, t apart, 16 lightmap s, t apart, 32 normal apart.
struct SRBFillVertex
{
  const float* mpPos;
  const float* mpSt;
  const float* mpLmSt;
  const uint8_t* mpColor;      // bytes R, G, B, A
  bool mbSwapColor;            // exchange red and blue where the back-end reads 0xAARRGGBB words
  bool mbColorApart;           // without a colour place in the vertex, into the batch's colours
  const float* mpNormal;
};
// Writes the vertex at the batch's next place, every part the batch's kind has a place for, and
// counts it. Every kind is written in full: a layer reads whatever its kind asks for, and a part
// left out would draw with what the batch's previous element left there.
void RBWriteVertex(const SRBFillVertex& v, int kind);
// Draws the batch so far and starts the next one with the same effector and fog volume.
void RBNextBatch();
