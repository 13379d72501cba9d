/*
 * Builds image files in memory as byte vectors: synthetic RGBA and paletted test pictures, BMP,
 * PCX, TGA, GIF and DDS encoders written out field by field, and PNG, JPEG and TIFF produced
 * through libpng, libjpeg and libtiff. Pixels are 32-bit words with red in the low byte and alpha
 * in the top byte, and the local helpers below read and write every multi-byte field
 * little-endian. The writers take format options such as RLE, row order, interleave, palette
 * placement and mip count, so that each variant a reader handles can be produced. DecodeDxt and
 * DxtLevelBytes use the same block layout as the DXT encoder. The library-backed writers return an
 * empty vector when the library fails.
 */
#include "tools/ImageWriter.h"

#include <cstring>
#include <cstdio>
#include <csetjmp>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

// Appends the low byte of v; Put16 and Put32 build on it, so every field is stored low byte first,
// e.g. Put16(b, 0x1234) appends 0x34 and then 0x12.
static void Put8(TBytes& b, unsigned v) { b.push_back((uint8_t)v); }
static void Put16(TBytes& b, unsigned v) { Put8(b, v); Put8(b, v >> 8); }
static void Put32(TBytes& b, uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }
// Channel extractors for the pixel word: red in bits 0 to 7, green 8 to 15, blue 16 to 23, alpha
// 24 to 31.
static unsigned R(uint32_t c) { return c & 0xFF; }
static unsigned G(uint32_t c) { return (c >> 8) & 0xFF; }
static unsigned B(uint32_t c) { return (c >> 16) & 0xFF; }
static unsigned A(uint32_t c) { return c >> 24; }

SToolImage MakeTestImage(int width, int height, bool alpha, unsigned seed)
{
  SToolImage img;
  img.mWidth = width;
  img.mHeight = height;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
    {
      // Horizontal red ramp from 0 at x = 0 to 255 at the last column, so with width 5, x = 4
      // gives 4*255/4 = 255. A width of 1 divides by 1 instead of 0, and the seed shifts the ramp,
      // wrapping in 8 bits.
      unsigned r = (x * 255 / (width > 1 ? width - 1 : 1) + seed * 13) & 0xFF;
      unsigned g = (y * 255 / (height > 1 ? height - 1 : 1) + seed * 7) & 0xFF;
      // Blue alternates between 200 and 40 in a 4x4 checkerboard, which gives the encoders edges
      // and flat blocks to work on.
      unsigned b = ((x / 4 + y / 4) & 1) ? 200 : 40;
      // With alpha the value varies from pixel to pixel so that alpha coding is exercised; without
      // it every pixel is opaque.
      unsigned a = alpha ? (x * 37 + y * 11 + seed) & 0xFF : 255;
      img.mPixels.push_back(ToolRGBA(r, g, b, a));
    }
  return img;
}

SToolPaletted MakeTestPaletted(int width, int height, int colors, unsigned seed)
{
  SToolPaletted p;
  p.mWidth = width;
  p.mHeight = height;
  // The palette always has 256 entries of 3 bytes; only the first `colors` are filled and the rest
  // stay black.
  p.mPalette.assign(768, 0);
  for (int i = 0; i < colors; i++)
  {
    p.mPalette[i * 3 + 0] = (uint8_t)(i * 53 + seed);
    p.mPalette[i * 3 + 1] = (uint8_t)(i * 97 + 3 * seed);
    p.mPalette[i * 3 + 2] = (uint8_t)(255 - i * 31);
  }
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      p.mIndices.push_back((uint8_t)(((x / 3) * 7 + y * 3 + (x == y ? 5 : 0) + seed) % colors));
  return p;
}

SToolImage Depalettize(const SToolPaletted& p)
{
  SToolImage img;
  img.mWidth = p.mWidth;
  img.mHeight = p.mHeight;
  for (uint8_t i : p.mIndices)
    img.mPixels.push_back(ToolRGBA(p.mPalette[i * 3], p.mPalette[i * 3 + 1], p.mPalette[i * 3 + 2]));
  return img;
}

// ---------------------------------------------------------------------------------------------
// BMP

static TBytes BmpHeader(int width, int height, int bits, int compression, int colors, size_t dataSize,
                        bool topDown)
{
  TBytes b;
  // The 14-byte file header plus the 40-byte info header come before the colour table of 4 bytes
  // per entry, so with 256 colours the pixel data starts at byte 1078.
  uint32_t offset = 54 + colors * 4;
  b.push_back('B');
  b.push_back('M');
  Put32(b, (uint32_t)(offset + dataSize));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, (uint32_t)width);
  // A negative height marks rows stored top row first; a positive height means the bottom row
  // comes first.
  Put32(b, (uint32_t)(topDown ? -height : height));
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, compression);
  Put32(b, (uint32_t)dataSize);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, colors);
  Put32(b, 0);
  return b;
}

