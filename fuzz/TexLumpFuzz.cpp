// Texture-pack lumps on arbitrary bytes through Parvane: the header checks, the conversion of
// every kind, and the upload, with no device or through the recording driver: gamma, sizes,
// resampling, mip chains, hardware palettes, and the height copies and normal maps made from
// texels, from indices kept with their palette and from compressed payloads; then the record's
// update (the renderer's slot 51, as procedures and bump layers call it) with pixels of exactly
// the size the caller names.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Host/Host.h"
#include "Platform/WGL/RecordingGL.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Textures/Dds.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLTextures.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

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

// Once per process: the host, the renderer bound to the recording driver (answering without
// keeping calls), and a world that counts as loaded for the inputs that ask for one.
struct SFuzzGL
{
  CHostStandIn* mpHost;
  CModelBsp* mpWorld;
  SFuzzGL()
  {
    mpHost = new CHostStandIn();
    mpHost->mServices.mbNoGraphics = 1;
    PackageRenderConstructor(0, 0, &mpHost->mServices);
    ResetRecordingGL();
    RecordingGL().mbRecording = false;
    RecordingGL().mExtensions = "GL_ARB_multitexture GL_EXT_paletted_texture GL_ARB_texture_compression "
                                "GL_EXT_texture_compression_s3tc GL_ARB_texture_cube_map";
    RegisterRecordingGL("RecGL.dll");
    snprintf(gDriverName, 80, "OpenGL.RecGL");
    gpRenderOGL->mfLoadLibrary();
    gbHas_GL = 1;
    gpRenderOGL->mfFindProcs(0);
    gpRenderOGL->mfFindProcs(1);
    gMaxTextureSize = 64;
    mpWorld = new CModelBsp();
    mpWorld->mbLoaded = 1;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static SFuzzGL fuzz;
  fuzz.mpHost->mConsole.Clear();  // each input reads its own messages
  if (size < 2)
    return 0;
  // The first byte picks: bit 0 the pack's shared palette (or none), bit 1 the caller's alpha
  // request, bit 2 a height copy, bits 3 and 4 the texture type, bit 5 a paletted lump kept with
  // its palette and indices, bits 6 and 7 the bind kind (plain, bump, a layer's, a layer's bump).
  // The second: bit 0 square textures, bit 1 mip chains, bit 2 procedures' mips over a loaded
  // world, bit 3 the device (the recording driver) rather than none, bit 4 an update at the size
  // of the lump rather than of the record, bit 5 the update's pixels as indices.
  const uint8_t choice = data[0], more = data[1];
  static const int kTypes[4] = {TT_PLAIN, TT_NORMALMAP, TT_PLAIN, TT_NORMALMAP3};
  STexLump lump;
  const char* why = nullptr;
  if (!TexLumpParse(data + 2, size - 2, &lump, &why))
    return 0;
  // Pictures too large for a quick run are only parsed.
  if ((size_t)lump.mWidth * lump.mHeight > 512 * 512)
    return 0;
  gl_SquareTextures.mIntValue = more & 1;
  gl_MipProcedures.mIntValue = (more >> 2) & 1;
  gpWorld = (more & 4) ? fuzz.mpWorld : nullptr;
  gbNoGraphics = !(more & 8);
  static uint8_t shared[1024];
  const uint8_t* palette = lump.mpPalette ? lump.mpPalette : (choice & 1) ? shared : nullptr;
  const uint32_t noMips = (more & 2) ? 0 : FT_NOMIPS;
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
    pic.mFlags = flags | kDxt[lump.mKind - TK_DXT1] | noMips;
    GL_UploadTexture(nullptr, lump.mWidth, lump.mHeight, pic.mFlags, payload.data(),
                     bindKind, (int)payload.size(), &pic, 256);
    RendDelete(GL_DecodeDXT(payload.data(), &pic, (int)payload.size()));
  }
  else if (lump.mKind == TK_PAL8 && (choice & 0x20) && palette)
  {
    pic.mFlags = flags | FT_PALETTED | noMips;
    if (KeepIndices(pic, lump, palette))
      GL_UploadTexture(nullptr, lump.mWidth, lump.mHeight, pic.mFlags, pic.Data, bindKind, 0, &pic, 256);
  }
  else if (uint8_t* texels = TexLumpToTexels(lump, palette, &flags))
  {
    pic.mFlags = flags | noMips;
    GL_UploadTexture(nullptr, lump.mWidth, lump.mHeight, pic.mFlags, texels, bindKind, 0, &pic, 256);
    if (pic.Data != texels)
      RendDelete(texels);
  }

  // The update: heights for the bump kind, indices when asked, else texels, of exactly the size
  // named.
  const int w = (more & 16) ? lump.mWidth : pic.mWidth, h = (more & 16) ? lump.mHeight : pic.mHeight;
  if (w > 0 && h > 0 && (size_t)w * h <= 512 * 512)
  {
    const bool indices = (more & 32) != 0;
    const size_t step = bindKind == 0xA0 || indices ? 1 : 4;
    std::vector<uint8_t> pixels((size_t)w * h * step);
    for (size_t i = 0; i < pixels.size(); i++)
      pixels[i] = lump.mnData ? lump.mpData[i % lump.mnData] : (uint8_t)i;
    gpRenderOGL->mfUpdateTexture(&pic, pixels.data(), w, h, 1, bindKind, indices);
  }
  FreeRecordBuffers(pic);
  gpWorld = nullptr;
  return 0;
}
