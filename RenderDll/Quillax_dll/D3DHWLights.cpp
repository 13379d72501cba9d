// Fixed-function lighting on the device for the sun and the frame's dynamic lights, and the
// light material handed to it.
#include <cstring>

#include "Platform/D3DX8/D3DX8.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "Shared/VecMath.h"

namespace
{
// The mask has a bit for each light; the device may offer fewer.
const DWORD kMaskBits = 32;
const DWORD kSceneAmbient = 0x20202020;

D3DCOLORVALUE ColourOf(const SColorF& c)
{
  return D3DCOLORVALUE{c.r, c.g, c.b, c.a};
}
}  // namespace

void D3D_FillMaterial(D3DMATERIAL8* m, float r, float g, float b, float a)
{
  memset(m, 0, sizeof(*m));
  m->Diffuse = m->Ambient = D3DCOLORVALUE{r, g, b, a};
}

void D3D_FillLight(D3DLIGHT8* l, DWORD type, float x, float y, float z)
{
  memset(l, 0, sizeof(*l));
  l->Type = type;
  l->Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
  l->Position = D3DVECTOR{x, y, z};
  const D3DXVECTOR3 v = {x, y, z};
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &v);
  l->Direction = D3DVECTOR{n.x, n.y, n.z};
  l->Range = 1000.0f;
  l->Attenuation0 = 1.0f;
}

void CRender3DD3D::mfEnableHWLights(int on)
{
  if (!mpDevice)
    return;
  if (!on)
  {
    // Every light the mask holds goes off.
    if (mHWLightMask)
    {
      mpDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
      for (DWORD i = 0; i < kMaskBits; i++)
        if (mHWLightMask & (1u << i))
          mpDevice->LightEnable(i, FALSE);
    }
    mHWLightMask = 0;
    return;
  }

  // Only the lights the device offers, and never more than the mask holds.
  const DWORD lights = mCaps.MaxActiveLights < kMaskBits ? mCaps.MaxActiveLights : kMaskBits;
  D3DLIGHT8 light;

  // Light 0 is the sun, a directional light, while the frame has a sun flare.
  if (gCurFlare && lights > 0)
  {
    float inverse[16], sun[3];
    Mat4Invert(gCurView.mModelView, inverse);
    for (int k = 0; k < 3; k++)
      sun[k] = inverse[k] * gSunDir[0] + inverse[4 + k] * gSunDir[1] + inverse[8 + k] * gSunDir[2] +
               inverse[12 + k];
    D3D_FillLight(&light, D3DLIGHT_DIRECTIONAL, -sun[1], sun[2], sun[0]);
    light.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    mpDevice->SetLight(0, &light);
    mpDevice->LightEnable(0, TRUE);
    mHWLightMask |= 1;
  }

  // Dynamic light i is light i + 1, gaps and all; those past the device's lights stay dark.
  for (int i = 0; i < gnDynLights && i < MAX_DYN_LIGHTS && (DWORD)i + 1 < lights; i++)
  {
    const SDynLight& l = gDynLights[i];
    if (l.mFlags & 1)
      continue;
    const float p[3] = {l.mOrigin[0] - gObjOrigin[0], l.mOrigin[1] - gObjOrigin[1], l.mOrigin[2] - gObjOrigin[2]};
    D3D_FillLight(&light, D3DLIGHT_POINT, -p[1], p[2], p[0]);
    light.Diffuse = D3DCOLORVALUE{l.mColor[0], l.mColor[1], l.mColor[2], 0};
    light.Range = 2.0f * l.mRadius;
    light.Attenuation0 = 1.0f;
    light.Attenuation1 = light.Attenuation2 = 0.0f;
    mpDevice->SetLight((DWORD)i + 1, &light);
    mpDevice->LightEnable((DWORD)i + 1, TRUE);
    mHWLightMask |= 1u << (i + 1);
  }
  if (mHWLightMask)
  {
    mpDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
    mpDevice->SetRenderState(D3DRS_AMBIENT, kSceneAmbient);
  }
}

int CRender3DD3D::mfSetHWMaterial(SLightMaterial* material, int on)
{
  if (!mpDevice)
    return 0;
  D3DMATERIAL8 m;
  D3D_FillMaterial(&m, 0, 0, 0, 1.0f);
  if (!on || !material)
  {
    mpDevice->SetMaterial(&m);
    mfEnableHWLights(0);
    return 1;
  }
  const SLightMaterialSide& front = material->mFront;
  m.Ambient = ColourOf(front.mAmbient);
  m.Diffuse = ColourOf(front.mDiffuse);
  m.Specular = ColourOf(front.mSpecular);
  m.Emissive = ColourOf(front.mEmission);
  mpDevice->SetMaterial(&m);
  mfEnableHWLights(1);
  return 1;
}
