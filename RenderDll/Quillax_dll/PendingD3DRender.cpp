// Bodies that wait for the view, drawing, light and shader code of this back-end. The
// screen clears and the back buffer reads back, so that a host can run frames on an open
// renderer; everything else is neutral.
#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DLight.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"

int CRender3DD3D::mfClearColor(int buffers, float r, float g, float b, float a)
{
  if (!mpDevice)
    return 0;
  auto byte = [](float v) { return (DWORD)(v <= 0.0f ? 0 : v >= 1.0f ? 255 : (int)(v * 255.0f + 0.5f)); };
  const DWORD flags = ((buffers & 1) ? D3DCLEAR_TARGET : 0) | ((buffers & 2) ? D3DCLEAR_ZBUFFER : 0);
  if (!flags)
    return 1;
  mpDevice->Clear(0, nullptr, flags, byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b), 1.0f, 0);
  return 1;
}

void CRender3DD3D::mfReadPixels(unsigned char* out)
{
  if (!out || !mpBackBuffer)
    return;
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked;
  mpBackBuffer->GetDesc(&desc);
  if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8)
    return;
  if (FAILED(mpBackBuffer->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    return;
  // Blue, green, red, alpha words to red, green, blue, alpha bytes, top row first.
  for (UINT y = 0; y < desc.Height && (int)y < mHeight; y++)
  {
    const unsigned char* src = (const unsigned char*)locked.pBits + (size_t)y * locked.Pitch;
    unsigned char* dst = out + (size_t)y * mWidth * 4;
    for (UINT x = 0; x < desc.Width && (int)x < mWidth; x++)
    {
      dst[x * 4 + 0] = src[x * 4 + 2];
      dst[x * 4 + 1] = src[x * 4 + 1];
      dst[x * 4 + 2] = src[x * 4 + 0];
      dst[x * 4 + 3] = 255;
    }
  }
  mpBackBuffer->UnlockRect();
}

void CRender3DD3D::mfDrawScreenBlend() {}
void CRender3DD3D::mfDrawPoints(const float*, int, const float*, int) {}
void CRender3DD3D::mfDrawLines(const float*, int, const float*, int) {}
int CRender3DD3D::mfDrawPicForName(const char*, int, int, int, int, int) { return 0; }
int CRender3DD3D::mfDrawPicForNum(int, int, int, int, int, int) { return 0; }
int CRender3DD3D::mfDrawPicForTex(STexPic*, int, int, int, int, int) { return 0; }
int CRender3DD3D::mfDrawPic(int, int, int, int, int) { return 0; }
int CRender3DD3D::mfDrawPartialPicForTex(STexPic*, SPicRect*, SPicRect*, const float*, int) { return 0; }
int CRender3DD3D::mfDrawPartialPicForNum(int, SPicRect*, SPicRect*, const float*, int) { return 0; }
int CRender3DD3D::mfGetTexForName(const char*, int) { return 0; }
int CRender3DD3D::mfCreateVideoSurface(int, int, int, int*, int*) { return 0; }
void CRender3DD3D::mfFreeVideoSurface(int) {}
void CRender3DD3D::mfUpdateVideoSurface(int, int, const unsigned char*) {}
int CRender3DD3D::mfSetHWMaterial(SLightMaterial*, int) { return 0; }
void CRender3DD3D::mfEnableHWLights(int) {}

void CLightD3D::mfUploadBlock(unsigned char*) {}
void CLightD3D::mfBeginUploadBlocks(CModel*) {}
void CLightD3D::mfEndUploadBlocks() {}
void CLightD3D::mfUpdateStyles(STexPic*) {}

// ---- the back-end boundary ----

bool TexUploadIsBgra()
{
  return true;
}

bool TexRoundDown()
{
  return false;
}

