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
#include "RenderDll/Parvane_dll/GLTexUnits.h"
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

void FitSize(const STexPic* pic, int* w2, int* h2)
{
  TexFitSize(pic, gMaxTextureSize, gl_SquareTextures.mIntValue != 0, gl_Round_Down.mIntValue != 0,
             w2, h2);
}

uint8_t* ExpandPalette(const STexPic* pic, int w, int h, uint8_t** owned)
{
  return TexExpandPalette(pic, pic->Data, w, h, gTexConvertBuffer, sizeof(gTexConvertBuffer) / 4, owned);
}

void UploadCompressed(GLenum target, const uint8_t* data, STexPic* pic)
{
  int w = pic->mWidth, h = pic->mHeight;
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
  pic->mnLevels = level;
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

namespace
{
// One upload in progress: what its steps hand on to each other.
struct SUpload
{
  STexPic* mpPic;
  int mHandle;                  // GL name the texture goes under
  uint8_t* mpTexels;            // 32-bit texels, or the payload of every level when compressed
  bool mbCompressed;            // FT_DXT1, FT_DXT3 or FT_DXT5
  bool mbIndices;               // the record's palette and indices (Data) are the picture
  uint8_t* mpResampled;         // owned: the texels fitted to the device's sizes
  uint8_t* mpDecoded;           // owned: the payload's top level as texels, made on first need
  bool mbDecodeTried;           // the decode ran (mpDecoded null: the payload was refused)
  uint8_t* mpExpanded;          // the indices through the palette, made on first need
  uint8_t* mpExpandedOwned;     // owned: mpExpanded when it did not fit the shared buffer
  uint8_t* mpHeights;           // owned: the height copy that Data takes at the end (FT_HEIGHTBYTES)
  uint8_t* mpNormalHeights;     // owned: heights a normal map is built from
  bool mbHeightsAsked;          // FT_HEIGHTBYTES: Data becomes mpHeights
  GLenum mTarget, mParamTarget; // where the levels go, and where their parameters go
  GLenum mFace;                 // the cube-map face, 0 for none
};

bool IsNormalMap(const STexPic* pic)
{
  return pic->mTexType == TT_NORMALMAP || pic->mTexType == TT_NORMALMAP3;
}

// The record of a texture made from memory, or the loader's.
STexPic* TakeRecord(const char* name, int width, int height, uint32_t flags, STexPic* pic,
                    int* handle)
{
  if (pic)
  {
    pic->mWidth = width;
    pic->mHeight = height;
    return pic;
  }
  pic = GL_TextureInfoForName(name ? name : "", -1, 0, nullptr);
  if (!pic)
    return nullptr;
  // A record that held another texture of the name, or showed the default, gets a texture of its
  // own: the upload below replaces the picture of its GL name.
  TexTakeForMade(pic);
  pic->mFlags = flags;
  pic->mLoaded = 1;
  pic->mWidth = pic->mSrcWidth = width;
  pic->mHeight = pic->mSrcHeight = height;
  *handle = pic->mBind = pic->mNumber + 256;
  pic->mImageKind = TK_RGBA32;
  if (pic->mNumber == gnTexPics)
    gnTexPics++;
  return pic;
}

// The picture as 32-bit texels of the record's current size, for the conversions into heights
// and normal maps: the indices through the palette, the payload's top level decoded, or the
// texels themselves. Null, with a message, when a payload does not hold its picture.
uint8_t* ConversionTexels(SUpload& up)
{
  STexPic* pic = up.mpPic;
  if (up.mbIndices)
  {
    if (!up.mpExpanded)
      up.mpExpanded = ExpandPalette(pic, pic->mWidth, pic->mHeight, &up.mpExpandedOwned);
    return up.mpExpanded;
  }
  if (!up.mbCompressed)
    return up.mpTexels;
  if (!up.mbDecodeTried)
  {
    up.mbDecodeTried = true;
    up.mpDecoded = GL_DecodeDXT(up.mpTexels, pic, pic->mDataSize);
    if (!up.mpDecoded)
      gpConsole->LevelPrintf(3, "Can't convert compressed texture '%s': its data does not hold "
                                "its picture\n", pic->mFullName);
  }
  return up.mpDecoded;
}

uint8_t* HeightsOf(SUpload& up)
{
  const uint8_t* texels = ConversionTexels(up);
  return texels ? TexHeightBytes(texels, up.mpPic, up.mpPic->mFlags) : nullptr;
}

// Texels that are not the record's indices or a payload get their alpha copy, gamma
// and device size. Any other upload keeps no alpha copy.
void PrepareTexels(SUpload& up)
{
  STexPic* pic = up.mpPic;
  const bool texels = !up.mbCompressed && !up.mbIndices;
  if (texels && (pic->mFlags & FT_ALPHA))
    TexKeepAlphaBytes(pic, up.mpTexels);
  else
  {
    RendDelete(pic->mAlphaBytes);
    pic->mAlphaBytes = nullptr;
    pic->mnAlphaBytes = 0;
  }
  if (!texels)
    return;
  if (!(Features() & RFT_HWGAMMA) && (!(pic->mFlags & FT_NOGAMMA) || (pic->mFlags & FT_SYSTEM)) &&
      !IsNormalMap(pic))
    TexApplyGamma(pic->mWidth, pic->mHeight, up.mpTexels, 0);
  int w2, h2;
  FitSize(pic, &w2, &h2);
  if (w2 == pic->mWidth && h2 == pic->mHeight)
    return;
  up.mpResampled = (uint8_t*)RendAlloc((size_t)w2 * h2 * 4, "malloc");
  if (!up.mpResampled)
  {
    up.mpTexels = nullptr;  // nothing to upload
    return;
  }
  txImgResample(up.mpResampled, w2, h2, up.mpTexels, pic->mWidth, pic->mHeight);
  up.mpTexels = up.mpResampled;
  pic->mWidth = w2;
  pic->mHeight = h2;
}

// The target of the levels, bound directly (an upload binds even what the cache says is bound,
// and the cache then says what it bound). A cube map is bound by its first face; the others go to
// the faces of that binding, and the 2D binding the cache follows stays as it was.
void BindTarget(SUpload& up)
{
  STexPic* pic = up.mpPic;
  up.mTarget = up.mParamTarget = GL_TEXTURE_2D;
  up.mFace = pic->mTexType == TT_CUBEFACE ? CubeFace(pic) : 0;
  if (!up.mFace)
  {
    glBindTexture(GL_TEXTURE_2D, up.mHandle);
    GL_NoteBound(up.mHandle);
    return;
  }
  up.mTarget = up.mFace;
  up.mParamTarget = GL_TEXTURE_CUBE_MAP_EXT;
  if (up.mFace == GL_TEXTURE_CUBE_MAP_POSITIVE_X_EXT)
    glBindTexture(GL_TEXTURE_CUBE_MAP_EXT, up.mHandle);
}

// The picture's heights become a normal map of the same size.
void UploadNormalMap(SUpload& up)
{
  STexPic* pic = up.mpPic;
  const int w = pic->mWidth, h = pic->mHeight;
  if (!up.mpNormalHeights)
    return;
  TArray2D<uint8_t> heights(w, h);
  if (!heights.mpData)
    return;
  memcpy(heights.mpData, up.mpNormalHeights, (size_t)w * h);
  const int mips = !(pic->mFlags & FT_NOMIPS);
  nmLoadNormalMapTexture(heights, Vec3{0, 0, 0}, mips,
                         gpRenderOGL ? gpRenderOGL->mTexMinFilter : 0, GL_RGB8, 0);
  pic->mnLevels = 1;
  if (mips && w == h)
    for (int side = w; side > 1; side >>= 1)
      pic->mnLevels++;
}

// Indices through the palette into 32-bit texels, for a device without paletted textures.
void UploadExpandedPalette(SUpload& up)
{
  STexPic* pic = up.mpPic;
  const int w = pic->mWidth, h = pic->mHeight;
  uint8_t* texels = ConversionTexels(up);
  if (!texels)
    return;
  const int format = (pic->mFlags & FT_ALPHA) ? 4 : 3;
  if (!gl_MipProcedures.mIntValue || (pic->mFlags & FT_NOMIPS))
  {
    glTexImage2D(up.mTarget, 0, format, w, h, 0, gTexUploadFormat, GL_UNSIGNED_BYTE, texels);
    pic->mnLevels = 1;
    return;
  }
  GL_BuildMipmaps(up.mTarget, texels, w, h, format, pic);
  pic->mnLevels = 0;
}

// The palette as the device's colour table and the indices as colour-index levels.
void UploadHardwarePalette(SUpload& up)
{
  STexPic* pic = up.mpPic;
  const int w = pic->mWidth, h = pic->mHeight;
  if (!TexBuildHWPalette(pic))
    return;
  if (glColorTableEXT)
    glColorTableEXT(up.mTarget, GL_RGBA, 256, gTexUploadFormat, GL_UNSIGNED_BYTE, pic->mPalette);
  if (!gl_MipProcedures.mIntValue || (pic->mFlags & FT_NOMIPS))
  {
    glTexImage2D(up.mTarget, 0, GL_COLOR_INDEX8_EXT, w, h, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE,
                 pic->Data);
    pic->mnLevels = 1;
    return;
  }
  // The reductions work on a copy: Data keeps the full-size indices.
  uint8_t* indices = (uint8_t*)RendAlloc((size_t)w * h, "malloc");
  if (!indices)
    return;
  memcpy(indices, pic->Data, (size_t)w * h);
  GL_UploadPalMips(up.mTarget, pic, indices, 0);
  RendDelete(indices);
}

// 32-bit texels: one level in the generic or the table's format, or the whole chain.
void UploadTexels(const SUpload& up, uint8_t* texels)
{
  STexPic* pic = up.mpPic;
  const int w = pic->mWidth, h = pic->mHeight;
  if (!texels)
    return;
  if (pic->mFlags & (FT_ONELEVEL_RGBA | FT_NOMIPS))
  {
    const int format = (pic->mFlags & FT_ONELEVEL_RGBA) ? 4 : InternalFormat(pic->mFlags);
    glTexImage2D(up.mTarget, 0, format, w, h, 0, gTexUploadFormat, GL_UNSIGNED_BYTE, texels);
    pic->mnLevels = 1;
    return;
  }
  GL_BuildMipmaps(up.mTarget, texels, w, h, InternalFormat(pic->mFlags), pic);
  pic->mnLevels = 0;
}

// The levels by what the picture is and what the device takes.
void UploadLevels(SUpload& up)
{
  STexPic* pic = up.mpPic;
  if (up.mbCompressed && (Features() & RFT_COMPRESSED))
    UploadCompressed(up.mTarget, up.mpTexels, pic);
  else if (up.mbCompressed)
    UploadTexels(up, ConversionTexels(up));
  else if (up.mbIndices && (!(Features() & RFT_PALETTED) || !(pic->mFlags & FT_HWPALETTE)))
    UploadExpandedPalette(up);
  else if (up.mbIndices)
    UploadHardwarePalette(up);
  else
    UploadTexels(up, up.mpTexels);
}

// A finished cube map clamps at its edges; then the filters and the wrap.
void SetParameters(const SUpload& up)
{
  const STexPic* pic = up.mpPic;
  const GLenum target = up.mParamTarget;
  if (up.mFace == GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_EXT)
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
    glTexParameterf(target, GL_TEXTURE_MIN_FILTER, (float)GL_MinFilterFor(pic, minFilter));
    glTexParameterf(target, GL_TEXTURE_MAG_FILTER, (float)magFilter);
    if (Features() & RFT_ANISOTROPIC)
      glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                      r_Texture_Filter_Anisotropic.mIntValue ? 2.0f : 1.0f);
  }
  else
  {
    glTexParameterf(target, GL_TEXTURE_MIN_FILTER, (float)GL_LINEAR);
    glTexParameterf(target, GL_TEXTURE_MAG_FILTER, (float)GL_LINEAR);
  }
  if (pic->mFlags & FT_CLAMP)
  {
    glTexParameterf(target, GL_TEXTURE_WRAP_S, (float)GL_CLAMP);
    glTexParameterf(target, GL_TEXTURE_WRAP_T, (float)GL_CLAMP);
  }
}

