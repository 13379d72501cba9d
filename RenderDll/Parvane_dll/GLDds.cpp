/*
 * Decodes DDS images held in memory into 32-bit texels. MemStreamSet points the process-wide
 * stream in gDds at the bytes. DdsDecode then reads the magic and header, picks a pixel format and
 * checks that the whole mip chain lies in the stream. It decodes every level through
 * DxtDecodeBlocks and places the levels side by side in one block, so the block is as wide as the
 * sum of the level widths. GL_DecodeDXT bypasses the stream and decodes only the top level of a
 * texture's DXT payload. Because the stream, the output block and the alpha flag live in gDds,
 * calls must not overlap.
 */
#include "RenderDll/Parvane_dll/GLDds.h"

#include "Platform/WGL/GLDefs.h"

#include <cstdlib>
#include <cstring>

#include "RenderDll/Parvane_dll/GLTextures.h"
#include "Shared/RendMemory.h"

namespace
{
// The magic is compared as a little-endian word from Get32.
const uint32_t DDS_MAGIC = 0x20534444;   // "DDS "
const int DDS_HEADER = 124;
// This error code is set only for a bad or unreadable magic; other failures return -1 without
// setting it.
const int DDS_ERR_MAGIC = 0x88db;

// Offsets of the header fields the decoder reads, within the 124 bytes after the magic.
enum
{
  // Offsets are from the start of the header, which begins with its own size field.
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
  // Starts at 1; a read sets it from the channel count and DdsDecode sets it back to 1.
  int mbAlpha;             // four output channels
} gDds = {nullptr, 0, 0, nullptr, 0, 1};

struct SDdsImageHeader
{
  // These 16-bit fields are why DdsReadImage refuses sides above 0xFFFF.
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

// The context is not used; reads come from the shared gDds stream.
bool DdsRead(SDdsContext*, size_t count, void* dst)
{
  return MemStreamRead(count, dst);
}

bool DdsAllocImage(size_t width, size_t height, int bits)
{
  // Bytes per pixel come from bits / 8 while the pitch uses mbAlpha. The two agree because
  // DdsReadImage sets mbAlpha from the same channel count before calling here.
  gDds.mpPixels = (uint8_t*)calloc(width * height, (size_t)bits / 8);
  gDds.mPitch = width * (gDds.mbAlpha ? 4 : 3);
  return gDds.mpPixels != nullptr;
}

// An n-bit component widened to 8 bits; an odd value fills the freed low bits.
inline uint32_t Widen(uint32_t v, int bits)
{
  // For example, 5-bit 31 shifts to 248 and, being odd, gets the low 7 to become 255; 16 shifts to
  // 128 and stays 128.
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
  // Any nonzero mip count is ignored in favour of a count taken from the smaller side while it is
  // at least 4. For example, 256x64 counts 64, 32, 16, 8 and 4, giving 5 levels. A smaller side
  // below 4, as in 2x2, gives 0 levels and the read returns 0.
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
    // For DXT1, bit 0 of the pixel-format flags chooses four output channels instead of three.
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

  // mbAlpha must be set before DdsAllocImage, whose pitch depends on it.
  gDds.mbAlpha = channels == 4;
  ctx->mpHeader->mHeight = (uint16_t)height;
  ctx->mpHeader->mWidth = (uint16_t)width;
  ctx->mpHeader->mChannels = (uint16_t)channels;
  if (!levels)
    return 0;

  // The whole chain must lie in the file before anything is allocated for it.
  size_t totalWidth = 0, need = 0;
  // Widths are summed while both sides halve, rounding up. For 256x64, the width runs 256, 128,
  // 64, 32, 16, a total width of 496. The block is allocated at the top level's height, which is
  // the tallest.
  for (int l = 0, w = (int)width, hh = (int)height; l < levels; l++)
  {
    totalWidth += (size_t)w;
    need += LevelBytes(w, hh, format);
    w = (w + 1) / 2;
    hh = (hh + 1) / 2;
  }
  // The subtraction cannot wrap, since MemStreamRead keeps mnPos at or below mnStream.
  if (need > gDds.mnStream - gDds.mnPos)
    return -1;
  if (!DdsAllocImage(totalWidth, height, channels * 8))
    return -1;

  size_t x = 0;
  for (int l = 0, w = (int)width, hh = (int)height; l < levels; l++)
  {
    size_t bytes = LevelBytes(w, hh, format);
    // At least one byte is requested so that a zero-byte level still gets a buffer.
    uint8_t* src = (uint8_t*)calloc(bytes ? bytes : 1, 1);
    uint8_t* dec = (uint8_t*)calloc((size_t)w * hh, 4);
    // If an allocation or the read fails, that level's columns stay zero from the calloc, and x
    // still advances past them.
    if (src && dec && DdsRead(ctx, bytes, src))
    {
      SDdsLevel in = {}, out = {};
      in.mWidth = w;
      in.mHeight = hh;
      in.mpData = src;
      DxtDecodeBlocks(in, out, dec, format);
      for (int y = 0; y < hh; y++)
      {
        // The level starts x pixels into each row; the pitch is the total width times the channel
        // count.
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
  // The alpha flag is restored to its resting value once decoding ends.
  gDds.mbAlpha = 1;
  return (int)totalWidth;
}

// Writes the texels of one 4x4 block that lie inside the level.
void PutBlock(uint8_t* out, int width, int height, int bx, int by, const uint32_t texels[16])
{
  // Only edge blocks reach here. For a width of 6, the second block column writes x 4 and 5 and
  // drops 6 and 7.
  for (int y = 0; y < 4 && by + y < height; y++)
    for (int x = 0; x < 4 && bx + x < width; x++)
      Put32(out + ((size_t)(by + y) * width + bx + x) * 4, texels[y * 4 + x]);
}

inline void ColorBlock(const uint8_t* block, uint32_t palette[4])
{
  // The two 565 endpoints are read little-endian.
  uint32_t c[2] = {(uint32_t)block[0] | (uint32_t)block[1] << 8,
                   (uint32_t)block[2] | (uint32_t)block[3] << 8};
  uint32_t rgb[2][3];
  for (int i = 0; i < 2; i++)
  {
    uint32_t r = c[i] >> 11, g = (c[i] >> 5) & 63, b = c[i] & 31;
    // Each channel is widened by adding its top bits into the freed low bits, then the low bits
    // are filled when the value is odd. For example, r 31 gives 248 + 7 = 255, r 16 gives 132, and
    // r 1 gives 8 then 15.
    rgb[i][0] = (r * 8 + r / 4) | ((r & 1) ? 7 : 0);
    rgb[i][1] = (g * 4 + g / 16) | ((g & 1) ? 3 : 0);
    rgb[i][2] = (b * 8 + b / 8) | ((b & 1) ? 7 : 0);
  }
  auto word = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return a << 24 | r << 16 | g << 8 | b;
  };
  palette[0] = word(rgb[0][0], rgb[0][1], rgb[0][2], 255);
  palette[1] = word(rgb[1][0], rgb[1][1], rgb[1][2], 255);
  uint32_t e2[3], e3[3];
  // When c0 > c1 the block has four colours; otherwise it has three, and index 3 is transparent
  // black (word 0).
  if (c[0] > c[1])
  {
    for (int k = 0; k < 3; k++)
    {
      // Exact thirds by multiply for sums up to 766.
      e2[k] = ((2 * rgb[0][k] + rgb[1][k] + 1) * 21846) >> 16;
      e3[k] = ((rgb[0][k] + 2 * rgb[1][k] + 1) * 21846) >> 16;
    }
    palette[2] = word(e2[0], e2[1], e2[2], 255);
    palette[3] = word(e3[0], e3[1], e3[2], 255);
  }
  else
  {
    for (int k = 0; k < 3; k++)
      e2[k] = (rgb[0][k] + rgb[1][k]) / 2;
    palette[2] = word(e2[0], e2[1], e2[2], 255);
    palette[3] = 0;
  }
}

inline void AlphaPalette(const uint8_t* block, uint32_t palette[8])
{
  // Divisions by 7 and 5 as exact multiplies for the ranges that occur (sums up to 1788).
  uint32_t a[8];
  // When a0 > a1 there are six interpolated alphas; otherwise there are four, plus fixed 0 and
  // 255.
  a[0] = block[0];
  a[1] = block[1];
  if (a[0] > a[1])
    for (uint32_t i = 1; i <= 6; i++)
      a[i + 1] = (((7 - i) * a[0] + i * a[1] + 3) * 9363) >> 16;
  else
  {
    for (uint32_t i = 1; i <= 4; i++)
      a[i + 1] = (((5 - i) * a[0] + i * a[1] + 2) * 13108) >> 16;
    a[6] = 0;
    a[7] = 255;
  }
  for (int i = 0; i < 8; i++)
    palette[i] = a[i] << 24 | (a[i] ? 0xFFFFFF : 0);
}

// Swaps red and blue of a texel word.
inline uint32_t SwapRB(uint32_t v)
{
  // For example, 0xAARRGGBB becomes 0xAABBGGRR; alpha and green stay put.
  return (v & 0xFF00FF00) | (v >> 16 & 0xFF) | (v & 0xFF) << 16;
}

// The block loop of the FourCC formats. `swapRB` writes red first (the RGBA upload order),
// `opaque` forces alpha 255 (DXT1 decoded without its alpha); both act on the four colours of a
// block, not on its texels.
template <bool kExplicitAlpha, bool kInterpolatedAlpha>
void DecodeBlocksT(const uint8_t* s, int w, int h, uint8_t* out, bool swapRB, bool opaque)
{
  uint32_t texels[16];
  const size_t pitch = (size_t)w * 4;
  for (int by = 0; by < h; by += 4)
    for (int bx = 0; bx < w; bx += 4)
    {
      if (kExplicitAlpha)
      {
        for (int row = 0; row < 4; row++)
        {
          // Each texel's alpha is 4 bits, taken lowest bits first; multiplying by 17 maps 15 to
          // 255.
          uint32_t bitsRow = (uint32_t)s[row * 2] | (uint32_t)s[row * 2 + 1] << 8;
          for (int x = 0; x < 4; x++)
            texels[row * 4 + x] = ((bitsRow >> (4 * x)) & 15) * 17 << 24;
        }
        s += 8;
      }
      else if (kInterpolatedAlpha)
      {
        uint32_t alphas[8];
        AlphaPalette(s, alphas);
        for (uint32_t& a : alphas)
          a &= 0xFF000000;
        // The 48 index bits as one little-endian string, lowest bits first.
        uint64_t bits = 0;
        // Bytes 2 to 7 of the alpha block hold sixteen 3-bit indices; building the word from byte
        // 7 down puts byte 2 in the lowest bits.
        for (int i = 7; i >= 2; i--)
          bits = bits << 8 | s[i];
        for (int i = 0; i < 16; i++, bits >>= 3)
          texels[i] = alphas[bits & 7];
        s += 8;
      }
      uint32_t colours[4];
      ColorBlock(s, colours);
      for (uint32_t& c : colours)
      {
        if (swapRB)
          c = SwapRB(c);
        if (opaque)
          c |= 0xFF000000;
        // For the alpha formats the colour's alpha byte is cleared, so the OR below keeps the
        // alpha already in the texel; this also cancels the opaque flag for those formats.
        if (kExplicitAlpha || kInterpolatedAlpha)
          c &= 0x00FFFFFF;
      }
      for (int row = 0; row < 4; row++)
      {
        // Each of bytes 4 to 7 is one row of four 2-bit indices, with the leftmost texel in the
        // lowest bits.
        uint32_t idx = s[4 + row];
        for (int x = 0; x < 4; x++)
        {
          uint32_t c = colours[(idx >> (2 * x)) & 3];
          uint32_t& t = texels[row * 4 + x];
          t = (kExplicitAlpha || kInterpolatedAlpha) ? t | c : c;
        }
      }
      s += 8;
      // Whole blocks copy four 16-byte rows directly; blocks crossing the right or bottom edge go
      // through PutBlock.
      if (bx + 4 <= w && by + 4 <= h)
        for (int row = 0; row < 4; row++)
          memcpy(out + (size_t)(by + row) * pitch + (size_t)bx * 4, texels + row * 4, 16);
      else
        PutBlock(out, w, h, bx, by, texels);
    }
}

void DecodeBlocks(const uint8_t* s, int w, int h, uint8_t* out, uint32_t format, bool swapRB,
                  bool opaque)
{
  // DXT2 and DXT3 use explicit alpha; every other format, DXT4, DXT5 or any unknown code, takes
  // the interpolated alpha path.
  if (format == DdsFourCC('D', 'X', 'T', '1'))
    DecodeBlocksT<false, false>(s, w, h, out, swapRB, opaque);
  else if (format == DdsFourCC('D', 'X', 'T', '2') || format == DdsFourCC('D', 'X', 'T', '3'))
    DecodeBlocksT<true, false>(s, w, h, out, swapRB, opaque);
  else
    DecodeBlocksT<false, true>(s, w, h, out, swapRB, opaque);
}
}  // namespace

void MemStreamSet(const uint8_t* data, size_t size)
{
  gDds.mpStream = data;
  // A null pointer gives size 0, so every later read of a nonzero count fails.
  gDds.mnStream = data ? size : 0;
  gDds.mnPos = 0;
}

bool MemStreamRead(size_t count, void* dst)
{
  // Comparing against the remaining bytes, rather than adding count to mnPos, avoids overflow.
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
  // Blocks are 8 bytes for DXT1 and 16 bytes otherwise, with sides rounded up to whole blocks. For
  // example, 6x10 DXT5 gives 2 * 3 * 16 = 96 bytes.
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
  // Every level comes out as little-endian 32-bit ARGB words, 4 bytes per texel with no padding.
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
      // A8R8G8B8 is already in the output layout, so it is copied unchanged.
      memcpy(out, s, count * 4);
      return;
    case DDSF_R8G8B8:
      for (size_t i = 0; i < count; i++)
      {
        // The three source bytes keep their order, and alpha is set to 255.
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
          // The single top bit gives either full or zero alpha.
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

  // FourCC formats are decoded without a swap or forced opacity, so a DXT1 transparent texel keeps
  // alpha 0.
  DecodeBlocks(src.mpData, w, h, out, format, false, false);
}

uint8_t* DdsDecode(int* width, int* height, int* channels, int* totalWidth, int* rowBytes)
{
  // Both allocations are released on every return path below.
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
  // A total of 0 (no level) fails just like -1; free accepts the null pixels left when nothing was
  // allocated.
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
  // rowBytes set above is channels times the top level's width, not times the total width of the
  // chain.
  RendDelete(header);
  RendDelete(ctx);
  return pixels;
}

uint8_t* GL_DecodeDXT(const uint8_t* data, const STexPic* pic, int dataSize)
{
  // Sides above 0xFFFF are refused, matching the 16-bit limit of the file decoder.
  if (!data || !pic || dataSize < 0 || pic->mWidth <= 0 || pic->mHeight <= 0 ||
      pic->mWidth > 0xFFFF || pic->mHeight > 0xFFFF)
    return nullptr;
  // FT_DXT1 is tested first, then FT_DXT3; any other flag set decodes as DXT5.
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
  // Red and blue are swapped only for an RGBA upload. DXT1 is forced opaque, so its transparent
  // palette entry gets alpha 255.
  DecodeBlocks(data, pic->mWidth, pic->mHeight, out, fourCC, gTexUploadFormat == GL_RGBA,
               fourCC == DdsFourCC('D', 'X', 'T', '1'));
  return out;
}
