// Pixel helpers of the texture code: sizes, gamma, heights, palette reduction, mip filters and
// the resampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Common/Textures/Resample.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/support/InverseColorMapReference.h"
#include "tests/support/TestHost.h"

namespace
{
std::vector<uint8_t> Texels(std::initializer_list<uint32_t> words)
{
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; i++)
      out.push_back((uint8_t)(w >> (8 * i)));
  return out;
}

uint32_t Word(const uint8_t* t)
{
  return (uint32_t)t[0] | (uint32_t)t[1] << 8 | (uint32_t)t[2] << 16 | (uint32_t)t[3] << 24;
}
}  // namespace

class TexturePixels : public CTestHost
{
};

TEST_F(TexturePixels, RoundPow2UpOrDown)
{
  struct Case { int n, up, down; };
  const Case kCases[] = {{0, 0, 0}, {-5, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 4, 2},
                         {256, 256, 256}, {257, 512, 256}, {300, 512, 256}};
  for (const Case& c : kCases)
  {
    gl_Round_Down.mIntValue = 0;
    EXPECT_EQ(TexRoundPow2(c.n), c.up) << c.n;
    gl_Round_Down.mIntValue = 1;
    EXPECT_EQ(TexRoundPow2(c.n), c.down) << c.n;
  }
}

TEST_F(TexturePixels, GammaTablesByMode)
{
  uint8_t gamma[256], pre[256];
  for (int i = 0; i < 256; i++)
  {
    gamma[i] = (uint8_t)(255 - i);
    pre[i] = (uint8_t)(i / 2);
  }
  struct Case { int gammaOnly; bool hw; uint8_t expect; };  // source byte 100
  const Case kCases[] = {{0, false, 255 - 50}, {0, true, 50}, {1, false, 155}, {1, true, 100}};
  for (const Case& c : kCases)
  {
    std::vector<uint8_t> t = Texels({0x64646464});
    TexApplyGammaTables(1, 1, t.data(), c.gammaOnly, gamma, pre, c.hw);
    EXPECT_EQ(t[0], c.expect) << c.gammaOnly << c.hw;
    EXPECT_EQ(t[2], c.expect);
    EXPECT_EQ(t[3], 100);  // alpha untouched
  }
}

TEST_F(TexturePixels, HeightBytesPickTheirChannelInOrder)
{
  std::vector<uint8_t> t = Texels({0x40302010});  // r 0x10, g 0x20, b 0x30, a 0x40
  STexPic pic = {};
  pic.mWidth = pic.mHeight = 1;
  struct Case { uint32_t flags; uint8_t expect; };
  const Case kCases[] = {{FT_HEIGHT_G | FT_HEIGHT_R, 0x20}, {FT_HEIGHT_R | FT_HEIGHT_B, 0x10},
                         {FT_HEIGHT_B | FT_HEIGHT_A, 0x30}, {FT_HEIGHT_A, 0x40},
                         {0, 0x20}};
  for (const Case& c : kCases)
  {
    uint8_t* h = TexHeightBytes(t.data(), &pic, c.flags);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h[0], c.expect) << std::hex << c.flags;
    RendDelete(h);
  }
  pic.mWidth = 0;
  EXPECT_EQ(TexHeightBytes(t.data(), &pic, 0), nullptr);
}

TEST_F(TexturePixels, MipFiltersAverageAndKeepSidesOfOne)
{
  // 2 x 2 box: per-byte mean of the block, shifted.
  std::vector<uint8_t> box = Texels({0x04040404, 0x08080808, 0x0C0C0C0C, 0x03030303});
  TexMipBox(box.data(), 2, 2);
  EXPECT_EQ(Word(box.data()), 0x06060606u);

  // A 4 x 1 row pairs its single row with itself: 2 x 1.
  std::vector<uint8_t> row = Texels({0x10, 0x20, 0x30, 0x50});
  TexMipBox(row.data(), 4, 1);
  EXPECT_EQ(Word(row.data()), 0x18u);
  EXPECT_EQ(Word(row.data() + 4), 0x40u);

  // 3x3 kernel wrapping at the edges: a single bright texel at (0, 0) of a 2 x 2 image.
  std::vector<uint8_t> k = Texels({0xA0, 0, 0, 0});
  TexMip3x3(k.data(), 2, 2);
  EXPECT_EQ(Word(k.data()), (uint32_t)(0xA0 * 4 / 16));

  // A non-square chain halves both sides down to 1 x 1.
  std::vector<uint8_t> big(64 * 16 * 4, 0x80);
  int w = 64, h = 16, levels = 0;
  std::vector<std::pair<int, int>> sizes;
  while (w > 1 || h > 1)
  {
    TexMipBox(big.data(), w, h);
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    sizes.push_back({w, h});
    levels++;
  }
  const std::vector<std::pair<int, int>> expect = {{32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1},
                                                   {1, 1}};
  EXPECT_EQ(sizes, expect);
  EXPECT_EQ(big[0], 0x80);
}

