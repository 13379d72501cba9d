/*
 * Turns result codes into their names, normalises 3-vectors, and fits requested texture sizes to a
 * device's caps before the device creates the texture. Both creators read the caps and hand the
 * fitted size to the device's own create call unchanged otherwise.
 */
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
  // snprintf needs room for at least the terminator, so a zero size is refused rather than writing
  // nothing.
  if (!buffer || !size)
    return D3DERR_INVALIDCALL;
  const char* name = "Unknown";
  // A linear scan over the table; a code with no entry keeps "Unknown".
  for (const SErrorName& e : kErrorNames)
    if (e.mCode == hr)
      name = e.mName;
  snprintf(buffer, size, "%s", name);
  return D3D_OK;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
  const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  // A zero-length vector gets scale 0, so it comes out as zero instead of dividing by zero.
  const float s = len > 0.0f ? 1.0f / len : 0.0f;
  *out = D3DXVECTOR3{v->x * s, v->y * s, v->z * s};
  return out;
}

void D3DXFitTextureSize(const D3DCAPS8& caps, UINT* width, UINT* height)
{
  // A zero side is fitted as 1.
  UINT w = *width ? *width : 1, h = *height ? *height : 1;
  auto up = [](UINT n) {
    UINT p = 1;
    // Stopping at 0x80000000 keeps the shift from overflowing to 0: n = 0x90000000 gives
    // 0x80000000.
    while (p < n && p < 0x80000000u)
      p <<= 1;
    return p;
  };
  if (caps.TextureCaps & D3DPTEXTURECAPS_POW2)
    w = up(w), h = up(h);
  if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
    w = h = w > h ? w : h;
  // Past the largest size the texture keeps its proportions as far as halving does.
  const UINT maxW = caps.MaxTextureWidth ? caps.MaxTextureWidth : w;
  const UINT maxH = caps.MaxTextureHeight ? caps.MaxTextureHeight : h;
  // Both sides halve together, so 512x256 against a 256 limit becomes 256x128 and keeps its 2:1
  // shape.
  while (w > maxW || h > maxH)
  {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  w = w > maxW ? maxW : w;
  h = h > maxH ? maxH : h;
  // A side too narrow for the largest aspect ratio grows.
  const UINT ratio = caps.MaxTextureAspectRatio;
  if (ratio)
  {
    // With ratio 4, a 512x64 request grows to 512x128.
    if (w / ratio > h)
      h = w / ratio;
    if (h / ratio > w)
      w = h / ratio;
  }
  *width = w;
  *height = h;
}

HRESULT D3DXCreateTexture(IDirect3DDevice8* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture)
{
  if (!device || !texture)
    return D3DERR_INVALIDCALL;
  D3DCAPS8 caps;
  device->GetDeviceCaps(&caps);
  D3DXFitTextureSize(caps, &width, &height);
  return device->CreateTexture(width, height, levels, usage, format, pool, texture);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice8* device, UINT edge, UINT levels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture8** texture)
{
  if (!device || !texture)
    return D3DERR_INVALIDCALL;
  D3DCAPS8 caps;
  device->GetDeviceCaps(&caps);
  // A cube has one edge; the copy lets the shared fitting treat it as a square, and only the
  // fitted edge is used.
  UINT height = edge;
  D3DXFitTextureSize(caps, &edge, &height);
  return device->CreateCubeTexture(edge, levels, usage, format, pool, texture);
}
