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
void CountLoaded(const STexPic* pic)
{
  if (pic->mNumber == gnTexPics)
    gnTexPics++;
}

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

// Uploads loader pixels into the record; pixels kept under FT_NOUPLOAD belong to it afterwards.
void UploadLoaded(STexPic* pic, uint8_t* pixels, int kind, int payload)
{
  D3D_UploadTexture(nullptr, pic->mWidth, pic->mHeight, pic->mFlags, pixels, kind, payload, D3DPic(pic));
  if (pic->Data != pixels)
    RendDelete(pixels);
}

// Found nowhere: the default picture (slot 0) under the record's own name; slot 0 itself stays
// unloaded.
STexPic* ShowDefault(STexPic* pic)
{
  if (pic->mNumber != 0 && gTexPics[0] && gTexPics[0]->mLoaded)
    GL_ShowDefaultTexture(pic);
  return pic;
}
}  // namespace

STexPic* D3D_LoadTexture(const char* name, uint32_t flags, int kind, int type, int handle, int number)
{
  STexPic* result = nullptr;
  RGUARD("D3D_LoadTexture")
  {
    char packPath[HOST_MAX_PATH];
    STexPic* pic = D3D_TextureInfoForName(name, number, type, packPath);
    if (!pic || pic->mLoaded)
      return pic;
    pic->mLoaded = 1;
    pic->mFlags = flags;
    pic->mBindKind = kind;

    // The pack first.
    uint8_t* pixels = nullptr;
    int payload = 0;
    const int read = packPath[0] ? TexReadFromPack(pic, packPath, &pixels, &payload) : TEXREAD_MISSING;
    if (read == TEXREAD_NO_PALETTE)
    {
      pic->mLoaded = 0;
      return nullptr;
    }
    if (read == TEXREAD_DONE)
    {
      pic->mBind = handle ? handle : pic->mNumber + 1;
      UploadLoaded(pic, pixels, kind, payload);
      UnbindBumpStage(kind);
      CountLoaded(pic);
      return pic;
    }

    // Then the loose image files; found nowhere: the default picture under its own name.
    pic->mLoaded = 0;
    char fullName[sizeof(pic->mFullName)];
    memcpy(fullName, pic->mFullName, sizeof(fullName));
    if (STexPic* loose = D3D_LoadAllImages(fullName, pic->mFlags, kind, type, number))
    {
      UnbindBumpStage(kind);
      return loose;
    }
    result = ShowDefault(pic);
  }
  RUNGUARD;
  return result;
}

STexPic* D3D_LoadPalTexture(const char* name, uint32_t flags, int, int type, int handle, int number)
{
  STexPic* result = nullptr;
  RGUARD("D3D_LoadPalTexture")
  {
    char packPath[HOST_MAX_PATH];
    STexPic* pic = D3D_TextureInfoForName(name, number, type, packPath);
    if (!pic || pic->mLoaded)
      return pic;
    pic->mLoaded = 1;
    pic->mFlags = flags | FT_PALETTED;
    pic->mBindKind = 0;

    const int read = packPath[0] ? TexReadPalFromPack(pic, packPath) : TEXREAD_MISSING;
    if (read == TEXREAD_MISSING)
    {
      pic->mLoaded = 0;
      char fullName[sizeof(pic->mFullName)];
      memcpy(fullName, pic->mFullName, sizeof(fullName));
      return D3D_LoadAllImages(fullName, flags | FT_PALETTED, 0, type, number);
    }
    if (read != TEXREAD_DONE)
    {
      pic->mLoaded = 0;
      return nullptr;
    }
    pic->mBind = handle ? handle : pic->mNumber + 1;
    D3D_UploadTexture(nullptr, pic->mWidth, pic->mHeight, pic->mFlags, pic->Data, 0, 0, D3DPic(pic));
    CountLoaded(pic);
    result = pic;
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
    UploadLoaded(pic, pixels, kind, payload);
    CountLoaded(pic);
    result = pic;
  }
  RUNGUARD;
  return result;
}
