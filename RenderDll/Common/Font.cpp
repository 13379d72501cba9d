// Bitmap fonts: the ".ofs" glyph tables, line wrapping and measuring, and the text printer.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "Platform/Win32/FileSystem.h"

static const char* const kFontNames[4] = {"Font_medium", "Font_large", "Font_Menu",
                                          "Font_BoldMenu"};

// Size of one glyph record in the file: x, y, width, height as little-endian int16.
const int OFS_GLYPH_BYTES = 8;

static int16_t ReadLE16(const unsigned char* p)
{
  return (int16_t)(p[0] | (p[1] << 8));
}

int FontLoadGlyphTable(SFontInfo& font, const char* path, int texWidth, int texHeight)
{
  font.mnGlyphs = 0;
  // Through the file layer, as every file the renderer reads: a FIFO put in its place holds nothing.
  FILE* f = FileOpen(path, "rb");
  if (!f)
    return 0;

  unsigned char head[4];
  int count = -1;
  if (fread(head, 1, 4, f) == 4)
    count = (int)((uint32_t)head[0] | ((uint32_t)head[1] << 8) | ((uint32_t)head[2] << 16) |
                  ((uint32_t)head[3] << 24));
  if (count > MAX_FONT_GLYPHS)
  {
    gpConsole->LevelPrintf(3, "Font '%s' has too many symbols (%d)\n", font.mName, count);
    fclose(f);
    return 0;
  }
  // A count the file cannot have leaves the font without text; a count of 0 is a font whose
  // every character is the empty glyph 0.
  if (count < 0)
  {
    gpConsole->LevelPrintf(3, "Font '%s' has a bad symbol count (%d) in '%s'\n", font.mName,
                           count, path);
    fclose(f);
    return 0;
  }

  unsigned char records[MAX_FONT_GLYPHS * OFS_GLYPH_BYTES];
  const size_t want = (size_t)count * OFS_GLYPH_BYTES;
  const size_t got = fread(records, 1, want, f);
  fclose(f);
  if (got != want)
  {
    gpConsole->LevelPrintf(3, "Font '%s': '%s' is too short for %d symbols\n", font.mName, path,
                           count);
    return 0;
  }

  if (texWidth <= 0 || texHeight <= 0)
    texWidth = texHeight = 256;
  font.mnCharSpacing = 2;
  font.mnSpaceWidth = 4;
  font.mfInvTexWidth = 1.0f / (float)texWidth;
  font.mfInvTexHeight = 1.0f / (float)texHeight;
  memset(font.mGlyphs, 0, sizeof(font.mGlyphs));
  for (int i = 0; i < count; i++)
  {
    const unsigned char* r = records + i * OFS_GLYPH_BYTES;
    SFontGlyph& g = font.mGlyphs[i];
    g.mX = ReadLE16(r);
    g.mY = ReadLE16(r + 2);
    g.mWidth = ReadLE16(r + 4);
    g.mHeight = ReadLE16(r + 6);
  }
  font.mnLineHeight = font.mGlyphs[0].mHeight;
  font.mnGlyphs = count;
  return 1;
}

// The glyph drawn for a character: glyph 0 for anything outside the table.
static const SFontGlyph& GlyphOf(const SFontInfo& font, int ch)
{
  static const SFontGlyph kNone = {0, 0, 0, 0};
  if (font.mnGlyphs <= 0)
    return kNone;
  int i = (unsigned char)ch - 33;
  if (i < 0 || i >= font.mnGlyphs)
    i = 0;
  return font.mGlyphs[i];
}

// The glyph table's coordinates are texels of the texture the font's effector draws with: they
// are measured against that texture as it is when the font draws, so that a texture the host made
// under the picture's name maps the glyphs alike whether it was made before the open, after it,
// or across a restart. Without a texture the sizes stay as the open set them.
static void MeasureFontTexture(SFontInfo& font)
{
  if (!font.mpEffector || font.mnGlyphs <= 0 || !EffectorIsLive(font.mpEffector))
    return;
  int width = 0, height = 0;
  EffectorFontTextureSize(font.mpEffector, &width, &height);
  if (width <= 0 || height <= 0)
    return;
  font.mfInvTexWidth = 1.0f / (float)width;
  font.mfInvTexHeight = 1.0f / (float)height;
}

