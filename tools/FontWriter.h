// Writers of font data: ".ofs" glyph tables and the glyph atlas rasterised from a TrueType font.
#pragma once

#include <string>
#include <vector>

#include "RenderDll/Common/Font.h"

// Writes a glyph table: the count, then x, y, width, height of each glyph, little-endian.
bool WriteGlyphTable(const std::string& path, const std::vector<SFontGlyph>& glyphs);

// A font rasterised into a square RGBA atlas: white glyphs whose coverage is the alpha.
struct SFontAtlas
{
  int mSize = 0;                       // width and height, texels
  std::vector<unsigned char> mRGBA;    // mSize * mSize * 4, row 0 first
  std::vector<SFontGlyph> mGlyphs;     // characters 33 to 126
};

// Rasterises characters 33 to 126 of a TrueType file at a pixel height; false with a reason when
// the font cannot be read or the glyphs do not fit the atlas.
bool RasteriseFont(const std::string& ttf, int pixelHeight, int atlasSize, SFontAtlas& out,
                   std::string& error);
// The same for a TrueType file read whole into `ttf`, which `shown` names in the reason.
bool RasteriseFont(const std::vector<unsigned char>& ttf, const std::string& shown, int pixelHeight, int atlasSize,
                   SFontAtlas& out, std::string& error);
