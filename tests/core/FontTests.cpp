// Bitmap fonts: glyph tables, wrapping, measuring, printing with escapes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "RenderDll/Common/Effectors/Effector.h"
#include "tools/NullBackEnd/NullRender.h"
#include "tests/support/TestHost.h"
#include "tools/FontWriter.h"

namespace {

// A renderer whose font effectors exist and whose screen quads are recorded.
class CFontRenderer : public CRender3DNull
{
public:
  CFontRenderer() : CRender3DNull(0, 0) {}

  struct SQuad { SPicRect dst, src; float colour[4]; };

  SEffector* mfEfForName(const char* name, int, int, int) override
  {
    mRequested.push_back(name);
    return mbEffectors ? &mEffectorStandIn : nullptr;
  }
  int mfDrawPartialEf(SEffector*, SPicRect* dst, SPicRect* src, const float* colour, float,
                      float) override
  {
    SQuad q{*dst, *src, {colour[0], colour[1], colour[2], colour[3]}};
    mQuads.push_back(q);
    return 1;
  }
  void mfFlush2D(int) override { mnFlushes++; }

  bool mbEffectors = true;
  SEffector mEffectorStandIn{};  // a compiled effector without layers
  int mnFlushes = 0;
  std::vector<std::string> mRequested;
  std::vector<SQuad> mQuads;
};

// Glyph i: 8 wide and 10 high, except where a test widens one.
std::vector<SFontGlyph> PlainGlyphs(int count)
{
  std::vector<SFontGlyph> glyphs;
  for (int i = 0; i < count; i++)
    glyphs.push_back({(int16_t)(i * 8), (int16_t)(i / 32 * 10), 8, 10});
  return glyphs;
}

void WriteBytes(const char* path, const std::vector<unsigned char>& bytes)
{
  FILE* f = fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::vector<unsigned char> CountOnly(int count, int glyphBytes)
{
  std::vector<unsigned char> b;
  for (int i = 0; i < 4; i++)
    b.push_back((unsigned char)((unsigned)count >> (8 * i)));
  b.resize(4 + glyphBytes, 1);
  return b;
}

class Fonts : public CTestHost
{
protected:
  void SetUp() override
  {
    mpRender = new CFontRenderer;
    gpRender = mpRender;
    mpRender->mWidth = 100;
    mpRender->mHeight = 80;
    SFontInfo& f = mpRender->mFonts[0];
    snprintf(f.mName, sizeof(f.mName), "Font_medium");
    ASSERT_TRUE(WriteGlyphTable("plain.ofs", PlainGlyphs(94)));
    ASSERT_EQ(FontLoadGlyphTable(f, "plain.ofs", 256, 128), 1);
    mpRender->mfSetFont(0);
  }
  std::vector<std::string> Wrap(const char* text, int cursor, int* widest = nullptr)
  {
    mHost.mTextX = cursor;
    std::vector<std::string> out;
    for (char** l = mpRender->mfWrapText(text, 0, widest); l && *l; l++)
      out.push_back(*l);
    return out;
  }
  CFontRenderer* mpRender = nullptr;
};

// Glyph tables. A count the file cannot hold is refused with a message naming the font; the
// font keeps no glyphs. A count of 0 is a font, of no glyphs.
struct TableCase { const char* what; std::vector<unsigned char> bytes; int loaded, glyphs; const char* message; };

TEST_F(Fonts, GlyphTablesAreReadOrRefusedWithAMessage)
{
  const TableCase kCases[] = {
    {"255 glyphs", CountOnly(255, 255 * 8), 1, 255, nullptr},
    {"256 glyphs", CountOnly(256, 256 * 8), 0, 0, "Font 'Font_medium' has too many symbols (256)\n"},
    {"negative count", CountOnly(-3, 64), 0, 0, "Font 'Font_medium' has a bad symbol count (-3) in 'f.ofs'\n"},
    {"no glyphs", CountOnly(0, 0), 1, 0, nullptr},
    {"short file", CountOnly(10, 10 * 8 - 1), 0, 0, "Font 'Font_medium': 'f.ofs' is too short for 10 symbols\n"},
    {"no count", {1, 2}, 0, 0, "Font 'Font_medium' has a bad symbol count (-1) in 'f.ofs'\n"},
  };
  for (const TableCase& c : kCases)
  {
    SCOPED_TRACE(c.what);
    mHost.mConsole.Clear();
    WriteBytes("f.ofs", c.bytes);
    SFontInfo f{};
    snprintf(f.mName, sizeof(f.mName), "Font_medium");
    EXPECT_EQ(FontLoadGlyphTable(f, "f.ofs", 256, 256), c.loaded);
    EXPECT_EQ(f.mnGlyphs, c.glyphs);
    if (c.message)
    {
      ASSERT_EQ(mHost.mConsole.mMessages.size(), 1u);
      EXPECT_EQ(mHost.mConsole.mMessages[0].mLevel, 3);
      EXPECT_EQ(mHost.mConsole.mMessages[0].mText, c.message);
    }
    else
      EXPECT_TRUE(mHost.mConsole.mMessages.empty());
  }
  // A missing file is skipped without a word.
  mHost.mConsole.Clear();
  SFontInfo f{};
  EXPECT_EQ(FontLoadGlyphTable(f, "missing.ofs", 256, 256), 0);
  EXPECT_TRUE(mHost.mConsole.mMessages.empty());
  // Nor does a FIFO in a table's place hold the load for a writer that never comes.
  ASSERT_EQ(mkfifo("fifo.ofs", 0600), 0);
  EXPECT_EQ(FontLoadGlyphTable(f, "fifo.ofs", 256, 256), 0);
  EXPECT_TRUE(mHost.mConsole.mMessages.empty());
}

TEST_F(Fonts, TableFieldsAndGlyphLookup)
{
  std::vector<SFontGlyph> glyphs = PlainGlyphs(40);
  glyphs[0] = {1, 2, 5, 12};     // '!': also the line height
  glyphs[32] = {300, 7, 9, 11};  // 'A'
  ASSERT_TRUE(WriteGlyphTable("t.ofs", glyphs));
  SFontInfo& f = mpRender->mFonts[0];
  ASSERT_EQ(FontLoadGlyphTable(f, "t.ofs", 512, 64), 1);
  EXPECT_EQ(f.mnLineHeight, 12);
  EXPECT_EQ(f.mnCharSpacing, 2);
  EXPECT_EQ(f.mnSpaceWidth, 4);
  EXPECT_FLOAT_EQ(f.mfInvTexWidth, 1.0f / 512);
  EXPECT_FLOAT_EQ(f.mfInvTexHeight, 1.0f / 64);
  EXPECT_EQ(f.mGlyphs[32].mX, 300);

  struct { int ch, width, height; } kChars[] = {
    {'!', 5, 12}, {'A', 9, 11}, {'~', 5, 12}, {10, 5, 12}, {200, 5, 12}};
  for (auto& c : kChars)
  {
    int w = -1, h = -1;
    mpRender->mfGetCharSize(c.ch, &w, &h);
    EXPECT_EQ(w, c.width) << c.ch;
    EXPECT_EQ(h, c.height) << c.ch;
    EXPECT_EQ(mpRender->mfGetCharWidth(c.ch), c.width);
    EXPECT_EQ(mpRender->mfGetCharHeight(c.ch), c.height);
  }
}

TEST_F(Fonts, SetFontOutsideTheFourSelectsFontZero)
{
  for (int n : {4, -1})
  {
    mpRender->mfSetFont(2);
    mpRender->mfSetFont(n);
    EXPECT_EQ(mpRender->mfGetFont(), 0) << n;
  }
}

// Every glyph advances 10 (8 + spacing), a blank 4; the screen is 100 wide. The widest x counts
// the glyph that broke a line.
struct WrapCase { const char* text; int cursor; std::vector<std::string> lines; int widest; };

TEST_F(Fonts, WrapBreaksAtBlanksOrBeforeTheCharacterThatDoesNotFit)
{
  const WrapCase kCases[] = {
    {"abc\ndef", 0, {"abc", "def"}, 30},
    {"aaaa bbbb cccc", 0, {"aaaa bbbb", "cccc"}, 108},              // the blank is dropped
    {"abcdefghijklmno", 0, {"abcdefghij", "klmno"}, 110},           // no blank: nothing lost
    {"abcdefghijklmno", 50, {"abcde", "fghij", "klmno"}, 110},      // lines start at the cursor
    {"a\\b255/0/0/255|bc", 0, {"a\\b255/0/0/255|bc"}, 30},         // colour escape takes no room
    {"a\\t90bc", 0, {"a\\t90b", "c"}, 110},                        // tab moves x
    {"abcdefghij", 0, {"abcdefghij"}, 100},                         // exactly the screen: no break
    {"a\r\rb", 0, {"a\r\rb"}, 20},
    {"abc\n", 0, {"abc"}, 30},
    {"", 0, {}, 0},
  };
  for (const WrapCase& c : kCases)
  {
    SCOPED_TRACE(c.text);
    int widest = -1;
    EXPECT_EQ(Wrap(c.text, c.cursor, &widest), c.lines);
    EXPECT_EQ(widest, c.widest);
  }
}

TEST_F(Fonts, AGlyphWiderThanTheScreenStillEnds)
{
  mpRender->mWidth = 5;
  EXPECT_EQ(Wrap("ab", 0), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Fonts, MeasureStartsAtZeroAndCountsLines)
{
  int w = -1, h = -1;
  mHost.mTextX = 70;
  mpRender->mfMeasureText("abc\nde", 0, &w, &h);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 20);
  mpRender->mfMeasureText("", 0, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(Fonts, LineBuffersAreBounded)
{
  std::string many;
  for (int i = 0; i < 100; i++)
    many += "x\n";
  EXPECT_EQ(Wrap(many.c_str(), 0).size(), 39u);

  // 30 lines of 200 characters: more text than the 4096-byte block holds.
  mpRender->mWidth = 100000;
  std::string big;
  for (int i = 0; i < 30; i++)
    big += std::string(200, 'y') + "\n";
  std::vector<std::string> lines = Wrap(big.c_str(), 0);
  EXPECT_EQ(lines.size(), 4096u / 201);
  for (const std::string& l : lines)
    EXPECT_EQ(l, std::string(200, 'y'));
}

TEST_F(Fonts, PrintDrawsGlyphQuadsWithEscapes)
{
  mHost.mTextX = 10;
  mHost.mTextY = 20;
  mpRender->mfPrintText("A\\b255/0/0/255|B\\c7/7/0/7|C\\t60|D E", 0, 0, 0);
  const auto& q = mpRender->mQuads;
  ASSERT_EQ(q.size(), 5u);
  struct { int x; float r, g, b, a; int srcX; } kQuads[] = {
    {10, 1, 1, 1, 1, 32 * 8}, {20, 1, 0, 0, 1, 33 * 8}, {30, 1, 1, 0, 1, 34 * 8},
    {60, 1, 1, 0, 1, 35 * 8}, {74, 1, 1, 0, 1, 36 * 8}};
  for (size_t i = 0; i < q.size(); i++)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(q[i].dst.x, kQuads[i].x);
    EXPECT_EQ(q[i].dst.y, 20);
    EXPECT_EQ(q[i].dst.width, 8);
    EXPECT_EQ(q[i].dst.height, 10);
    EXPECT_EQ(q[i].src.x, kQuads[i].srcX);
    EXPECT_FLOAT_EQ(q[i].colour[0], kQuads[i].r);
    EXPECT_FLOAT_EQ(q[i].colour[1], kQuads[i].g);
    EXPECT_FLOAT_EQ(q[i].colour[2], kQuads[i].b);
    EXPECT_FLOAT_EQ(q[i].colour[3], kQuads[i].a);
  }
  // The cursor ends after the last glyph on the line below.
  EXPECT_EQ(mHost.mTextX, 84);
  EXPECT_EQ(mHost.mTextY, 30);
}

// Colour escapes read their numbers as "%i" does: octal after a leading 0, hexadecimal after 0x.
struct EscapeCase { const char* text; float r, g, b, a; };
const EscapeCase kEscapes[] = {
  {"\\b0xff/0/0377/255|A", 1, 0, 1, 1},
  {"\\b010/0X10/0/255|A", 8 / 255.0f, 16 / 255.0f, 0, 1},
  {"\\c07/0x7/0/07|A", 1, 1, 0, 1},
  {"\\b255/-3|A", 1, 0, 1, 1},  // clamped; the rest keep white
};

TEST_F(Fonts, ColourEscapesReadNumbersInEveryBase)
{
  for (const EscapeCase& c : kEscapes)
  {
    SCOPED_TRACE(c.text);
    mpRender->mQuads.clear();
    mpRender->mfPrintText(c.text, 0, 0, 0);
    ASSERT_EQ(mpRender->mQuads.size(), 1u);
    const float* colour = mpRender->mQuads[0].colour;
    EXPECT_FLOAT_EQ(colour[0], c.r);
    EXPECT_FLOAT_EQ(colour[1], c.g);
    EXPECT_FLOAT_EQ(colour[2], c.b);
    EXPECT_FLOAT_EQ(colour[3], c.a);
  }
}

TEST_F(Fonts, BottomAlignedPrintsStackUpwards)
{
  mHost.mTextY = 80;
  mHost.mTextX = 0;
  mpRender->mfPrintText("one\ntwo", 3, -1, 1);
  EXPECT_EQ(mHost.mTextY, 60);
  ASSERT_EQ(mpRender->mQuads.size(), 6u);
  EXPECT_EQ(mpRender->mQuads[0].dst.y, 60);
  EXPECT_EQ(mpRender->mQuads[3].dst.y, 70);
  EXPECT_EQ(mpRender->mnFlushes, 2);
  mHost.mTextX = 0;
  mpRender->mfPrintText("three", 3, -1, 1);
  EXPECT_EQ(mHost.mTextY, 50);
}

// A drawn character's size is its glyph's times the scale, rounded; scales past an int stop at
// its ends, and scales that are not numbers draw nothing.
TEST_F(Fonts, DrawCharScalesItsGlyph)
{
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  struct Case { float sx, sy; int advance; size_t quads; int w, h; };
  const Case kCases[] = {
    {1, 1, 8, 1, 8, 10},
    {1.5f, 0.5f, 12, 1, 12, 5},
    {1e30f, -1e30f, INT_MAX, 1, INT_MAX, INT_MIN},
    {nan, 1, 0, 0, 0, 0},
    {1, -inf, 0, 0, 0, 0},
  };
  const float white[4] = {1, 1, 1, 1};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.sx << " " << c.sy);
    mpRender->mQuads.clear();
    EXPECT_EQ(mpRender->mfDrawChar('A', 3, 4, white, c.sx, c.sy), c.advance);
    ASSERT_EQ(mpRender->mQuads.size(), c.quads);
    if (c.quads)
    {
      EXPECT_EQ(mpRender->mQuads[0].dst.width, c.w);
      EXPECT_EQ(mpRender->mQuads[0].dst.height, c.h);
    }
  }
}

// Centred text stands half the widest x (the glyph that broke a line included) left of the middle.
TEST_F(Fonts, CentredPrintsStandByTheWidestX)
{
  mHost.mTextX = 0;
  mHost.mTextY = 0;
  mpRender->mfPrintText("aaaa bbbb cccc", 4, 0, 0);
  ASSERT_EQ(mpRender->mQuads.size(), 12u);
  EXPECT_EQ(mpRender->mQuads[0].dst.x, 100 / 2 - 108 / 2);
  EXPECT_EQ(mpRender->mQuads[8].dst.x, 100 / 2 - 108 / 2);
}

TEST_F(Fonts, RightLimitEndsTheFirstLineAndDropsTheRest)
{
  mHost.mTextX = 0;
  mHost.mTextY = 0;
  mpRender->mfPrintText("abcdef\nghi", 0, 25, 0);
  EXPECT_EQ(mpRender->mQuads.size(), 3u);
}

TEST_F(Fonts, LoadFontsAsksForTheFourEffectorsAndReadsTheirTables)
{
  ASSERT_TRUE(WriteGlyphTable("Font_large.ofs", PlainGlyphs(20)));
  EXPECT_EQ(mpRender->mfLoadFonts(), 1);
  EXPECT_EQ(mpRender->mRequested,
            (std::vector<std::string>{"Font_medium", "Font_large", "Font_Menu", "Font_BoldMenu"}));
  EXPECT_EQ(mpRender->mFonts[0].mnGlyphs, 0);  // no table in the system directory
  EXPECT_EQ(mpRender->mFonts[1].mnGlyphs, 20);
  EXPECT_EQ(mpRender->mFonts[1].mnIndex, 1);
  EXPECT_STREQ(mpRender->mFonts[3].mName, "Font_BoldMenu");

  // Without effectors no font loads.
  mpRender->mbEffectors = false;
  EXPECT_EQ(mpRender->mfLoadFonts(), 0);
  EXPECT_EQ(mpRender->mFonts[1].mpEffector, nullptr);
}

}  // namespace

