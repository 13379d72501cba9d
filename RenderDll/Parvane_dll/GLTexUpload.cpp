// Texture upload: gamma, size rules, internal formats, cube faces, palettes, compressed levels
// and normal maps, with their mip chains.
#include <cstring>
#include <strings.h>

#include "Platform/WGL/GLDefs.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Common/Textures/Dds.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLNormalMap.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Common/Textures/Resample.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "Shared/RendMemory.h"

// Shared with the procedural textures: one 256 x 256 conversion buffer.
uint32_t gTexConvertBuffer[65536];

namespace
{
int Features()
{
  return gpRender ? gpRender->mFeatures : 0;
}

int InternalFormat(uint32_t flags)
{
  const bool alpha = (flags & FT_ALPHA) != 0;
  switch (r_TextureBits.mIntValue)
  {
    case 16: return alpha ? GL_RGBA4 : GL_RGB5;
    case 32: return alpha ? GL_RGBA8 : GL_RGB8;
    default: return alpha ? 4 : 3;
  }
}

// The cube-map face a record's name ends with; 0 when it names none.
GLenum CubeFace(const STexPic* pic)
{
  static const struct { const char* mSuffix; GLenum mTarget; } kFaces[] = {
      {"xpos", GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT}, {"xneg", GL_TEXTURE_CUBE_MAP_NEGATIVE_X_EXT},
      {"ypos", GL_TEXTURE_CUBE_MAP_POSITIVE_Y_EXT}, {"yneg", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_EXT},
      {"zpos", GL_TEXTURE_CUBE_MAP_POSITIVE_Z_EXT}, {"zneg", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_EXT}};
  size_t n = strlen(pic->mFullName);
  if (n < 4)
    return 0;
  for (const auto& f : kFaces)
    if (!strcasecmp(pic->mFullName + n - 4, f.mSuffix))
      return f.mTarget;
  return 0;
}

inline int Half(int side)
{
  return side > 1 ? side / 2 : 1;
}

void NextMip(uint8_t* pixels, int w, int h, const STexPic* pic)
{
  if (TexUse3x3Mips(pic))
    TexMip3x3(pixels, w, h);
  else
    TexMipBox(pixels, w, h);
}

// Keeps a copy of the alpha channel; the buffer is reused while the size stays.
void KeepAlphaBytes(STexPic* pic, const uint8_t* pixels)
{
  int n = pic->mWidth * pic->mHeight;
  if (pic->mAlphaBytes && pic->mnAlphaBytes != n)
  {
    RendDelete(pic->mAlphaBytes);
    pic->mAlphaBytes = nullptr;
  }
  if (!pic->mAlphaBytes)
  {
    pic->mAlphaBytes = (uint8_t*)RendNew((size_t)n);
    pic->mnAlphaBytes = pic->mAlphaBytes ? n : 0;
  }
  if (pic->mAlphaBytes)
    for (int i = 0; i < n; i++)
      pic->mAlphaBytes[i] = pixels[(size_t)i * 4 + 3];
}

// Sizes by the power-of-two, square, halving and device rules.
void FitSize(const STexPic* pic, int* w2, int* h2)
{
  int w = TexRoundPow2(pic->mWidth), h = TexRoundPow2(pic->mHeight);
  if (w > gMaxTextureSize)
    w = gMaxTextureSize;
  if (h > gMaxTextureSize)
    h = gMaxTextureSize;
  bool mayHalve = true;
  if (gl_SquareTextures.mIntValue && w != h)
  {
    if (gl_Round_Down.mIntValue)
    {
      w = h = w < h ? w : h;
      mayHalve = false;
    }
    else
      w = h = w > h ? w : h;
  }
  if (mayHalve && ((!(pic->mFlags & (FT_SYSTEM | FT_SKY | FT_FULLRES)) && !r_TexResolution.mIntValue) ||
                   ((pic->mFlags & FT_SKY) && !r_SkyQuality.mIntValue)))
  {
    w = Half(w);
    h = Half(h);
  }
  *w2 = w;
  *h2 = h;
}

// Paletted texels expanded through the palette: into the shared buffer when they fit, else into
// a buffer of their own (returned in `owned`).
uint8_t* ExpandPalette(const STexPic* pic, int w, int h, uint8_t** owned)
{
  size_t n = (size_t)w * h;
  uint8_t* out = (uint8_t*)gTexConvertBuffer;
  *owned = nullptr;
  if (n > sizeof(gTexConvertBuffer) / 4)
  {
    out = *owned = (uint8_t*)RendAlloc(n * 4, "malloc");
    if (!out)
      return nullptr;
  }
  for (size_t i = 0; i < n; i++)
    memcpy(out + i * 4, pic->mPalette + pic->Data[i] * 4, 4);
  return out;
}

void UploadCompressed(GLenum target, const uint8_t* data, const STexPic* pic, int w, int h,
                      STexPic* out)
{
  GLenum format = (pic->mFlags & FT_DXT1)   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                  : (pic->mFlags & FT_DXT3) ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                            : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  const size_t block = (pic->mFlags & FT_DXT1) ? 8 : 16;
  const size_t total = pic->mDataSize > 0 ? (size_t)pic->mDataSize : 0;
  size_t used = 0;
  int level = 0;
  const bool oneLevel = (pic->mFlags & (FT_ONELEVEL_RGBA | FT_NOMIPS)) != 0;
  // Levels follow each other in the payload; a level that would run past its end is not sent.
  for (;;)
  {
    size_t bytes = (size_t)((w + 3) / 4) * (size_t)((h + 3) / 4) * block;
    if (bytes > total - used)
      break;
    glCompressedTexImage2DARB(target, level, format, w, h, 0, (GLsizei)bytes, data + used);
    used += bytes;
    level++;
    if (oneLevel || (w == 1 && h == 1))
      break;
    w = Half(w);
    h = Half(h);
  }
  out->mnLevels = level;
}
}  // namespace

