// The host's 2D layer on the device: pictures as screen rectangles of pre-transformed vertices,
// coloured points and line strips, pictures by name and number, clearing, the read-back of the
// frame, and the one video surface the host streams frames into.
#include <cstring>

#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "Shared/ColorF.h"
#include "Shared/RendMemory.h"
#include "Shared/VecMath.h"

namespace
{
// A screen vertex: pixels, depth, 1 / w (always 1), colour, specular (not set), coordinates.
struct SScreenVertex
{
  float x, y, z, rhw;
  DWORD diffuse, specular;
  float u, v;
};
static_assert(sizeof(SScreenVertex) == 32, "screen vertex layout");
const DWORD kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
static_assert(kScreenFVF == 0x1C4, "screen vertex format");

// The render-state word of whole pictures: no blending, no depth test.
const unsigned int kState2D = 0x10000;
// Picture loads of the 2D layer.
const uint32_t kPicFlags = 0x4003;
const DWORD kWhite = 0xFFFFFFFF;

// The loaded record of a texture number, or null.
STexPic* PicOfNumber(int number)
{
  if (number < 0 || number >= MAX_TEXPICS || !gTexPics[number] || !gTexPics[number]->mLoaded)
    return nullptr;
  return gTexPics[number];
}

// The depth of every 2D vertex: m22 + m32 of the view's projection, kept within the viewport's
// depth range so that the device never clips a picture away.
float ScreenDepth()
{
  const float z = gCurView.mProjection[10] + gCurView.mProjection[14];
  return z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
}

// The four corners of a screen rectangle as a fan: top left, bottom left, bottom right, top right.
// The corners move by the renderer's picture shift (see mPictureShift).
void Rectangle(SScreenVertex* v, float x, float y, float w, float h, DWORD colour, float u0,
               float v0, float u1, float v1)
{
  const float z = ScreenDepth();
  x += gpRenderD3D->mPictureShift;
  y += gpRenderD3D->mPictureShift;
  v[0] = SScreenVertex{x, y, z, 1.0f, colour, 0, u0, v0};
  v[1] = SScreenVertex{x, y + h, z, 1.0f, colour, 0, u0, v1};
  v[2] = SScreenVertex{x + w, y + h, z, 1.0f, colour, 0, u1, v1};
  v[3] = SScreenVertex{x + w, y, z, 1.0f, colour, 0, u1, v0};
}

// A back-buffer format the read-back knows: bytes a pixel and the channel masks.
struct SReadFormat
{
  D3DFORMAT mFormat;
  int mnBytes;
  DWORD mMasks[3];   // red, green, blue
};
const SReadFormat kReadFormats[] = {
    {D3DFMT_A8R8G8B8, 4, {0xFF0000, 0xFF00, 0xFF}}, {D3DFMT_X8R8G8B8, 4, {0xFF0000, 0xFF00, 0xFF}},
    {D3DFMT_R8G8B8, 3, {0xFF0000, 0xFF00, 0xFF}},   {D3DFMT_R5G6B5, 2, {0xF800, 0x7E0, 0x1F}},
    {D3DFMT_A1R5G5B5, 2, {0x7C00, 0x3E0, 0x1F}},    {D3DFMT_X1R5G5B5, 2, {0x7C00, 0x3E0, 0x1F}},
};

// Where a channel lies in a pixel: its mask, lowest bit and width in bits.
struct SChannel
{
  DWORD mMask;
  int mnLow, mnWidth;
};
SChannel ChannelOf(DWORD mask)
{
  SChannel c{mask, 0, 0};
  while (!(mask & (1u << c.mnLow)))
    c.mnLow++;
  while (c.mnLow + c.mnWidth < 32 && (mask & (1u << (c.mnLow + c.mnWidth))))
    c.mnWidth++;
  return c;
}

// A channel as a byte: masked, moved down to bit 0, then up to fill eight bits.
unsigned ChannelByte(DWORD pixel, const SChannel& c)
{
  return (unsigned)(((pixel & c.mMask) >> c.mnLow) << (8 - c.mnWidth)) & 0xFF;
}

}  // namespace

int gnVideoSurface;
int gVideoFrameWidth, gVideoFrameHeight;
uint8_t* gpVideoTexels;

DWORD D3D_PackColour(const float* rgba)
{
  return ChannelByte(rgba[3]) << 24 | ChannelByte(rgba[0]) << 16 | ChannelByte(rgba[1]) << 8 |
         ChannelByte(rgba[2]);
}

// ---- points and lines ----

