// The loaders both back-ends run: a texture from its ".ytx" pack, then from loose image files,
// then the default picture; and a paletted texture kept with its palette and indices.
#include <cstring>

#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "Shared/HostServices.h"
#include "Shared/RendMemory.h"

void TexCountLoaded(const STexPic* pic)
{
  if (pic->mNumber == gnTexPics)
    gnTexPics++;
}

void TexUploadLoaded(const STexLoadDevice& device, STexPic* pic, uint8_t* pixels, int bindKind,
                     int payload)
{
  device.pfnUpload(pic, pixels, bindKind, payload);
  if (pic->Data != pixels)
    RendDelete(pixels);
}

namespace
{
// The record of the name to be filled: marked loaded with its flags and bind kind. Null when the
// lookup failed or the record is loaded already, which the loader then returns as it is.
STexPic* StartLoad(const char* name, uint32_t flags, int bindKind,
                   int type, int number, char* packPath, STexPic** done)
{
  STexPic* pic = TexInfoForName(name, number, type, packPath);
  *done = pic;
  if (!pic || pic->mLoaded)
    return nullptr;
  pic->mLoaded = 1;
  pic->mFlags = flags;
  pic->mBindKind = bindKind;
  return pic;
}

// The loose image files of the record's full name, the record left unloaded for them.
STexPic* LoadLoose(const STexLoadDevice& device, STexPic* pic, uint32_t flags, int bindKind,
                   int type, int number)
{
  pic->mLoaded = 0;
  char fullName[sizeof(pic->mFullName)];
  memcpy(fullName, pic->mFullName, sizeof(fullName));
  return device.pfnLoadImages(fullName, flags, bindKind, type, number);
}

void Loaded(const STexLoadDevice& device, int bindKind)
{
  if (device.pfnLoaded)
    device.pfnLoaded(bindKind);
}
}  // namespace

STexPic* TexLoadTexture(const STexLoadDevice& device, const char* name, uint32_t flags, int type,
                        int handle, int number, int bindKind)
{
  char packPath[HOST_MAX_PATH];
  STexPic* done = nullptr;
  STexPic* pic = StartLoad(name, flags, bindKind, type, number, packPath, &done);
  if (!pic)
    return done;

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
    pic->mBind = handle ? handle : pic->mNumber + device.mnBindBase;
    TexUploadLoaded(device, pic, pixels, bindKind, payload);
    Loaded(device, bindKind);
    TexCountLoaded(pic);
    return pic;
  }

  // Then the loose image files; found nowhere: the default picture under its own name. The
  // default itself stays unloaded.
  if (STexPic* loose = LoadLoose(device, pic, pic->mFlags, bindKind, type, number))
  {
    Loaded(device, bindKind);
    return loose;
  }
  GL_ShowDefaultTexture(pic);
  return pic;
}

STexPic* TexLoadPalTexture(const STexLoadDevice& device, const char* name, uint32_t flags,
                           int type, int handle, int number)
{
  char packPath[HOST_MAX_PATH];
  STexPic* done = nullptr;
  STexPic* pic = StartLoad(name, flags | FT_PALETTED, 0, type, number, packPath, &done);
  if (!pic)
    return done;

  const int read = TexReadPalFromPack(pic, packPath);
  if (read == TEXREAD_MISSING)
    return LoadLoose(device, pic, flags | FT_PALETTED, 0, type, number);
  if (read != TEXREAD_DONE)
  {
    // A missing shared palette or a kind with no palette form: no texture, the record left for
    // the next lookup.
    pic->mLoaded = 0;
    return nullptr;
  }
  pic->mBind = handle ? handle : pic->mNumber + device.mnBindBase;
  device.pfnUpload(pic, pic->Data, 0, 0);
  TexCountLoaded(pic);
  return pic;
}
