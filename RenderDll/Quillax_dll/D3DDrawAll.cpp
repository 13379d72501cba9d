// Quillax's view: the common walk and draw loop with the device's scene pass, viewport and view
// transforms, the sky zone behind it, the glow of the dynamic lights over it; and the view through
// a portal group followed by its surfaces.
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/View/DrawAll.h"
#include "RenderDll/Common/View/Portals.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "Shared/ColorF.h"

namespace
{
// Ticks of the two stamp reads themselves, taken off the sky's time.
const double kStampTicks = 34.0;

// A vertex of the light glow (position, colour, one coordinate pair).
struct SGlowVertex
{
  float mPos[3];
  DWORD mColor;               // 0xAARRGGBB
  float mSt[2];
};
static_assert(sizeof(SGlowVertex) == 24, "glow vertex layout");
const DWORD kGlowFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

D3DMATRIX AsD3D(const float* m)
{
  D3DMATRIX out;
  memcpy(out.m, m, sizeof(out.m));
  return out;
}

// The current transform as the view matrix, and the view's clip plane in the space it maps from.
void LoadModelView()
{
  const D3DMATRIX m = AsD3D(gModelView);
  if (!gpRenderD3D->mpDevice)
    return;
  gpRenderD3D->mpDevice->SetTransform(D3DTS_VIEW, &m);
  if (gCurView.mFlags & VIEW_CLIP)
    gpRenderD3D->mfSetViewClipPlane(gpCurObject);
}

// The device has no depth range of its own: the viewport's far depth squeezes the slice.
void DepthHack(bool on)
{
  CRender3DD3D* r = gpRenderD3D;
  r->mViewport.MaxZ = on ? DRAWALL_DEPTH_HACK_FAR : r->mDepthMax;
  if (r->mpDevice)
    r->mpDevice->SetViewport(&r->mViewport);
}

const SDrawAllDevice kDevice = {LoadModelView, DepthHack, "CRender3DD3D::mfFillEffector"};

// The view's own matrix and clip plane, for what is drawn in the world's space after the items:
// the sky after the opaque ones, the shadow overlay after all.
void LoadWorldMatrix()
{
  memcpy(gModelView, gCurView.mModelView, sizeof(gModelView));
  gpCurObject = nullptr;
  if (gpRenderD3D->mpDevice)
    gpRenderD3D->mfSetViewSpace();
}

// Sets all that the glow discs read, whatever earlier draws left (a view that draws nothing else
// sets none of it): the view's matrix and clip plane; the white picture on the one stage,
// modulated by the vertex colour, and no pixel shader; no hardware lights, stencil or depth bias,
// the frame's fog; faces culled as the view's own; added without depth writes. The viewport is the
// view's, set by the view or by its scene pass.
void BeginGlowPass(CRender3DD3D* r)
{
  IDirect3DDevice8* d = r->mpDevice;
  r->mfSetViewSpace();
  TwoStagesOff(r);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetPixelShader(0);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  d->SetRenderState(D3DRS_ZBIAS, 0);
  r->mfSetViewFog();
  r->mfSetCullMode(1);
  r->mfBindTexture(r->mpWhiteTexture ? r->mpWhiteTexture->mBind : 0, 0);
  r->mfState(0x22);
}
}  // namespace

void CRender3DD3D::mfRenderView(SRenderView* view)
{
  RGUARD("CRender3DD3D::mfRenderView")
  {
    // 1-3. The view made current and counted, its projection.
    const int first = BeginRenderView(view, "CRender3DD3D::mfRenderView: NULL world model");
    mfSetProjection();

    // 4. The view's rectangle over the whole depth.
    if (mpDevice)
    {
      mViewport = mfViewViewport(0.0f, 1.0f);
      const HRESULT hr = mpDevice->SetViewport(&mViewport);
      if (FAILED(hr))
      {
        mfError("SetViewport failed\n", hr);
        return;
      }
    }

    // 5-7. The common walk collects the view's items; the sky zone's view draws behind them, then
    // the view's own.
    const int last = CollectViewItems(this);
    SRenderView sky;
    if (SkyZoneView(&sky))
    {
      const SRenderView saved = gCurView;
      mfRenderView(&sky);
      gCurView = saved;
    }
    mfRB_DrawAll(first, last);

    // 8. The glow of the dynamic lights that are light sources, added over the view.
    if (r_SmoothDlights.mIntValue && mpDevice)
    {
      BeginGlowPass(this);
      for (int i = 0; gHostView.mpDynLights && i < gHostView.mnDynLights; i++)
        if (!gHostView.mpDynLights[i].mFlags)
        {
          SDynLight light = gHostView.mpDynLights[i];
          DynLightMadeFinite(&light);
          mfDrawSmoothDLight(&light);
        }
      mfState(0x100);
    }
  }
  RUNGUARD;
}

