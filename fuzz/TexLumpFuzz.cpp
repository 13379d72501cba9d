// Texture-pack lumps on arbitrary bytes: the header checks, the conversion of every kind, and
// the upload preparation (gamma, sizes, resampling) of what converts, without a device.
#include <cstring>

#include "Host/Host.h"
#include "RenderDll/Common/Textures/Dds.h"
#include "RenderDll/Parvane_dll/GLTextures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn();
    h->mServices.mbNoGraphics = 1;
    HostServicesCopy(&h->mServices);
    gMaxTextureSize = 64;
    return h;
  }();
  (void)host;
  if (size < 1)
    return 0;
  // The first byte picks the pack's shared palette (or none) and the caller's alpha request.
  const uint8_t choice = data[0];
  STexLump lump;
  const char* why = nullptr;
  if (!TexLumpParse(data + 1, size - 1, &lump, &why))
    return 0;
  // Pictures too large for a quick run are only parsed.
  if ((size_t)lump.mWidth * lump.mHeight > 512 * 512)
    return 0;
  static uint8_t shared[1024];
  uint32_t flags = (choice & 2) ? FT_ALPHA : 0;
  uint8_t* texels = TexLumpToTexels(lump, (choice & 1) ? shared : nullptr, &flags);
  if (texels)
  {
    STexPic pic = {};
    pic.mFlags = flags | FT_NOMIPS;
    GL_UploadTexture(nullptr, lump.mWidth, lump.mHeight, pic.mFlags, texels, 0, 0, &pic, 256);
    RendDelete(pic.mAlphaBytes);
    RendDelete(texels);
  }
  else if (lump.mKind >= TK_DXT1 && lump.mKind <= TK_DXT5 && lump.mWidth <= 256 &&
           lump.mHeight <= 256)
  {
    STexPic pic = {};
    pic.mWidth = lump.mWidth;
    pic.mHeight = lump.mHeight;
    pic.mFlags = lump.mKind == TK_DXT1 ? FT_DXT1 : lump.mKind == TK_DXT3 ? FT_DXT3 : FT_DXT5;
    RendDelete(GL_DecodeDXT(lump.mpData, &pic, (int)lump.mnData));
  }
  return 0;
}
