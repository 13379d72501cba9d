#include "RenderDll/Common/Textures/Dds.h"

#include <cstdlib>
#include <cstring>

#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "Shared/RendMemory.h"

namespace
{
const uint32_t DDS_MAGIC = 0x20534444;   // "DDS "
const int DDS_HEADER = 124;
const int DDS_ERR_MAGIC = 0x88db;

// Offsets of the header fields the decoder reads, within the 124 bytes after the magic.
enum
{
  HDR_SIZE = 0, HDR_FLAGS = 4, HDR_HEIGHT = 8, HDR_WIDTH = 12, HDR_MIPCOUNT = 24,
  HDR_PF_SIZE = 72, HDR_PF_FLAGS = 76, HDR_FOURCC = 80, HDR_RGBBITS = 84, HDR_GMASK = 92,
  HDR_AMASK = 100, HDR_CAPS = 104,
};

// Process-wide decoder state: the decoder is not re-entrant.
struct SDdsState
{
  const uint8_t* mpStream;
  size_t mnStream, mnPos;
  uint8_t* mpPixels;       // the output block
  size_t mPitch;           // its row bytes
  int mbAlpha;             // four output channels
} gDds = {nullptr, 0, 0, nullptr, 0, 1};

struct SDdsImageHeader
{
  uint16_t mHeight, mWidth, mChannels;
};

struct SDdsContext
{
  int mError;
  SDdsImageHeader* mpHeader;
};

uint32_t Get32(const uint8_t* p)
{
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void Put32(uint8_t* p, uint32_t v)
{
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

bool DdsRead(SDdsContext*, size_t count, void* dst)
{
  return MemStreamRead(count, dst);
}

bool DdsAllocImage(size_t width, size_t height, int bits)
{
  gDds.mpPixels = (uint8_t*)calloc(width * height, (size_t)bits / 8);
  gDds.mPitch = width * (gDds.mbAlpha ? 4 : 3);
  return gDds.mpPixels != nullptr;
}

// An n-bit component widened to 8 bits; an odd value fills the freed low bits.
inline uint32_t Widen(uint32_t v, int bits)
{
  uint32_t w = v << (8 - bits);
  if (v & 1)
    w |= (1u << (8 - bits)) - 1;
  return w;
}

size_t LevelBytes(int w, int h, uint32_t format)
{
  switch (format)
  {
    case DDSF_R8G8B8: return (size_t)w * h * 3;
    case DDSF_A8R8G8B8: return (size_t)w * h * 4;
    case DDSF_R5G6B5:
    case DDSF_A1R5G5B5:
    case DDSF_A4R4G4B4: return (size_t)w * h * 2;
    default: return DxtDataSize(w, h, format);
  }
}

// Reads the image of the memory stream into gDds.mpPixels. Total width on success, 0 when no
// level is decoded, -1 for a bad magic, an unsupported format or data the file does not hold.
int DdsReadImage(SDdsContext* ctx)
{
  uint8_t magic[4], h[DDS_HEADER];
  if (!DdsRead(ctx, 4, magic) || Get32(magic) != DDS_MAGIC)
  {
    ctx->mError = DDS_ERR_MAGIC;
    return -1;
  }
  if (!DdsRead(ctx, DDS_HEADER, h))
    return -1;

  uint32_t height = Get32(h + HDR_HEIGHT), width = Get32(h + HDR_WIDTH);
  // The image header keeps 16-bit sizes: larger ones are refused, not cut.
  if (!width || !height || width > 0xFFFF || height > 0xFFFF)
    return -1;

  int levels = 1;
  if (Get32(h + HDR_MIPCOUNT))
  {
    levels = 0;
    for (uint32_t side = width < height ? width : height; side >= 4; side >>= 1)
      levels++;
  }

  uint32_t pfFlags = Get32(h + HDR_PF_FLAGS), fourCC = Get32(h + HDR_FOURCC);
  uint32_t bits = Get32(h + HDR_RGBBITS), aMask = Get32(h + HDR_AMASK);
  uint32_t format;
  int channels = 4;
  if (fourCC == DdsFourCC('D', 'X', 'T', '1'))
  {
    format = fourCC;
    channels = (pfFlags & 1) ? 4 : 3;
  }
  else if (fourCC == DdsFourCC('D', 'X', 'T', '2') || fourCC == DdsFourCC('D', 'X', 'T', '3') ||
           fourCC == DdsFourCC('D', 'X', 'T', '4') || fourCC == DdsFourCC('D', 'X', 'T', '5'))
    format = fourCC;
  else if (pfFlags == 0x41 && bits == 32 && aMask == 0xFF000000)
    format = DDSF_A8R8G8B8;
  else if (pfFlags == 0x41 && bits == 16 && aMask == 0x8000)
    format = DDSF_A1R5G5B5;
  else if (pfFlags == 0x41 && bits == 16 && aMask == 0xF000)
    format = DDSF_A4R4G4B4;
  else if (pfFlags == 0x40 && bits == 24)
  {
    format = DDSF_R8G8B8;
    channels = 3;
  }
  else if (pfFlags == 0x40 && bits == 16 && Get32(h + HDR_GMASK) == 0x7E0)
  {
    format = DDSF_R5G6B5;
    channels = 3;
  }
  else
    return -1;

  gDds.mbAlpha = channels == 4;
  ctx->mpHeader->mHeight = (uint16_t)height;
  ctx->mpHeader->mWidth = (uint16_t)width;
  ctx->mpHeader->mChannels = (uint16_t)channels;
  if (!levels)
    return 0;

  // The whole chain must lie in the file before anything is allocated for it.
  size_t totalWidth = 0, need = 0;
  for (int l = 0, w = (int)width, hh = (int)height; l < levels; l++)
  {
    totalWidth += (size_t)w;
    need += LevelBytes(w, hh, format);
    w = (w + 1) / 2;
    hh = (hh + 1) / 2;
  }
  if (need > gDds.mnStream - gDds.mnPos)
    return -1;
  if (!DdsAllocImage(totalWidth, height, channels * 8))
    return -1;

  size_t x = 0;
  for (int l = 0, w = (int)width, hh = (int)height; l < levels; l++)
  {
    size_t bytes = LevelBytes(w, hh, format);
    uint8_t* src = (uint8_t*)calloc(bytes ? bytes : 1, 1);
    uint8_t* dec = (uint8_t*)calloc((size_t)w * hh, 4);
    if (src && dec && DdsRead(ctx, bytes, src))
    {
      SDdsLevel in = {}, out = {};
      in.mWidth = w;
      in.mHeight = hh;
      in.mpData = src;
      DxtDecodeBlocks(in, out, dec, format);
      for (int y = 0; y < hh; y++)
      {
        uint8_t* row = gDds.mpPixels + (size_t)y * gDds.mPitch + x * channels;
        const uint8_t* d = dec + (size_t)y * w * 4;
        if (channels == 4)
          memcpy(row, d, (size_t)w * 4);
        else
          for (int i = 0; i < w; i++)
            memcpy(row + i * 3, d + i * 4, 3);
      }
    }
    free(src);
    free(dec);
    x += (size_t)w;
    w = (w + 1) / 2;
    hh = (hh + 1) / 2;
  }
  gDds.mbAlpha = 1;
  return (int)totalWidth;
}

// Writes the texels of one 4x4 block that lie inside the level.
void PutBlock(uint8_t* out, int width, int height, int bx, int by, const uint32_t texels[16])
{
  for (int y = 0; y < 4 && by + y < height; y++)
    for (int x = 0; x < 4 && bx + x < width; x++)
      Put32(out + ((size_t)(by + y) * width + bx + x) * 4, texels[y * 4 + x]);
}

// The endpoint components widened to 8 bits, as tables: red r * 8 + r / 4, green g * 4 + g / 16,
// blue b * 8 + b / 8, and an odd value fills the freed low bits.
struct SExpandTables
{
  uint8_t mRed[32], mGreen[64], mBlue[32];
  constexpr SExpandTables() : mRed(), mGreen(), mBlue()
  {
    for (uint32_t v = 0; v < 32; v++)
    {
      mRed[v] = (uint8_t)((v * 8 + v / 4) | ((v & 1) ? 7 : 0));
      mBlue[v] = (uint8_t)((v * 8 + v / 8) | ((v & 1) ? 7 : 0));
    }
    for (uint32_t v = 0; v < 64; v++)
      mGreen[v] = (uint8_t)((v * 4 + v / 16) | ((v & 1) ? 3 : 0));
  }
};
constexpr SExpandTables kExpand;

// (2a + b + 1) / 3 for sums up to 766, by multiply: exact over that range.
inline uint32_t Third(uint32_t sum)
{
  return (sum * 21846) >> 16;
}

// The four colours of a colour block as texel words, red at bit 16 (or at bit 0 with kSwapRB).
// kNoAlpha leaves alpha 0 for the alpha block to fill; kOpaque gives the transparent entry of the
// three-colour mode alpha 255.
template <bool kSwapRB, bool kOpaque, bool kNoAlpha>
__attribute__((always_inline)) inline void ColorPalette(const uint8_t* block, uint32_t palette[4])
{
  const uint32_t c0 = (uint32_t)block[0] | (uint32_t)block[1] << 8;
  const uint32_t c1 = (uint32_t)block[2] | (uint32_t)block[3] << 8;
  const uint32_t r0 = kExpand.mRed[c0 >> 11], g0 = kExpand.mGreen[(c0 >> 5) & 63];
  const uint32_t r1 = kExpand.mRed[c1 >> 11], g1 = kExpand.mGreen[(c1 >> 5) & 63];
  const uint32_t b0 = kExpand.mBlue[c0 & 31], b1 = kExpand.mBlue[c1 & 31];
  constexpr uint32_t a = kNoAlpha ? 0 : 0xFF000000u;
  auto word = [](uint32_t r, uint32_t g, uint32_t b) {
    return a | (kSwapRB ? b << 16 | g << 8 | r : r << 16 | g << 8 | b);
  };
  palette[0] = word(r0, g0, b0);
  palette[1] = word(r1, g1, b1);
  // Both modes are computed and one is kept: the mode changes from block to block, and a branch
  // on it mispredicts.
  const uint32_t fourColours = 0u - (uint32_t)(c0 > c1);
  const uint32_t third2 =
      word(Third(2 * r0 + r1 + 1), Third(2 * g0 + g1 + 1), Third(2 * b0 + b1 + 1));
  const uint32_t third3 =
      word(Third(r0 + 2 * r1 + 1), Third(g0 + 2 * g1 + 1), Third(b0 + 2 * b1 + 1));
  const uint32_t half = word((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2);
  const uint32_t transparent = kOpaque && !kNoAlpha ? 0xFF000000u : 0;
  palette[2] = (third2 & fourColours) | (half & ~fourColours);
  palette[3] = (third3 & fourColours) | (transparent & ~fourColours);
}

// The eight alphas of an interpolated alpha block, at bits 24 to 31 of texel words.
__attribute__((always_inline)) inline void AlphaWords(const uint8_t* block, uint32_t alphas[8])
{
  // Divisions by 7 and 5 as exact multiplies for the ranges that occur (sums up to 1788).
  // Both modes are computed and one is kept, as for the colours.
  const uint32_t a0 = block[0], a1 = block[1];
  const uint32_t eight = 0u - (uint32_t)(a0 > a1);
  alphas[0] = a0 << 24;
  alphas[1] = a1 << 24;
  for (uint32_t i = 1; i <= 6; i++)
  {
    const uint32_t seventh = ((((7 - i) * a0 + i * a1 + 3) * 9363) >> 16) << 24;
    const uint32_t fifth = i <= 4 ? ((((5 - i) * a0 + i * a1 + 2) * 13108) >> 16) << 24
                                  : (i == 5 ? 0 : 0xFF000000u);
    alphas[i + 1] = (seventh & eight) | (fifth & ~eight);
  }
}

inline void ColorBlock(const uint8_t* block, uint32_t palette[4])
{
  ColorPalette<false, false, false>(block, palette);
}

inline void AlphaPalette(const uint8_t* block, uint32_t palette[8])
{
  AlphaWords(block, palette);
  for (int i = 0; i < 8; i++)
    palette[i] |= palette[i] ? 0xFFFFFF : 0;
}

// Little-endian loads of the block words.
inline uint32_t Load32(const uint8_t* p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline uint64_t Load64(const uint8_t* p)
{
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "texel words are stored as they lie");

enum EAlphaKind { ALPHA_NONE, ALPHA_EXPLICIT, ALPHA_INTERPOLATED };

// One 4x4 block into 16 texel words (row after row) at `row0`, rows `pitch` bytes apart. Each
// texel is the colour-palette entry its 2-bit index picks, with the alpha its alpha index (3 bits)
// or its explicit 4-bit alpha gives.
template <EAlphaKind kAlpha, bool kSwapRB, bool kOpaque>
__attribute__((always_inline)) inline void DecodeBlock(const uint8_t* s, uint8_t* row0, size_t pitch)
{
  uint64_t alphaBits = 0;
  uint32_t alphas[8];
  if (kAlpha == ALPHA_EXPLICIT)
    alphaBits = Load64(s);
  else if (kAlpha == ALPHA_INTERPOLATED)
  {
    AlphaWords(s, alphas);
    alphaBits = Load64(s) >> 16;  // the 48 index bits, lowest first
  }
  const uint8_t* colour = kAlpha == ALPHA_NONE ? s : s + 8;
  uint32_t palette[4];
  ColorPalette<kSwapRB, kOpaque, kAlpha != ALPHA_NONE>(colour, palette);
  uint32_t indices = Load32(colour + 4);
  // Texel by texel into the destination: gathering a row in a local array first and copying it
  // in one wide move stalls on the narrow stores it reads back.
  for (int y = 0; y < 4; y++)
  {
    uint8_t* row = row0 + (size_t)y * pitch;
    for (int x = 0; x < 4; x++, indices >>= 2)
    {
      uint32_t t = palette[indices & 3];
      if (kAlpha == ALPHA_EXPLICIT)
      {
        t |= (uint32_t)(alphaBits & 15) * 17 << 24;
        alphaBits >>= 4;
      }
      else if (kAlpha == ALPHA_INTERPOLATED)
      {
        t |= alphas[alphaBits & 7];
        alphaBits >>= 3;
      }
      memcpy(row + x * 4, &t, 4);
    }
  }
}

template <EAlphaKind kAlpha, bool kSwapRB, bool kOpaque>
void DecodeBlocksT(const uint8_t* s, int w, int h, uint8_t* out)
{
  const size_t blockBytes = kAlpha == ALPHA_NONE ? 8 : 16;
  const size_t pitch = (size_t)w * 4;
  for (int by = 0; by < h; by += 4)
  {
    uint8_t* row0 = out + (size_t)by * pitch;
    const bool fullRows = by + 4 <= h;
    for (int bx = 0; bx < w; bx += 4, s += blockBytes)
    {
      if (fullRows && bx + 4 <= w)
        DecodeBlock<kAlpha, kSwapRB, kOpaque>(s, row0 + (size_t)bx * 4, pitch);
      else
      {
        // Blocks over the level's edge decode aside; only their inside is written.
        uint32_t texels[16];
        DecodeBlock<kAlpha, kSwapRB, kOpaque>(s, (uint8_t*)texels, 16);
        PutBlock(out, w, h, bx, by, texels);
      }
    }
  }
}

// `swapRB` writes red first (the RGBA upload order); `opaque` gives DXT1's transparent colour
// alpha 255 (DXT1 decoded without its alpha).
template <EAlphaKind kAlpha, bool kOpaque>
void DecodeBlocksSwap(const uint8_t* s, int w, int h, uint8_t* out, bool swapRB)
{
  if (swapRB)
    DecodeBlocksT<kAlpha, true, kOpaque>(s, w, h, out);
  else
    DecodeBlocksT<kAlpha, false, kOpaque>(s, w, h, out);
}

void DecodeBlocks(const uint8_t* s, int w, int h, uint8_t* out, uint32_t format, bool swapRB,
                  bool opaque)
{
  if (format == DdsFourCC('D', 'X', 'T', '1'))
    opaque ? DecodeBlocksSwap<ALPHA_NONE, true>(s, w, h, out, swapRB)
           : DecodeBlocksSwap<ALPHA_NONE, false>(s, w, h, out, swapRB);
  else if (format == DdsFourCC('D', 'X', 'T', '2') || format == DdsFourCC('D', 'X', 'T', '3'))
    DecodeBlocksSwap<ALPHA_EXPLICIT, false>(s, w, h, out, swapRB);
  else
    DecodeBlocksSwap<ALPHA_INTERPOLATED, false>(s, w, h, out, swapRB);
}
}  // namespace

void MemStreamSet(const uint8_t* data, size_t size)
{
  gDds.mpStream = data;
  gDds.mnStream = data ? size : 0;
  gDds.mnPos = 0;
}

bool MemStreamRead(size_t count, void* dst)
{
  if (count > gDds.mnStream - gDds.mnPos)
    return false;
  if (count)
    memcpy(dst, gDds.mpStream + gDds.mnPos, count);
  gDds.mnPos += count;
  return true;
}

size_t DxtDataSize(int width, int height, uint32_t fourCC)
{
  size_t block = fourCC == DdsFourCC('D', 'X', 'T', '1') ? 8 : 16;
  return (size_t)((width + 3) / 4) * (size_t)((height + 3) / 4) * block;
}

void DxtColorBlock(const uint8_t* block, uint32_t palette[4])
{
  ColorBlock(block, palette);
}

void DxtAlphaPalette(const uint8_t* block, uint32_t palette[8])
{
  AlphaPalette(block, palette);
}

void DxtDecodeBlocks(const SDdsLevel& src, SDdsLevel& dst, uint8_t* out, uint32_t format)
{
  const int w = src.mWidth, h = src.mHeight;
  dst.mWidth = w;
  dst.mHeight = h;
  dst.mPitch = w * 4;
  dst.mpData = out;
  dst.mRGBBits = 32;
  dst.mPFFlags = 0x41;
  dst.mRMask = 0x00FF0000;
  dst.mGMask = 0x0000FF00;
  dst.mBMask = 0x000000FF;
  dst.mAMask = 0xFF000000;

  const uint8_t* s = src.mpData;
  const size_t count = (size_t)w * h;
  switch (format)
  {
    case DDSF_A8R8G8B8:
      memcpy(out, s, count * 4);
      return;
    case DDSF_R8G8B8:
      for (size_t i = 0; i < count; i++)
      {
        memcpy(out + i * 4, s + i * 3, 3);
        out[i * 4 + 3] = 255;
      }
      return;
    case DDSF_R5G6B5:
    case DDSF_A1R5G5B5:
    case DDSF_A4R4G4B4:
      for (size_t i = 0; i < count; i++)
      {
        uint32_t v = (uint32_t)s[i * 2] | (uint32_t)s[i * 2 + 1] << 8, r, g, b, a;
        if (format == DDSF_R5G6B5)
        {
          r = Widen(v >> 11, 5);
          g = Widen((v >> 5) & 63, 6);
          b = Widen(v & 31, 5);
          a = 255;
        }
        else if (format == DDSF_A1R5G5B5)
        {
          a = (v & 0x8000) ? 255 : 0;
          r = Widen((v >> 10) & 31, 5);
          g = Widen((v >> 5) & 31, 5);
          b = Widen(v & 31, 5);
        }
        else
        {
          a = Widen(v >> 12, 4);
          r = Widen((v >> 8) & 15, 4);
          g = Widen((v >> 4) & 15, 4);
          b = Widen(v & 15, 4);
        }
        Put32(out + i * 4, a << 24 | r << 16 | g << 8 | b);
      }
      return;
    default:
      break;
  }

  DecodeBlocks(src.mpData, w, h, out, format, false, false);
}

uint8_t* DdsDecode(int* width, int* height, int* channels, int* totalWidth, int* rowBytes)
{
  SDdsContext* ctx = (SDdsContext*)RendNew(sizeof(SDdsContext));
  SDdsImageHeader* header = (SDdsImageHeader*)RendNew(sizeof(SDdsImageHeader));
  if (!ctx || !header)
  {
    RendDelete(ctx);
    RendDelete(header);
    return nullptr;
  }
  memset(ctx, 0, sizeof(*ctx));
  memset(header, 0, sizeof(*header));
  ctx->mpHeader = header;
  gDds.mpPixels = nullptr;
  int total = DdsReadImage(ctx);
  gDds.mbAlpha = 1;
  uint8_t* pixels = gDds.mpPixels;
  gDds.mpPixels = nullptr;
  if (total < 1)
  {
    free(pixels);
    RendDelete(header);
    RendDelete(ctx);
    return nullptr;
  }
  *width = header->mWidth;
  *height = header->mHeight;
  *channels = header->mChannels;
  *totalWidth = total;
  *rowBytes = header->mChannels * header->mWidth;
  RendDelete(header);
  RendDelete(ctx);
  return pixels;
}

uint8_t* GL_DecodeDXT(const uint8_t* data, const STexPic* pic, int dataSize)
{
  if (!data || !pic || dataSize < 0 || pic->mWidth <= 0 || pic->mHeight <= 0 ||
      pic->mWidth > 0xFFFF || pic->mHeight > 0xFFFF)
    return nullptr;
  uint32_t fourCC = (pic->mFlags & FT_DXT1)   ? DdsFourCC('D', 'X', 'T', '1')
                    : (pic->mFlags & FT_DXT3) ? DdsFourCC('D', 'X', 'T', '3')
                                              : DdsFourCC('D', 'X', 'T', '5');
  // Only the top level is decoded; the upload builds the mips from it. A payload that does not
  // hold the level decodes to nothing.
  if ((size_t)dataSize < DxtDataSize(pic->mWidth, pic->mHeight, fourCC))
    return nullptr;

  // Decoded straight into the result, one buffer a call: the texel words lie as blue, green,
  // red, alpha, which is the BGRA upload order already.
  const size_t count = (size_t)pic->mWidth * pic->mHeight;
  uint8_t* out = (uint8_t*)RendAlloc(count * 4, "malloc");
  if (!out)
    return nullptr;
  DecodeBlocks(data, pic->mWidth, pic->mHeight, out, fourCC, !TexUploadIsBgra(),
               fourCC == DdsFourCC('D', 'X', 'T', '1'));
  return out;
}
