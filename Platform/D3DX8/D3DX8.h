// The D3DX8 helpers the renderer calls: error names, vector normalisation, texture creation and
// the shader assembler.
#pragma once

#include <vector>

#include "Platform/D3D8/D3D8.h"

const HRESULT D3DXERR_INVALIDDATA = (HRESULT)0x88760B59;

struct D3DXVECTOR3
{
  float x, y, z;
};

// A block of bytes handed out by the assembler.
class ID3DXBuffer : public CD3DUnknown
{
public:
  void* GetBufferPointer() { return mBytes.data(); }
  DWORD GetBufferSize() { return (DWORD)mBytes.size(); }

  std::vector<BYTE> mBytes;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

// The name of a result ("D3DERR_DEVICELOST", ...), or "Unknown" for a code it does not know,
// written into `buffer` (cut to `size`, always terminated).
HRESULT D3DXGetErrorString(HRESULT hr, char* buffer, UINT size);

// `out` = `v` scaled to unit length; the zero vector stays zero.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);

// The size a texture of `width` x `height` is made at, as the D3DX helpers fit it to the
// device: 0 as 1, up to powers of two where the device needs them, square where it takes only
// squares, halved while past the largest size, and the narrow side widened to the largest
// aspect ratio.
void D3DXFitTextureSize(const D3DCAPS8& caps, UINT* width, UINT* height);

// Textures through the device at the fitted size (D3DXFitTextureSize); levels 0 means the whole
// chain.
HRESULT D3DXCreateTexture(IDirect3DDevice8* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice8* device, UINT edge, UINT levels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture8** texture);

// Shader text ("vs.1.0", "vs.1.1", "ps.1.0" to "ps.1.3" and their instructions) to the token
// stream that Platform/D3D8/D3D8ShaderTokens.h lays out, in `compiled`. A text that does not
// assemble gives D3DXERR_INVALIDDATA and null outputs, with "line N: why" lines in `errors` when
// asked for (a terminated text). `length` counts the bytes of `source` read; a NUL ends it
// earlier. `constants` is always given null: no constant table is made.
HRESULT D3DXAssembleShader(const void* source, UINT length, DWORD flags, LPD3DXBUFFER* constants,
                           LPD3DXBUFFER* compiled, LPD3DXBUFFER* errors);
