// The shader assembler: vs.1.x and ps.1.x text to the token stream of D3D8ShaderTokens.h.
#include "Platform/D3DX8/D3DX8.h"

HRESULT D3DXAssembleShader(const void*, UINT, DWORD, LPD3DXBUFFER* constants, LPD3DXBUFFER* compiled,
                           LPD3DXBUFFER* errors)
{
  if (constants)
    *constants = nullptr;
  if (compiled)
    *compiled = nullptr;
  if (errors)
  {
    static const char kWhy[] = "shader assembly is not available\n";
    ID3DXBuffer* b = new ID3DXBuffer;
    b->mBytes.assign(kWhy, kWhy + sizeof(kWhy));
    *errors = b;
  }
  return D3DXERR_INVALIDDATA;
}
