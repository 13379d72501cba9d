// DOT3 bump mapping of a three-entry layer: per vertex, the direction to each light and the
// half-angle vector in the vertex's tangent space, fed to the register combiners as unit 1's
// coordinates (through the normalisation cube map); then the base pass, the diffuse pass
// multiplied into it and, where the frame buffer keeps alpha, one additive specular pass a light.
#include <cstring>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Parvane_dll/GLBatchDraw.h"
#include "RenderDll/Parvane_dll/GLBump.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTexUnits.h"

namespace
{
// The sun stands this far from the eye along gSunDir.
const float kSunDistance = 2000.0f;
// The dynamic light of the detail texture lights nothing.
const int kDynLightDetail = 0x1;

// Light positions and the eye in the current object's space; lights[0] is the sun.
struct SBumpLights
{
  float mPos[BUMP_MAX_LIGHTS][3];
  int mnLights;
  float mEye[3];
};

// The inverse of the object's transform (axes as columns, origin last), or the identity.
void InverseObjectMatrix(float* m)
{
  if (!gpCurObject)
  {
    memcpy(m, gIdentityMatrix4, sizeof(float) * 16);
    return;
  }
  float t[16] = {};
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 3; r++)
      t[c * 4 + r] = gObjAxes[c][r];
  for (int r = 0; r < 3; r++)
    t[12 + r] = gObjOrigin[r];
  t[15] = 1.0f;
  Mat4Invert(t, m);
}

void GatherLights(uint32_t mask, SBumpLights& out)
{
  float inv[16];
  InverseObjectMatrix(inv);
  float sun[3];
  for (int k = 0; k < 3; k++)
    sun[k] = gCurView.mOrigin[k] + gSunDir[k] * kSunDistance;
  MatTransformPoint(out.mPos[0], sun, inv);
  out.mnLights = 1;
  for (int i = 0; i < gnDynLights && out.mnLights < BUMP_MAX_LIGHTS; i++)
    if (!(gDynLights[i].mFlags & kDynLightDetail) && (mask >> i & 1u))
      MatTransformPoint(out.mPos[out.mnLights++], gDynLights[i].mOrigin, inv);
  MatTransformPoint(out.mEye, gHostView.mOrigin, inv);
}

void Normalise(float* v)
{
  const float s = FastInvSqrt(VecDot(v, v));
  for (int k = 0; k < 3; k++)
    v[k] *= s;
}

// The light and half vectors of one vertex of a triangle with tangent T.
void VertexVectors(const float* tangent, const float* p, const float* n, const SBumpLights& lights,
                   int vertex, SRBNormal* const* arrays)
{
  // The tangent made perpendicular to the normal (not renormalised), and the binormal.
  const float tn = VecDot(tangent, n);
  const float t[3] = {tangent[0] - tn * n[0], tangent[1] - tn * n[1], tangent[2] - tn * n[2]};
  const float b[3] = {t[1] * n[2] - t[2] * n[1], t[2] * n[0] - t[0] * n[2], t[0] * n[1] - t[1] * n[0]};
  float e[3] = {lights.mEye[0] - p[0], lights.mEye[1] - p[1], lights.mEye[2] - p[2]};
  Normalise(e);
  const float eye[3] = {VecDot(e, t), VecDot(e, b), VecDot(e, n)};
  for (int j = lights.mnLights - 1; j >= 0; j--)
  {
    float l[3] = {lights.mPos[j][0] - p[0], lights.mPos[j][1] - p[1], lights.mPos[j][2] - p[2]};
    Normalise(l);
    SRBNormal& lv = arrays[j][vertex];
    lv.mX = VecDot(l, t);
    lv.mY = VecDot(l, b);
    lv.mZ = VecDot(l, n);
    float h[3] = {eye[0] + lv.mX, eye[1] + lv.mY, eye[2] + lv.mZ};
    Normalise(h);
    SRBNormal& hv = arrays[BUMP_MAX_LIGHTS + j][vertex];
    hv.mX = h[0];
    hv.mY = h[1];
    hv.mZ = h[2];
  }
}