void CRender3DD3D::mfDrawScreenVertices(D3DPRIMITIVETYPE type, const float* points, int count,
                                        const float* colour, int flags)
{
  const UINT primitives = type == D3DPT_LINESTRIP ? (UINT)count - 1 : (UINT)count;
  if (!mbOpened || !mpDevice || !points || count <= 0 || primitives == 0)
    return;
  SScreenVertex* v = (SScreenVertex*)RendNew((size_t)count * sizeof(SScreenVertex));
  if (!v)
    return;
  mfState(PictureState(flags));
  const DWORD c = colour ? D3D_PackColour(colour) : kWhite;
  const float z = ScreenDepth();
  for (int i = 0; i < count; i++)
    v[i] = SScreenVertex{points[3 * i], points[3 * i + 1], z, 1.0f, c, 0, 0, 0};
  mpDevice->SetVertexShader(kScreenFVF);
  mpDevice->DrawPrimitiveUP(type, primitives, v, sizeof(SScreenVertex));
  RendDelete(v);
}

void CRender3DD3D::mfDrawPoints(const float* points, int count, const float* colour, int flags)
{
  mfDrawScreenVertices(D3DPT_POINTLIST, points, count, colour, flags);
}

void CRender3DD3D::mfDrawLines(const float* points, int count, const float* colour, int flags)
{
  mfDrawScreenVertices(D3DPT_LINESTRIP, points, count, colour, flags);
}

// ---- pictures ----

int CRender3DD3D::mfDrawPicForName(const char* name, int x, int y, int w, int h, int flags)
{
  STexPic* pic = name && mbOpened ? D3D_LoadTexture(name, kPicFlags, 0, 0, 0, -1) : nullptr;
  return pic ? mfDrawPicForTex(pic, x, y, w, h, flags) : 0;
}

int CRender3DD3D::mfDrawPicForNum(int number, int x, int y, int w, int h, int flags)
{
  STexPic* pic = PicOfNumber(number);
  return pic ? mfDrawPicForTex(pic, x, y, w, h, flags) : 0;
}

int CRender3DD3D::mfDrawPicForTex(STexPic* pic, int x, int y, int w, int h, int)
{
  HRESULT hr = D3DERR_INVALIDCALL;
  RGUARD("CRender3DD3D::mfDrawPicForTex")
  {
    if (!pic || !mbOpened || !mpDevice || !TexHandleUsable("CRender3DD3D::mfDrawPicForTex", pic))
      return 0;
    mfState(kState2D);
    mfBindTexture(pic->mBind, 0);
    SScreenVertex v[4];
    Rectangle(v, (float)x, (float)y, (float)w, (float)h, kWhite, 0, 0, 1, 1);
    if (FAILED(mpDevice->SetVertexShader(kScreenFVF)))
      return 0;
    hr = mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SScreenVertex));
  }
  RUNGUARD;
  return SUCCEEDED(hr) ? 1 : 0;
}

int CRender3DD3D::mfDrawPic(int x, int y, int w, int h, int)
{
  RGUARD("CRender3DD3D::mfDrawPic")
  {
    if (!mbOpened || !mpDevice)
      return 0;
    mfState(kState2D);
    SScreenVertex v[4];
    Rectangle(v, (float)x, (float)y, (float)w, (float)h, kWhite, 0, 0, 1, 1);
    mpDevice->SetVertexShader(kScreenFVF);
    mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SScreenVertex));
  }
  RUNGUARD;
  return 1;
}

int CRender3DD3D::mfDrawPartialPicForTex(STexPic* pic, SPicRect* dst, SPicRect* src,
                                         const float* colour, int flags)
{
  RGUARD("CRender3DD3D::mfDrawPartialPicForTex")
  {
    if (!pic || !dst || !src || !mbOpened || !mpDevice ||
        !TexHandleUsable("CRender3DD3D::mfDrawPartialPicForTex", pic))
      return 0;
    // A negative source size means the whole picture; the caller sees what was used.
    if (src->width < 0)
      src->width = pic->mSrcWidth;
    if (src->height < 0)
      src->height = pic->mSrcHeight;
    const float tw = pic->mSrcWidth > 0 ? (float)pic->mSrcWidth : 1.0f;
    const float th = pic->mSrcHeight > 0 ? (float)pic->mSrcHeight : 1.0f;
    const float u0 = src->x / tw, u1 = (src->x + src->width) / tw;
    const float v0 = src->y / th, v1 = (src->y + src->height) / th;

    const unsigned int state = PictureState(flags);
    mfState(state);
    mfBindTexture(pic->mBind, (int)state);
    const DWORD c = (flags & 2) && colour ? D3D_PackColour(colour) : kWhite;
    SScreenVertex v[4];
    Rectangle(v, (float)dst->x, (float)dst->y, (float)dst->width, (float)dst->height, c, u0, v0, u1, v1);
    mpDevice->SetVertexShader(kScreenFVF);
    mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(SScreenVertex));
  }
  RUNGUARD;
  return 1;
}

