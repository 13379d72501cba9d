// Image files: the decoded image and the chain of loaders that recognise a file by its content.
#pragma once

#include <cstdint>
#include <cstdio>

// gImageError values.
const int IMGERR_OK = 0;
const int IMGERR_READ = 1;      // the data of a recognised file does not decode
const int IMGERR_MEMORY = 2;    // out of memory, or any failure inside the PNG library
const int IMGERR_FORMAT = 3;    // not this format, or a bad file

// Image type codes.
const int IMGT_PCX = 1;
const int IMGT_TGA = 2;
const int IMGT_JPEG = 3;
const int IMGT_GIF = 4;
const int IMGT_PNG = 5;
const int IMGT_TIFF = 6;
const int IMGT_BMP = 7;
const int IMGT_DXT1 = 9;
const int IMGT_DXT3 = 10;
const int IMGT_DXT5 = 11;
const int IMGT_DDS_RGB = 12;
const int IMGT_DDS_ARGB = 13;

// The largest image a loader accepts: far above any texture, low enough that a lying header
// cannot exhaust memory.
const int IMAGE_MAX_SIDE = 16384;
const int64_t IMAGE_MAX_PIXELS = 1 << 26;

// What CImageFile::mfAlloc fills: the parts of the image its loader may leave unwritten.
const int IMAGE_FILL_PIXELS = 1;   // opaque black
const int IMAGE_FILL_INDICES = 2;  // index 0, so that a short file never leaves old memory

// A decoded image; each format's loader derives from it and decodes in its constructor.
class CImageFile
{
public:
  CImageFile();
  virtual ~CImageFile();
  CImageFile(const CImageFile&) = delete;
  CImageFile& operator=(const CImageFile&) = delete;

  // Sets the size, replaces the pixels with width x height words and the indices with width x
  // height bytes, and fills those that `fill` names: the pixels with opaque black, the indices with
  // 0. A loader that writes every pixel, or keeps no indices, has them left as they come, which
  // spares a large picture a pass over its memory. The indices, or null for a size out of range or
  // when memory runs out (gImageError then says which).
  unsigned char* mfAlloc(int width, int height, int fill = IMAGE_FILL_PIXELS | IMAGE_FILL_INDICES);

  int mWidth = 0;
  int mHeight = 0;
  int mBits = 0;               // source bits per pixel; for DXT images the byte size of mpIndices
  int mTransparent = -1;       // GIF: the transparent index, -1 none; DXT: the mip count
  uint32_t* mpPixels = nullptr;       // width x height, top row first; bytes red, green, blue, alpha
  unsigned char* mpIndices = nullptr; // paletted: one index per pixel; DXT: the compressed levels
  int mType = 0;               // IMGT_*
  unsigned char* mpPalette = nullptr; // 256 entries (GIF: the colour table's) of red, green, blue

  int mfGetMips() const { return mTransparent; }
};

extern int gImageError;
extern char gImageLastPath[128];

// A new image from a file, or null: gImageError tells why (a file that does not open is a read
// failure).
CImageFile* ImageLoadFile(const char* path);
// Reads the rest of an open stream and decodes it.
CImageFile* ImageReadFile(FILE* file);
// Tries the loaders in order: PNG, GIF, DDS, BMP, PCX, JPEG, TGA, TIFF.
CImageFile* ImageLoadMemory(const unsigned char* data, int size);

// Sets gImageError; the reason is kept for whoever reports a refusal (the renderer prints none,
// the image tool does). `detail` is what a decoding library said of the data it refused, as
// "libpng: IDAT: CRC error"; none clears it.
void ImageSetError(int code, const char* reason, const char* detail = nullptr);
const char* ImageErrorReason();
// The library's words of the last refusal, or "".
const char* ImageErrorDetail();
// Called by a loader once the data carries its format's signature: a refusal after it ends the
// loader chain with that loader's reason, instead of the last loader's "not my format".
void ImageRecognised();

// Resets the colour map the TGA loader keeps between images.
void TgaResetColorMap();
