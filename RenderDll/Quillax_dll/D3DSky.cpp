// The sky pass and the sun flares on the device: the common geometry as triangle fans of 24-byte
// vertices (position, Direct3D colour, texture coordinates) drawn from user memory. The whole sky
// sits at the far end of the depth range, so that whatever the view draws afterwards covers it and
// the box's faces, drawn after the clouds, cover them at one depth (as in the other back-end); in a
// slice of depths the nearer cloud squares would stay in front of the faces and layers of one
// height would fight.
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Passes/SkyPass.h"
#include "RenderDll/Common/Passes/SunFlares.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Quillax_dll/D3DRender.h"

namespace
{
// Position, colour, texture coordinates.
const DWORD kSkyFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
struct SD3DSkyVertex
{
  float mPos[3];
  D3DCOLOR mColor;             // alpha in the top byte, then red, green, blue
  float mSt[2];
};
static_assert(sizeof(SD3DSkyVertex) == 24, "the sky vertex is what the vertex format says");

// The sky's depth: the far end, one depth for all of it.
const float kSkyDepth = 1.0f;
// Texture variants of the binds: the faces' blend, the flares' additive one.
const int kFaceKind = 0x65;
const int kFlareKind = 0x22;

// Four floats in stored order, the first into the low byte: the effector compiler keeps the sky's
// colours (border and layer gradients) with red and blue exchanged in this plug-in, so this is a
// Direct3D colour. A flash may push a component past 1.
D3DCOLOR PackColor(const float* c)
{
  D3DCOLOR out = 0;
  for (int k = 0; k < 4; k++)
  {
    const float v = c[k] * 255.0f;
    const DWORD b = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : (DWORD)v;
    out |= b << (8 * k);
  }
  return out;
}

void DrawFan(IDirect3DDevice8* device, const SD3DSkyVertex* v, int n)
{
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, (UINT)(n - 2), v, sizeof(SD3DSkyVertex));
}

const STexPic* FirstTexture(const SEfLayer& layer)
{
  const STexLayer* tl = layer.mTexLayers.Num() ? layer.mTexLayers[0] : nullptr;
  return tl ? tl->mpTexture : nullptr;
}

class CD3DSkyPainter final : public CSkyPainter
{
public:
  explicit CD3DSkyPainter(CRender3DD3D* r) : mpR(r) { mbBindGradientFirst = true; }

  void mfCullNone() override { mpR->mfSetCullMode(2); }
  void mfBindCloudLayer(const SEfLayer& layer) override { BindLayer(layer, (int)layer.mState); }
  void mfBindBoltLayer(const SEfLayer& layer) override { BindLayer(layer, 0); }
  void mfBeginOutline() override
  {
    if (mpR->mpWhiteTexture)
      mpR->mfBindTexture(mpR->mpWhiteTexture->mBind, 0);
    mpR->mfState(SKY_STATE_OUTLINE);
  }
  void mfBeginFaces(unsigned state) override { mpR->mfState(state); }
  void mfBindFace(STexPic* pic) override { mpR->mfBindTexture(pic->mBind, kFaceKind); }
  void mfDrawFan(const SSkyVertex* v, int n) override
  {
    SD3DSkyVertex out[6];
    for (int i = 0; i < n && i < 6; i++)
    {
      for (int k = 0; k < 3; k++)
        out[i].mPos[k] = v[i].mPos[k];
      out[i].mColor = PackColor(v[i].mColor);
      out[i].mSt[0] = v[i].mSt[0];
      out[i].mSt[1] = v[i].mSt[1];
    }
    DrawFan(mpR->mpDevice, out, n < 6 ? n : 6);
  }

private:
  void BindLayer(const SEfLayer& layer, int kind)
  {
    if (const STexPic* pic = FirstTexture(layer))
      mpR->mfBindTexture(pic->mBind, kind);
    mpR->mfState(layer.mState);
  }
  CRender3DD3D* mpR;
};

void SetDepthSlice(CRender3DD3D* r, float minZ, float maxZ)
{
  r->mViewport.MinZ = minZ;
  r->mViewport.MaxZ = maxZ;
  r->mpDevice->SetViewport(&r->mViewport);
}
}  // namespace

void CRender3DD3D::mfDrawSky()
{
  RGUARD("CRender3DD3D::mfDrawSky")
  {
    // A sky zone does not stand in for the sky box here.
    if (!mpDevice || !SkyPassWanted(false))
      return;

    // Behind everything, in the sky's vertex format.
    SetDepthSlice(this, kSkyDepth, kSkyDepth);
    mpDevice->SetVertexShader(kSkyFVF);
    CD3DSkyPainter painter(this);
    SkyPass(painter);

    // The view's own depth partition and depth writes again.
    SetDepthSlice(this, mDepthMin, mDepthMax);
    mfState(SKY_STATE_AFTER);
  }
  RUNGUARD;
}

void CRender3DD3D::mfDrawSunFlares(SSunFlares* set)
{
  RGUARD("CRender3DD3D::mfDrawSunFlares")
  {
    if (!r_SunFlares.mIntValue || !set || !mpDevice)
      return;

    // Only a sun nothing hides, in front of the eye; the trace may have moved the projection.
    if (!SunFlaresVisible())
      return;
    mfSetProjection();
    const float c = SunFlareCos();
    if (c <= SUN_FLARE_MIN_COS)
      return;
    gSunGlareCos = c;
    gSunGlareFrame = gnFrameID;

    // The chain, in set order over everything.
    if (!set->mpFlares || set->mnFlares <= 0)
      return;
    SunFlaresPlace(set, c);
    mpDevice->SetVertexShader(kSkyFVF);
    mfState(SUN_FLARE_STATE);
    mfSetCullMode(2);
    for (int i = 0; i < set->mnFlares; i++)
    {
      const SSunFlare& f = set->mpFlares[i];
      if (f.mpTexture)
        mfBindTexture(f.mpTexture->mBind, kFlareKind);
      const float rgba[4] = {f.mColor.r, f.mColor.g, f.mColor.b, f.mColor.a};
      float corners[4][3];
      SunFlareCorners(f, corners);
      SD3DSkyVertex v[4];
      for (int k = 0; k < 4; k++)
      {
        for (int j = 0; j < 3; j++)
          v[k].mPos[j] = corners[k][j];
        v[k].mColor = PackColor(rgba);
        v[k].mSt[0] = gSunFlareSt[k][0];
        v[k].mSt[1] = gSunFlareSt[k][1];
      }
      DrawFan(mpDevice, v, 4);
    }
  }
  RUNGUARD;
}