int CRender3DD3D::mfDrawPartialPicForNum(int number, SPicRect* dst, SPicRect* src,
                                         const float* colour, int flags)
{
  STexPic* pic = PicOfNumber(number);
  return pic ? mfDrawPartialPicForTex(pic, dst, src, colour, flags) : 0;
}

int CRender3DD3D::mfGetTexForName(const char* name, int kind)
{
  STexPic* pic = name && mbOpened ? D3D_LoadTexture(name, kPicFlags, kind, 0, 0, -1) : nullptr;
  return pic ? pic->mNumber : 0;
}

int CRender3DD3D::mfGetPicForNum(int number, unsigned char** pixels, int* width, int* height,
                                 int* bind)
{
  int result = 0;
  RGUARD("CRender3DD3D::mfGetPicForNum")
  {
    STexPic* named = PicOfNumber(number);
    if (!named || !mbOpened)
      return 0;
    // A record that shows the default texture reads the default's levels. The size given is the
    // first level's, the one that is copied.
    STexPicD3D* pic = D3D_PicForHandle(named->mBind);
    const STexMip* level = pic && pic->mMips32.Num() > 0 ? pic->mMips32[0] : nullptr;
    if (!level || !level->mPixels.mData)
      return 0;
    const int w = level->mDataWidth, h = level->mDataHeight;
    const size_t bytes = (size_t)(w > 0 ? w : 0) * (size_t)(h > 0 ? h : 0) * 4;
    if ((size_t)level->mPixels.Num() < bytes)
      return 0;
    if (width)
      *width = w;
    if (height)
      *height = h;
    if (bind)
      *bind = named->mBind;
    if (pixels)
    {
      *pixels = (unsigned char*)RendAlloc(bytes ? bytes : 4, "malloc");
      if (*pixels && bytes)
        memcpy(*pixels, level->mPixels.mData, bytes);
    }
    result = 1;
  }
  RUNGUARD;
  return result;
}

// ---- clearing and the read-back ----

// The buffers word of the host's call picks the target (bit 0) and the depth (bit 1), as in the
// other back-end: hosts clear both before a frame.
int CRender3DD3D::mfClearColor(int buffers, float r, float g, float b, float a)
{
  if (!mbOpened || !mpDevice)
    return 0;
  const DWORD flags = ((buffers & 1) ? D3DCLEAR_TARGET : 0) | ((buffers & 2) ? D3DCLEAR_ZBUFFER : 0);
  if (!flags)
    return 1;
  const float rgba[4] = {r, g, b, a};
  mpDevice->Clear(0, nullptr, flags, D3D_PackColour(rgba), 1.0f, 0);
  return 1;
}

