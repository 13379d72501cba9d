// The per-view device set-up: the 2D viewport state, the projection, the fog, and each scene
// pass's depth range, first clear, clip plane and view transform.
#include <cmath>
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "Shared/VecMath.h"

namespace
{

// The device's fog table mode for each of the renderer's fog modes; 0 none.
const DWORD kFogModes[] = {D3DFOG_NONE, D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2};
const int kFogModeCount = (int)(sizeof(kFogModes) / sizeof(kFogModes[0]));

const D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// A column-order GL-style matrix is the same array as Direct3D's row-vector matrix.
D3DMATRIX AsD3D(const float* m)
{
  D3DMATRIX out;
  memcpy(out.m, m, sizeof(out.m));
  return out;
}

DWORD FloatBits(float f)
{
  DWORD d;
  memcpy(&d, &f, sizeof(d));
  return d;
}

}  // namespace

void CRender3DD3D::mfSetViewport()
{
  RGUARD("CRender3DD3D::mfSetViewport")
  {
    if (!mpDevice)
      return;
    mViewport = D3DVIEWPORT8{0, 0, (DWORD)mWidth, (DWORD)mHeight, 0.0f, 1.0f};
    HRESULT hr = mpDevice->SetViewport(&mViewport);
    if (FAILED(hr))
    {
      mfError("SetViewport failed\n", hr);
      return;
    }
    // The 2D state that pictures rely on.
    mpDevice->SetTransform(D3DTS_WORLD, &kIdentity);
    mfState(0x10065);
    mfSetStageColorOp(1, 0);
    mfSetCullMode(2);
    mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    mpDevice->SetRenderState(D3DRS_ZBIAS, 0);
  }
  RUNGUARD;
}

void CRender3DD3D::mfSetProjection()
{
  SetViewProjection(CLIP_DEPTH_ZERO);
  const D3DMATRIX m = AsD3D(gCurView.mProjection);
  if (mpDevice)
    mpDevice->SetTransform(D3DTS_PROJECTION, &m);
}

void CRender3DD3D::mfSetViewFog()
{
  if (!mpDevice)
    return;
  if (d3d8_NoHWfog.mIntValue || mFogMode <= 0 || mFogMode >= kFogModeCount)
  {
    mpDevice->SetRenderState(D3DRS_FOGENABLE, FALSE);
    return;
  }
  const SViewFog fog = mfViewFog();
  mpDevice->SetRenderState(D3DRS_FOGENABLE, TRUE);
  mpDevice->SetRenderState(D3DRS_FOGTABLEMODE, kFogModes[mFogMode]);
  if (mFogMode == 1)
  {
    mpDevice->SetRenderState(D3DRS_FOGSTART, FloatBits(fog.mStart));
    mpDevice->SetRenderState(D3DRS_FOGEND, FloatBits(fog.mEnd));
  }
  else
    mpDevice->SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.mDensity));
  const float colour[4] = {mFogRGB[0], mFogRGB[1], mFogRGB[2], 1.0f};
  mpDevice->SetRenderState(D3DRS_FOGCOLOR, D3D_PackColour(colour));
}

D3DVIEWPORT8 CRender3DD3D::mfViewViewport(float minZ, float maxZ) const
{
  // The view keeps its rows from the bottom; the device counts them from the top. A view without
  // a size covers the window (the host's frame makes its own such view the window already).
  const short* v = gCurView.mViewport;
  if (v[2] <= 0 || v[3] <= 0)
    return D3DVIEWPORT8{0, 0, (DWORD)mWidth, (DWORD)mHeight, minZ, maxZ};
  const int top = mHeight - v[1] - v[3];
  return D3DVIEWPORT8{(DWORD)(v[0] > 0 ? v[0] : 0), (DWORD)(top > 0 ? top : 0), (DWORD)v[2], (DWORD)v[3],
                      minZ, maxZ};
}