namespace {

TEST_F(Fonts, GeneratedFontLoadsWithItsGlyphsInsideTheAtlas)
{
  SFontAtlas atlas;
  std::string error;
  ASSERT_TRUE(RasteriseFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 20, 256, atlas,
                            error))
      << error;
  ASSERT_TRUE(WriteGlyphTable("gen.ofs", atlas.mGlyphs));
  SFontInfo& f = mpRender->mFonts[0];
  ASSERT_EQ(FontLoadGlyphTable(f, "gen.ofs", atlas.mSize, atlas.mSize), 1);
  EXPECT_EQ(f.mnGlyphs, 94);
  EXPECT_GT(f.mnLineHeight, 20);
  for (int i = 0; i < f.mnGlyphs; i++)
  {
    const SFontGlyph& g = f.mGlyphs[i];
    EXPECT_GT(g.mWidth, 0);
    EXPECT_EQ(g.mHeight, f.mnLineHeight);
    EXPECT_LE(g.mX + g.mWidth, atlas.mSize);
    EXPECT_LE(g.mY + g.mHeight, atlas.mSize);
  }
  // 'A' has coverage inside its own cell.
  const SFontGlyph& a = f.mGlyphs['A' - 33];
  int covered = 0;
  for (int y = a.mY; y < a.mY + a.mHeight; y++)
    for (int x = a.mX; x < a.mX + a.mWidth; x++)
      covered += atlas.mRGBA[((size_t)y * atlas.mSize + x) * 4 + 3] > 128;
  EXPECT_GT(covered, 20);
}

}  // namespace