// The height copy takes Data now that the upload has read the indices it may hold;
// what the upload made for itself is freed.
void FinishUpload(SUpload& up)
{
  STexPic* pic = up.mpPic;
  if (up.mbHeightsAsked)
  {
    if (pic->Data != up.mpHeights)
      RendDelete(pic->Data);
    pic->Data = up.mpHeights;
  }
  RendDelete(up.mpNormalHeights);
  RendDelete(up.mpExpandedOwned);
  RendDelete(up.mpDecoded);
  RendDelete(up.mpResampled);
}
}  // namespace

void GL_UploadTexels(STexPic* pic, uint8_t* pixels, int handle, bool useIndices)
{
  SUpload up = {};
  up.mpPic = pic;
  up.mHandle = handle;
  up.mpTexels = pixels;
  up.mbCompressed = (pic->mFlags & (FT_DXT1 | FT_DXT3 | FT_DXT5)) != 0;
  up.mbIndices = useIndices && pic->mPalette && pic->Data;
  // A record that showed the default texture owns what the upload makes from now on, and a GL
  // name of its own rather than the default's.
  if (pic->mbBorrowed)
  {
    pic->mbBorrowed = 0;
    pic->mBind = pic->mNumber + 256;
  }

  // Texels kept as they are, with no device texture.
  if (pic->mFlags & FT_NOUPLOAD)
  {
    if (pic->Data != pixels)
      RendDelete(pic->Data);
    pic->Data = pixels;
    return;
  }
  // A closed renderer keeps the picture as given in the record, loaded: the open uploads it
  // (GL_RecreateTextures), so that the texture draws as if it had been made open. Indices through
  // a palette are that picture and stay; the texels expanded from them are the caller's.
  if (!gbNoGraphics && !GL_HasContext())
  {
    if (!up.mbIndices)
    {
      if (pic->Data != pixels)
        RendDelete(pic->Data);
      pic->Data = pixels;
    }
    pic->mbWaitsAsGiven = 0;
    gbWaitingTexelsBgra = TexUploadIsBgra();
    return;
  }
  // An 8-bit height copy of the picture as given, before gamma or resizing touch it.
  up.mbHeightsAsked = (pic->mFlags & FT_HEIGHTBYTES) != 0;
  if (up.mbHeightsAsked)
    up.mpHeights = HeightsOf(up);

  PrepareTexels(up);
  // A normal map is built from the heights of the picture as it is sent.
  if (IsNormalMap(pic))
    up.mpNormalHeights = HeightsOf(up);

  // Without graphics the record is all there is.
  if (!gbNoGraphics)
  {
    BindTarget(up);
    if (IsNormalMap(pic))
      UploadNormalMap(up);
    else
      UploadLevels(up);
    SetParameters(up);
  }
  FinishUpload(up);
}

STexPic* GL_UploadTexture(const char* name, int width, int height, uint32_t flags, uint8_t* pixels,
                          int, int dataSize, STexPic* pic, int handle)
{
  STexPic* result = nullptr;
  RGUARD("GL_UploadTexture")
  {
    // The record, its size and its payload size; then the pixels, the paletted loaders' indices
    // taking their place where the record keeps a palette.
    pic = TakeRecord(name, width, height, flags, pic, &handle);
    if (!pic)
      return nullptr;
    pic->mDataSize = dataSize;
    result = pic;
    if (pixels && pic->mWidth > 0 && pic->mHeight > 0)
      GL_UploadTexels(pic, pixels, handle, true);
  }
  RUNGUARD;
  return result;
}
