#include "Platform/D3DX8/D3DX8.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
struct SErrorName
{
  HRESULT mCode;
  const char* mName;
};

const SErrorName kErrorNames[] = {
    {D3D_OK, "D3D_OK"},
    {E_FAIL, "E_FAIL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT"},
    {D3DERR_CONFLICTINGRENDERSTATE, "D3DERR_CONFLICTINGRENDERSTATE"},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND"},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
    {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
    {D3DERR_DRIVERINVALIDCALL, "D3DERR_DRIVERINVALIDCALL"},
    {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
};
}  // namespace

HRESULT D3DXGetErrorString(HRESULT hr, char* buffer, UINT size)
{
  if (!buffer || !size)
    return D3DERR_INVALIDCALL;
  const char* name = "Unknown";
  for (const SErrorName& e : kErrorNames)
    if (e.mCode == hr)
      name = e.mName;
  snprintf(buffer, size, "%s", name);
  return D3D_OK;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
  const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  const float s = len > 0.0f ? 1.0f / len : 0.0f;
  *out = D3DXVECTOR3{v->x * s, v->y * s, v->z * s};
  return out;
}

HRESULT D3DXCreateTexture(IDirect3DDevice8* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture)
{
  if (!device || !texture)
    return D3DERR_INVALIDCALL;
  return device->CreateTexture(width, height, levels, usage, format, pool, texture);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice8* device, UINT edge, UINT levels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture8** texture)
{
  if (!device || !texture)
    return D3DERR_INVALIDCALL;
  return device->CreateCubeTexture(edge, levels, usage, format, pool, texture);
}