int GL_MinFilterFor(const STexPic* pic, int minFilter)
{
  if (pic && pic->mnLevels == 1)
  {
    if (minFilter == (int)GL_NEAREST_MIPMAP_NEAREST || minFilter == (int)GL_NEAREST_MIPMAP_LINEAR)
      return GL_NEAREST;
    if (minFilter == (int)GL_LINEAR_MIPMAP_NEAREST || minFilter == (int)GL_LINEAR_MIPMAP_LINEAR)
      return GL_LINEAR;
  }
  return minFilter;
}

void GL_BuildMipmaps(unsigned int target, uint8_t* pixels, int w, int h, int format,
                     const STexPic* pic)
{
  glTexImage2D(target, 0, format, w, h, 0, gTexUploadFormat, GL_UNSIGNED_BYTE, pixels);
  // Down to 1 x 1 on both sides, so that a texture of any shape is complete.
  for (int level = 1; w > 1 || h > 1; level++)
  {
    NextMip(pixels, w, h, pic);
    w = Half(w);
    h = Half(h);
    glTexImage2D(target, level, format, w, h, 0, gTexUploadFormat, GL_UNSIGNED_BYTE, pixels);
  }
}

void GL_UploadSubImage(uint8_t* pixels, int w, int h)
{
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, gTexUploadFormat, GL_UNSIGNED_BYTE, pixels);
  for (int level = 1; w > 1 || h > 1; level++)
  {
    TexMipBox(pixels, w, h);
    w = Half(w);
    h = Half(h);
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, gTexUploadFormat, GL_UNSIGNED_BYTE, pixels);
  }
}

void GL_UploadPalMips(unsigned int target, STexPic* pic, uint8_t* indices, int replace)
{
  int w = pic->mWidth, h = pic->mHeight;
  for (int level = 0;; level++)
  {
    if (replace)
      glTexSubImage2D(target, level, 0, 0, w, h, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indices);
    else
      glTexImage2D(target, level, GL_COLOR_INDEX8_EXT, w, h, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE,
                   indices);
    pic->mnLevels = level + 1;
    if (w <= 1 && h <= 1)
      break;
    TexReducePal8(pic, indices, w, h);
    w = Half(w);
    h = Half(h);
  }
}

