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
void Upload(STexPic* pic, uint8_t* pixels, int bindKind, int payload)
{
  GL_UploadTexture(nullptr, pic->mWidth, pic->mHeight, pic->mFlags, pixels, bindKind, payload, pic,
                   pic->mBind);
}

// Loose image files load with bind kind 0 here, whatever kind the pack load had.
STexPic* LoadImages(const char* name, uint32_t flags, int, int type, int number)
{
  return GL_LoadImageTexture(name, flags, 0, type, number);
}
}  // namespace

// A texture without a handle takes the GL name of its number + 256.
const STexLoadDevice gGLTexLoad = {LoadImages, Upload, nullptr, 256};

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
    TexUploadLoaded(gGLTexLoad, pic, pixels, bindKind, payload);
    TexCountLoaded(pic);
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
    result = TexLoadPalTexture(gGLTexLoad, name, flags, type, handle, number);
  }
  RUNGUARD;
  return result;
}

STexPic* CRender3DOpenGL::mfLoadPalTexture(const char* name, int flags, int handle, int /*bindKind*/,
                                           int type)
{
  return GL_LoadPalTexture(name, (uint32_t)flags, type, handle, -1);
}
