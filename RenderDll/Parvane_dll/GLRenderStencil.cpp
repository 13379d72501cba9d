// Stencil shadows: the shadow effector's batch becomes the sides of a volume, the silhouette of
// its triangles pulled away from the object's light, counted into the stencil buffer (its faces
// towards the eye up, those away down). After the view's items, every pixel with a count left
// is darkened by one screen-filling quad.
#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Passes/ShadowOverlay.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLShadowVolume.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
// More strips than this in one volume make a fair sample for the stencil speed test.
const int kSpeedTestStrips = 4;
const unsigned kStateVolumes = 0x12;     // one, zero; depth test, no depth writes
const float kVolumeGrey = 0.2f;

SShadowVertexEdges sEdges[SHADOW_MAX_VERTS];
int32_t sLit[SHADOW_MAX_INDICES / 3];
SShadowTables sTables = {sEdges, sLit, SHADOW_MAX_VERTS, SHADOW_MAX_INDICES / 3, 0};

bool ShadowsOn(const CRender3DOpenGL* gl)
{
  return ShadowsUsable(gl->mStencilBits);
}

const float* Position(int v)
{
  const SRenderBatch& rb = gRenderBatch;
  return (const float*)(rb.mpVerts + (size_t)v * rb.mnStride);
}
}  // namespace