static const SFontInfo& FontOf(const CRender3D* r, int font)
{
  return r->mFonts[(font >= 0 && font < 4) ? font : 0];
}

// The result of a wrap or a measure: null-ended line pointers into one block of line texts.
const int TEXT_MAX_LINES = 39;
const int TEXT_BLOCK_BYTES = 4096;

struct STextLines
{
  char* mpLines[TEXT_MAX_LINES + 1];
  char mBlock[TEXT_BLOCK_BYTES];
  int mnLines;
  int mnUsed;
  bool mbFull;  // capacity reached: later text is dropped, never written past the block

  void Reset()
  {
    mnLines = mnUsed = 0;
    mbFull = false;
    mpLines[0] = nullptr;
  }
  void Add(const char* text, int length)
  {
    if (mbFull || mnLines >= TEXT_MAX_LINES || mnUsed + length + 1 > TEXT_BLOCK_BYTES)
    {
      mbFull = true;
      return;
    }
    char* line = mBlock + mnUsed;
    memcpy(line, text, (size_t)length);
    line[length] = 0;
    mnUsed += length + 1;
    mpLines[mnLines++] = line;
    mpLines[mnLines] = nullptr;
  }
};

static STextLines sWrapLines;
static STextLines sMeasureLines;

// Skips a colour escape's parameters after "\b" or "\c": up to and including the next '|'; a
// control character ends the skip and is itself processed. Returns the index of the last
// character consumed.
static int SkipColourEscape(const char* text, int i)
{
  int j = i + 2;
  while (text[j] && (unsigned char)text[j] > '\n' && text[j] != '|')
    j++;
  if (text[j] == '|')
    return j;
  return j - 1;
}

// A tab escape "\t<number>" at i: a number above 0 moves x there. Returns the index just after
// the number.
static int ReadTabEscape(const char* text, int i, int& x)
{
  char* end;
  long tab = strtol(text + i + 2, &end, 10);
  // Screen columns: a longer number must not carry x past what an int can advance.
  if (tab > 65535)
    tab = 65535;
  if (tab > 0)
    x = (int)tab;
  return (int)(end - text);
}

// Splits the text into lines no wider than the screen, starting each line at x0. Returns the
// widest x reached.
static int BreakLines(const CRender3D* r, const char* text, const SFontInfo& font, int x0,
                      STextLines& out)
{
  out.Reset();
  int widest = 0;
  if (!text)
    return widest;
  const int len = (int)strlen(text);
  int lineStart = 0, lastBlank = -1;
  int x = x0;
  for (int i = 0; i < len && !out.mbFull; i++)
  {
    const char c = text[i];
    if (c == '\n')
    {
      out.Add(text + lineStart, i - lineStart);
      lineStart = i + 1;
      lastBlank = -1;
      x = x0;
      continue;
    }
    if (c == '\r')
      continue;
    if (c == '\\' && (text[i + 1] == 'b' || text[i + 1] == 'c'))
    {
      i = SkipColourEscape(text, i);
      continue;
    }
    if (c == '\\' && text[i + 1] == 't')
    {
      i = ReadTabEscape(text, i, x) - 1;
      continue;
    }
    if (c == ' ')
    {
      lastBlank = i;
      x += font.mnSpaceWidth;
      continue;
    }
    const SFontGlyph& g = GlyphOf(font, c);  // a lone backslash counts as its glyph
    x += g.mWidth + font.mnCharSpacing;
    // The widest x reached counts the glyph that breaks the line too.
    if (x > widest)
      widest = x;
    // A single glyph wider than the screen stays on its line: breaking before it would never end.
    if (x > r->mWidth && i > lineStart)
    {
      if (lastBlank >= lineStart)
      {
        out.Add(text + lineStart, lastBlank - lineStart);
        lineStart = lastBlank + 1;
        i = lastBlank;  // walk the new line's characters again from its start
      }
      else
      {
        out.Add(text + lineStart, i - lineStart);
        lineStart = i;
        i--;  // this character begins the next line
      }
      lastBlank = -1;
      x = x0;
    }
  }
  if (lineStart < len)
    out.Add(text + lineStart, len - lineStart);
  return widest;
}

