// Texture lumps of ".ytx" packs: the header checked against the lump, and the pixels converted
// into the upload byte order.
#include <cstring>
#include <string>
#include <strings.h>

#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "Shared/RendMemory.h"
#include "Shared/ImageFile.h"
#include "Shared/ResFile.h"

namespace
{
// The largest side a lump may claim; larger ones are refused rather than allocated.
const int MAX_LUMP_SIDE = 32768;

int Read32(const uint8_t* p)
{
  int v;
  memcpy(&v, p, 4);
  return gpfnLittleLong ? gpfnLittleLong(v) : v;
}

// Bytes of the whole levels of a compressed picture that `have` bytes hold, largest level first
// and each side halved down to 1 x 1; 0 when they do not hold even the top level.
size_t WholeDxtLevels(int width, int height, size_t blockBytes, size_t have)
{
  size_t used = 0;
  for (;;)
  {
    const size_t level = (size_t)((width + 3) / 4) * (size_t)((height + 3) / 4) * blockBytes;
    if (level > have - used)
      return used;
    used += level;
    if (width == 1 && height == 1)
      return used;
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
}

// Writes red, green, blue, alpha in the upload byte order.
inline void PutTexel(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
  const bool bgra = TexUploadIsBgra();
  out[0] = bgra ? b : r;
  out[1] = g;
  out[2] = bgra ? r : b;
  out[3] = a;
}
}  // namespace

bool TexLumpParse(const uint8_t* lump, size_t length, STexLump* out, const char** why)
{
  memset(out, 0, sizeof(*out));
  if (!lump || length < (size_t)TEXLUMP_HEADER)
  {
    *why = "shorter than its header";
    return false;
  }
  out->mWidth = Read32(lump + 32);
  out->mHeight = Read32(lump + 36);
  const int offset = Read32(lump + 40);
  out->mKind = Read32(lump + 76);
  out->mFlags = Read32(lump + 84);
  for (int i = 0; i < 3; i++)
  {
    int mean = Read32(lump + 96 + 4 * i);
    out->mMean[i] = (float)(mean < 0 ? 0 : mean > 255 ? 255 : mean);
  }
  if (out->mWidth < 1 || out->mHeight < 1 || out->mWidth > MAX_LUMP_SIDE ||
      out->mHeight > MAX_LUMP_SIDE)
  {
    *why = "bad size";
    return false;
  }
  if (offset < TEXLUMP_HEADER || (size_t)offset > length)
  {
    *why = "bad data offset";
    return false;
  }
  const uint8_t* data = lump + offset;
  size_t left = length - (size_t)offset;
  const size_t texels = (size_t)out->mWidth * (size_t)out->mHeight;
  size_t need = 0;
  switch (out->mKind)
  {
    case TK_PAL8:
      if (out->mFlags & 1)
      {
        if (left < 1024)
        {
          *why = "data shorter than its palette";
          return false;
        }
        out->mpPalette = data;
        data += 1024;
        left -= 1024;
      }
      need = texels;
      break;
    case TK_RGB24: need = texels * 3; break;
    case TK_RGBA32: need = texels * 4; break;
    case TK_DXT1:
    case TK_DXT3:
    case TK_DXT5:
      // The top level and every later level that the lump holds whole; a level cut short is
      // left out, so that no upload or decoder reads past the lump.
      need = WholeDxtLevels(out->mWidth, out->mHeight, out->mKind == TK_DXT1 ? 8 : 16, left);
      if (!need)
        need = left + 1;
      break;
    default: need = 0; break;
  }
  if (left < need)
  {
    *why = "data shorter than its picture";
    return false;
  }
  out->mpData = data;
  out->mnData = need;
  return true;
}

uint8_t* TexLumpToTexels(const STexLump& lump, const uint8_t* sharedPalette, uint32_t* flags)
{
  const size_t texels = (size_t)lump.mWidth * (size_t)lump.mHeight;
  if (lump.mKind != TK_PAL8 && lump.mKind != TK_RGB24 && lump.mKind != TK_RGBA32)
    return nullptr;
  const uint8_t* palette = lump.mpPalette ? lump.mpPalette : sharedPalette;
  if (lump.mKind == TK_PAL8 && !palette)
    return nullptr;
  uint8_t* out = (uint8_t*)RendAlloc(texels * 4, "malloc");
  if (!out)
    return nullptr;
  const uint8_t* s = lump.mpData;
  bool alpha = false;
  switch (lump.mKind)
  {
    case TK_PAL8:
    {
      const bool brightAlpha = (*flags & FT_ALPHA) != 0;
      for (size_t i = 0; i < texels; i++)
      {
        const uint8_t* e = palette + s[i] * 4;
        uint8_t a = e[3];
        if (brightAlpha)
          a = e[0] > e[1] ? (e[0] > e[2] ? e[0] : e[2]) : (e[1] > e[2] ? e[1] : e[2]);
        else if (a < 255)
          alpha = true;
        PutTexel(out + i * 4, e[0], e[1], e[2], a);
      }
      break;
    }
    case TK_RGB24:
      for (size_t i = 0; i < texels; i++)
        PutTexel(out + i * 4, s[i * 3], s[i * 3 + 1], s[i * 3 + 2], 255);
      break;
    default:
      for (size_t i = 0; i < texels; i++)
        PutTexel(out + i * 4, s[i * 4], s[i * 4 + 1], s[i * 4 + 2], s[i * 4 + 3]);
      alpha = true;
      break;
  }
  if (alpha)
    *flags |= FT_ALPHA;
  return out;
}

namespace
{
// The default picture's record goes by this name (its full name).
bool IsDefaultName(const STexPic* pic)
{
  return !strcasecmp(pic->mFullName, "T00\\notex");
}
}  // namespace

STexPic* TexDefaultTexture()
{
  // A full free of a closed renderer unloads the default's record, which the next texture may
  // take: only the record loaded under the default's name is the default.
  STexPic* def = gpRender ? gpRender->mpNoTexture : nullptr;
  return def && def->mLoaded && !def->mbBorrowed && IsDefaultName(def) ? def : nullptr;
}

void GL_ShowDefaultTexture(STexPic* pic)
{
  STexPic* def = TexDefaultTexture();
  if (!pic || def == pic)
    return;
  if (!def)
  {
    // The record is the caller's all the same: it keeps its number and name against the next
    // lookup, and shows the default once there is one. The default itself stays unloaded.
    if (IsDefaultName(pic))
      return;
    TexReleaseOwnedBuffers(pic);
    pic->mLoaded = 1;
    pic->mbBorrowed = 1;
    pic->mbWaitsForDefault = 1;
    pic->mBind = 0;
    pic->mWidth = pic->mHeight = 0;
    if (pic->mNumber == gnTexPics)
      gnTexPics++;
    return;
  }
  // Our own names, number and type survive the copy of the default's record.
  STexPic keep = *pic;
  *pic = *def;
  memcpy(pic->mName, keep.mName, sizeof(pic->mName));
  memcpy(pic->mPackName, keep.mPackName, sizeof(pic->mPackName));
  memcpy(pic->mFullName, keep.mFullName, sizeof(pic->mFullName));
  pic->mNumber = keep.mNumber;
  pic->mTexType = keep.mTexType;
  pic->mLoaded = 1;
  pic->mNext = nullptr;
  pic->mRunList = pic->mRunTail = nullptr;
  // The default's buffers and device texture stay the default's.
  pic->mPalette = pic->Data = nullptr;
  pic->mHWPalette = nullptr;
  pic->mInvColorMap = pic->mAlphaBytes = pic->mpGivenTexels = nullptr;
  pic->mnAlphaBytes = 0;
  pic->mbBorrowed = 1;
  pic->mbWaitsForDefault = 0;
  pic->mbMade = 0;
  // The default's flags mark a picture found nowhere (FT_SYSTEM among them); the record is one of
  // the renderer's own only when its caller asked for FT_SYSTEM.
  pic->mbSystemOfDefault = !(keep.mFlags & FT_SYSTEM) || keep.mbSystemOfDefault;
  if (pic->mNumber == gnTexPics)
    gnTexPics++;
}

void TexShowDefaultWhereWaiting()
{
  if (!TexDefaultTexture())
    return;
  for (int i = 0; i < gnTexPics && i < MAX_TEXPICS; i++)
    if (gTexPics[i] && gTexPics[i]->mbWaitsForDefault)
      GL_ShowDefaultTexture(gTexPics[i]);
}

namespace
{
// A whole lump in a host block, or null.
uint8_t* ReadLump(CResFile& pack, const char* lump, int* length)
{
  *length = pack.mfFileLength(lump);
  if (*length <= 0)
    return nullptr;
  uint8_t* data = (uint8_t*)RendAlloc((size_t)*length, "malloc");
  if (data && pack.mfFileRead(lump, data) != *length)
  {
    RendDelete(data);
    data = nullptr;
  }
  return data;
}

// The texture's lump, read and checked: the compressed one first when the device takes it, the
// plain one when there is no compressed lump or it fails its checks. Null when neither serves.
uint8_t* ReadTextureLump(CResFile& pack, const char* packPath, const char* name, STexLump* info)
{
  std::string names[2];
  int count = 0;
  if (gpRender && (gpRender->mFeatures & RFT_COMPRESSED))
    names[count++] = std::string(name) + "_tc";
  names[count++] = name;
  for (int i = 0; i < count; i++)
  {
    const char* lumpName = names[i].c_str();
    int length = 0;
    uint8_t* lump = pack.mfFileFind(lumpName) >= 0 ? ReadLump(pack, lumpName, &length) : nullptr;
    if (!lump)
      continue;
    const char* why = "";
    if (TexLumpParse(lump, (size_t)length, info, &why))
      return lump;
    gpConsole->LevelPrintf(3, "Bad texture '%s' in '%s' (%s)\n", lumpName, packPath, why);
    RendDelete(lump);
  }
  return nullptr;
}
}  // namespace

int TexReadFromPack(STexPic* pic, const char* packPath, uint8_t** pixelsOut, int* payloadOut)
{
  *pixelsOut = nullptr;
  *payloadOut = 0;
  CResFile pack(packPath);
  if (!pack.Open(1))
    return TEXREAD_MISSING;
  STexLump info;
  uint8_t* lump = ReadTextureLump(pack, packPath, pic->mName, &info);
  if (!lump)
    return TEXREAD_MISSING;

  for (int i = 0; i < 3; i++)
    pic->mMeanColor[i] = info.mMean[i] / 255.0f;
  pic->mWidth = pic->mSrcWidth = info.mWidth;
  pic->mHeight = pic->mSrcHeight = info.mHeight;
  pic->mImageKind = info.mKind;

  uint8_t* shared = nullptr;
  if (info.mKind == TK_PAL8 && !info.mpPalette)
  {
    int palLength = 0;
    shared = pack.mfFileFind("Palette") >= 0 ? ReadLump(pack, "Palette", &palLength) : nullptr;
    if (!shared || palLength < 1024)
    {
      RendDelete(shared);
      RendDelete(lump);
      return TEXREAD_NO_PALETTE;
    }
  }

  if (info.mKind >= TK_DXT1 && info.mKind <= TK_DXT5)
  {
    static const uint32_t kDxt[3] = {FT_DXT1, FT_DXT3, FT_DXT5};
    pic->mFlags |= kDxt[info.mKind - TK_DXT1];
    *payloadOut = (int)info.mnData;
    *pixelsOut = (uint8_t*)RendAlloc(info.mnData, "malloc");
    if (*pixelsOut)
      memcpy(*pixelsOut, info.mpData, info.mnData);
  }
  else
  {
    uint32_t flags = pic->mFlags;
    *pixelsOut = TexLumpToTexels(info, shared, &flags);
    pic->mFlags = flags;
  }
  RendDelete(shared);
  RendDelete(lump);
  return TEXREAD_DONE;
}

int TexReadPalFromPack(STexPic* pic, const char* packPath)
{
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
    return TEXREAD_MISSING;
  }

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
  return ok ? TEXREAD_DONE : TEXREAD_NO_PALETTE;
}

STexPic* TexLoadImageFiles(const char* name, uint32_t flags, int bindKind, int type, int number,
                           bool softDecoder)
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
        !(gpRender && (gpRender->mFeatures & RFT_COMPRESSED)) && !(softDecoder && (flags & FT_SOFTDXT)))
      skip = true;
    STexPic* pic =
        skip ? nullptr : ImageToTexture(image, name, "AllImages", flags, bindKind, type, number);
    RendDestroy(image);
    if (pic)
      return pic;
  }
  return nullptr;
}