TEST_F(TexturePixels, PaletteReductionThroughTheInverseMap)
{
  STexPic pic = {};
  uint32_t palette[256] = {};
  uint8_t inv[32768];
  palette[1] = 0x00FFFFFF;  // white
  palette[2] = 0x00808080;  // grey
  pic.mHWPalette = palette;
  pic.mInvColorMap = inv;
  TexBuildInvColorMap(&pic);
  EXPECT_EQ(inv[0], 0);
  EXPECT_EQ(inv[32767], 1);
  EXPECT_EQ(inv[16 + 16 * 32 + 16 * 1024], 2);

  // Black and white average to grey; sides of 1 reduce too.
  struct Case { int w, h; std::vector<uint8_t> in; std::vector<uint8_t> out; };
  const Case kCases[] = {
      {2, 2, {0, 1, 1, 0}, {2}},
      {4, 1, {1, 1, 0, 1}, {1, 2}},
      {1, 4, {1, 1, 0, 0}, {1, 0}},
      {1, 1, {1}, {1}},
  };
  for (const Case& c : kCases)
  {
    std::vector<uint8_t> idx = c.in;
    TexReducePal8(&pic, idx.data(), c.w, c.h);
    EXPECT_EQ(std::vector<uint8_t>(idx.begin(), idx.begin() + c.out.size()), c.out)
        << c.w << "x" << c.h;
  }
}

// The palette map against the walk that compares every cell with every entry, on 320 palettes.
// Most are drawn from few component values a cell half apart, so that entries repeat and lie
// equally far from cell centres: the lowest of equally near entries must win, as in the walk.
// Alpha plays no part. Palettes come again and in turns, so that a map kept from an earlier
// palette must be the one for these colours.
TEST_F(TexturePixels, PaletteMapEqualsTheWalkOverEveryEntry)
{
  struct Kind { const char* name; int (*component)(int x); };
  const Kind kKinds[] = {
      {"any", [](int x) { return x & 255; }},
      {"coarse", [](int x) { return ((x >> 1) & 15) * 16 + (x & 1) * 8; }},   // cell edges and centres
      {"few", [](int x) { return (x % 3) * 100 + 4; }},                          // many repeats
      {"straddling", [](int x) { return 4 + 8 * ((x >> 2) & 31) + ((x & 1) ? 4 : -4); }},
  };
  uint32_t seed = 99;
  auto next = [&] { return (int)((seed = seed * 1103515245u + 12345u) >> 16); };
  uint32_t palette[256];
  uint8_t map[32768], walk[32768];
  STexPic pic = {};
  pic.mHWPalette = palette;
  pic.mInvColorMap = map;
  std::vector<std::vector<uint32_t>> earlier;
  size_t differ = 0;
  for (int round = 0; round < 320; round++)
  {
    const Kind& kind = kKinds[round % 4];
    std::vector<uint32_t> words(256);
    if (round % 10 == 9)
      words = earlier[(size_t)next() % earlier.size()];
    else
      for (uint32_t& w : words)
      {
        const int r = kind.component(next()), g = kind.component(next()), b = kind.component(next());
        w = (uint32_t)std::clamp(r, 0, 255) | (uint32_t)std::clamp(g, 0, 255) << 8 |
            (uint32_t)std::clamp(b, 0, 255) << 16 | (uint32_t)(next() & 255) << 24;
      }
    earlier.push_back(words);
    std::copy(words.begin(), words.end(), palette);
    TexBuildInvColorMap(&pic);
    SQuantColor colours[256];
    for (int e = 0; e < 256; e++)
      colours[e] = {(uint8_t)palette[e], (uint8_t)(palette[e] >> 8), (uint8_t)(palette[e] >> 16), 255};
    InverseColorMapByWalk(256, colours, 5, 5, 5, walk);
    size_t wrong = 0;
    for (int r = 0; r < 32; r++)
      for (int g = 0; g < 32; g++)
        for (int b = 0; b < 32; b++)
          wrong += map[r + g * 32 + b * 1024] != walk[(r * 32 + g) * 32 + b];
    EXPECT_EQ(wrong, 0u) << "palette " << round << " (" << kind.name << ")";
    differ += wrong;
  }
  EXPECT_EQ(differ, 0u);
}