TBytes WriteBmp8(const SToolPaletted& img, bool rle, bool topDown)
{
  TBytes data;
  // Uncompressed rows are padded to a multiple of 4 bytes, e.g. width 5 gives a stride of 8 with 3
  // zero bytes.
  int stride = (img.mWidth + 3) & ~3;
  for (int r = 0; r < img.mHeight; r++)
  {
    // Row r of the file is image row r when topDown, otherwise it counts up from the bottom image
    // row.
    int y = topDown ? r : img.mHeight - 1 - r;
    const uint8_t* row = &img.mIndices[(size_t)y * img.mWidth];
    if (!rle)
    {
      data.insert(data.end(), row, row + img.mWidth);
      data.resize(data.size() + (stride - img.mWidth), 0);
      continue;
    }
    // Runs of equal bytes, literal stretches of 3 or more, and an end of line.
    int x = 0;
    while (x < img.mWidth)
    {
      int run = 1;
      while (x + run < img.mWidth && run < 255 && row[x + run] == row[x])
        run++;
      // Encoded pair (count, value). Two or more equal bytes always go here, and so does a lone
      // byte when fewer than 3 bytes remain, because an absolute run needs at least 3 bytes:
      // counts 0, 1 and 2 after a zero byte are escapes.
      if (run >= 2 || img.mWidth - x < 3)
      {
        Put8(data, run);
        Put8(data, row[x]);
        x += run;
        continue;
      }
      int lit = 1;
      // Extends the literal stretch up to 255 bytes, stopping before two equal neighbours so that
      // they can start an encoded run.
      while (x + lit < img.mWidth && lit < 255 && (x + lit + 1 >= img.mWidth || row[x + lit] != row[x + lit + 1]))
        lit++;
      // A stretch shorter than 3 cannot be absolute, so one byte goes out as a run of 1. E.g.
      // bytes 4,7,7: the literal stops at 1, 4 is written as (1,4) and the next pass writes (2,7).
      if (lit < 3)
      {
        Put8(data, 1);
        Put8(data, row[x]);
        x++;
        continue;
      }
      Put8(data, 0);
      Put8(data, lit);
      data.insert(data.end(), row + x, row + x + lit);
      // Absolute stretches are padded to an even length, so an odd count such as 5 is followed by
      // one zero byte.
      if (lit & 1)
        Put8(data, 0);
      x += lit;
    }
    Put8(data, 0);
    // Each row ends with 0,0 (end of line), except the last, which ends with 0,1 (end of bitmap).
    Put8(data, r + 1 == img.mHeight ? 1 : 0);
  }
  TBytes b = BmpHeader(img.mWidth, img.mHeight, 8, rle ? 1 : 0, 256, data.size(), topDown);
  for (int i = 0; i < 256; i++)
  {
    // Palette entries are written blue, green, red, reserved; this reads all 768 palette bytes.
    Put8(b, img.mPalette[i * 3 + 2]);
    Put8(b, img.mPalette[i * 3 + 1]);
    Put8(b, img.mPalette[i * 3 + 0]);
    Put8(b, 0);
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TBytes WriteBmp(const SToolImage& img, int bits, bool topDown)
{
  TBytes data;
  // bits is 24 or 32: 24 writes B,G,R and 32 adds alpha. A 24-bit row of width 3 is 9 bytes,
  // padded to 12.
  int bpp = bits / 8;
  int stride = (img.mWidth * bpp + 3) & ~3;
  for (int r = 0; r < img.mHeight; r++)
  {
    int y = topDown ? r : img.mHeight - 1 - r;
    for (int x = 0; x < img.mWidth; x++)
    {
      uint32_t c = img.mPixels[(size_t)y * img.mWidth + x];
      Put8(data, B(c));
      Put8(data, G(c));
      Put8(data, R(c));
      if (bpp == 4)
        Put8(data, A(c));
    }
    data.resize(data.size() + (stride - img.mWidth * bpp), 0);
  }
  // Zero colours, so the pixel data begins right after the 54 header bytes.
  TBytes b = BmpHeader(img.mWidth, img.mHeight, bits, 0, 0, data.size(), topDown);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// ---------------------------------------------------------------------------------------------
// PCX

TBytes WritePcx(const SToolPaletted& img, int bytesPerLine, int xmin, int ymin)
{
  if (bytesPerLine == 0)
    bytesPerLine = (img.mWidth + 1) & ~1;
  TBytes b(128, 0);
  // Fixed header fields: manufacturer 10, version 5, RLE encoding 1, 8 bits per pixel. Byte 65 is
  // the plane count, 1 here.
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  auto at16 = [&](int off, int v) {
    b[off] = (uint8_t)v;
    b[off + 1] = (uint8_t)(v >> 8);
  };
  at16(4, xmin);
  at16(6, ymin);
  // The image window is inclusive, xmin to xmin + width - 1, so a 4-wide image at xmin 0 records
  // xmax 3.
  at16(8, xmin + img.mWidth - 1);
  at16(10, ymin + img.mHeight - 1);
  b[65] = 1;
  at16(66, bytesPerLine);
  // One stream over all rows, so runs may cross a row's end as many writers let them.
  TBytes flat;
  for (int y = 0; y < img.mHeight; y++)
    for (int x = 0; x < bytesPerLine; x++)
      flat.push_back(x < img.mWidth ? img.mIndices[(size_t)y * img.mWidth + x] : 0);
  for (size_t i = 0; i < flat.size();)
  {
    size_t run = 1;
    while (i + run < flat.size() && run < 63 && flat[i + run] == flat[i])
      run++;
    // A byte value of 192 or more has its top two bits set, which marks a count byte, so even a
    // single such byte must be written as a run of 1 (0xC1, value). Runs stop at 63, the largest
    // count those 6 bits hold.
    if (run > 1 || flat[i] >= 192)
    {
      Put8(b, 192 | (unsigned)run);
      Put8(b, flat[i]);
    }
    else
    {
      Put8(b, flat[i]);
    }
    i += run;
  }
  // Byte 12 introduces the 768-byte palette appended at the end of the file.
  Put8(b, 12);
  b.insert(b.end(), img.mPalette.begin(), img.mPalette.end());
  return b;
}

// ---------------------------------------------------------------------------------------------
// TGA

static void TgaPixel(TBytes& b, uint32_t c, int bits)
{
  if (bits == 8)
    Put8(b, (R(c) * 77 + G(c) * 151 + B(c) * 28) >> 8);
  else if (bits == 15 || bits == 16)
    Put16(b, ((R(c) >> 3) << 10) | ((G(c) >> 3) << 5) | (B(c) >> 3));
  else
  {
    Put8(b, B(c));
    Put8(b, G(c));
    Put8(b, R(c));
    if (bits == 32)
      Put8(b, A(c));
  }
}

// File rows in the order the loader stores them back: row n of the file is image row `order[n]`.
static std::vector<int> TgaRowOrder(int height, bool top, int interleave)
{
  std::vector<int> order;
  // Interleave 1 stores every second row and interleave 2 every fourth, each pass then restarting
  // one row lower. E.g. height 5, interleave 1, top origin gives rows 0,2,4,1,3.
  int step = interleave == 2 ? 4 : interleave == 1 ? 2 : 1;
  int trueRow = 0, base = 0;
  for (int n = 0; n < height; n++)
  {
    // For a bottom origin the same sequence is counted from the last row, so row n is
    // height-1-trueRow.
    order.push_back(top ? trueRow : height - 1 - trueRow);
    trueRow += step;
    if (trueRow >= height)
      trueRow = ++base;
  }
  return order;
}

// Packets of equal pixels and raw stretches over the whole pixel stream.
static void TgaRle(TBytes& out, const std::vector<TBytes>& pixels)
{
  size_t i = 0;
  while (i < pixels.size())
  {
    size_t run = 1;
    // Pixels are compared as their encoded bytes, so colours that TgaPixel reduces to the same
    // bytes join one run. Runs cross row ends because the stream covers the whole image.
    while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i])
      run++;
    if (run > 1)
    {
      // Run packet: high bit set and count-1 in the low 7 bits (up to 128 pixels), followed by one
      // pixel.
      Put8(out, 0x80 | (unsigned)(run - 1));
      out.insert(out.end(), pixels[i].begin(), pixels[i].end());
      i += run;
      continue;
    }
    size_t raw = 1;
    // A raw packet grows up to 128 pixels and stops before two equal neighbours, which then start
    // a run packet.
    while (i + raw < pixels.size() && raw < 128 &&
           (i + raw + 1 >= pixels.size() || pixels[i + raw] != pixels[i + raw + 1]))
      raw++;
    // Raw packet header: count-1 with the high bit clear, followed by each pixel.
    Put8(out, (unsigned)(raw - 1));
    for (size_t k = 0; k < raw; k++)
      out.insert(out.end(), pixels[i + k].begin(), pixels[i + k].end());
    i += raw;
  }
}

static TBytes TgaHeader(int type, int mapType, int mapFirst, int mapLen, int mapBits, int w, int h, int bits,
                        bool top, int interleave)
{
  TBytes b;
  Put8(b, 0);
  Put8(b, mapType);
  Put8(b, type);
  Put16(b, mapFirst);
  Put16(b, mapLen);
  Put8(b, mapBits);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, w);
  Put16(b, h);
  Put8(b, bits);
  // Descriptor byte: 0x20 for a top origin, the interleave code in bits 6 and 7, and 8 alpha bits
  // when the depth is 32.
  Put8(b, (top ? 0x20 : 0) | (interleave << 6) | (bits == 32 ? 8 : 0));
  return b;
}

