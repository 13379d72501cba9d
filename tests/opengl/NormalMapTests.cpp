// Normal maps from height maps: both paths' numerics and their edge handling.
#include <gtest/gtest.h>

#include "Platform/WGL/GLDefs.h"

#include <cmath>
#include <vector>

#include "RenderDll/Parvane_dll/GLNormalMap.h"
#include "tests/support/TestHost.h"

// The fixture supplies the host memory whose live-block count the tests below read, so a normal
// map the code allocates and does not free shows up as a failure.
class NormalMaps : public CTestHost
{
};

TEST_F(NormalMaps, HeightMapPathDifferencesWrapAroundTheEdges)
{
  // Flat: straight up. A rise of 255 from x to x + 1 with scale 4: dx = -4.
  struct Case { std::vector<uint8_t> heights; int w, h; uint8_t texel0[4]; };
  // Heights are row-major, w by h; texel0 is the expected first RGBA texel. The 1 by 1 case has
  // only itself as a neighbour and must come out the same as the flat map.
  const Case kCases[] = {
      {{7, 7, 7, 7}, 2, 2, {255, 128, 128, 255}},
      {{0, 255, 0, 255}, 2, 2, {158, 251, 128, 255}},
      {{9}, 1, 1, {255, 128, 128, 255}},
  };
  for (const Case& c : kCases)
  {
    uint8_t* map = nmHeightToNormalMap(c.heights.data(), c.w, c.h, c.w, c.h, 4.0f);
    ASSERT_NE(map, nullptr);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(map[i], c.texel0[i]) << i;
    // The map comes from the renderer's allocator, so it goes back through RendDelete.
    RendDelete(map);
  }
}

TEST_F(NormalMaps, ReductionKeepsTheAveragedLengthInAlpha)
{
  struct Case { uint8_t texel[4]; uint8_t expect[4]; };
  // A zero alpha comes back as zero with the other channels unchanged; a full alpha changes the
  // first channel.
  const Case kCases[] = {
      {{255, 128, 128, 255}, {254, 128, 128, 255}},
      {{255, 128, 128, 0}, {255, 128, 128, 0}},
  };
  for (const Case& c : kCases)
  {
    uint8_t* map = (uint8_t*)RendAlloc(16, "malloc");
    for (int i = 0; i < 4; i++)
      memcpy(map + i * 4, c.texel, 4);
    // The test deletes only what the reduction returns, and the live-block check at the end
    // expects nothing else to be left.
    uint8_t* out = nmReduceNormalMap(map, 2, 2, 1, 1);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(out[i], c.expect[i]) << i;
    RendDelete(out);
  }
  // An odd side reduces into a map of half its size without writing past it.
  uint8_t* odd = (uint8_t*)RendAlloc(3 * 3 * 4, "malloc");
  memset(odd, 200, 3 * 3 * 4);
  RendDelete(nmReduceNormalMap(odd, 3, 3, 1, 1));
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), 0);
}

TEST_F(NormalMaps, FloatChainLevelsByShape)
{
  struct Case { int w, h; int levels; };
  // Of these shapes only the square 256 gets a full chain, 256 down to 1 in nine levels; every
  // other shape, including the square 2048 and the odd and one-wide sizes, yields a single level.
  const Case kCases[] = {{256, 256, 9}, {1, 1, 1}, {256, 128, 1}, {2048, 2048, 1}, {3, 3, 1},
                         {1, 5, 1}};
  for (const Case& c : kCases)
  {
    TArray2D<uint8_t> heights(c.w, c.h);
    heights.mfFill(100);
    TArray2D<Vec3>* chain = nullptr;
    int count = 0;
    nmComputeNormalMipChain(heights, &chain, &count, 1, 1, 1);
    EXPECT_EQ(count, c.levels) << c.w << "x" << c.h;
    ASSERT_NE(chain, nullptr);
    // Smaller maps have no interior texel, so only their level count is checked.
    if (c.w >= 3 && c.h >= 3)
    {
      // Flat: every normal (0, 0, 1), the edges included; the last level too.
      const Vec3& corner = chain[0](c.w - 1, c.h - 1);
      EXPECT_FLOAT_EQ(corner.z, 1.0f);
      EXPECT_FLOAT_EQ(chain[count - 1](0, 0).z, 1.0f);
    }
    nmFreeNormalMipChain(chain, count);
  }
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), 0);
}

TEST_F(NormalMaps, ThreeByThreeCopiesItsOnlyInteriorNormalToTheEdges)
{
  TArray2D<uint8_t> heights(3, 3);
  heights(2, 1) = 255;  // slope along x at (1, 1)
  TArray2D<Vec3>* chain = nullptr;
  int count = 0;
  nmComputeNormalMipChain(heights, &chain, &count, 1, 1, 1);
  ASSERT_EQ(count, 1);
  const Vec3 centre = chain[0](1, 1);
  // The rise lies at larger x, so the normal leans toward negative x.
  EXPECT_LT(centre.x, 0.0f);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++)
      EXPECT_FLOAT_EQ(chain[0](x, y).x, centre.x) << x << "," << y;
  nmFreeNormalMipChain(chain, count);
}

TEST_F(NormalMaps, EncodingsOfTheUnitNormal)
{
  TArray2D<Vec3> level(1, 1);
  level(0, 0) = {0.0f, 0.0f, 1.0f};
  struct Case { int internal, hilo8; int bytes; std::vector<uint8_t> expect; };
  const Case kCases[] = {
      {GL_RGB8, 0, 3, {128, 128, 255}},
      {GL_SIGNED_RGB8_NV, 0, 3, {0, 0, 127}},
      {GL_SIGNED_HILO16_NV, 0, 4, {0, 0, 0, 0}},
      {GL_SIGNED_HILO16_NV, 1, 2, {0, 0}},
      {GL_RGBA8, 0, 0, {}},
  };
  for (const Case& c : kCases)
  {
    int format = 0, type = 0;
    // The byte count per texel also fills the format and type that nmEncodeLevel then uses; a
    // count of zero means no encoding, so the case stops there.
    ASSERT_EQ(nmEncodedTexelBytes(c.internal, c.hilo8, &format, &type), c.bytes);
    if (!c.bytes)
      continue;
    std::vector<uint8_t> out(c.bytes);
    nmEncodeLevel(level, format, type, out.data());
    EXPECT_EQ(out, c.expect) << std::hex << c.internal;
  }
  // Values just below an integer round up; others round down.
  level(0, 0) = {-1.0f, 0.5f, 0.0f};
  int format, type;
  nmEncodedTexelBytes(GL_SIGNED_HILO16_NV, 0, &format, &type);
  int16_t s[2];
  nmEncodeLevel(level, format, type, (uint8_t*)s);
  EXPECT_EQ(s[0], -32767);
  EXPECT_EQ(s[1], 16383);
}
