// Vertex records that several of Quillax's draws write for DrawPrimitiveUP.
#pragma once

#include "Platform/D3D8/D3D8.h"

// A coloured vertex with one coordinate pair, FVF 322 (0x142): the shadow overlay's quad and the
// particles.
struct SD3DColorVertex
{
  float mPos[3];
  D3DCOLOR mColor;
  float mSt[2];
};
static_assert(sizeof(SD3DColorVertex) == 24, "the vertex is what the vertex format says");
const DWORD D3D_COLOR_VERTEX_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(D3D_COLOR_VERTEX_FVF == 322, "position, colour, one coordinate pair");