static TBytes TgaBody(const std::vector<TBytes>& pixels, bool rle)
{
  TBytes out;
  if (rle)
    TgaRle(out, pixels);
  else
    for (const TBytes& p : pixels)
      out.insert(out.end(), p.begin(), p.end());
  return out;
}

TBytes WriteTga(const SToolImage& img, int type, int bits, bool topOrigin, int interleave)
{
  TBytes b = TgaHeader(type, 0, 0, 0, 0, img.mWidth, img.mHeight, bits, topOrigin, interleave);
  std::vector<TBytes> pixels;
  for (int row : TgaRowOrder(img.mHeight, topOrigin, interleave))
    for (int x = 0; x < img.mWidth; x++)
    {
      TBytes p;
      TgaPixel(p, img.mPixels[(size_t)row * img.mWidth + x], bits);
      pixels.push_back(p);
    }
  // Types 9 and above take the RLE body; lower types store the pixels raw.
  TBytes body = TgaBody(pixels, type >= 9);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TBytes WriteTgaMapped(const SToolPaletted& img, int type, int mapFirst, int entryBits, bool topOrigin)
{
  int entries = 256;
  // The map always has 256 entries starting at mapFirst, each written in entryBits by TgaPixel,
  // and each pixel is 8 bits.
  TBytes b = TgaHeader(type, 1, mapFirst, entries, entryBits, img.mWidth, img.mHeight, 8, topOrigin, 0);
  for (int i = 0; i < entries; i++)
    TgaPixel(b, ToolRGBA(img.mPalette[i * 3], img.mPalette[i * 3 + 1], img.mPalette[i * 3 + 2]),
             entryBits);
  // Pixel values are map indices: the palette index plus where the map starts, kept in 8 bits.
  std::vector<TBytes> pixels;
  for (int row : TgaRowOrder(img.mHeight, topOrigin, 0))
    for (int x = 0; x < img.mWidth; x++)
      pixels.push_back(TBytes{(uint8_t)(img.mIndices[(size_t)row * img.mWidth + x] + mapFirst)});
  // Only type 9 is run-length coded here.
  TBytes body = TgaBody(pixels, type == 9);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// ---------------------------------------------------------------------------------------------
// GIF

TBytes WriteGif(const SToolPaletted& img, bool interlace, int transparent, bool localTable)
{
  TBytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, img.mWidth);
  Put16(b, img.mHeight);
  // 0xF7 sets the global-table flag, the colour resolution and a size code of 7 (256 entries);
  // 0x77 is the same with the global-table flag clear.
  Put8(b, localTable ? 0x77 : 0xF7);  // 256-entry table, global unless local
  Put8(b, 0);
  Put8(b, 0);
  if (!localTable)
    b.insert(b.end(), img.mPalette.begin(), img.mPalette.end());
  if (transparent >= 0)
  {
    // Graphic control extension: the flag byte 1 enables transparency, and the following byte is
    // the transparent index.
    const uint8_t gce[] = {'!', 0xF9, 4, 1, 0, 0, (uint8_t)transparent, 0};
    b.insert(b.end(), gce, gce + sizeof(gce));
  }
  const uint8_t comment[] = {'!', 0xFE, 3, 'y', 'l', 'v', 0};
  b.insert(b.end(), comment, comment + sizeof(comment));
  Put8(b, ',');
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, img.mWidth);
  Put16(b, img.mHeight);
  // 0x40 marks an interlaced image and 0x87 a 256-entry local table.
  Put8(b, (interlace ? 0x40 : 0) | (localTable ? 0x87 : 0));
  if (localTable)
    b.insert(b.end(), img.mPalette.begin(), img.mPalette.end());

  // Pixels in the order the rows are stored.
  std::vector<int> rows;
  if (!interlace)
    for (int y = 0; y < img.mHeight; y++)
      rows.push_back(y);
  else
  {
    // The four interlace passes take rows 0,8,16,... then 4,12,... then 2,6,... then 1,3,...;
    // height 5 gives rows 0,4,2,1,3.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; p++)
      for (int y = start[p]; y < img.mHeight; y += step[p])
        rows.push_back(y);
  }
  TBytes pixels;
  for (int y : rows)
    pixels.insert(pixels.end(), img.mIndices.begin() + (size_t)y * img.mWidth,
                  img.mIndices.begin() + (size_t)(y + 1) * img.mWidth);

  // LZW with 8-bit codes; the table is cleared when full.
  const int minSize = 8, clear = 256, end = 257;
  TBytes codes;
  uint32_t acc = 0;
  // Codes start 9 bits wide, one more than the minimum size of 8; 256 is clear, 257 is end, and
  // new strings are numbered from 258.
  int accBits = 0, size = minSize + 1, next = 258;
  auto emit = [&](int code) {
    // Codes are packed least significant bit first into the accumulator, and whole bytes are taken
    // from its low end.
    acc |= (uint32_t)code << accBits;
    accBits += size;
    while (accBits >= 8)
    {
      codes.push_back((uint8_t)acc);
      acc >>= 8;
      accBits -= 8;
    }
  };
  // Dictionary indexed by prefix code * 256 + next byte, giving the code of that string or -1;
  // about four million entries cover every 12-bit code.
  std::vector<int> table(4096 * 256, -1);
  emit(clear);
  int prefix = -1;
  for (uint8_t c : pixels)
  {
    if (prefix < 0)
    {
      prefix = c;
      continue;
    }
    // While prefix plus c is already in the table, the string keeps growing; the first miss emits
    // the longest known prefix.
    int& slot = table[(size_t)prefix * 256 + c];
    if (slot >= 0)
    {
      prefix = slot;
      continue;
    }
    emit(prefix);
    if (next < 4096)
    {
      slot = next++;
      // The width grows once a new code no longer fits, e.g. after code 511 is assigned next is
      // 512, which is not greater than 1 << 9 = 512, so the width stays 9; after code 512 is
      // assigned next is 513 and the width becomes 10. It stops at 12 bits.
      if (next > (1 << size) && size < 12)
        size++;
    }
    else
    {
      // With all 4096 codes used, no new code is added: a clear code is emitted, the dictionary is
      // emptied and the width and next code return to their starting values.
      emit(clear);
      std::fill(table.begin(), table.end(), -1);
      size = minSize + 1;
      next = 258;
    }
    prefix = c;
  }
  if (prefix >= 0)
    emit(prefix);
  emit(end);
  // Any leftover bits go out in one final, zero-padded byte.
  if (accBits > 0)
    codes.push_back((uint8_t)acc);

  Put8(b, minSize);
  // Image data goes in sub-blocks of at most 255 bytes, each preceded by its length, and ends with
  // a zero-length block followed by the ';' trailer.
  for (size_t i = 0; i < codes.size(); i += 255)
  {
    size_t n = codes.size() - i < 255 ? codes.size() - i : 255;
    Put8(b, (unsigned)n);
    b.insert(b.end(), codes.begin() + i, codes.begin() + i + n);
  }
  Put8(b, 0);
  Put8(b, ';');
  return b;
}