STexPic* GL_UploadTexture(const char* name, int width, int height, uint32_t flags, uint8_t* pixels,
                          int, int dataSize, STexPic* pic, int handle)
{
  STexPic* result = nullptr;
  RGUARD("GL_UploadTexture")
  {
    // The record: a new one for a texture made from memory, else the loader's.
    if (!pic)
    {
      pic = GL_TextureInfoForName(name ? name : "", -1, 0, nullptr);
      if (!pic)
        return nullptr;
      pic->mFlags = flags;
      pic->mLoaded = 1;
      pic->mWidth = pic->mSrcWidth = width;
      pic->mHeight = pic->mSrcHeight = height;
      handle = pic->mBind = pic->mNumber + 256;
      pic->mImageKind = TK_RGBA32;
      if (pic->mNumber == gnTexPics)
        gnTexPics++;
    }
    else
    {
      pic->mWidth = width;
      pic->mHeight = height;
    }
    pic->mDataSize = dataSize;
    result = pic;
    if (!pixels || pic->mWidth <= 0 || pic->mHeight <= 0)
      return pic;

    if (pic->mFlags & FT_HEIGHTBYTES)
    {
      RendDelete(pic->Data);
      pic->Data = TexHeightBytes(pixels, pic, pic->mFlags);
    }
    if (pic->mFlags & FT_NOUPLOAD)
    {
      if (pic->Data != pixels)
        RendDelete(pic->Data);
      pic->Data = pixels;
      return pic;
    }

    const bool compressed = (pic->mFlags & (FT_DXT1 | FT_DXT3 | FT_DXT5)) != 0;
    const bool paletted = pic->mPalette && pic->Data;
    uint8_t* work = pixels;
    uint8_t* ownedWork = nullptr;
    if (!compressed && !pic->mPalette)
    {
      if (pic->mFlags & FT_ALPHA)
        KeepAlphaBytes(pic, pixels);
      if (!(Features() & RFT_HWGAMMA) &&
          (!(pic->mFlags & FT_NOGAMMA) || (pic->mFlags & FT_SYSTEM)) &&
          pic->mTexType != TT_NORMALMAP && pic->mTexType != TT_NORMALMAP3)
        TexApplyGamma(pic->mWidth, pic->mHeight, pixels, 0);
      int w2, h2;
      FitSize(pic, &w2, &h2);
      if (w2 != pic->mWidth || h2 != pic->mHeight)
      {
        ownedWork = (uint8_t*)RendAlloc((size_t)w2 * h2 * 4, "malloc");
        if (!ownedWork)
          return pic;
        txImgResample(ownedWork, w2, h2, pixels, pic->mWidth, pic->mHeight);
        work = ownedWork;
        pic->mWidth = w2;
        pic->mHeight = h2;
      }
    }

    const int format = InternalFormat(pic->mFlags);
    if (gbNoGraphics)
    {
      RendDelete(ownedWork);
      return pic;
    }

    const int w = pic->mWidth, h = pic->mHeight;
    GLenum target = GL_TEXTURE_2D, paramTarget = GL_TEXTURE_2D;
    GLenum face = pic->mTexType == TT_CUBEFACE ? CubeFace(pic) : 0;
    const bool normalMap = pic->mTexType == TT_NORMALMAP || pic->mTexType == TT_NORMALMAP3;
    if (normalMap)
    {
      // Heights of the picture become a normal map of the same size.
      glBindTexture(GL_TEXTURE_2D, handle);
      TArray2D<uint8_t> heights(w, h);
      uint8_t* bytes = TexHeightBytes(work, pic, pic->mFlags);
      if (bytes && heights.mpData)
        for (int y = 0; y < h; y++)
          memcpy(&heights(0, y), bytes + (size_t)y * w, (size_t)w);
      RendDelete(bytes);
      const int mips = !(pic->mFlags & FT_NOMIPS);
      nmLoadNormalMapTexture(heights, Vec3{0, 0, 0}, mips,
                             gpRenderOGL ? gpRenderOGL->mTexMinFilter : 0, GL_RGB8, 0);
      pic->mnLevels = 1;
      if (mips && w == h)
        for (int side = w; side > 1; side >>= 1)
          pic->mnLevels++;
    }
    else
    {
      if (face)
      {
        target = face;
        paramTarget = GL_TEXTURE_CUBE_MAP_EXT;
        if (face == GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT)
          glBindTexture(GL_TEXTURE_CUBE_MAP_EXT, handle);
      }
      else
        glBindTexture(GL_TEXTURE_2D, handle);

      uint8_t* decoded = nullptr;
      if (compressed && !(Features() & RFT_COMPRESSED))
      {
        decoded = GL_DecodeDXT(work, pic, dataSize);
        work = decoded;
      }
      if (compressed && (Features() & RFT_COMPRESSED))
        UploadCompressed(target, work, pic, w, h, pic);
      else if (paletted && (!(Features() & RFT_PALETTED) || !(pic->mFlags & FT_HWPALETTE)))
      {
        uint8_t* ownedExpand;
        uint8_t* texels = ExpandPalette(pic, w, h, &ownedExpand);
        const int palFormat = (pic->mFlags & FT_ALPHA) ? 4 : 3;
        if (texels)
        {
          if (!gl_MipProcedures.mIntValue || (pic->mFlags & FT_NOMIPS))
          {
            glTexImage2D(target, 0, palFormat, w, h, 0, gTexUploadFormat, GL_UNSIGNED_BYTE, texels);
            pic->mnLevels = 1;
          }
          else
          {
            GL_BuildMipmaps(target, texels, w, h, palFormat, pic);
            pic->mnLevels = 0;
          }
        }
        RendDelete(ownedExpand);
      }
      else if (paletted)
      {
        if (!pic->mHWPalette)
          pic->mHWPalette = (uint32_t*)RendNew(1024);
        if (!pic->mInvColorMap)
          pic->mInvColorMap = (uint8_t*)RendNew(32768);
        if (pic->mHWPalette && pic->mInvColorMap)
        {
          memcpy(pic->mHWPalette, pic->mPalette, 1024);
          pic->mbPalAlpha = 0;
          for (int i = 0; i < 256; i++)
            if (pic->mPalette[i * 4 + 3] < 255)
              pic->mbPalAlpha = 1;
          TexBuildInvColorMap(pic);
          if (glColorTableEXT)
            glColorTableEXT(target, GL_RGBA, 256, gTexUploadFormat, GL_UNSIGNED_BYTE, pic->mPalette);
          if (gl_MipProcedures.mIntValue && !(pic->mFlags & FT_NOMIPS))
          {
            // The reductions work on a copy: Data keeps the full-size indices.
            uint8_t* indices = (uint8_t*)RendAlloc((size_t)w * h, "malloc");
            if (indices)
            {
              memcpy(indices, pic->Data, (size_t)w * h);
              GL_UploadPalMips(target, pic, indices, 0);
              RendDelete(indices);
            }
          }
          else
          {
            glTexImage2D(target, 0, GL_COLOR_INDEX8_EXT, w, h, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE,
                         pic->Data);
            pic->mnLevels = 1;
          }
        }
      }
      else if (work)
      {
        if (pic->mFlags & FT_ONELEVEL_RGBA)
        {
          glTexImage2D(target, 0, 4, w, h, 0, gTexUploadFormat, GL_UNSIGNED_BYTE, work);
          pic->mnLevels = 1;
        }
        else if (pic->mFlags & FT_NOMIPS)
        {
          glTexImage2D(target, 0, format, w, h, 0, gTexUploadFormat, GL_UNSIGNED_BYTE, work);
          pic->mnLevels = 1;
        }
        else
        {
          GL_BuildMipmaps(target, work, w, h, format, pic);
          pic->mnLevels = 0;
        }
      }
      RendDelete(decoded);
    }

    if (face == GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_EXT)
    {
      glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_CUBE_MAP_EXT, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    }

    if (!(pic->mFlags & FT_NOMIPS_LINEAR))
    {
      int minFilter = gpRenderOGL ? gpRenderOGL->mTexMinFilter : (int)GL_LINEAR;
      int magFilter = gpRenderOGL ? gpRenderOGL->mTexMagFilter : (int)GL_LINEAR;
      if (!minFilter)
        minFilter = magFilter = GL_LINEAR;
      glTexParameterf(paramTarget, GL_TEXTURE_MIN_FILTER, (float)GL_MinFilterFor(pic, minFilter));
      glTexParameterf(paramTarget, GL_TEXTURE_MAG_FILTER, (float)magFilter);
      if (Features() & RFT_ANISOTROPIC)
        glTexParameterf(paramTarget, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        r_Texture_Filter_Anisotropic.mIntValue ? 2.0f : 1.0f);
    }
    else
    {
      glTexParameterf(paramTarget, GL_TEXTURE_MIN_FILTER, (float)GL_LINEAR);
      glTexParameterf(paramTarget, GL_TEXTURE_MAG_FILTER, (float)GL_LINEAR);
    }
    if (pic->mFlags & FT_CLAMP)
    {
      glTexParameterf(paramTarget, GL_TEXTURE_WRAP_S, (float)GL_CLAMP);
      glTexParameterf(paramTarget, GL_TEXTURE_WRAP_T, (float)GL_CLAMP);
    }
    RendDelete(ownedWork);
  }
  RUNGUARD;
  return result;
}