void CRender3DD3D::mfDrawSmoothDLight(SDynLight* light)
{
  RGUARD("CRender3DD3D::mfDrawSmoothDLight")
  {
    // A fan facing the viewer: the light's colour at its centre, black at the rim.
    static SGlowVertex verts[SMOOTH_DLIGHT_VERTS];
    float pos[SMOOTH_DLIGHT_VERTS][3];
    SmoothDLightFan(light->mOrigin, light->mRadius * 0.35f, FAN_RIM_RIGHT, pos);
    for (int i = 0; i < SMOOTH_DLIGHT_VERTS; i++)
    {
      memcpy(verts[i].mPos, pos[i], sizeof(pos[i]));
      verts[i].mColor = 0;
    }
    verts[0].mColor = ChannelByte(light->mColor[0]) << 16 | ChannelByte(light->mColor[1]) << 8 |
                      ChannelByte(light->mColor[2]);
    if (!mpDevice)
      return;
    mpDevice->SetVertexShader(kGlowFVF);
    mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, SMOOTH_DLIGHT_VERTS - 2, verts, sizeof(SGlowVertex));
  }
  RUNGUARD;
}

void CRender3DD3D::mfRB_DrawAll(int start, int end)
{
  if (mLogFile)
  {
    mfRB_DrawAllLog(start, end);
    return;
  }
  mfDrawItems(start, end, false);
}

void CRender3DD3D::mfRB_DrawAllLog(int start, int end)
{
  RGUARD("CRender3DD3D::mfRB_DrawAllLog")
  {
    mfDrawItems(start, end, true);
  }
  RUNGUARD;
}

void CRender3DD3D::mfDrawItems(int start, int end, bool log)
{
  // Sorted, the portal groups at the head drawn; the effectors' time counts from here.
  const uint64_t entry = ReadTimeStamp();
  CCObject* const savedObject = gpCurObject;
  if (!DrawAllBegin(this, start, end, "ERROR: bad eSort value (%d) in Effector '%s'\n"))
    return;

  // The scene pass; the opaque items as batches, the sky behind them in the world's space, then
  // the rest of the items.
  mfBeginScenePass(1);
  const int opaqueEnd = OpaqueItemsEnd(start, end);
  DrawAllItems(this, start, opaqueEnd, log, kDevice);
  LoadWorldMatrix();
  const uint64_t skyStart = ReadTimeStamp();
  mfDrawSky();
  if (log)
    mfLog(" Time 'RenderSky': %f ms\n",
          ((double)(ReadTimeStamp() - skyStart) - kStampTicks) * 1000.0 * gSecondsPerTick);
  DrawAllItems(this, opaqueEnd, end, log, kDevice);
  if (log)
    mfLog("  Time 'RenderEffectors': %f msec\n",
          (double)(ReadTimeStamp() - entry) * gSecondsPerTick * 1000.0);

  // The world's matrix, the shadows, the normal depth and cull kind 1 for what is drawn after.
  LoadWorldMatrix();
  mfShadowOverlay();
  mViewport.MaxZ = mDepthMax;
  if (mpDevice)
    mpDevice->SetViewport(&mViewport);
  mfSetCullMode(1);
  gpCurObject = savedObject;
}

int CRender3DD3D::mfRenderWarpZone(SPortalGroup* group, SRenderView* saved)
{
  RGUARD("CRender3DD3D::mfRenderWarpZone")
  {
    // The view through the portal, then back in the view that holds it. As in the other
    // back-end, the portal view's depths are dropped: only the portal surfaces, drawn with depth
    // writes, keep what lies behind them from covering their pictures. The clear (and the
    // nearest depth the portal view put around its rectangle) takes the surfaces of the groups
    // drawn before this one too, so their depths are laid again, without colour, before this
    // group's surfaces draw.
    if (!RenderWarpZoneView(this, group, saved))
      return 0;
    if (mpDevice)
      mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    for (SPortalGroup* before = group->mpDrawnBefore; before; before = before->mpDrawnBefore)
      mfDrawPortalGroup(before, false);
    mfDrawPortalGroup(group, true);
  }
  RUNGUARD;
  return 1;
}

void CRender3DD3D::mfDrawPortalGroup(SPortalGroup* group, bool colour)
{
  // In the group's entity's space where it has one. The surfaces are not clipped by the portal
  // view's plane; they are chained by effector, one batch each, drawn by the portal routine.
  if (CCObject* o = PortalGroupObject(group))
  {
    mfSetObjectTransform(o->mOrigin, o->mAxes);
    mfBeginScenePass(0);
    LoadModelView();
  }
  else
    mfBeginScenePass(0);
  if (mpDevice)
  {
    mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    if (!colour)
      mpDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  }
  DrawPortalSurfaces(this, group, mfRenderPortalEffector);
  if (mpDevice && !colour)
    mpDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}
