// Textures from loose image files and decoded images, and paletted textures kept with their
// palette and indices.
#include <cstring>
#include <string>

#include "Platform/WGL/GLDefs.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "Shared/ImageFile.h"
#include "Shared/RendMemory.h"
#include "Shared/ResFile.h"

namespace
{
int Features()
{
  return gpRender ? gpRender->mFeatures : 0;
}

void CountLoaded(const STexPic* pic)
{
  if (pic->mNumber == gnTexPics)
    gnTexPics++;
}
}  // namespace

STexPic* ImageToTexture(const CImageFile* image, const char* name, const char* /*tag*/,
                        uint32_t flags, int bindKind, int type)
{
  STexPic* result = nullptr;
  RGUARD("ImageToTexture")
  {
    uint8_t* pixels = nullptr;
    int payload = 0;
    STexPic* pic = TexFromImage(image, name, flags, bindKind, type, &pixels, &payload);
    if (!pic)
      return nullptr;
    // A kept palette uploads from the indices; the expanded texels serve the conversions
    // (heights, normal maps) and every other texture.
    GL_UploadTexture(nullptr, pic->mWidth, pic->mHeight, pic->mFlags, pixels, bindKind, payload,
                     pic, pic->mBind);
    if (pic->Data != pixels)
      RendDelete(pixels);
    CountLoaded(pic);
    result = pic;
  }
  RUNGUARD;
  return result;
}

STexPic* GL_LoadImageTexture(const char* name, uint32_t flags, int bindKind, int type)
{
  static const char* const kExtensions[] = {".dds", ".jpg", ".jpeg", ".tif", ".tiff",
                                            ".png", ".tga", ".pcx", ".gif", ".bmp"};
  char base[HOST_MAX_PATH];
  base[0] = 0;
  if (!name || !gpFileSystem || !gpFileSystem->MakePath(name, gTexturesPath, base) || !base[0])
    return nullptr;
  for (const char* ext : kExtensions)
  {
    std::string path = std::string(base) + ext;
    CImageFile* image = ImageLoadFile(path.c_str());
    if (!image)
      continue;
    bool skip = gImageError != IMGERR_OK || image->mType == 0;
    if (image->mType >= IMGT_DXT1 && image->mType <= IMGT_DXT5 &&
        !(Features() & RFT_COMPRESSED) && !(flags & FT_SOFTDXT))
      skip = true;
    STexPic* pic = skip ? nullptr : ImageToTexture(image, name, "AllImages", flags, bindKind, type);
    RendDestroy(image);
    if (pic)
      return pic;
  }
  return nullptr;
}

STexPic* GL_LoadPalTexture(const char* name, uint32_t flags, int type, int handle, int number)
{
  STexPic* result = nullptr;
  RGUARD("GL_LoadPalTexture")
  {
    char packPath[HOST_MAX_PATH];
    STexPic* pic = GL_TextureInfoForName(name, number, type, packPath);
    if (!pic || pic->mLoaded)
      return pic;
    pic->mLoaded = 1;
    pic->mFlags = flags | FT_PALETTED;
    pic->mBindKind = 0;

    uint8_t* lump = nullptr;
    int length = 0;
    CResFile* pack = nullptr;
    if (packPath[0])
    {
      pack = RendNewTagged<CResFile>("CResFile", packPath);
      if (pack && !pack->Open(1))
      {
        RendDestroy(pack);
        pack = nullptr;
      }
      if (pack && pack->mfFileFind(pic->mName) >= 0)
      {
        length = pack->mfFileLength(pic->mName);
        lump = length > 0 ? (uint8_t*)RendAlloc((size_t)length, "malloc") : nullptr;
        if (lump && pack->mfFileRead(pic->mName, lump) != length)
        {
          RendDelete(lump);
          lump = nullptr;
        }
      }
    }
    STexLump info;
    const char* why = "";
    if (lump && !TexLumpParse(lump, (size_t)length, &info, &why))
    {
      gpConsole->LevelPrintf(3, "Bad texture '%s' in '%s' (%s)\n", pic->mName, packPath, why);
      RendDelete(lump);
      lump = nullptr;
    }
    if (!lump)
    {
      if (pack)
        RendDestroy(pack);
      pic->mLoaded = 0;
      char fullName[sizeof(pic->mFullName)];
      memcpy(fullName, pic->mFullName, sizeof(fullName));
      return GL_LoadImageTexture(fullName, flags | FT_PALETTED, 0, type);
    }

    pic->mBind = handle ? handle : pic->mNumber + 256;
    for (int c = 0; c < 3; c++)
      pic->mMeanColor[c] = info.mMean[c] / 255.0f;
    pic->mWidth = pic->mSrcWidth = info.mWidth;
    pic->mHeight = pic->mSrcHeight = info.mHeight;
    pic->mImageKind = info.mKind;

    const size_t count = (size_t)info.mWidth * (size_t)info.mHeight;
    bool ok = false;
    if (info.mKind == TK_PAL8)
    {
      uint8_t shared[1024];
      const uint8_t* palette = info.mpPalette;
      if (!palette && pack->mfFileFind("Palette") >= 0 && pack->mfFileLength("Palette") == 1024 &&
          pack->mfFileRead("Palette", shared) == 1024)
        palette = shared;
      ok = palette && TexKeepPalette(pic, palette, info.mpData, count);
    }
    else if (info.mKind == TK_RGB24 || info.mKind == TK_RGBA32)
    {
      uint32_t unused = 0;
      uint8_t* texels = TexLumpToTexels(info, nullptr, &unused);
      if (texels)
      {
        // The quantiser takes red, green, blue order whatever the upload order.
        TexSwapForUpload(texels, count);
        if (info.mKind == TK_RGBA32)
          pic->mFlags |= FT_ALPHA;
        ok = TexQuantizeInto(pic, texels, info.mWidth, info.mHeight);
      }
      RendDelete(texels);
    }
    RendDelete(lump);
    RendDestroy(pack);
    if (!ok)
    {
      // A missing shared palette or a kind with no palette form: no texture, the record
      // left for the next lookup.
      pic->mLoaded = 0;
      return nullptr;
    }
    GL_UploadTexture(nullptr, pic->mWidth, pic->mHeight, pic->mFlags, pic->Data, 0, 0, pic,
                     pic->mBind);
    CountLoaded(pic);
    result = pic;
  }
  RUNGUARD;
  return result;
}

STexPic* CRender3DOpenGL::mfLoadPalTexture(const char* name, int flags, int handle, int /*bindKind*/,
                                           int type)
{
  return GL_LoadPalTexture(name, (uint32_t)flags, type, handle, -1);
}
