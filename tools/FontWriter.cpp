/*
 * Rasterises the printable ASCII characters of a TrueType font into one square RGBA atlas with
 * FreeType, and writes the atlas's glyph rectangles as a table through WriteFileWhole. Both
 * RasteriseFont overloads give Rasterise a callback that opens the face, from a path or from bytes
 * in memory, so one loop serves both. Every failure fills `error` and returns false, with
 * FreeType's codes given in its own words. Glyph entry i is character 33 + i in both the table and
 * the atlas.
 */
#include "tools/FontWriter.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "tools/FileOutput.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
// FreeType's words for its error codes, from its own list (the library is built without them).
#undef FTERRORS_H_
// Each entry of FreeType's list becomes a {code, text} pair, and the list ends with {0, nullptr},
// which the lookup skips by its null text.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const struct
{
  int mCode;
  const char* mText;
} kFreeTypeErrors[] =
#include FT_ERRORS_H

// " (FreeType: its words)" for an error of FreeType.
std::string FreeTypeSays(FT_Error err)
{
  for (const auto& e : kFreeTypeErrors)
    if (e.mText && e.mCode == err)
      return std::string(" (FreeType: ") + e.mText + ")";
  return " (FreeType: error " + std::to_string(err) + ")";
}
}  // namespace

bool WriteGlyphTable(const std::string& path, const std::vector<SFontGlyph>& glyphs)
{
  std::vector<unsigned char> bytes;
  auto put16 = [&bytes](int v) {
    bytes.push_back((unsigned char)(v & 0xFF));
    bytes.push_back((unsigned char)((v >> 8) & 0xFF));
  };
  // The table is a 4-byte little-endian count, then x, y, width and height as little-endian 16-bit
  // values per glyph: 94 glyphs make 4 + 94 * 8 = 760 bytes.
  const unsigned count = (unsigned)glyphs.size();
  for (int i = 0; i < 4; i++)
    bytes.push_back((unsigned char)(count >> (8 * i)));
  for (const SFontGlyph& g : glyphs)
  {
    put16(g.mX);
    put16(g.mY);
    put16(g.mWidth);
    put16(g.mHeight);
  }
  return WriteFileWhole(path, bytes.data(), bytes.size());
}

namespace
{
// Rasterises the font that `open` opens as a face of the library it is given; `shown` names the
// font in messages.
bool Rasterise(const std::function<FT_Error(FT_Library, FT_Face*)>& open, const std::string& shown, int pixelHeight,
               int atlasSize, SFontAtlas& out, std::string& error)
{
  FT_Library lib;
  if (FT_Init_FreeType(&lib))
  {
    error = "cannot start FreeType";
    return false;
  }
  FT_Face face;
  FT_Error err = open(lib, &face);
  // A face that opened but cannot be sized is freed here, so the error path below frees only the
  // library.
  if (!err && (err = FT_Set_Pixel_Sizes(face, 0, pixelHeight)) != 0)
    FT_Done_Face(face);
  if (err)
  {
    FT_Done_FreeType(lib);
    error = "cannot read " + shown + FreeTypeSays(err);
    return false;
  }

  out.mSize = atlasSize;
  // Every pixel starts as white with alpha 0, and glyphs write only alpha, so coverage becomes
  // opacity.
  out.mRGBA.assign((size_t)atlasSize * atlasSize * 4, 0);
  for (size_t i = 0; i < out.mRGBA.size(); i += 4)
    out.mRGBA[i] = out.mRGBA[i + 1] = out.mRGBA[i + 2] = 255;
  out.mGlyphs.clear();

  // Every glyph cell is one line high, so that the first glyph's height is the line advance.
  const int ascent = (int)(face->size->metrics.ascender >> 6);
  // The metrics are 26.6 fixed point, and the shift by 6 gives whole pixels: 1280 becomes 20.
  const int cellHeight = (int)((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
  int penX = 1, penY = 1;
  bool ok = true;
  for (int ch = 33; ch < 127 && ok; ch++)
  {
    if ((err = FT_Load_Char(face, (FT_ULong)ch, FT_LOAD_RENDER)) != 0)
    {
      error = "cannot render character " + std::to_string(ch) + FreeTypeSays(err);
      ok = false;
      break;
    }
    const FT_GlyphSlot g = face->glyph;
    const int advance = (int)(g->advance.x >> 6);
    // A cell is at least the advance, and wide enough for a bitmap pushed right by a positive left
    // bearing; a negative bearing counts as 0.
    const int cellWidth = std::max(advance, (int)g->bitmap.width + std::max(0, g->bitmap_left));
    // Cells keep a 1-pixel gap from each other and from the edge. A cell that would cross the
    // right edge starts a new row, and a row that would cross the bottom fails the run.
    if (penX + cellWidth + 1 > atlasSize)
    {
      penX = 1;
      penY += cellHeight + 1;
    }
    if (penY + cellHeight + 1 > atlasSize)
    {
      error = "glyphs do not fit the atlas";
      ok = false;
      break;
    }
    for (unsigned row = 0; row < g->bitmap.rows; row++)
      for (unsigned col = 0; col < g->bitmap.width; col++)
      {
        int x = penX + std::max(0, g->bitmap_left) + (int)col;
        // The bitmap's top sits bitmap_top pixels above the baseline, which lies `ascent` below
        // the cell's top; pixels outside the atlas are dropped.
        int y = penY + ascent - g->bitmap_top + (int)row;
        if (x < 0 || y < 0 || x >= atlasSize || y >= atlasSize)
          continue;
        out.mRGBA[((size_t)y * atlasSize + x) * 4 + 3] =
            g->bitmap.buffer[row * (unsigned)g->bitmap.pitch + col];
      }
    out.mGlyphs.push_back({(int16_t)penX, (int16_t)penY, (int16_t)cellWidth, (int16_t)cellHeight});
    penX += cellWidth + 1;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return ok;
}
}  // namespace

bool RasteriseFont(const std::string& ttf, int pixelHeight, int atlasSize, SFontAtlas& out, std::string& error)
{
  const auto open = [&ttf](FT_Library lib, FT_Face* face) { return FT_New_Face(lib, ttf.c_str(), 0, face); };
  return Rasterise(open, ttf, pixelHeight, atlasSize, out, error);
}

bool RasteriseFont(const std::vector<unsigned char>& ttf, const std::string& shown, int pixelHeight, int atlasSize,
                   SFontAtlas& out, std::string& error)
{
  const auto open = [&ttf](FT_Library lib, FT_Face* face) {
    return FT_New_Memory_Face(lib, ttf.data(), (FT_Long)ttf.size(), 0, face);
  };
  return Rasterise(open, shown, pixelHeight, atlasSize, out, error);
}
