#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Shared/Quantize.h"
#include "tests/support/InverseColorMapReference.h"
#include "tests/support/TestHost.h"
#include "tools/ImageWriter.h"

class Quantizer : public CTestHost
{
protected:
  struct SResult
  {
    std::vector<uint8_t> mIndices;
    std::vector<SQuantColor> mPalette;
    int mnColors;
  };

  SResult Run(const std::vector<uint32_t>& px, int width, int want, bool dither)
  {
    uint8_t* idx = nullptr;
    SQuantColor* pal = nullptr;
    int colors = want;
    QuantizeImage(px.data(), (int)px.size(), width, &idx, &pal, &colors, dither);
    SResult r;
    r.mnColors = colors;
    int entries = std::min(std::max(want, 1), 256);
    if (idx)
      r.mIndices.assign(idx, idx + px.size());
    if (pal)
      r.mPalette.assign(pal, pal + entries);
    mHost.mMemory.Free(idx);
    mHost.mMemory.Free(pal);
    return r;
  }
};

TEST_F(Quantizer, FewColoursKeepOneEntryEach)
{
  // Three colours on cell centres, used 6, 4 and 2 times.
  const uint32_t a = ToolRGBA(12, 34, 60), b = ToolRGBA(204, 2, 252), c = ToolRGBA(100, 130, 20);
  std::vector<uint32_t> px = {b, a, a, b, a, c, a, b, a, c, a, b};
  for (bool dither : {false, true})
  {
    SResult r = Run(px, 4, 16, dither);
    ASSERT_EQ(r.mnColors, 3);
    // The most used colour first; the entries made stand for their cells' centres.
    EXPECT_EQ(r.mPalette[0].r, 12);
    EXPECT_EQ(r.mPalette[0].g, 34);
    EXPECT_EQ(r.mPalette[0].b, 60);
    EXPECT_EQ(r.mPalette[1].r, 204);
    EXPECT_EQ(r.mPalette[2].g, 130);
    EXPECT_EQ(r.mPalette[0].a, 255);
    for (int i = 3; i < 16; i++)  // unused entries are all-zero bytes
      EXPECT_EQ(r.mPalette[i].r + r.mPalette[i].g + r.mPalette[i].b + r.mPalette[i].a, 0) << i;
    EXPECT_EQ(r.mIndices, (std::vector<uint8_t>{1, 0, 0, 1, 0, 2, 0, 1, 0, 2, 0, 1})) << dither;
  }
}

TEST_F(Quantizer, WantedCountIsClampedAndOneColourGivesOneEntry)
{
  // 70000 pixels of one cell: its counter stops at 65535, an odd count, which the mean's
  // rounding takes one step down (an even count gives the cell centre 60, 122, 180).
  std::vector<uint32_t> flat(70000, ToolRGBA(60, 122, 180));
  struct Case { int want; int made; };
  const Case kCases[] = {{0, 1}, {-5, 1}, {1, 1}, {256, 1}, {1000, 1}};
  for (const Case& c : kCases)
  {
    SResult r = Run(flat, 700, c.want, false);
    EXPECT_EQ(r.mnColors, c.made) << c.want;
    EXPECT_EQ(r.mPalette[0].r, 59) << c.want;
    EXPECT_EQ(r.mPalette[0].g, 121) << c.want;
    EXPECT_EQ(r.mPalette[0].b, 179) << c.want;
    for (uint8_t i : r.mIndices)
      ASSERT_EQ(i, 0);
  }
}

