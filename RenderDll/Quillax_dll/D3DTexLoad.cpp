// The loaders: textures from the ".ytx" packs shared with the other back-end, from loose image
// files and from decoded images, numbered by handle number + 1.
#include <cstring>

#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "Shared/ImageFile.h"
#include "Shared/RendMemory.h"

namespace
{
bool IsBumpKind(int kind)
{
  const int k = kind & ~BIND_LAYER;
  return k == BIND_BUMP || k == BIND_BUMP_THIRD;
}

// The bump stage a bump-kind load bound is left empty for the pass that uses it.
void UnbindBumpStage(int kind)
{
  if (IsBumpKind(kind) && !gbNoGraphics && gpRenderD3D)
    gpRenderD3D->mfBindTexture(0, kind);
}

void Upload(STexPic* pic, uint8_t* pixels, int kind, int payload)
{
  D3D_UploadTexture(nullptr, pic->mWidth, pic->mHeight, pic->mFlags, pixels, kind, payload, D3DPic(pic));
}

const STexLoadDevice kTexLoad = {D3D_LoadAllImages, Upload, UnbindBumpStage,
                                 1};
}  // namespace

STexPic* D3D_LoadTexture(const char* name, uint32_t flags, int kind, int type, int handle, int number)
{
  STexPic* result = nullptr;
  RGUARD("D3D_LoadTexture")
  {
    result = TexLoadTexture(kTexLoad, name, flags, type, handle, number, kind);
  }
  RUNGUARD;
  return result;
}

STexPic* D3D_LoadPalTexture(const char* name, uint32_t flags, int, int type, int handle, int number)
{
  STexPic* result = nullptr;
  RGUARD("D3D_LoadPalTexture")
  {
    result = TexLoadPalTexture(kTexLoad, name, flags, type, handle, number);
  }
  RUNGUARD;
  return result;
}

STexPic* D3D_LoadAllImages(const char* name, uint32_t flags, int kind, int type, int number)
{
  // No software decoder here: compressed files need the device's compressed formats.
  return TexLoadImageFiles(name, flags, kind, type, number, false);
}

uint8_t* D3D_BuildMipTexture(const CImageFile* image, SMipTexHeader* header, int* size)
{
  return TexBuildMipTexture(image, header, size, 7);
}

STexPic* ImageToTexture(const CImageFile* image, const char* name, const char*, uint32_t flags,
                        int kind, int type, int number)
{
  STexPic* result = nullptr;
  RGUARD("ImageToTexture")
  {
    uint8_t* pixels = nullptr;
    int payload = 0;
    STexPic* pic = TexFromImage(image, name, flags, kind, type, number, &pixels, &payload);
    if (!pic)
      return nullptr;
    pic->mBind = pic->mNumber + 1;
    // A kept palette uploads from the indices (the upload takes them from the record).
    TexUploadLoaded(kTexLoad, pic, pixels, kind, payload);
    TexCountLoaded(pic);
    result = pic;
  }
  RUNGUARD;
  return result;
}
