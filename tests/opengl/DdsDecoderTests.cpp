// The software DDS and DXT decoder, against hand-built blocks and files.
#include <gtest/gtest.h>

#include "Platform/WGL/GLDefs.h"

#include <cstdlib>
#include <vector>

#include "RenderDll/Common/Textures/Dds.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/support/TestHost.h"

namespace
{
// Writes x little-endian: byte i takes bits 8i to 8i + 7, so 0x01020304 lands as 04 03 02 01.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
  for (int i = 0; i < 4; i++)
    v[at + i] = (uint8_t)(x >> (8 * i));
}

// The header fields the tests vary; every other header byte stays zero. pfFlags uses the DDS
// pixel-format bits: 0x4 for a fourCC format, 0x40 for uncompressed RGB, with 0x1 added for an
// alpha channel.
struct SDdsSpec
{
  uint32_t width, height, mipCount, pfFlags, fourCC, bits, gMask, aMask;
};

// Lays out the 4-byte magic and the 124-byte header, each field at 4 plus its header offset
// (height 8, width 12, mip count 24, pixel flags 76, fourCC 80, bit count 84, green mask 92, alpha
// mask 100); texel data starts at byte 128.
std::vector<uint8_t> MakeDds(const SDdsSpec& s, const std::vector<uint8_t>& data)
{
  std::vector<uint8_t> f(128 + data.size(), 0);
  Put32(f, 0, 0x20534444);
  Put32(f, 4 + 8, s.height);
  Put32(f, 4 + 12, s.width);
  Put32(f, 4 + 24, s.mipCount);
  Put32(f, 4 + 76, s.pfFlags);
  Put32(f, 4 + 80, s.fourCC);
  Put32(f, 4 + 84, s.bits);
  Put32(f, 4 + 92, s.gMask);
  Put32(f, 4 + 100, s.aMask);
  for (size_t i = 0; i < data.size(); i++)
    f[128 + i] = data[i];
  return f;
}

// Owns the decoder's buffer and releases it with free. Rows are `total` texels apart, not `w`,
// because mip levels sit side by side in one wide row.
struct SDecoded
{
  uint8_t* mPixels = nullptr;
  int w = 0, h = 0, channels = 0, total = 0, rowBytes = 0;
  ~SDecoded() { free(mPixels); }
  const uint8_t* At(int x, int y) const { return mPixels + ((size_t)y * total + x) * channels; }
};

void Decode(const std::vector<uint8_t>& file, SDecoded& out)
{
  // The decoder reads from the memory stream set here, so the two calls must come in this order.
  MemStreamSet(file.data(), file.size());
  out.mPixels = DdsDecode(&out.w, &out.h, &out.channels, &out.total, &out.rowBytes);
}

const uint32_t kDXT1 = DdsFourCC('D', 'X', 'T', '1');
const uint32_t kDXT3 = DdsFourCC('D', 'X', 'T', '3');
const uint32_t kDXT5 = DdsFourCC('D', 'X', 'T', '5');

// A colour block of two endpoints and one index byte for all four rows.
std::vector<uint8_t> ColourBlock(uint16_t c0, uint16_t c1, uint8_t rowIndices)
{
  // Two little-endian 565 endpoints, then one index byte per row of four texels, two bits each
  // from the low bits up: 0 picks index 0 everywhere, 0x55 index 1 everywhere, 0xC0 index 3 for
  // the row's fourth texel only.
  return {(uint8_t)c0, (uint8_t)(c0 >> 8), (uint8_t)c1, (uint8_t)(c1 >> 8),
          rowIndices, rowIndices, rowIndices, rowIndices};
}
}  // namespace

class DdsDecoder : public CTestHost
{
};

