// Texture lumps of ".ytx" packs: header checks against the lump's length, and the conversion of
// each pixel kind into the upload byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/WGL/GLDefs.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/support/TestHost.h"

namespace
{
struct SLumpSpec
{
  int width, height, offset, kind, flags;
};

// Builds a zeroed lump of TEXLUMP_HEADER plus data bytes, writes the spec's fields and three fixed
// values at their header offsets, then copies the data right after the header. The spec's offset
// is only written; the data always starts at TEXLUMP_HEADER.
std::vector<uint8_t> MakeLump(const SLumpSpec& s, const std::vector<uint8_t>& data)
{
  std::vector<uint8_t> lump(TEXLUMP_HEADER + data.size(), 0);
  // Writes v's four bytes in the host's byte order at byte `at` of the lump.
  auto put = [&](int at, int v) { memcpy(&lump[at], &v, 4); };
  put(32, s.width);
  put(36, s.height);
  put(40, s.offset);
  put(76, s.kind);
  put(84, s.flags);
  // EachKindConvertsInUploadOrder expects mMean[2] to read back as 255 although 300 is written
  // here, because the parsed means are kept within 0..255.
  put(96, 10);
  put(100, 20);
  put(104, 300);
  for (size_t i = 0; i < data.size(); i++)
    lump[TEXLUMP_HEADER + i] = data[i];
  return lump;
}

// 256 four-byte entries, where entry i is (i, 100, 50, 255).
std::vector<uint8_t> Palette(uint8_t alphaOfEntry1)
{
  std::vector<uint8_t> pal(1024, 0);
  for (int i = 0; i < 256; i++)
  {
    pal[i * 4] = (uint8_t)i;
    pal[i * 4 + 1] = 100;
    pal[i * 4 + 2] = 50;
    pal[i * 4 + 3] = 255;
  }
  // Byte 7 is entry 1's fourth byte, its alpha.
  pal[7] = alphaOfEntry1;
  return pal;
}
}  // namespace

class TextureLump : public CTestHost
{
};

TEST_F(TextureLump, LyingHeadersAreRefused)
{
  // Each case fills the data with bytes of 7 and names the reason string the parser must give. For
  // example, 4 x 4 RGBA32 needs 64 bytes, so 63 fails. An embedded palette needs 1024 bytes before
  // its 16 indices, and 8 x 8 DXT1 needs 32 bytes for its top level.
  struct Case { const char* what; SLumpSpec spec; size_t data; const char* why; };
  const Case kCases[] = {
      {"zero width", {0, 4, 108, TK_RGBA32, 0}, 64, "bad size"},
      {"huge height", {4, 1 << 30, 108, TK_RGBA32, 0}, 64, "bad size"},
      {"offset inside the header", {4, 4, 100, TK_RGBA32, 0}, 64, "bad data offset"},
      {"offset past the lump", {4, 4, 1000, TK_RGBA32, 0}, 64, "bad data offset"},
      {"texels cut short", {4, 4, 108, TK_RGBA32, 0}, 63, "data shorter than its picture"},
      {"embedded palette cut", {4, 4, 108, TK_PAL8, 1}, 1000, "data shorter than its palette"},
      {"indices cut", {4, 4, 108, TK_PAL8, 1}, 1024 + 15, "data shorter than its picture"},
      {"no compressed data", {4, 4, 108, TK_DXT1, 0}, 0, "data shorter than its picture"},
      {"compressed top level cut", {8, 8, 108, TK_DXT1, 0}, 31, "data shorter than its picture"},
      {"huge compressed picture", {4096, 4096, 108, TK_DXT5, 0}, 16,
       "data shorter than its picture"},
  };
  for (const Case& c : kCases)
  {
    std::vector<uint8_t> lump = MakeLump(c.spec, std::vector<uint8_t>(c.data, 7));
    STexLump parsed;
    const char* why = "";
    EXPECT_FALSE(TexLumpParse(lump.data(), lump.size(), &parsed, &why)) << c.what;
    EXPECT_STREQ(why, c.why) << c.what;
  }
  STexLump parsed;
  const char* why = "";
  // A null buffer and a 50-byte buffer are both refused. The 50-byte buffer is shorter even than
  // offset 100, which the cases above treat as inside the header.
  EXPECT_FALSE(TexLumpParse(nullptr, 0, &parsed, &why));
  EXPECT_FALSE(TexLumpParse(std::vector<uint8_t>(50).data(), 50, &parsed, &why));
}

