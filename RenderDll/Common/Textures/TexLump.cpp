// Texture lumps of ".ytx" packs: the header checked against the lump, and the pixels converted
// into the upload byte order.
#include <cstring>

#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "Shared/RendMemory.h"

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

void GL_ShowDefaultTexture(STexPic* pic)
{
  STexPic* def = gTexPics[0];
  if (!pic || !def || def == pic)
    return;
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
  pic->mInvColorMap = pic->mAlphaBytes = nullptr;
  pic->mnAlphaBytes = 0;
  pic->mbBorrowed = 1;
  if (pic->mNumber == gnTexPics)
    gnTexPics++;
}