// A rich image reduced to 256 and to 16 colours: every pixel maps to a nearby colour, and
// dithering keeps the average of an area closer to its true colour than plain mapping does.
TEST_F(Quantizer, RichImagesMapToNearbyColours)
{
  SToolImage img = MakeTestImage(96, 64, false, 3);
  for (int want : {256, 16})
  {
    SResult plain = Run(img.mPixels, 96, want, false);
    SResult dith = Run(img.mPixels, 96, want, true);
    EXPECT_EQ(plain.mnColors, want);
    int worst = 0;
    long errPlain[3] = {0, 0, 0}, errDith[3] = {0, 0, 0};
    for (size_t i = 0; i < img.mPixels.size(); i++)
    {
      const SQuantColor& p = plain.mPalette[plain.mIndices[i]];
      const SQuantColor& d = dith.mPalette[dith.mIndices[i]];
      const int src[3] = {(int)(img.mPixels[i] & 0xFF), (int)((img.mPixels[i] >> 8) & 0xFF),
                          (int)((img.mPixels[i] >> 16) & 0xFF)};
      const int pv[3] = {p.r, p.g, p.b}, dv[3] = {d.r, d.g, d.b};
      for (int ch = 0; ch < 3; ch++)
      {
        worst = std::max(worst, std::abs(pv[ch] - src[ch]));
        errPlain[ch] += pv[ch] - src[ch];
        errDith[ch] += dv[ch] - src[ch];
      }
    }
    EXPECT_LT(worst, want == 256 ? 40 : 110) << want;
    for (int ch = 0; ch < 3; ch++)
      EXPECT_LE(std::labs(errDith[ch]), std::labs(errPlain[ch]) + (long)img.mPixels.size()) << want << ch;
  }
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), 0);
}

TEST_F(Quantizer, InverseMapTakesTheNearestAndTheLowerOnTies)
{
  SQuantColor pal[3];
  pal[0] = {0, 0, 0, 255};
  pal[1] = {255, 255, 255, 255};
  pal[2] = {0, 0, 0, 255};  // the same as 0: never chosen
  std::vector<uint8_t> map(65536, 99);
  InverseColorMap(3, pal, 5, 6, 5, map.data(), nullptr);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[65535], 1);
  for (uint8_t m : map)
    ASSERT_NE(m, 2);
  // Red major: cell (red 31, green 0, blue 0) is nearer black than white.
  EXPECT_EQ(map[31 * 2048], 0);
}

// Random palettes against the walk over every colour, on both grids the map is asked for. Most
// palettes draw their components from a few values a cell half apart, so that colours lie
// equally far from cell centres and repeat: ties are common and must keep the lower index.
TEST_F(Quantizer, InverseMapEqualsTheWalkOverEveryColour)
{
  struct Grid { int rbits, gbits, bbits; };
  const Grid kGrids[] = {{5, 6, 5}, {3, 3, 2}};
  srand(12345);
  for (const Grid& grid : kGrids)
    for (int colors : {1, 2, 3, 17, 64, 255, 256})
      for (int coarse : {0, 1})
      {
        SCOPED_TRACE(testing::Message() << grid.rbits << grid.gbits << grid.bbits << " " << colors
                                        << (coarse ? " coarse" : " any"));
        std::vector<SQuantColor> pal(colors);
        for (SQuantColor& c : pal)
        {
          auto component = [&] { return (uint8_t)(coarse ? (rand() % 16) * 16 + (rand() % 2) * 4 : rand() % 256); };
          c = {component(), component(), component(), 255};
        }
        const size_t cells = (size_t)1 << (grid.rbits + grid.gbits + grid.bbits);
        std::vector<uint8_t> map(cells, 0xEE), expect(cells, 0xEE);
        std::vector<int> dist(cells, -1);
        InverseColorMap(colors, pal.data(), grid.rbits, grid.gbits, grid.bbits, map.data(), dist.data());
        InverseColorMapByWalk(colors, pal.data(), grid.rbits, grid.gbits, grid.bbits, expect.data());
        size_t differ = 0, wrongDistance = 0;
        for (size_t i = 0; i < cells; i++)
        {
          differ += map[i] != expect[i];
          // The distance given back is the cell centre's to its colour.
          const int r = (int)(i >> (grid.gbits + grid.bbits)), g = (int)(i >> grid.bbits) & ((1 << grid.gbits) - 1),
                    b = (int)i & ((1 << grid.bbits) - 1);
          const int dr = (r << (8 - grid.rbits)) + (1 << (7 - grid.rbits)) - pal[expect[i]].r;
          const int dg = (g << (8 - grid.gbits)) + (1 << (7 - grid.gbits)) - pal[expect[i]].g;
          const int db = (b << (8 - grid.bbits)) + (1 << (7 - grid.bbits)) - pal[expect[i]].b;
          wrongDistance += dist[i] != dr * dr + dg * dg + db * db;
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(wrongDistance, 0u);
      }
}
