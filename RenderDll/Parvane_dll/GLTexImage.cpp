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
void CountLoaded(const STexPic* pic)
{
  if (pic->mNumber == gnTexPics)
    gnTexPics++;
}
}  // namespace

STexPic* ImageToTexture(const CImageFile* image, const char* name, const char* /*tag*/,
                        uint32_t flags, int bindKind, int type, int number)
{
  STexPic* result = nullptr;
  RGUARD("ImageToTexture")
  {
    uint8_t* pixels = nullptr;
    int payload = 0;
    STexPic* pic = TexFromImage(image, name, flags, bindKind, type, number, &pixels, &payload);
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

STexPic* GL_LoadImageTexture(const char* name, uint32_t flags, int bindKind, int type, int number)
{
  return TexLoadImageFiles(name, flags, bindKind, type, number, true);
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

    const int read = TexReadPalFromPack(pic, packPath);
    if (read == TEXREAD_MISSING)
    {
      pic->mLoaded = 0;
      char fullName[sizeof(pic->mFullName)];
      memcpy(fullName, pic->mFullName, sizeof(fullName));
      return GL_LoadImageTexture(fullName, flags | FT_PALETTED, 0, type, number);
    }
    if (read != TEXREAD_DONE)
    {
      // A missing shared palette or a kind with no palette form: no texture, the record
      // left for the next lookup.
      pic->mLoaded = 0;
      return nullptr;
    }
    pic->mBind = handle ? handle : pic->mNumber + 256;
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