char** CRender3D::mfWrapText(const char* text, int font, int* widest)
{
  char** lines = nullptr;
  RGUARD("CRender3D::mfWrapText")
  {
    int w = BreakLines(this, text, FontOf(this, font), gpTextX ? *gpTextX : 0, sWrapLines);
    if (widest)
      *widest = w;
    lines = sWrapLines.mpLines;
  }
  RUNGUARD;
  return lines;
}

char** CRender3D::mfMeasureText(const char* text, int font, int* width, int* height)
{
  char** lines = nullptr;
  RGUARD("CRender3D::mfMeasureText")
  {
    const SFontInfo& f = FontOf(this, font);
    int w = BreakLines(this, text, f, 0, sMeasureLines);
    if (width)
      *width = w;
    if (height)
      *height = sMeasureLines.mnLines * f.mnLineHeight;
    lines = sMeasureLines.mpLines;
  }
  RUNGUARD;
  return lines;
}

// Reads up to four integers separated by '/' from a colour escape's parameters, each limited to
// 0..top and scaled to 0..1 into `colour`; values left out keep theirs. Returns the index of the
// closing '|', or -1 when the line has none.
static int ReadColourEscape(const char* line, int at, int top, float* colour)
{
  const char* bar = strchr(line + at, '|');
  if (!bar)
    return -1;
  const char* p = line + at;
  for (int k = 0; k < 4 && p < bar; k++)
  {
    char* end;
    // Numbers read as "%i" reads them: octal after a leading 0, hexadecimal after 0x.
    long v = strtol(p, &end, 0);
    if (end == p || end > bar)
      break;
    if (v < 0)
      v = 0;
    if (v > top)
      v = top;
    colour[k] = (float)v / (float)top;
    p = end;
    if (*p != '/')
      break;
    p++;
  }
  return (int)(bar - line);
}

int CRender3D::mfPrintText(const char* text, int flags, int rightLimit, int flush)
{
  RGUARD("CRender3D::mfPrintText")
  {
    // A closed renderer has no batch to fill: nothing is printed, and 0 says so.
    if (!mbOpened)
      return 0;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (flush)
    {
      mfFlush2D(0);
      mfClearRendItems();
    }

    int widest = 0;
    char** lines = mfWrapText(text, mnCurFont, &widest);
    if (!lines || !lines[0])
      return 1;
    int n = 0;
    while (lines[n])
      n++;

    SFontInfo& font = mFonts[mnCurFont];
    MeasureFontTexture(font);
    const int h = font.mnLineHeight;
    int textX = gpTextX ? *gpTextX : 0;
    int textY = gpTextY ? *gpTextY : 0;
    int y;
    if (flags & 2)
    {
      y = textY - n * h;
      textY = y;
    }
    else if (flags & 4)
    {
      y = (mHeight - textY) / 2 - n * h / 2;
      textX = (mWidth - textX) / 2 - widest / 2;
    }
    else
      y = textY;

    int x = textX;
    for (int li = 0; li < n; li++)
    {
      const char* line = lines[li];
      if (flags & 8)
      {
        int w = 0;
        mfMeasureText(line, mnCurFont, &w, nullptr);
        textX = mWidth / 2 - w / 2;
      }
      x = textX;
      for (int i = 0; line[i]; i++)
      {
        const char c = line[i];
        if (c == '\\' && (line[i + 1] == 'b' || line[i + 1] == 'c'))
        {
          int bar = ReadColourEscape(line, i + 2, line[i + 1] == 'b' ? 255 : 7, colour);
          if (bar < 0)
            break;
          i = bar;
          continue;
        }
        if (c == '\\' && line[i + 1] == 't')
        {
          i = ReadTabEscape(line, i, x);
          if (line[i] != '|')
            i--;
          continue;
        }
        if (c == '\r')
          continue;
        if (c == ' ')
        {
          x += font.mnSpaceWidth;
          continue;
        }
        const SFontGlyph& g = GlyphOf(font, c);
        SPicRect dst = {x, y, g.mWidth, g.mHeight};
        SPicRect src = {g.mX, g.mY, g.mWidth, g.mHeight};
        mfDrawPartialEf(font.mpEffector, &dst, &src, colour, font.mfInvTexWidth,
                        font.mfInvTexHeight);
        x += g.mWidth + font.mnCharSpacing;
        if (rightLimit > 0 && x >= rightLimit)
          break;
      }
      y += h;
      if (rightLimit > 0)
        break;
    }

    if (flush)
      mfFlush2D(0);
    if (!(flags & 2))
      textY = y;
    if (gpTextY)
      *gpTextY = textY;
    if (gpTextX)
      *gpTextX = x;
  }
  RUNGUARD;
  return 1;
}

