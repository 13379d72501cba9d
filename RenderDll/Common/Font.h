// The bitmap fonts' records.
#pragma once

#include <cstdint>

struct SEffector;

// One glyph's place in the font texture, texels.
struct SFontGlyph
{
  int16_t mX, mY;            // top-left corner
  int16_t mWidth, mHeight;   // also the size drawn at scale 1
};

const int MAX_FONT_GLYPHS = 255;

struct SFontInfo
{
  int mnIndex;                  // the font number, 0 to 3
  char mName[64];               // effector name and base name of the ".ofs" table
  SEffector* mpEffector;        // null when the font has none
  float mfInvTexWidth;          // 1 / glyph texture width, texels
  float mfInvTexHeight;         // 1 / glyph texture height, texels
  int mnLineHeight;             // line advance: the first glyph's height
  int mnCharSpacing;            // extra advance after each glyph
  int mnGlyphs;                 // 0 to 255; glyph i is character 33 + i
  int mnSpaceWidth;             // advance of a blank
  SFontGlyph mGlyphs[MAX_FONT_GLYPHS];
};

// Reads a ".ofs" glyph table into the font for a glyph texture of the given size. 1 when the
// glyphs were read; 0 (the font keeps no glyphs) for a missing file, said nothing about, or a
// refused one, said on the console with the font's name.
int FontLoadGlyphTable(SFontInfo& font, const char* path, int texWidth, int texHeight);