void ShadowBuildEdges(SShadowTables& t, const unsigned char* verts, int stride, const RBIndex* indices,
                      int nVerts, int nIndices, const float* light)
{
  const int nv = nVerts < t.mnMaxVerts ? (nVerts > 0 ? nVerts : 0) : t.mnMaxVerts;
  int tris = nIndices > 0 ? nIndices / 3 : 0;
  tris = tris < t.mnMaxTris ? tris : t.mnMaxTris;
  t.mnVerts = nv;
  for (int v = 0; v < nv; v++)
    t.mpEdges[v].mnEdges = 0;
  for (int tri = 0; tri < tris; tri++)
  {
    const RBIndex* c = indices + tri * 3;
    t.mpLit[tri] = 0;
    if ((int)c[0] >= nv || (int)c[1] >= nv || (int)c[2] >= nv)
      continue;
    const float* a = (const float*)(verts + (size_t)c[0] * stride);
    const float* b = (const float*)(verts + (size_t)c[1] * stride);
    const float* d = (const float*)(verts + (size_t)c[2] * stride);
    const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float ad[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    float n[3];
    VecCross(ab, ad, n);
    const int32_t lit = VecDot(n, light) > 0.0f ? 1 : 0;
    t.mpLit[tri] = lit;
    // The triangle's edges in its winding order.
    for (int k = 0; k < 3; k++)
    {
      SShadowVertexEdges& from = t.mpEdges[c[k]];
      if (from.mnEdges >= SHADOW_MAX_EDGES)
        continue;
      from.mEdges[from.mnEdges++] = {(int32_t)c[(k + 1) % 3], lit};
    }
  }
}

void ShadowExtrude(const unsigned char* verts, int stride, int nVerts, const float* light,
                   SRBNormal* out)
{
  for (int v = 0; v < nVerts; v++)
  {
    const float* p = (const float*)(verts + (size_t)v * stride);
    out[v].mX = p[0] - light[0] * SHADOW_EXTRUDE;
    out[v].mY = p[1] - light[1] * SHADOW_EXTRUDE;
    out[v].mZ = p[2] - light[2] * SHADOW_EXTRUDE;
  }
}

void CRender3DOpenGL::mfDrawStencilShadows()
{
  RGUARD("CRender3DOpenGL::mfDrawStencilShadows")
  {
    // The speed test's sample, once taken, waits for the next frame's lock; the volumes are
    // drawn all the same, so that the frame it times is the frame the user sees.
    if (!ShadowsOn(this))
      return;
    SRenderBatch& rb = gRenderBatch;
    gShadowFrame = gnFrameID;

    // Each vertex's copy pulled away from the light, into the batch's normal entries; then the
    // edge tables.
    const float* light = gObjLightDir;
    const int nv = rb.mnVerts < SHADOW_MAX_VERTS ? rb.mnVerts : SHADOW_MAX_VERTS;
    ShadowExtrude(rb.mpVerts, rb.mnStride, nv, light, rb.mpNormals);
    const int ni = rb.mnIndices < SHADOW_MAX_INDICES ? rb.mnIndices : SHADOW_MAX_INDICES;
    ShadowBuildEdges(sTables, rb.mpVerts, rb.mnStride, rb.mpIndices, nv, ni, light);

    // Counting only: no colour, no depth writes.
    if (mpWhiteTexture)
      GL_BindTexture(mpWhiteTexture->mBind);
    mfState(kStateVolumes);
    glColor3f(kVolumeGrey, kVolumeGrey, kVolumeGrey);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);

    // The volume's sides towards the eye count up, those away down. The sides face out of the
    // volume whatever the mesh's winding; a mirrored view turns them round, which the cull mode
    // itself takes care of.
    mfSetCullMode(1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    mfDrawShadowVolume();
    mfSetCullMode(0);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    mfDrawShadowVolume();

    // The stencil test stays on with the second pass's decrement until the overlay: what the
    // range draws later takes one off the count wherever it passes the depth test. The model
    // drawn after its own volume lies on the volume's sides, which count it as shadowed; its own
    // surface takes that count off again, so a model in the light keeps its lit colour.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfDrawShadowVolume()
{
  RGUARD("CRender3DOpenGL::mfDrawShadowVolume")
  {
    // One strip per silhouette edge: the edge and its pulled-away copy.
    const SRBNormal* far = gRenderBatch.mpNormals;
    const int strips = ShadowSilhouette(sTables, [far](int v, int w) {
      glBegin(GL_TRIANGLE_STRIP);
      glVertex3fv(Position(v));
      glVertex3fv(&far[v].mX);
      glVertex3fv(Position(w));
      glVertex3fv(&far[w].mX);
      glEnd();
    });

    // The stencil speed test times from the first volume of some size while it is armed.
    if (strips > kSpeedTestStrips && (gStencilTestState & 0x3) == 0x1)
    {
      gStencilTestTime = (float)((double)ReadTimeStamp() * gSecondsPerTick);
      gStencilTestState |= 0x2;
    }
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfShadowOverlay()
{
  RGUARD("CRender3DOpenGL::mfShadowOverlay")
  {
    // Only after volumes of this frame.
    if (!ShadowOverlayWanted(mStencilBits))
      return;
    const unsigned savedState = mCurState;

    // Where a count is left, the frame buffer times the overlay's grey; the counts go back to 0
    // as they are used, so that a later view of the frame (whose volumes the speed test may have
    // skipped) darkens only with counts of its own.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_ZERO, GL_ZERO);
    glDisable(GL_CLIP_PLANE0);
    mfSetCullMode(2);
    if (mpWhiteTexture)
      GL_BindTexture(mpWhiteTexture->mBind);
    glLoadIdentity();
    glColor3f(SHADOW_OVERLAY_GREY, SHADOW_OVERLAY_GREY, SHADOW_OVERLAY_GREY);
    mfState(SHADOW_OVERLAY_STATE);
    float quad[4][3];
    ViewQuad(quad);
    glBegin(GL_QUADS);
    for (const float* corner : quad)
      glVertex3f(corner[0], corner[1], corner[2]);
    glEnd();
    glColor4f(1, 1, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_STENCIL_TEST);

    // What the view draws afterwards (the sun flares among it) finds its matrix, depth writes and
    // clip plane as they were.
    glLoadMatrixf(gModelView);
    mfState(savedState);
    if (gCurView.mFlags & VIEW_CLIP)
      glEnable(GL_CLIP_PLANE0);
  }
  RUNGUARD;
}
