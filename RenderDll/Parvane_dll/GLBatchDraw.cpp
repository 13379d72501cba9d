// Parvane's draws of the render batch's geometry: the primitive modes of "gl_Primitives", the
// immediate-mode strips and the strip list.
#include "RenderDll/Parvane_dll/GLBatchDraw.h"

#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

static_assert(sizeof(RBIndex) == 4, "Parvane draws 32-bit indices");

// The coordinate pair of the batch vertex that each unit's array reads, as the routines last
// pointed them: the immediate emitter sends every unit the pair its texture was drawn with.
static int sUnitPair[2];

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

void gfRB_EmitVertex(int n)
{
  const SRenderBatch& rb = gRenderBatch;
  const unsigned char* v = rb.mpVerts + (size_t)n * (size_t)rb.mnStride;
  const float* st = (const float*)(v + rb.mnTexCoordOffset);
  glColor4ubv(v + rb.mnColorOffset);
  if (CurrentUnit() != 0 && glMultiTexCoord2fARB)
  {
    const float* first = st + 2 * sUnitPair[0];
    const float* second = st + 2 * sUnitPair[1];
    glMultiTexCoord2fARB(GL_TEXTURE0_ARB, first[0], first[1]);
    glMultiTexCoord2fARB(GL_TEXTURE1_ARB, second[0], second[1]);
  }
  else
    glTexCoord2fv(st + 2 * sUnitPair[0]);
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
}

void RBResetUnitPairs()
{
  sUnitPair[0] = sUnitPair[1] = 0;
}

void RBPointTexCoords(int pair)
{
  const SRenderBatch& rb = gRenderBatch;
  glTexCoordPointer(2, GL_FLOAT, rb.mnStride, rb.mpVerts + rb.mnTexCoordOffset + 8 * pair);
  sUnitPair[CurrentUnit()] = pair;
}