int CRender3D::mfDrawChar(int ch, int x, int y, const float* colour, float scaleX, float scaleY)
{
  int w = 0;
  RGUARD("CRender3D::mfDrawChar")
  {
    // Scales that are not numbers draw nothing and advance nothing.
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY))
      return 0;
    SFontInfo& font = mFonts[mnCurFont];
    MeasureFontTexture(font);
    const SFontGlyph& g = GlyphOf(font, ch);
    w = g.mWidth;
    int h = g.mHeight;
    if (scaleX != 1.0f)
      w = PicSizeOf(w * scaleX + 0.5f);
    if (scaleY != 1.0f)
      h = PicSizeOf(h * scaleY + 0.5f);
    SPicRect dst = {x, y, w, h};
    SPicRect src = {g.mX, g.mY, g.mWidth, g.mHeight};
    gpRender->mfDrawPartialEf(font.mpEffector, &dst, &src, colour, font.mfInvTexWidth,
                              font.mfInvTexHeight);
  }
  RUNGUARD;
  return w;
}

void CRender3D::mfSetFont(int font)
{
  mnCurFont = (font >= 0 && font < 4) ? font : 0;
}

int CRender3D::mfGetFont()
{
  return mnCurFont;
}

SFontInfo* CRender3D::mfGetFontInfo()
{
  MeasureFontTexture(mFonts[mnCurFont]);
  return &mFonts[mnCurFont];
}

void CRender3D::mfGetCharSize(int ch, int* width, int* height)
{
  const SFontGlyph& g = GlyphOf(mFonts[mnCurFont], ch);
  if (width)
    *width = g.mWidth;
  if (height)
    *height = g.mHeight;
}

int CRender3D::mfGetCharWidth(int ch)
{
  return GlyphOf(mFonts[mnCurFont], ch).mWidth;
}

int CRender3D::mfGetCharHeight(int ch)
{
  return GlyphOf(mFonts[mnCurFont], ch).mHeight;
}

int CRender3D::mfLoadFonts()
{
  int loaded = 0;
  RGUARD("CRender3D::mfLoadFonts")
  {
    for (int n = 0; n < 4; n++)
    {
      SFontInfo& font = mFonts[n];
      font.mnIndex = n;
      snprintf(font.mName, sizeof(font.mName), "%s", kFontNames[n]);
      font.mnGlyphs = 0;

      font.mpEffector = mfEfForName(font.mName, -1, 6, 0);
      if (font.mpEffector && EffectorIsDefault(font.mpEffector))
        font.mpEffector = nullptr;
      mFontHolds[n].Set(font.mpEffector);
      if (!font.mpEffector)
        continue;

      char file[80];
      snprintf(file, sizeof(file), "%s.ofs", font.mName);
      char path[HOST_MAX_PATH];
      if (!gpFileSystem->MakePath(file, gSystemPath, path) || !path[0])
        continue;

      int texWidth = 256, texHeight = 256;
      EffectorFontTextureSize(font.mpEffector, &texWidth, &texHeight);
      loaded += FontLoadGlyphTable(font, path, texWidth, texHeight);
    }
  }
  RUNGUARD;
  return loaded ? 1 : 0;
}