void CRender3DD3D::mfHoldViewRect()
{
  // Direct3D 8 has no scissor, and a viewport of the rectangle alone would need a projection of
  // its own, whose rounding moves the picture's edges and texels: the view keeps the viewport and
  // projection of the view that holds it. The rectangle keeps its rows from the bottom.
  int rect[4];
  if (!mpDevice || !ViewRect(gCurView, rect))
    return;
  const LONG vx1 = (LONG)mViewport.X, vy1 = (LONG)mViewport.Y;
  const LONG vx2 = vx1 + (LONG)mViewport.Width, vy2 = vy1 + (LONG)mViewport.Height;
  const LONG x1 = rect[0], x2 = rect[0] + rect[2];
  const LONG y1 = mHeight - (rect[1] + rect[3]), y2 = mHeight - rect[1];
  // Above, below, left and right of the rectangle.
  const D3DRECT around[4] = {
    {vx1, vy1, vx2, y1}, {vx1, y2, vx2, vy2}, {vx1, y1, x1, y2}, {x2, y1, vx2, y2}};
  D3DRECT rects[4];
  DWORD n = 0;
  for (const D3DRECT& r : around)
    if (r.x2 > r.x1 && r.y2 > r.y1)
      rects[n++] = r;
  if (n)
    mpDevice->Clear(n, rects, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
}

// Direct3D takes user clip planes in the space that the view matrix maps from. That is the
// world's while the view matrix is the view's own; an entity's draws fold its placement into the
// view matrix, so for them the plane goes into the entity's space, or it would cut the entity
// where the plane would lie if the entity stood at the world's origin.
void CRender3DD3D::mfSetViewClipPlane(const CCObject* object)
{
  if (!mpDevice)
    return;
  const float* n = gCurView.mClipPlane;
  float plane[4] = {n[0], n[1], n[2], -n[3]};
  if (object)
  {
    for (int k = 0; k < 3; k++)
      plane[k] = VecDot(n, object->mAxes[k]);
    plane[3] = VecDot(n, object->mOrigin) - n[3];
  }
  mpDevice->SetClipPlane(0, plane);
}

HRESULT CRender3DD3D::mfSetViewSpace()
{
  // A portal or mirror view clips what lies behind its plane: the plane in world space, switched
  // on.
  if (gCurView.mFlags & VIEW_CLIP)
  {
    mfSetViewClipPlane(nullptr);
    mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
  }
  else
    mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  const D3DMATRIX view = AsD3D(gCurView.mModelView);
  return mpDevice->SetTransform(D3DTS_VIEW, &view);
}

int CRender3DD3D::mfBeginScenePass(int main)
{
  HRESULT hr = D3D_OK;
  RGUARD("CRender3DD3D::mfBeginScenePass")
  {
    if (!mpDevice)
      return D3DERR_INVALIDCALL;
    // 1. The pass's slice of the depth buffer, over the view's rectangle (rows from the top).
    SetScenePassDepth(this, main);
    // The record keeps the view's rectangle for the passes that change only its depth. The sky
    // zone is squeezed to the far end of the slice, as in the other back-end, so that the view
    // drawn after it covers it wherever it draws; at its own depths the sky room's walls, nearer
    // to its point than the view's far walls are to the eye, would hide them.
    const float nearZ = (gCurView.mFlags & VIEW_SKYZONE) ? mDepthMax - 0.001f : mDepthMin;
    mViewport = mfViewViewport(nearZ, mDepthMax);
    mpDevice->SetViewport(&mViewport);
    mpDevice->SetRenderState(D3DRS_ZBIAS, 0);
    mfState(0x100);

    // 2. The frame's first pass sets the fog and clears, once.
    if (!mbFrameCleared)
    {
      mbFrameCleared = 1;
      mfSetViewFog();
      const DWORD buffers = FrameClearBuffers(D3DCLEAR_ZBUFFER, D3DCLEAR_STENCIL, D3DCLEAR_TARGET);
      mpDevice->Clear(0, nullptr, buffers, D3D_PackColour(gClearColor), 1.0f, 0);
    }
    // After the frame's clear, which covers the viewport.
    mfHoldViewRect();

    // 3, 4. The view's clip plane and matrix.
    hr = mfSetViewSpace();
  }
  RUNGUARD;
  return (int)hr;
}