TEST_F(DdsDecoder, ColourEndpointsExpandAndInterpolate)
{
  struct Case { uint16_t c0, c1; uint32_t expect[4]; };
  const Case kCases[] = {
      // White and black, four-colour mode: thirds rounded.
      {0xFFFF, 0x0000, {0xFFFFFFFF, 0xFF000000, 0xFFAAAAAA, 0xFF555555}},
      // Each field 1: odd values fill their low bits (red 15, green 7, blue 15).
      {0x0821, 0x0000, {0xFF0F070F, 0xFF000000, 0xFF0A050A, 0xFF050205}},
      // Equal endpoints: three-colour mode, index 3 black with alpha 0.
      {0xF800, 0xF800, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0x00000000}},
      // First below second: three-colour mode, the middle truncated.
      {0x0000, 0x001F, {0xFF000000, 0xFF0000FF, 0xFF00007F, 0x00000000}},
  };
  for (const Case& c : kCases)
  {
    std::vector<uint8_t> block = ColourBlock(c.c0, c.c1, 0);
    uint32_t pal[4];
    // Palette words run alpha, red, green, blue from the top byte down. With c0 above c1, entry 2
    // is two thirds of c0 rounded (white over black gives 0xAA); otherwise it is the truncated
    // midpoint (blue 0 and 31 give 0x7F) and entry 3 is transparent black.
    DxtColorBlock(block.data(), pal);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(pal[i], c.expect[i]) << std::hex << c.c0 << " " << c.c1 << " entry " << i;
  }
}