TEST_F(TexturePixels, PointSamplingPicksColumnsAndRows)
{
  std::vector<uint8_t> src;
  for (uint32_t i = 0; i < 16; i++)
    for (int b = 0; b < 4; b++)
      src.push_back((uint8_t)i);
  struct Case { int sw, sh, dw, dh; std::vector<int> picks; };
  const Case kCases[] = {
      {4, 4, 2, 2, {1, 3, 9, 11}},
      {2, 2, 4, 4, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3}},
      {4, 4, 4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {4, 1, 3, 1, {0, 1, 3}},
  };
  for (const Case& c : kCases)
  {
    // Sources are the first rows of the 4-wide ramp, repacked to their width.
    std::vector<uint8_t> s;
    for (int y = 0; y < c.sh; y++)
      for (int x = 0; x < c.sw; x++)
        for (int b = 0; b < 4; b++)
          s.push_back((uint8_t)(y * c.sw + x));
    std::vector<uint8_t> d((size_t)c.dw * c.dh * 4 + 4, 0xEE);
    txImgResample(d.data(), c.dw, c.dh, s.data(), c.sw, c.sh);
    for (size_t i = 0; i < c.picks.size(); i++)
      EXPECT_EQ(d[i * 4], c.picks[i]) << c.sw << "->" << c.dw << " texel " << i;
    EXPECT_EQ(d[(size_t)c.dw * c.dh * 4], 0xEE);  // nothing past the end
  }

  // A source wider than 32767 texels steps without overflow.
  std::vector<uint8_t> wide(40000 * 4);
  for (int x = 0; x < 40000; x++)
    wide[(size_t)x * 4] = (uint8_t)(x / 10000);
  std::vector<uint8_t> out(4 * 4);
  txImgResample(out.data(), 4, 1, wide.data(), 40000, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[4], 1);
  EXPECT_EQ(out[8], 2);
  EXPECT_EQ(out[12], 3);
}

TEST_F(TexturePixels, AreaAveragingTruncatesOncePerPass)
{
  r_TexResampleType.mIntValue = 1;
  struct Case { int sw, sh, dw, dh; std::vector<uint32_t> in, out; };
  const Case kCases[] = {
      {3, 1, 2, 1, {0x00000030, 0x00000060, 0x00000091}, {0x40, 0x80}},
      {2, 2, 1, 1, {0, 1, 0, 1}, {0}},
      {2, 2, 2, 2, {0x01020304, 0xFFFFFFFF, 0, 0x80808080},
       {0x01020304, 0xFFFFFFFF, 0, 0x80808080}},
      {1, 1, 3, 1, {0x11223344}, {0x11223344, 0x11223344, 0x11223344}},
  };
  for (const Case& c : kCases)
  {
    std::vector<uint8_t> s;
    for (uint32_t w : c.in)
      for (int b = 0; b < 4; b++)
        s.push_back((uint8_t)(w >> (8 * b)));
    std::vector<uint8_t> d((size_t)c.dw * c.dh * 4 + 4, 0xEE);
    txImgResample(d.data(), c.dw, c.dh, s.data(), c.sw, c.sh);
    for (size_t i = 0; i < c.out.size(); i++)
      EXPECT_EQ(Word(&d[i * 4]), c.out[i]) << c.sw << "->" << c.dw << " texel " << i;
    EXPECT_EQ(d[(size_t)c.dw * c.dh * 4], 0xEE);
  }
  EXPECT_EQ(mHost.mConsole.AllTexts(), "");
}

TEST_F(TexturePixels, ImageLibraryResizeWhenTheHostAsksForIt)
{
  // A 2-texel ramp widened to 4: the library interpolates, point sampling repeats.
  std::vector<uint8_t> src = Texels({0x00000000, 0x000000FF});
  std::vector<uint8_t> d(16);
  int useLib = 1;
  gpUseImageLib = &useLib;
  txImgResample(d.data(), 4, 1, src.data(), 2, 1);
  EXPECT_EQ(d[0], 0);
  EXPECT_GT(d[4], 0);
  EXPECT_LT(d[8], 255);
  EXPECT_EQ(d[12], 255);

  useLib = 0;
  txImgResample(d.data(), 4, 1, src.data(), 2, 1);
  EXPECT_EQ(d[4], 0);
  EXPECT_EQ(d[8], 255);
}
