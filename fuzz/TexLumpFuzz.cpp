// Texture-pack lumps on arbitrary bytes: the header checks, the conversion of every kind, and
// the upload's work without a device: gamma, sizes, resampling, and the height copies and normal
// maps made from texels, from indices kept with their palette and from compressed payloads.
#include <cstring>
#include <vector>

#include "Host/Host.h"
#include "RenderDll/Common/Textures/Dds.h"
#include "RenderDll/Parvane_dll/GLTextures.h"

namespace
{
// The record's buffers, as the texture table frees them.
void FreeRecordBuffers(STexPic& pic)
{
  for (uint8_t* buffer : {pic.mPalette, pic.Data, pic.mInvColorMap, pic.mAlphaBytes})
    RendDelete(buffer);
  RendDelete(pic.mHWPalette);
}

// A paletted lump kept as a paletted loader keeps it: palette and indices in the record.
bool KeepIndices(STexPic& pic, const STexLump& lump, const uint8_t* palette)
{
  const size_t count = (size_t)lump.mWidth * lump.mHeight;
  pic.mPalette = (uint8_t*)RendNew(1024);
  pic.Data = (uint8_t*)RendNew(count);
  if (!pic.mPalette || !pic.Data)
    return false;
  memcpy(pic.mPalette, palette, 1024);
  memcpy(pic.Data, lump.mpData, count);
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn();
    h->mServices.mbNoGraphics = 1;
    HostServicesCopy(&h->mServices);
    gMaxTextureSize = 64;
    return h;
  }();
  host->mConsole.Clear();  // each input reads its own messages
  (void)host;
  if (size < 1)
    return 0;
  // The first byte picks: bit 0 the pack's shared palette (or none), bit 1 the caller's alpha
  // request, bit 2 a height copy, bits 3 and 4 the texture type, bit 5 a paletted lump kept with
  // its palette and indices, bits 6 and 7 the bind kind (plain, bump, a layer's, a layer's bump).
  const uint8_t choice = data[0];
  static const int kTypes[4] = {TT_PLAIN, TT_NORMALMAP, TT_PLAIN, TT_NORMALMAP3};
  STexLump lump;
  const char* why = nullptr;
  if (!TexLumpParse(data + 1, size - 1, &lump, &why))
    return 0;
  // Pictures too large for a quick run are only parsed.
  if ((size_t)lump.mWidth * lump.mHeight > 512 * 512)
    return 0;
  static uint8_t shared[1024];
  const uint8_t* palette = lump.mpPalette ? lump.mpPalette : (choice & 1) ? shared : nullptr;
  uint32_t flags = ((choice & 2) ? FT_ALPHA : 0) | ((choice & 4) ? FT_HEIGHTBYTES : 0);
  STexPic pic = {};
  pic.mTexType = kTypes[(choice >> 3) & 3];
  static const int kBindKinds[4] = {0, 0xA0, 0x1000, 0x10A0};
  const int bindKind = kBindKinds[choice >> 6];

  if (lump.mKind >= TK_DXT1 && lump.mKind <= TK_DXT5)
  {
    static const uint32_t kDxt[3] = {FT_DXT1, FT_DXT3, FT_DXT5};
    // A copy of exactly the payload, so that a read past it is caught.
    std::vector<uint8_t> payload(lump.mpData, lump.mpData + lump.mnData);
    pic.mFlags = flags | kDxt[lump.mKind - TK_DXT1] | FT_NOMIPS;
    GL_UploadTexture(nullptr, lump.mWidth, lump.mHeight, pic.mFlags, payload.data(),
                     bindKind, (int)payload.size(), &pic, 256);
    RendDelete(GL_DecodeDXT(payload.data(), &pic, (int)payload.size()));
  }
  else if (lump.mKind == TK_PAL8 && (choice & 0x20) && palette)
  {
    pic.mFlags = flags | FT_PALETTED | FT_NOMIPS;
    if (KeepIndices(pic, lump, palette))
      GL_UploadTexture(nullptr, lump.mWidth, lump.mHeight, pic.mFlags, pic.Data, bindKind, 0, &pic, 256);
  }
  else if (uint8_t* texels = TexLumpToTexels(lump, palette, &flags))
  {
    pic.mFlags = flags | FT_NOMIPS;
    GL_UploadTexture(nullptr, lump.mWidth, lump.mHeight, pic.mFlags, texels, bindKind, 0, &pic, 256);
    RendDelete(texels);
  }
  FreeRecordBuffers(pic);
  return 0;
}