void CRender3DD3D::mfReadPixels(unsigned char* out)
{
  RGUARD("CRender3DD3D::mfReadPixels")
  {
    if (!out || !mbOpened || !mpDevice || mWidth <= 0 || mHeight <= 0)
      return;
    // 1. The back buffer and its format.
    IDirect3DSurface8* back = nullptr;
    if (FAILED(mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
      return;
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    const SReadFormat* format = nullptr;
    for (const SReadFormat& f : kReadFormats)
      if (f.mFormat == desc.Format)
        format = &f;
    if (!format)
    {
      back->Release();
      return;
    }

    // 2.
    D3DLOCKED_RECT locked;
    const HRESULT hr = back->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr))
    {
      gpConsole->LevelPrintf(3, "D3D Driver: Lock on back buffer failed (%s)\n", D3D_ErrorText(hr));
      back->Release();
      return;
    }

    // 3. The rows the buffer has, within the caller's frame of the renderer's size; what the
    // buffer does not cover stays black. Opaque: the host keeps the frame as it reads it, alpha
    // and all.
    const int rows = (int)desc.Height < mHeight ? (int)desc.Height : mHeight;
    const int cols = (int)desc.Width < mWidth ? (int)desc.Width : mWidth;
    if (rows < mHeight || cols < mWidth)
      memset(out, 0, (size_t)mWidth * mHeight * 4);
    const bool gamma = (mFeatures & RFT_HWGAMMA) != 0;
    const SChannel channels[3] = {ChannelOf(format->mMasks[0]), ChannelOf(format->mMasks[1]),
                                  ChannelOf(format->mMasks[2])};
    for (int y = 0; y < rows; y++)
    {
      const uint8_t* src = (const uint8_t*)locked.pBits + (size_t)y * locked.Pitch;
      uint8_t* dst = out + (size_t)y * mWidth * 4;
      // The 32-bit formats, the usual back buffers, hold blue, green, red in memory: without a
      // ramp the bytes swap within whole words.
      if (format->mnBytes == 4 && !gamma)
      {
        for (int x = 0; x < cols; x++, src += 4, dst += 4)
        {
          uint32_t p;
          memcpy(&p, src, 4);
          p = (p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16 | 0xFF000000u;
          memcpy(dst, &p, 4);
        }
        continue;
      }
      for (int x = 0; x < cols; x++, src += format->mnBytes, dst += 4)
      {
        DWORD pixel = 0;
        memcpy(&pixel, src, (size_t)format->mnBytes);
        for (int c = 0; c < 3; c++)
        {
          const unsigned v = ChannelByte(pixel, channels[c]);
          dst[c] = gamma ? mGammaTable[v] : (uint8_t)v;
        }
        dst[3] = 255;
      }
    }

    // 4.
    back->UnlockRect();
    back->Release();
  }
  RUNGUARD;
}

// ---- the video surface ----

int CRender3DD3D::mfCreateVideoSurface(int width, int height, int bits, int* texWidth, int* texHeight)
{
  if (!mbOpened || bits == 8 || !TexHostSizeFits("$videoSurf", width, height))
    return 0;
  // One surface for the process: a surface made again replaces the one before.
  if (gnVideoSurface)
    mfFreeVideoSurface(gnVideoSurface);

  // The texture size: powers of two within the device's limit, square when asked.
  int w = RoundUpPow2(width), h = RoundUpPow2(height);
  if (gMaxTextureSize > 0)
  {
    w = w > gMaxTextureSize ? gMaxTextureSize : w;
    h = h > gMaxTextureSize ? gMaxTextureSize : h;
  }
  if (d3d8_SquareTextures.mIntValue)
    w = h = w > h ? w : h;

  gpVideoTexels = (uint8_t*)RendNew((size_t)w * h * 4);
  if (!gpVideoTexels)
    return 0;
  memset(gpVideoTexels, 0, (size_t)w * h * 4);
  // The surface's number is the host's handle, where 0 says there is none: it takes another.
  STexPicD3D* pic = D3D_CreateTextureFromData("$videoSurf", w, h, FT_NOMIPS | FT_NOMIPS_LINEAR,
                                              gpVideoTexels, 0, TexFreeSlot(1));
  if (!pic)
  {
    RendDelete(gpVideoTexels);
    gpVideoTexels = nullptr;
    return 0;
  }
  gnVideoSurface = pic->mNumber;
  gVideoFrameWidth = width;
  gVideoFrameHeight = height;
  if (texWidth)
    *texWidth = w;
  if (texHeight)
    *texHeight = h;
  return pic->mNumber;
}

void CRender3DD3D::mfFreeVideoSurface(int number)
{
  // Only the surface's own number: any other is a texture of the table, and a number kept from
  // before a close may by now name another one.
  if (!gnVideoSurface || number != gnVideoSurface)
    return;
  RendDelete(gpVideoTexels);
  gpVideoTexels = nullptr;
  gnVideoSurface = 0;
  if (number < 0 || number >= MAX_TEXPICS || !gTexPics[number])
    return;
  mfUnbindRecord(gTexPics[number]);
  D3D_ReleaseTexSurfs(gTexPics[number]);
  D3D_FreeMips(gTexPics[number]);
  GL_FreeTexPic(number);
}

void CRender3DD3D::mfUpdateVideoSurface(int number, int bits, const unsigned char* frame)
{
  STexPic* pic = PicOfNumber(number);
  if (!pic || !frame || !gpVideoTexels || number != gnVideoSurface ||
      (bits != 32 && bits != 24 && bits != 16))
    return;
  // The host sends frames of the texture's size (the one the surface's creation returned), rows
  // bottom-up; the texture's rows are top-down.
  const int w = pic->mWidth, h = pic->mHeight;
  const int bytes = bits / 8;
  for (int y = 0; y < h; y++)
  {
    const unsigned char* in = frame + (size_t)(h - 1 - y) * w * bytes;
    uint8_t* out = gpVideoTexels + (size_t)y * w * 4;
    if (bits == 32)
      memcpy(out, in, (size_t)w * 4);
    else
      for (int x = 0; x < w; x++, in += bytes, out += 4)
      {
        if (bits == 24)
        {
          out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
          continue;
        }
        const uint32_t c = (uint32_t)in[0] | (uint32_t)in[1] << 8;
        const uint32_t texel = (c & 0x7C00) << 9 | (c & 0x3E0) << 6 | (c & 0x1F) << 3;
        memcpy(out, &texel, 4);
      }
  }
  D3D_UpdateTexture(D3DPic(pic), gpVideoTexels, 0, 0, 0);
}