// Every triangle's tangent from its texture coordinates, then its corners' vectors. A vertex
// of several triangles keeps the last one's.
void ComputeVectors(const SBumpLights& lights)
{
  const SRenderBatch& rb = gRenderBatch;
  for (int i = 0; i + 2 < rb.mnIndices; i += 3)
  {
    const RBIndex* c = rb.mpIndices + i;
    const float* p[3];
    const float* st[3];
    for (int k = 0; k < 3; k++)
    {
      const unsigned char* v = rb.mpVerts + (size_t)c[k] * rb.mnStride;
      p[k] = (const float*)v;
      st[k] = (const float*)(v + rb.mnTexCoordOffset);
    }
    const float ds1 = st[1][0] - st[0][0], ds2 = st[2][0] - st[0][0];
    float tangent[3];
    for (int k = 0; k < 3; k++)
      tangent[k] = (p[2][k] - p[0][k]) * ds1 - (p[1][k] - p[0][k]) * ds2;
    Normalise(tangent);
    for (int k = 0; k < 3; k++)
    {
      const SRBNormal& n = rb.mpNormals[c[k]];
      const float normal[3] = {n.mX, n.mY, n.mZ};
      VertexVectors(tangent, p[k], normal, lights, (int)c[k], rb.mpBumpArrays);
    }
  }
}
}  // namespace

float FastInvSqrt(float x)
{
  int32_t bits;
  memcpy(&bits, &x, sizeof(bits));
  bits = 0x5F3759DF - (bits >> 1);
  float y;
  memcpy(&y, &bits, sizeof(y));
  return y * (1.5f - 0.5f * x * y * y);
}

void MatTransformPoint(float* out, const float* p, const float* m)
{
  float r[4];
  for (int k = 0; k < 4; k++)
    r[k] = m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k];
  const float w = r[3] != 0.0f ? r[3] : 1.0f;
  for (int k = 0; k < 3; k++)
    out[k] = r[k] / w;
}

bool BumpLayerDrawable(const SEfLayer* layer)
{
  return gpRenderOGL && (gpRenderOGL->mFeatures & RFT_BUMP_DOT3) && layer &&
         layer->mTexLayers.Num() == 3 && gRenderBatch.mpBumpArrays[BUMP_ARRAYS - 1];
}

void GL_DrawBumpPass(SEfLayer*, int mode, int light)
{
  const SRenderBatch& rb = gRenderBatch;
  if (mode >= 0 && mode <= 4)
  {
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    if (mode == 0)
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    else
    {
      const int array = mode <= 2 ? light : BUMP_MAX_LIGHTS + light;
      glTexCoordPointer(3, GL_FLOAT, sizeof(SRBNormal), rb.mpBumpArrays[array]);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glTexCoordPointer(2, GL_FLOAT, rb.mnStride, rb.mpVerts + rb.mnTexCoordOffset);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glDrawElements(GL_TRIANGLES, rb.mnIndices, GL_UNSIGNED_INT, rb.mpIndices);
}

void CRender3DOpenGL::mfMTDrawMeshBump(SEfLayer* layer)
{
  RGUARD("CRender3DOpenGL::mfMTDrawMeshBump")
  {
    // Only a device with DOT3 combiners has the batch's vector arrays to write.
    if (!BumpLayerDrawable(layer))
      return;
    mfState(layer->mState);
    const bool specular = gl_BumpMode.mIntValue == 1 && mAlphaBits > 0;
    const int diffuseMode = gl_BumpShadowing.mIntValue ? 2 : 1;

    // The lights and the eye in the object's space; the vectors of every vertex.
    SBumpLights lights;
    GatherLights(gRenderBatch.mDynLightMask, lights);
    ComputeVectors(lights);

    // The base texture, then the sun's diffuse term multiplied into it.
    mfSetBumpCombiners(0, layer);
    GL_DrawBumpPass(layer, 0, 0);
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    mfSetBumpCombiners(diffuseMode, layer);
    GL_DrawBumpPass(layer, diffuseMode, 0);

    // Each light's highlight, added where the frame buffer's alpha lets it.
    if (specular)
      for (int j = 0; j < lights.mnLights; j++)
      {
        glBlendFunc(GL_DST_ALPHA, GL_ONE);
        mfSetBumpCombiners(4, layer);
        GL_DrawBumpPass(layer, 4, j);
      }
    glDisable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);

    // The state the other routines expect: the caches told that blending and unit 0's binding
    // are unknown, the arrays on.
    mfResetBumpCombiners(nullptr);
    mCurState = (mCurState & ~0xFFu) | 0xFFu;
    if (mBoundTex[mnCurTMU & 1])
    {
      mBoundTex[mnCurTMU & 1] = 0;
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    RBColorArray(true);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  RUNGUARD;
}
