#include "RenderDll/Common/RendElements/ClientPoly.h"

#include <cmath>
#include <cstring>

#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/RenderStatus.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Batch/BatchFill.h"
#include "Shared/ColorF.h"
#include "Shared/VecMath.h"

CREClientPoly gClientPolys[MAX_CLIENTPOLYS];
CREClientPoly2D gClientPolys2D[MAX_CLIENTPOLYS];
int gnClientPolys, gnClientPolys2D;
int gnClientPolysRendered, gnClientPolysOccluded, gnClientPolyVerts, gnClientPolyIndices;

namespace
{
// Vertex-kind bits of the render batch that the client polygons read.
enum
{
  VK_TEX = 1, VK_COLOR = 2, VK_LMTEX = 4, VK_TEX_APART = 8, VK_LMTEX_APART = 16,
  VK_NORMAL = 0x20,
};

// The normal of a world polygon's plane, for the kinds that carry normals (an effector whose
// generators or deforms read them, or the normals shown): it points to the side from which the
// fan's triangles turn clockwise, as a world face's plane normal points to the side that draws it.
// Newell's sum over the edges gives the plane of the whole polygon, even where three vertices lie
// in a line; a polygon of no area (or of positions not finite) has the zero normal.
void PolygonNormal(const CREClientPoly& poly, float* n)
{
  n[0] = n[1] = n[2] = 0.0f;
  for (int i = 0; i < poly.mnVerts; i++)
  {
    const float* a = poly.mVerts[i].mPos;
    const float* b = poly.mVerts[i + 1 < poly.mnVerts ? i + 1 : 0].mPos;
    n[0] -= (a[1] - b[1]) * (a[2] + b[2]);
    n[1] -= (a[2] - b[2]) * (a[0] + b[0]);
    n[2] -= (a[0] - b[0]) * (a[1] + b[1]);
  }
  if (!(VecNormalize(n) > 0.0f) || !std::isfinite(n[0] + n[1] + n[2]))
    n[0] = n[1] = n[2] = 0.0f;
}

// The fan's indices after the batch's vertices so far.
void AppendFan(const SClientPolyHeader& poly)
{
  SRenderBatch& rb = gRenderBatch;
  RBIndex* out = rb.mpIndices + rb.mnIndices;
  for (int i = 0; i < poly.mnIndices; i++)
    out[i] = (RBIndex)(rb.mnVerts + poly.mIndices[i]);
  rb.mnIndices += poly.mnIndices;
}

// A colour written into a vertex: as bytes, or as the 0xAARRGGBB word where the back-end reads
// colours so.
void PutVertexColor(uint8_t* out, const uint8_t* rgba)
{
  memcpy(out, rgba, 4);
  if (gbSwapRB)
  {
    out[0] = rgba[2];
    out[2] = rgba[0];
  }
}

// The fixed screen vertex: x, y, 0, 1, the colour at byte 16, s and t at bytes 24 and 28.
const int kScreenColor = 16, kScreenSt = 24;

// Every screen vertex is written whole, whatever the effector's kind, so that no part of it draws
// with what the batch's previous element left there: its place, colour and coordinate pair (in the
// vertex, and apart where the kind keeps them apart). The screen layout has one pair: a kind with
// lightmap coordinates takes the polygon's own pair for them too, apart.
void PutScreenVertex(const SClientPoly2DVertex& v, int kind)
{
  SRenderBatch& rb = gRenderBatch;
  const int at = rb.mnVerts;
  unsigned char* out = rb.mpFillVerts;
  const float pos[4] = {v.mPos[0], v.mPos[1], 0.0f, 1.0f};
  memcpy(out, pos, sizeof(pos));
  PutVertexColor(out + kScreenColor, v.mColor);
  memcpy(out + kScreenSt, v.mSt, sizeof(v.mSt));
  if (!(kind & VK_COLOR))
    memcpy(rb.mpColors + at, v.mColor, 4);
  if (kind & VK_TEX_APART)
    memcpy(rb.mpTexCoords + 2 * at, v.mSt, sizeof(v.mSt));
  if (kind & (VK_LMTEX | VK_LMTEX_APART))
    memcpy(rb.mpLMTexCoords + 2 * at, v.mSt, sizeof(v.mSt));
  rb.mpFillVerts += rb.mnStride;
  rb.mnVerts++;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared parts of the lists.

int ClientPolyFan(int count, uint8_t* indices)
{
  int n = 0;
  for (int j = 0; j + 2 < count && j + 2 < MAX_CLIENTPOLY_VERTS; j++)
  {
    indices[n++] = 0;
    indices[n++] = (uint8_t)(j + 1);
    indices[n++] = (uint8_t)(j + 2);
  }
  return n;
}

uint32_t ClientPolyPackColor(const float* rgba)
{
  uint32_t packed = 0;
  for (int k = 0; k < 4; k++)
    packed |= (uint32_t)ClampByteTrunc(rgba[k] * 255.0f) << (8 * k);
  return packed;
}

int ClientPolyOcclude(const float* mins, const float* maxs)
{
  gnClientPolysOccluded++;
  return CullBox(mins, maxs) ? 1 : 0;
}

void ClientPolyPrintStatus()
{
  ElementStatusLine("Num Indices: %i\n", gnClientPolyIndices);
  ElementStatusLine("Num Verts: %i\n", gnClientPolyVerts);
  ElementStatusLine("Num Render Client Polys: %i\n", gnClientPolysRendered);
  ElementStatusLine("Num Occluded Client Polys: %i\n", gnClientPolysOccluded);
  ElementStatusLine("\nClient Polygons status info:\n", 0);
}

// ---------------------------------------------------------------------------------------------
// World polygons.

CREClientPoly::CREClientPoly() : SClientPolyHeader{}, mVerts{}
{
  mType = RE_CLIENTPOLY;
  mFlags = 1;
}

void CREClientPoly::mfFillRB()
{
  // Counted, then room made: a polygon that no batch can hold is reported and not written.
  gnClientPolysRendered++;
  if (!RBMakeRoom(mnVerts, mnIndices))
    return;
  AppendFan(*this);

  // The vertices in the batch's kind, every part of it written (lightmap coordinates are the
  // polygon's own pair, the normal its plane's), so that none draws with what the batch's previous
  // element left there; colours kept apart are never exchanged.
  const int kind = gRenderBatch.mnVertexKind;
  float normal[3] = {};
  if (kind & VK_NORMAL)
    PolygonNormal(*this, normal);
  for (int i = 0; i < mnVerts; i++)
  {
    const SClientPolyVertex& v = mVerts[i];
    const bool apart = !(kind & VK_COLOR);
    SRBFillVertex out{v.mPos, v.mSt, v.mSt, v.mColor, gbSwapRB != 0, apart, normal};
    RBWriteVertex(out, kind);
  }
  gnClientPolyVerts += mnVerts;
  gnClientPolyIndices += mnIndices;
}

CRendElement* CREClientPoly::mfClone()
{
  return RendNewTagged<CREClientPoly>("new CREClientPoly", *this);
}

// ---------------------------------------------------------------------------------------------
// Screen polygons.

CREClientPoly2D::CREClientPoly2D() : SClientPolyHeader{}, mVerts{}
{
  mType = RE_CLIENTPOLY2D;
  mFlags = 1;
}

void CREClientPoly2D::mfFillRB()
{
  if (!RBMakeRoom(mnVerts, mnIndices))
    return;
  AppendFan(*this);
  const int kind = gRenderBatch.mnVertexKind & ~VK_NORMAL;
  for (int i = 0; i < mnVerts; i++)
    PutScreenVertex(mVerts[i], kind);
}

CRendElement* CREClientPoly2D::mfClone()
{
  return RendNewTagged<CREClientPoly2D>("new CREClientPoly2D", *this);
}
