#include "RenderDll/Common/Batch/BatchFill.h"

#include <cstring>

#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Render3D.h"

// Vertex-kind bits of the render batch.
enum
{
  VK_TEX = 1, VK_COLOR = 2, VK_LMTEX = 4, VK_TEX_APART = 8, VK_LMTEX_APART = 16, VK_NORMAL = 32,
};

bool RBMakeRoom(int verts, int indices)
{
  SRenderBatch& rb = gRenderBatch;
  if (rb.mnVerts + verts < MAX_RENDVERTS && rb.mnIndices + indices < 3 * MAX_RENDTRIS)
    return true;
  RBNextBatch();
  // An element that alone reaches a limit is reported; one that goes past it is not written,
  // since the batch's arrays hold just the limit.
  if (verts >= MAX_RENDVERTS)
    gpConsole->ErrorPrintf("gfRB_CheckOverflow: numVerts > MAX (%d > %d)\n", verts, MAX_RENDVERTS);
  if (indices >= 3 * MAX_RENDTRIS)
    gpConsole->ErrorPrintf("gfRB_CheckOverflow: numIndices > MAX (%d > %d)\n", indices,
                           3 * MAX_RENDTRIS);
  return RBElementFits(verts, indices);
}

bool RBElementFits(int verts, int indices)
{
  return verts <= MAX_RENDVERTS && indices <= 3 * MAX_RENDTRIS;
}

void RBNextBatch()
{
  SRenderBatch& rb = gRenderBatch;
  SEffector* ef = rb.mpEffector;
  const int fog = rb.mnFog;
  const bool screen = rb.mbScreen != 0;
  if (gpRender)
    gpRender->mfRB_End();
  // The new batch, of the same effector and fog volume, starts as the one before it started: its
  // fog layers, light styles and vertex memory, and no dynamic lights yet (the element being
  // filled marks its own again). Ending and clearing the counts alone would keep the old
  // batch's lights and leave Quillax's buffers unlocked.
  if (gpRender && ef && screen)
    gpRender->mfRB_Reset(ef);
  else if (gpRender && ef)
    gpRender->mfRB_Begin(ef, fog);
  else
  {
    rb.mnVerts = 0;
    rb.mnIndices = 0;
    rb.mpFillVerts = rb.mpVerts;
  }
  rb.mbArraysSet = 0;
}

void RBWriteVertex(const SRBFillVertex& v, int kind)
{
  SRenderBatch& rb = gRenderBatch;
  const int at = rb.mnVerts;
  unsigned char* out = rb.mpFillVerts;
  rb.mpFillVerts += rb.mnStride;
  rb.mnVerts++;
  memcpy(out, v.mpPos, sizeof(float[3]));
  if (kind & VK_TEX)
    memcpy(out + rb.mnTexCoordOffset, v.mpSt, sizeof(float[2]));
  if (kind & VK_LMTEX)
    memcpy(out + rb.mnTexCoordOffset + 8, v.mpLmSt, sizeof(float[2]));
  if (kind & VK_TEX_APART)
    memcpy(rb.mpTexCoords + 2 * at, v.mpSt, sizeof(float[2]));
  if (kind & VK_LMTEX_APART)
    memcpy(rb.mpLMTexCoords + 2 * at, v.mpLmSt, sizeof(float[2]));
  if (kind & VK_COLOR)
  {
    uint8_t* c = out + rb.mnColorOffset;
    memcpy(c, v.mpColor, 4);
    if (v.mbSwapColor)
    {
      c[0] = v.mpColor[2];
      c[2] = v.mpColor[0];
    }
  }
  else if (v.mbColorApart)
    memcpy(rb.mpColors + at, v.mpColor, 4);
  if (kind & VK_NORMAL)
  {
    rb.mpNormals[at].mX = v.mpNormal[0];
    rb.mpNormals[at].mY = v.mpNormal[1];
    rb.mpNormals[at].mZ = v.mpNormal[2];
  }
}
