// Texture-pack lumps on arbitrary bytes through Quillax's upload without a device: the alpha
// copy, gamma, square sizes and resampling, the palette's expansion and hardware-palette levels,
// heights for the bump kind, and the mip lists of texels, indices, heights and compressed chains;
// then the record's update (the renderer's slot 51, as procedures call it) with pixels of exactly
// the size the host gave.
#include <cstring>
#include <vector>

#include "Host/Host.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "Shared/RendMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn();
    HostServicesCopy(&h->mServices);
    gMaxTextureSize = 64;
    return h;
  }();
  host->mConsole.Clear();  // each input reads its own messages
  (void)host;
  if (size < 1)
    return 0;
  // The first byte picks: bit 0 the pack's shared palette (or none), bit 1 the caller's alpha
  // request, bit 2 the bump kind, bit 3 square textures, bit 4 mip chains, bit 5 a paletted lump
  // kept with its palette and indices, bit 6 the hardware palette, bit 7 a layer's bind (and
  // an update as a procedure's).
  const uint8_t choice = data[0];
  STexLump lump;
  const char* why = nullptr;
  if (!TexLumpParse(data + 1, size - 1, &lump, &why))
    return 0;
  // Pictures too large for a quick run are only parsed.
  if ((size_t)lump.mWidth * lump.mHeight > 512 * 512)
    return 0;
  d3d8_SquareTextures.mIntValue = (choice & 8) != 0;
  d3d8_UseMipmapping.mIntValue = d3d8_MipProcedures.mIntValue = d3d8_MipBump.mIntValue = (choice & 16) != 0;
  static uint8_t shared[1024];
  const uint8_t* palette = lump.mpPalette ? lump.mpPalette : (choice & 1) ? shared : nullptr;
  uint32_t flags = (choice & 2) ? FT_ALPHA : 0;
  const int kind = ((choice & 4) ? BIND_BUMP : 0) | ((choice & 0x80) ? BIND_LAYER : 0);

  // A zeroed record, as the table makes them; no device, so nothing is bound.
  std::vector<uint8_t> block(sizeof(STexPicD3D), 0);
  STexPicD3D* pic = (STexPicD3D*)block.data();
  pic->mBind = 1;
  if (lump.mKind >= TK_DXT1 && lump.mKind <= TK_DXT5)
  {
    static const uint32_t kDxt[3] = {FT_DXT1, FT_DXT3, FT_DXT5};
    // A copy of exactly the payload, so that a read past it is caught.
    std::vector<uint8_t> payload(lump.mpData, lump.mpData + lump.mnData);
    pic->mFlags = flags | kDxt[lump.mKind - TK_DXT1];
    D3D_UploadTexture(nullptr, lump.mWidth, lump.mHeight, pic->mFlags, payload.data(), kind,
                      (int)payload.size(), pic);
  }
  else if (lump.mKind == TK_PAL8 && (choice & 0x20) && palette)
  {
    pic->mFlags = flags | FT_PALETTED | ((choice & 0x40) ? FT_HWPALETTE : 0);
    if (TexKeepPalette(pic, palette, lump.mpData, (size_t)lump.mWidth * lump.mHeight))
    {
      pic->mWidth = lump.mWidth;
      pic->mHeight = lump.mHeight;
      D3D_UploadTexture(nullptr, lump.mWidth, lump.mHeight, pic->mFlags, pic->Data, kind, 0, pic);
    }
  }
  else if (uint8_t* texels = TexLumpToTexels(lump, palette, &flags))
  {
    pic->mFlags = flags;
    D3D_UploadTexture(nullptr, lump.mWidth, lump.mHeight, pic->mFlags, texels, kind, 0, pic);
    RendDelete(texels);
  }

  // The update of what was uploaded, as the renderer's slot 51 takes it from a procedure: pixels
  // of the size the host gave (scaled to the record when square textures resized it), heights for
  // the bump kind, indices for a paletted record, else texels, of exactly that size.
  if (pic->mWidth > 0 && pic->mHeight > 0)
  {
    const bool paletted = (pic->mFlags & FT_PALETTED) != 0;
    const size_t step = IsHeightKind(kind) || paletted ? 1 : 4;
    std::vector<uint8_t> pixels((size_t)lump.mWidth * lump.mHeight * step);
    for (size_t i = 0; i < pixels.size(); i++)
      pixels[i] = lump.mnData ? lump.mpData[i % lump.mnData] : (uint8_t)i;
    D3D_UpdateTextureFrom(pic, pixels.data(), lump.mWidth, lump.mHeight, kind, (choice & 0x80) != 0,
                          paletted);
  }
  D3D_FreeMips(pic);
  TexFreeBuffers(pic);
  return 0;
}