// ---------------------------------------------------------------------------------------------
// DDS

static TBytes DdsHeader(int w, int h, int mips, const char* fourCC, int pfFlags, int bits, uint32_t pitch)
{
  TBytes b = {'D', 'D', 'S', ' '};
  Put32(b, 124);
  // The mipmap-count and fourCC flags are added only when they apply; without a fourCC the bits
  // field is set instead.
  Put32(b, 0x1007 | (mips > 1 ? 0x20000 : 0) | (fourCC ? 0x80000 : 0x8));
  Put32(b, h);
  Put32(b, w);
  Put32(b, pitch);
  Put32(b, 0);
  Put32(b, mips);
  for (int i = 0; i < 11; i++)
    Put32(b, 0);
  Put32(b, 32);
  Put32(b, pfFlags);
  if (fourCC)
    b.insert(b.end(), fourCC, fourCC + 4);
  else
    Put32(b, 0);
  Put32(b, bits);
  // Channel masks for uncompressed data, read as little-endian words, so red is the third stored
  // byte; alpha gets a mask only at 32 bits.
  Put32(b, bits ? 0x00FF0000 : 0);
  Put32(b, bits ? 0x0000FF00 : 0);
  Put32(b, bits ? 0x000000FF : 0);
  Put32(b, bits == 32 ? 0xFF000000u : 0);
  Put32(b, 0x1000);
  for (int i = 0; i < 4; i++)
    Put32(b, 0);
  return b;
}