TEST_F(DdsDecoder, AlphaPalettesOfBothModes)
{
  struct Case { uint8_t a0, a1; int expect[8]; };
  const Case kCases[] = {
      {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
      {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
      {0, 0, {0, 0, 0, 0, 0, 0, 0, 255}},
  };
  for (const Case& c : kCases)
  {
    uint8_t block[8] = {c.a0, c.a1};
    uint32_t pal[8];
    DxtAlphaPalette(block, pal);
    for (int i = 0; i < 8; i++)
    {
      // Each entry holds its alpha in the top byte over white, and alpha 0 gives an all-zero word.
      // For 255, 0 entry 2 is 6 * 255 / 7 = 218.6, rounded to 219; for 0, 255 entry 2 is 255 / 5 =
      // 51, and entries 6 and 7 are 0 and 255.
      uint32_t word = c.expect[i] ? (uint32_t)c.expect[i] << 24 | 0xFFFFFF : 0;
      EXPECT_EQ(pal[i], word) << (int)c.a0 << " " << (int)c.a1 << " entry " << i;
    }
  }
}

TEST_F(DdsDecoder, ExplicitAndInterpolatedAlphaKeepTheirAlphaUnderTheColour)
{
  // DXT3: row 0 nibbles 15, 1, 0, 8; colour index 0 (white) everywhere.
  std::vector<uint8_t> dxt3 = {0x1F, 0x80, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> colour = ColourBlock(0xFFFF, 0x0000, 0);
  dxt3.insert(dxt3.end(), colour.begin(), colour.end());
  SDecoded d3;
  Decode(MakeDds({4, 4, 0, 0x4, kDXT3, 0, 0, 0}, dxt3), d3);
  ASSERT_NE(d3.mPixels, nullptr);
  ASSERT_EQ(d3.channels, 4);
  // Nibbles are read low first and scaled by 17: 15 gives 255, 1 gives 17, 8 gives 136.
  const int kAlpha3[4] = {255, 17, 0, 136};
  for (int x = 0; x < 4; x++)
  {
    EXPECT_EQ(d3.At(x, 0)[3], kAlpha3[x]);
    EXPECT_EQ(d3.At(x, 0)[0], 255);  // the colour replaces only the low bytes
  }

  // DXT5: a0 = 255, a1 = 0, indices 0..7 across rows 0 and 1.
  std::vector<uint8_t> dxt5 = {255, 0, 0x88, 0xC6, 0xFA, 0, 0, 0};
  dxt5.insert(dxt5.end(), colour.begin(), colour.end());
  SDecoded d5;
  Decode(MakeDds({4, 4, 0, 0x4, kDXT5, 0, 0, 0}, dxt5), d5);
  ASSERT_NE(d5.mPixels, nullptr);
  // Index bits are taken three per texel from the low bit of 0x88 up, giving 0 to 7 in order, so
  // texel i shows entry i of the 255, 0 palette; the zero bytes of rows 2 and 3 pick entry 0.
  const int kAlpha5[8] = {255, 0, 219, 182, 146, 109, 73, 36};
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(d5.At(i % 4, i / 4)[3], kAlpha5[i]) << i;
  EXPECT_EQ(d5.At(0, 2)[3], 255);
}

TEST_F(DdsDecoder, PartialEdgeBlocksWriteOnlyInsideTexels)
{
  // 6 x 6 DXT1 with alpha bit: 2 x 2 blocks, every texel index 1 (red).
  std::vector<uint8_t> data;
  for (int b = 0; b < 4; b++)
  {
    std::vector<uint8_t> block = ColourBlock(0x0000, 0xF800, 0x55);
    data.insert(data.end(), block.begin(), block.end());
  }
  SDecoded d;
  // Flags 0x5 (fourCC with alpha) give four channels; endpoint 0 below endpoint 1 is three-colour
  // mode, so index 1 is pure red, stored blue first.
  Decode(MakeDds({6, 6, 0, 0x5, kDXT1, 0, 0, 0}, data), d);
  ASSERT_NE(d.mPixels, nullptr);
  EXPECT_EQ(d.w, 6);
  // The buffer is exactly 6 texels wide: the blocks' texels beyond column and row 5 have no place
  // in it.
  EXPECT_EQ(d.total, 6);
  EXPECT_EQ(d.channels, 4);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++)
    {
      const uint8_t* t = d.At(x, y);
      EXPECT_TRUE(t[0] == 0 && t[1] == 0 && t[2] == 255 && t[3] == 255) << x << "," << y;
    }
}

TEST_F(DdsDecoder, SixteenBitTexelsFillTheirLowBitsWhenOdd)
{
  struct Case { uint32_t pfFlags, gMask, aMask; uint16_t texel; uint8_t bgra[4]; };
  // Channels widen by shifting left, with ones filling the freed low bits when the value is odd:
  // 0x1234 under mask 0xF000 gives blue 4 as 0x40, green 3 as 0x3F, red 2 as 0x20 and alpha 1 as
  // 0x1F; a single alpha bit gives 0 or 255.
  const Case kCases[] = {
      {0x40, 0x7E0, 0, 0x0821, {0x0F, 0x07, 0x0F, 255}},
      {0x40, 0x7E0, 0, 0x1042, {0x10, 0x08, 0x10, 255}},
      {0x41, 0, 0x8000, 0x8421, {0x0F, 0x0F, 0x0F, 255}},
      {0x41, 0, 0x8000, 0x0000, {0, 0, 0, 0}},
      {0x41, 0, 0xF000, 0x1234, {0x40, 0x3F, 0x20, 0x1F}},
  };
  for (const Case& c : kCases)
  {
    SDecoded d;
    Decode(MakeDds({1, 1, 0, c.pfFlags, 0, 16, c.gMask, c.aMask},
                   {(uint8_t)c.texel, (uint8_t)(c.texel >> 8)}),
           d);
    ASSERT_NE(d.mPixels, nullptr) << std::hex << c.texel;
    for (int i = 0; i < d.channels; i++)
      EXPECT_EQ(d.At(0, 0)[i], c.bgra[i]) << std::hex << c.texel << " byte " << i;
  }
}

TEST_F(DdsDecoder, MipLevelsLieSideBySide)
{
  // 256 x 64 with a mip count: levels of 64, 32, 16, 8, 4 rows, 496 texels in all.
  std::vector<uint8_t> data;
  int w = 256, h = 64;
  // Five levels down to 16 x 4; the header claims 9, but the decoded width 256 + 128 + 64 + 32 +
  // 16 = 496 shows the decoder stops there.
  for (int level = 0; level < 5; level++, w /= 2, h /= 2)
  {
    // Every level a different pure colour: index 0 of endpoint `level + 1` in blue.
    for (int b = 0; b < (w / 4) * (h / 4); b++)
    {
      std::vector<uint8_t> block = ColourBlock((uint16_t)(level + 1), 0, 0);
      data.insert(data.end(), block.begin(), block.end());
    }
  }
  SDecoded d;
  Decode(MakeDds({256, 64, 9, 0x4, kDXT1, 0, 0, 0}, data), d);
  ASSERT_NE(d.mPixels, nullptr);
  EXPECT_EQ(d.total, 496);
  EXPECT_EQ(d.h, 64);
  EXPECT_EQ(d.channels, 3);
  // rowBytes is the top level's row in bytes, not the stride of the 496-texel buffer.
  EXPECT_EQ(d.rowBytes, 3 * 256);
  const int kStart[5] = {0, 256, 384, 448, 480};
  for (int level = 0; level < 5; level++)
  {
    // The 5-bit blue `level + 1`, widened as in SixteenBitTexelsFillTheirLowBitsWhenOdd: 1 gives
    // 15, 2 gives 16, 3 gives 31.
    uint8_t blue = (uint8_t)(((level + 1) * 8 + (level + 1) / 8) | (((level + 1) & 1) ? 7 : 0));
    EXPECT_EQ(d.At(kStart[level], 0)[0], blue) << level;
  }
  EXPECT_EQ(d.At(495, 3)[0], d.At(480, 0)[0]);
  EXPECT_EQ(d.At(495, 4)[0], 0);  // below the fifth level stays zero
}

TEST_F(DdsDecoder, BadFilesDecodeToNothing)
{
  std::vector<uint8_t> block = ColourBlock(0xFFFF, 0, 0);
  struct Case { const char* what; std::vector<uint8_t> file; };
  std::vector<uint8_t> badMagic = MakeDds({4, 4, 0, 0x4, kDXT1, 0, 0, 0}, block);
  badMagic[0] = 'X';
  // One block where an 8 x 8 DXT1 needs four; the next case cuts the file to 60 bytes, short of
  // the 128-byte header.
  std::vector<uint8_t> truncated = MakeDds({8, 8, 0, 0x4, kDXT1, 0, 0, 0}, block);
  std::vector<uint8_t> shortHeader = MakeDds({4, 4, 0, 0x4, kDXT1, 0, 0, 0}, {});
  shortHeader.resize(60);
  const Case kCases[] = {
      {"bad magic", badMagic},
      {"data shorter than the level", truncated},
      {"header cut short", shortHeader},
      {"unsupported format", MakeDds({4, 4, 0, 0x40, 0, 8, 0, 0}, block)},
      {"width above 16 bits", MakeDds({0x10004, 4, 0, 0x4, kDXT1, 0, 0, 0}, block)},
      {"zero height", MakeDds({4, 0, 0, 0x4, kDXT1, 0, 0, 0}, block)},
      {"mip chain of a side below 4", MakeDds({2, 2, 1, 0x4, kDXT1, 0, 0, 0}, block)},
  };
  for (const Case& c : kCases)
  {
    SDecoded d;
    Decode(c.file, d);
    EXPECT_EQ(d.mPixels, nullptr) << c.what;
  }
}

TEST_F(DdsDecoder, DecodedTexturesFollowTheUploadByteOrder)
{
  STexPic pic = {};
  pic.mWidth = 4;
  pic.mHeight = 4;
  pic.mFlags = FT_DXT1;
  // Index 3 in three-colour mode: black with alpha 0 in the block, opaque after the decode.
  std::vector<uint8_t> red = ColourBlock(0xF800, 0xF800, 0xC0);
  struct Case { int format; uint8_t first[4]; };
  const Case kCases[] = {{GL_RGBA, {255, 0, 0, 255}}, {GL_BGRA_EXT, {0, 0, 255, 255}}};
  for (const Case& c : kCases)
  {
    // Output order follows gTexUploadFormat: red first for GL_RGBA, blue first for GL_BGRA_EXT;
    // the global is set back to GL_RGBA after the loop.
    gTexUploadFormat = c.format;
    uint8_t* out = GL_DecodeDXT(red.data(), &pic, (int)red.size());
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(out[i], c.first[i]) << i;
    EXPECT_EQ(out[3 * 4 + 3], 255);  // index 3
    EXPECT_EQ(out[3 * 4 + 0], 0);
    // The buffer comes from the host's allocator, so LiveBlocks at the end checks that nothing is
    // left, the failing call included.
    mHost.mMemory.Free(out);
  }
  gTexUploadFormat = GL_RGBA;
  EXPECT_EQ(GL_DecodeDXT(red.data(), &pic, 4), nullptr);  // payload shorter than the level
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), 0);
}
