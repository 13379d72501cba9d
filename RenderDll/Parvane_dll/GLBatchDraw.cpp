// Parvane's draws of the render batch's geometry: the primitive modes of "gl_Primitives", the
// immediate-mode strips and the strip list.
#include "RenderDll/Parvane_dll/GLBatchDraw.h"

#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

static_assert(sizeof(RBIndex) == 4, "Parvane draws 32-bit indices");

// The colour array and each unit's coordinate array as the routines last pointed and switched
// them through the helpers below: the batch's vertices (its colours, a coordinate pair) or a
// pass's own arrays. The immediate emitter sends what glArrayElement would read from them.
struct SEmitArray
{
  const unsigned char* mpOwn;  // a pass's own array, null for the batch's vertices
  int mnStride;                // bytes from one vertex to the next in mpOwn
  int mnPair;                  // the batch vertex's coordinate pair, without mpOwn
};
static SEmitArray sColors, sUnitCoords[2];
static bool sbColorArrayOn = true;

static int CurrentUnit()
{
  return gpRenderOGL && gpRenderOGL->mnCurTMU == 1 ? 1 : 0;
}

static void EmitArrayElement(int n)
{
  glArrayElement(n);
}

void gfRB_DrawImmediate(int count, const RBIndex* indices, PFN_RBEmitVertex emit)
{
  const int tris = count / 3;
  if (tris < 1)
    return;
  glBegin(GL_TRIANGLE_STRIP);
  emit((int)indices[0]);
  emit((int)indices[1]);
  emit((int)indices[2]);
  bool odd = false;
  for (int i = 1; i < tris; i++)
  {
    const RBIndex* p = indices + 3 * (i - 1);
    const RBIndex* t = indices + 3 * i;
    // A strip alternates its winding: an even step continues from the last edge (p2, p1), an odd
    // one from (p0, p2).
    const bool continues = odd ? (t[1] == p[2] && t[0] == p[0]) : (t[0] == p[2] && t[1] == p[1]);
    if (continues)
      emit((int)t[2]);
    else
    {
      glEnd();
      glBegin(GL_TRIANGLE_STRIP);
      emit((int)t[0]);
      emit((int)t[1]);
      emit((int)t[2]);
    }
    odd = continues && !odd;
  }
  glEnd();
}

// Unit `unit`'s coordinates of vertex n.
static const float* UnitCoords(int unit, int n)
{
  const SEmitArray& a = sUnitCoords[unit];
  if (a.mpOwn)
    return (const float*)(a.mpOwn + (size_t)n * (size_t)a.mnStride);
  const SRenderBatch& rb = gRenderBatch;
  return (const float*)(rb.mpVerts + (size_t)n * (size_t)rb.mnStride + rb.mnTexCoordOffset) +
         2 * a.mnPair;
}

void gfRB_EmitVertex(int n)
{
  const SRenderBatch& rb = gRenderBatch;
  const unsigned char* v = rb.mpVerts + (size_t)n * (size_t)rb.mnStride;
  // With the colour array off, the current colour stays, as it does for an array draw.
  if (sbColorArrayOn)
    glColor4ubv(sColors.mpOwn ? sColors.mpOwn + (size_t)n * (size_t)sColors.mnStride
                              : v + rb.mnColorOffset);
  if (CurrentUnit() != 0 && glMultiTexCoord2fARB)
  {
    const float* first = UnitCoords(0, n);
    const float* second = UnitCoords(1, n);
    glMultiTexCoord2fARB(GL_TEXTURE0_ARB, first[0], first[1]);
    glMultiTexCoord2fARB(GL_TEXTURE1_ARB, second[0], second[1]);
  }
  else
    glTexCoord2fv(UnitCoords(0, n));
  glVertex3fv((const float*)v);
}

void RBDrawIndexed(int count, const RBIndex* indices)
{
  if (count <= 0)
    return;
  switch (gl_Primitives.mIntValue)
  {
    case 0:
      if (glLockArraysEXT)
      {
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
        break;
      }
      gfRB_DrawImmediate(count, indices, EmitArrayElement);
      break;
    case 1: gfRB_DrawImmediate(count, indices, EmitArrayElement); break;
    case 2: glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices); break;
    case 3: gfRB_DrawImmediate(count, indices, gfRB_EmitVertex); break;
    default: break;
  }
}

void RBDrawTriangles()
{
  RBDrawIndexed(gRenderBatch.mnIndices, gRenderBatch.mpIndices);
}

void RBDrawStripList(const int16_t* list)
{
  if (!list)
    return;
  for (int c = *list++; c != 0; c = *list++)
  {
    const int n = c > 0 ? c : -c;
    glDrawElements(c > 0 ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN, n, GL_UNSIGNED_SHORT, list);
    list += n;
  }
}

void RBPointColors()
{
  const SRenderBatch& rb = gRenderBatch;
  glColorPointer(4, GL_UNSIGNED_BYTE, rb.mnStride, rb.mpVerts + rb.mnColorOffset);
  sColors = {};
}

void RBResetUnitPairs()
{
  sColors = sUnitCoords[0] = sUnitCoords[1] = {};
}

void RBPointTexCoords(int pair)
{
  const SRenderBatch& rb = gRenderBatch;
  // A screen vertex has one pair, which every unit reads: past it lies the next vertex (and after
  // the last, what an earlier batch left).
  if (rb.mbScreen)
    pair = 0;
  glTexCoordPointer(2, GL_FLOAT, rb.mnStride, rb.mpVerts + rb.mnTexCoordOffset + 8 * pair);
  sUnitCoords[CurrentUnit()] = {nullptr, 0, pair};
}

void RBPointOwnColors(const unsigned char* rgba)
{
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, rgba);
  sColors = {rgba, 4, 0};
}

void RBPointOwnTexCoords(const float* st)
{
  glTexCoordPointer(2, GL_FLOAT, 0, st);
  sUnitCoords[CurrentUnit()] = {(const unsigned char*)st, 8, 0};
}

void RBColorArray(bool on)
{
  if (on)
    glEnableClientState(GL_COLOR_ARRAY);
  else
    glDisableClientState(GL_COLOR_ARRAY);
  sbColorArrayOn = on;
}