static unsigned To565(uint32_t c)
{
  // Keeps the top 5, 6 and 5 bits of red, green and blue.
  return ((R(c) >> 3) << 11) | ((G(c) >> 2) << 5) | (B(c) >> 3);
}

static uint32_t From565(unsigned v)
{
  unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  // Each field is widened by repeating its top bits, so 31 becomes 255 and 0 stays 0.
  return ToolRGBA((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

static void BlockColors(unsigned c0, unsigned c1, bool fourColor, uint32_t out[4])
{
  out[0] = From565(c0);
  out[1] = From565(c1);
  for (int ch = 0; ch < 3; ch++)
  {
    int a = (out[0] >> (ch * 8)) & 0xFF, b = (out[1] >> (ch * 8)) & 0xFF;
    // In four-colour mode the two middle entries lie one and two thirds of the way between the
    // endpoints and are opaque. In three-colour mode entry 2 is the average and entry 3 is black
    // with zero alpha.
    int m2 = fourColor ? (2 * a + b) / 3 : (a + b) / 2;
    int m3 = fourColor ? (a + 2 * b) / 3 : 0;
    // Alpha is set on the first channel pass (ch == 0) and kept on later passes, while each pass
    // ORs in one colour channel.
    out[2] = (ch == 0 ? 0xFF000000u : out[2]) | ((uint32_t)m2 << (ch * 8));
    out[3] = (ch == 0 ? (fourColor ? 0xFF000000u : 0) : out[3]) | ((uint32_t)m3 << (ch * 8));
  }
}

static void EncodeColorBlock(const uint32_t px[16], TBytes& out)
{
  // Endpoints: the brightest and darkest pixels.
  int hi = 0, lo = 0, hiL = -1, loL = 1 << 30;
  for (int i = 0; i < 16; i++)
  {
    // Brightness as 2R + 4G + B, which picks the brightest and darkest pixels as endpoints.
    int l = R(px[i]) * 2 + G(px[i]) * 4 + B(px[i]);
    if (l > hiL)
      hiL = l, hi = i;
    if (l < loL)
      loL = l, lo = i;
  }
  unsigned c0 = To565(px[hi]), c1 = To565(px[lo]);
  // Keeping c0 >= c1 selects four-colour mode whenever they differ. When they are equal the index
  // bits stay 0, so every pixel takes colour 0, which decodes the same in either mode.
  if (c0 < c1)
    std::swap(c0, c1);
  Put16(out, c0);
  Put16(out, c1);
  uint32_t bits = 0;
  if (c0 != c1)
  {
    uint32_t pal[4];
    BlockColors(c0, c1, true, pal);
    for (int i = 0; i < 16; i++)
    {
      int best = 0, bestD = 1 << 30;
      for (int k = 0; k < 4; k++)
      {
        int dr = (int)R(px[i]) - (int)R(pal[k]), dg = (int)G(px[i]) - (int)G(pal[k]),
            db = (int)B(px[i]) - (int)B(pal[k]);
        int d = dr * dr + dg * dg + db * db;
        if (d < bestD)
          bestD = d, best = k;
      }
      // Each pixel takes the palette entry nearest in squared RGB distance, 2 bits per pixel, with
      // pixel 0 in the lowest bits.
      bits |= (uint32_t)best << (i * 2);
    }
  }
  Put32(out, bits);
}

size_t DxtLevelBytes(int type, int width, int height)
{
  // Counts 4x4 blocks rounded up: type 9 has 8-byte blocks and every other type 16, so 5x3 of type
  // 9 gives 2*1*8 = 16 bytes.
  return (size_t)((width + 3) / 4) * ((height + 3) / 4) * (type == 9 ? 8 : 16);
}

static void EncodeDxtLevel(const SToolImage& img, int dxt, TBytes& out)
{
  for (int by = 0; by < img.mHeight; by += 4)
    for (int bx = 0; bx < img.mWidth; bx += 4)
    {
      uint32_t px[16];
      for (int i = 0; i < 16; i++)
      {
        int x = bx + i % 4, y = by + i / 4;
        // Pixels past the right or bottom edge repeat the last column or row, so partial edge
        // blocks still hold image colours.
        x = x < img.mWidth ? x : img.mWidth - 1;
        y = y < img.mHeight ? y : img.mHeight - 1;
        px[i] = img.mPixels[(size_t)y * img.mWidth + x];
      }
      if (dxt == 3)
      {
        uint64_t a = 0;
        for (int i = 0; i < 16; i++)
          a |= (uint64_t)(A(px[i]) >> 4) << (i * 4);
        Put32(out, (uint32_t)a);
        Put32(out, (uint32_t)(a >> 32));
      }
      else if (dxt == 5)
      {
        // The maximum becomes a0 and the minimum a1, so a0 > a1 selects the decoder's eight-value
        // mode.
        unsigned a0 = 0, a1 = 255;
        for (int i = 0; i < 16; i++)
        {
          a0 = std::max(a0, A(px[i]));
          a1 = std::min(a1, A(px[i]));
        }
        if (a0 == a1)
          a1 = a0 > 0 ? a0 - 1 : 0, a0 = a1 + 1;  // keep the eight-value mode
        unsigned pal[8] = {a0, a1};
        for (int k = 1; k < 7; k++)
          pal[k + 1] = ((7 - k) * a0 + k * a1) / 7;
        uint64_t bits = 0;
        for (int i = 0; i < 16; i++)
        {
          int best = 0, bestD = 1 << 30;
          for (int k = 0; k < 8; k++)
          {
            int d = std::abs((int)A(px[i]) - (int)pal[k]);
            if (d < bestD)
              bestD = d, best = k;
          }
          // 3-bit indices packed into 48 bits and written as 6 bytes after the two endpoints.
          bits |= (uint64_t)best << (i * 3);
        }
        Put8(out, a0);
        Put8(out, a1);
        for (int k = 0; k < 6; k++)
          Put8(out, (unsigned)(bits >> (k * 8)));
      }
      // The colour block always comes last, so DXT3 and DXT5 blocks are 16 bytes and DXT1 blocks
      // are 8.
      EncodeColorBlock(px, out);
    }
}

static SToolImage HalfSize(const SToolImage& img)
{
  SToolImage h;
  // Halves each side, never going below 1, by taking every second pixel with no filtering; 5x1
  // becomes 2x1 from columns 0 and 2.
  h.mWidth = img.mWidth > 1 ? img.mWidth / 2 : 1;
  h.mHeight = img.mHeight > 1 ? img.mHeight / 2 : 1;
  for (int y = 0; y < h.mHeight; y++)
    for (int x = 0; x < h.mWidth; x++)
      h.mPixels.push_back(img.mPixels[(size_t)std::min(y * 2, img.mHeight - 1) * img.mWidth +
                                      std::min(x * 2, img.mWidth - 1)]);
  return h;
}

TBytes WriteDdsDxt(const SToolImage& img, int dxt, int mips)
{
  const char* cc = dxt == 1 ? "DXT1" : dxt == 3 ? "DXT3" : "DXT5";
  // The header pitch is the byte size of level 0, measured with type 9 for DXT1 and 10 otherwise,
  // to match DxtLevelBytes.
  TBytes b = DdsHeader(img.mWidth, img.mHeight, mips, cc, 4, 0,
                       (uint32_t)DxtLevelBytes(dxt == 1 ? 9 : 10, img.mWidth, img.mHeight));
  SToolImage level = img;
  // A mip count of 0 still writes one level, while the header records the count as given. Each
  // level is encoded before it is halved.
  for (int m = 0; m < (mips > 0 ? mips : 1); m++)
  {
    EncodeDxtLevel(level, dxt, b);
    level = HalfSize(level);
  }
  return b;
}

TBytes WriteDdsArgb(const SToolImage& img)
{
  // Uncompressed 32-bit data with a row pitch of width*4; the B,G,R,A byte order matches the masks
  // in DdsHeader.
  TBytes b = DdsHeader(img.mWidth, img.mHeight, 1, nullptr, 65, 32, (uint32_t)img.mWidth * 4);
  for (uint32_t c : img.mPixels)
  {
    Put8(b, B(c));
    Put8(b, G(c));
    Put8(b, R(c));
    Put8(b, A(c));
  }
  return b;
}

void DecodeDxt(const uint8_t* blocks, int type, int width, int height, uint32_t* out)
{
  // Type 9 blocks hold colour only; other types put 8 bytes of alpha before the colour half.
  size_t blockBytes = type == 9 ? 8 : 16;
  int bw = (width + 3) / 4;
  for (int by = 0; by < (height + 3) / 4; by++)
    for (int bx = 0; bx < bw; bx++)
    {
      const uint8_t* blk = blocks + ((size_t)by * bw + bx) * blockBytes;
      const uint8_t* col = type == 9 ? blk : blk + 8;
      unsigned c0 = col[0] | (col[1] << 8), c1 = col[2] | (col[3] << 8);
      uint32_t pal[4];
      // Only type 9 with c0 <= c1 uses three-colour mode with its transparent black entry; every
      // other block has four opaque colours.
      BlockColors(c0, c1, type != 9 || c0 > c1, pal);
      uint32_t bits = col[4] | (col[5] << 8) | (col[6] << 16) | ((uint32_t)col[7] << 24);
      unsigned apal[8] = {blk[0], blk[1]};
      if (type == 11)
      {
        unsigned a0 = blk[0], a1 = blk[1];
        for (int k = 1; k < 7; k++)
          apal[k + 1] = a0 > a1 ? ((7 - k) * a0 + k * a1) / 7 : 0;
        if (a0 <= a1)
        {
          for (int k = 1; k < 5; k++)
            apal[k + 1] = ((5 - k) * a0 + k * a1) / 5;
          apal[6] = 0;
          apal[7] = 255;
        }
      }
      uint64_t abits = 0;
      for (int k = 0; k < 6; k++)
        abits |= (uint64_t)blk[2 + k] << (k * 8);
      for (int i = 0; i < 16; i++)
      {
        int x = bx * 4 + i % 4, y = by * 4 + i / 4;
        // Texels of an edge block that fall outside the image are skipped, so out must hold
        // exactly width*height words.
        if (x >= width || y >= height)
          continue;
        uint32_t c = pal[(bits >> (i * 2)) & 3];
        if (type == 10)
        {
          // Type 10 takes 4-bit alpha, low nibble first; multiplying by 17 maps 15 to 255.
          unsigned a = (blk[i / 2] >> ((i & 1) * 4)) & 15;
          c = (c & 0xFFFFFF) | ((uint32_t)(a * 17) << 24);
        }
        else if (type == 11)
          c = (c & 0xFFFFFF) | ((uint32_t)apal[(abits >> (i * 3)) & 7] << 24);
        out[(size_t)y * width + x] = c;
      }
    }
}

// ---------------------------------------------------------------------------------------------
// Through the libraries

static void PngWrite(png_structp png, png_bytep data, png_size_t n)
{
  TBytes* out = (TBytes*)png_get_io_ptr(png);
  out->insert(out->end(), data, data + n);
}

static void PngFlush(png_structp) {}

TBytes WritePng(const SToolImage& img, bool alpha)
{
  TBytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Any libpng error jumps back here, and the writer returns an empty vector after freeing its
  // structures.
  if (setjmp(png_jmpbuf(png)))
  {
    png_destroy_write_struct(&png, &info);
    return TBytes();
  }
  // Output goes to `out` through the callbacks, so no file is involved.
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, img.mWidth, img.mHeight, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (!alpha)
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // our words carry a fourth byte to drop
  for (int y = 0; y < img.mHeight; y++)
    png_write_row(png, (png_const_bytep)&img.mPixels[(size_t)y * img.mWidth]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace
{
// Compresses `img` in memory, a row at a time: `setup` gives the library its colour spaces and
// defaults, `fill` turns one row of pixels into samples. No chroma subsampling, so that fixtures
// stay close to their pixels.
template <class Setup, class Fill>
TBytes CompressJpeg(const SToolImage& img, int quality, int components, Setup setup, Fill fill)
{
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  // libjpeg allocates the output buffer; it is copied into a vector and freed after compression.
  jpeg_mem_dest(&c, &mem, &memSize);
  c.image_width = img.mWidth;
  c.image_height = img.mHeight;
  c.input_components = components;
  // setup must set the input colour space and call jpeg_set_defaults, because quality and sampling
  // set afterwards would otherwise be reset by the defaults.
  setup(c);
  jpeg_set_quality(&c, quality, TRUE);
  for (int i = 0; i < c.num_components; i++)
    c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row((size_t)img.mWidth * components);
  while (c.next_scanline < c.image_height)
  {
    fill(&img.mPixels[(size_t)c.next_scanline * img.mWidth], row.data());
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  TBytes out(mem, mem + memSize);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}
}  // namespace

TBytes WriteJpeg(const SToolImage& img, int quality, bool grey)
{
  // The input colour space must be set before jpeg_set_defaults, which chooses its settings from
  // it.
  auto setup = [grey](jpeg_compress_struct& c) {
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
  };
  auto fill = [&img, grey](const uint32_t* src, uint8_t* row) {
    for (int x = 0; x < img.mWidth; x++)
    {
      if (grey)
        row[x] = (uint8_t)R(src[x]);
      else
      {
        row[x * 3] = (uint8_t)R(src[x]);
        row[x * 3 + 1] = (uint8_t)G(src[x]);
        row[x * 3 + 2] = (uint8_t)B(src[x]);
      }
    }
  };
  return CompressJpeg(img, quality, grey ? 1 : 3, setup, fill);
}

TBytes WriteJpeg4(const SToolImage& img, int quality, bool adobeYcck)
{
  auto setup = [adobeYcck](jpeg_compress_struct& c) {
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    // YCCK: the library turns the inverted colours into luma and chroma and marks the file.
    // Otherwise the four channels go in as given, with no marker.
    jpeg_set_colorspace(&c, adobeYcck ? JCS_YCCK : JCS_CMYK);
    c.write_Adobe_marker = adobeYcck ? TRUE : FALSE;
  };
  // Rounds to the nearest byte and clamps to 0..255.
  auto byte = [](double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
  auto fill = [&img, adobeYcck, byte](const uint32_t* src, uint8_t* row) {
    for (int x = 0; x < img.mWidth; x++)
    {
      double r = R(src[x]), g = G(src[x]), b = B(src[x]);
      uint8_t* d = &row[(size_t)x * 4];
      if (adobeYcck)
      {
        // The inverted RGB goes in as C, M and Y, and the library converts them to YCCK as set up
        // above.
        d[0] = (uint8_t)(255 - r);
        d[1] = (uint8_t)(255 - g);
        d[2] = (uint8_t)(255 - b);
      }
      else
      {
        // Without YCCK the file stores plain four-channel data, so luma, blue chroma and red
        // chroma are computed here. White gives 255,128,128; black gives 0,128,128.
        d[0] = byte(0.299 * r + 0.587 * g + 0.114 * b);
        d[1] = byte(-0.168736 * r - 0.331264 * g + 0.5 * b + 128);
        d[2] = byte(0.5 * r - 0.418688 * g - 0.081312 * b + 128);
      }
      // The fourth channel is the pixel's alpha in both modes.
      d[3] = (uint8_t)(src[x] >> 24);
    }
  };
  return CompressJpeg(img, quality, 4, setup, fill);
}

TBytes WriteTiff(const SToolImage& img)
{
  // libtiff writes through a file: a temporary one, read back.
  char path[] = "/tmp/yelvar-tiff-XXXXXX";
  // mkstemp creates a unique file and returns its descriptor; only the name is kept, since libtiff
  // opens the file again by path.
  int fd = mkstemp(path);
  if (fd < 0)
    return TBytes();
  close(fd);
  TBytes out;
  // If libtiff cannot open the file, the result stays empty, and the temporary file is removed
  // either way.
  if (TIFF* t = TIFFOpen(path, "w"))
  {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)img.mWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)img.mHeight);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The whole image is one strip, written row by row.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, (uint32_t)img.mHeight);
    for (int y = 0; y < img.mHeight; y++)
      TIFFWriteScanline(t, (void*)&img.mPixels[(size_t)y * img.mWidth], y, 0);
    TIFFClose(t);
    ReadFileBytes(path, out);
  }
  unlink(path);
  return out;
}
