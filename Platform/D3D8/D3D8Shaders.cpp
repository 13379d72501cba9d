// Vertex and pixel shaders of the stand-in device.
#include "Platform/D3D8/D3D8.h"

HRESULT IDirect3DDevice8::CreateVertexShader(const DWORD*, const DWORD*, DWORD* handle, DWORD usage)
{
  D3D8Record("CreateVertexShader(%u)", usage);
  if (handle)
    *handle = 0;
  return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice8::DeleteVertexShader(DWORD handle)
{
  D3D8Record("DeleteVertexShader(0x%x)", handle);
  return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice8::SetVertexShaderConstant(DWORD reg, const void*, DWORD count)
{
  D3D8Record("SetVertexShaderConstant(%u, %u)", reg, count);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::GetVertexShaderConstant(DWORD, void*, DWORD)
{
  return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice8::CreatePixelShader(const DWORD*, DWORD* handle)
{
  D3D8Record("CreatePixelShader()");
  if (handle)
    *handle = 0;
  return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice8::DeletePixelShader(DWORD handle)
{
  D3D8Record("DeletePixelShader(0x%x)", handle);
  return D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice8::SetPixelShaderConstant(DWORD reg, const void*, DWORD count)
{
  D3D8Record("SetPixelShaderConstant(%u, %u)", reg, count);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::GetPixelShaderConstant(DWORD, void*, DWORD)
{
  return D3DERR_INVALIDCALL;
}