TEST_F(TextureLump, CompressedLumpsHoldTheirWholeLevelsOnly)
{
  // 8 x 8 DXT1: levels of 32, 8, 8 and 8 bytes; DXT5 blocks are 16 bytes.
  struct Case { int kind; size_t bytes, kept; };
  // Only whole levels are kept. 43 bytes keeps 32 + 8 = 40, 90 keeps all four levels (56), and
  // DXT5 79 keeps its 64-byte top level because the next level needs 16 more.
  const Case kCases[] = {{TK_DXT1, 32, 32}, {TK_DXT1, 43, 40}, {TK_DXT1, 56, 56},
                         {TK_DXT1, 90, 56}, {TK_DXT5, 64, 64}, {TK_DXT5, 79, 64}};
  for (const Case& c : kCases)
  {
    std::vector<uint8_t> lump = MakeLump({8, 8, 108, c.kind, 0}, std::vector<uint8_t>(c.bytes));
    STexLump parsed;
    const char* why = "";
    ASSERT_TRUE(TexLumpParse(lump.data(), lump.size(), &parsed, &why)) << c.bytes << ": " << why;
    EXPECT_EQ(parsed.mnData, c.kept) << c.bytes;
  }
}

TEST_F(TextureLump, EachKindConvertsInUploadOrder)
{
  // The embedded data is the palette followed by the indices 1 and 2, so texel 0 is entry 1, whose
  // alpha is 128.
  std::vector<uint8_t> pal = Palette(128);
  std::vector<uint8_t> embedded = pal;
  embedded.insert(embedded.end(), {1, 2});
  struct Case
  {
    const char* what; SLumpSpec spec; std::vector<uint8_t> data; uint32_t flagsIn;
    int format; std::vector<uint8_t> texel0; bool alpha;
  };
  // GL_BGRA_EXT swaps the first and third bytes, so 1,2,3 becomes 3,2,1. RGB24 gains an alpha of
  // 255 and leaves FT_ALPHA clear. Asking for FT_ALPHA replaces the alpha with the largest of 1,
  // 100 and 50.
  const Case kCases[] = {
      {"rgb", {2, 1, 108, TK_RGB24, 0}, {1, 2, 3, 4, 5, 6}, 0, GL_RGBA, {1, 2, 3, 255}, false},
      {"rgb bgra", {2, 1, 108, TK_RGB24, 0}, {1, 2, 3, 4, 5, 6}, 0, GL_BGRA_EXT, {3, 2, 1, 255},
       false},
      {"rgba", {1, 1, 108, TK_RGBA32, 0}, {9, 8, 7, 6}, 0, GL_RGBA, {9, 8, 7, 6}, true},
      {"palette in the lump, entry with alpha 128", {2, 1, 108, TK_PAL8, 1}, embedded, 0,
       GL_RGBA, {1, 100, 50, 128}, true},
      {"alpha asked for: brightest component", {2, 1, 108, TK_PAL8, 1}, embedded, FT_ALPHA,
       GL_RGBA, {1, 100, 50, 100}, true},
  };
  for (const Case& c : kCases)
  {
    // The upload format is a global, so it is set before parsing and converting.
    gTexUploadFormat = c.format;
    std::vector<uint8_t> lump = MakeLump(c.spec, c.data);
    STexLump parsed;
    const char* why = "";
    ASSERT_TRUE(TexLumpParse(lump.data(), lump.size(), &parsed, &why)) << c.what << ": " << why;
    EXPECT_FLOAT_EQ(parsed.mMean[2], 255.0f);  // means stay within 0..255
    uint32_t flags = c.flagsIn;
    // A null palette argument means the lump must supply its own.
    uint8_t* texels = TexLumpToTexels(parsed, nullptr, &flags);
    ASSERT_NE(texels, nullptr) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(texels, texels + 4), c.texel0) << c.what;
    EXPECT_EQ((flags & FT_ALPHA) != 0, c.alpha) << c.what;
    // Texels come from the renderer's allocator, so they are freed with RendDelete; the check on
    // live blocks at the end relies on this.
    RendDelete(texels);
  }

  // Indices without a palette of their own take the pack's, and are an error without it.
  gTexUploadFormat = GL_RGBA;
  // Flags 0 means the lump has no palette of its own.
  std::vector<uint8_t> lump = MakeLump({2, 1, 108, TK_PAL8, 0}, {1, 2});
  STexLump parsed;
  const char* why = "";
  ASSERT_TRUE(TexLumpParse(lump.data(), lump.size(), &parsed, &why));
  uint32_t flags = 0;
  EXPECT_EQ(TexLumpToTexels(parsed, nullptr, &flags), nullptr);
  std::vector<uint8_t> shared = Palette(255);
  uint8_t* texels = TexLumpToTexels(parsed, shared.data(), &flags);
  ASSERT_NE(texels, nullptr);
  // Byte 4 is texel 1, which uses index 2 of the shared palette, and that entry's first byte is 2.
  // The flags stay 0 because every shared entry has an alpha of 255.
  EXPECT_EQ(texels[4], 2);
  EXPECT_EQ(flags, 0u);
  RendDelete(texels);
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), 0);
}

