#include "Shared/ImageFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Platform/Win32/FileSystem.h"
#include "Shared/HostServices.h"
#include "Shared/ImageLoaders.h"
#include "Shared/RendMemory.h"

int gImageError;
char gImageLastPath[128];
static const char* sImageReason = "";
static char sImageDetail[256];

void ImageSetError(int code, const char* reason, const char* detail)
{
  gImageError = code;
  sImageReason = reason ? reason : "";
  snprintf(sImageDetail, sizeof(sImageDetail), "%s", detail ? detail : "");
}

const char* ImageErrorReason()
{
  return sImageReason;
}

const char* ImageErrorDetail()
{
  return sImageDetail;
}

// Set by a loader once the data carries its format's signature: its refusal of what follows is
// the file's reason, and the chain ends there rather than asking the other loaders.
static bool sImageRecognised;

void ImageRecognised()
{
  sImageRecognised = true;
}

void* ImageAlloc(size_t size)
{
  return size ? gpMemory->Alloc(size, "malloc") : nullptr;
}

void ImageFree(void* block)
{
  if (block)
    gpMemory->Free(block);
}

CImageFile::CImageFile()
{
  gImageError = IMGERR_OK;
}

CImageFile::~CImageFile()
{
  ImageFree(mpPixels);
  ImageFree(mpIndices);
  ImageFree(mpPalette);
}

bool ImageDataCovers(uint64_t minBytes, size_t have)
{
  if (minBytes <= have)
    return true;
  ImageSetError(IMGERR_READ, "Image data too short for its size");
  return false;
}

bool ImageSizeTaken(int64_t width, int64_t height, int64_t maxPixels)
{
  const bool side = width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE;
  if (!side && width * height <= maxPixels)
    return true;
  char figures[160];
  if (side)
    snprintf(figures, sizeof(figures), "%lld x %lld pixels: they take a side of at most %d", (long long)width,
             (long long)height, IMAGE_MAX_SIDE);
  else
    snprintf(figures, sizeof(figures), "%lld x %lld pixels: they take at most %lld pixels", (long long)width,
             (long long)height, (long long)maxPixels);
  ImageSetError(IMGERR_FORMAT, "Image larger than the loaders take", figures);
  return false;
}

unsigned char* CImageFile::mfAlloc(int width, int height, int fill)
{
  ImageFree(mpPixels);
  ImageFree(mpIndices);
  mpPixels = nullptr;
  mpIndices = nullptr;
  if (width <= 0 || height <= 0)
  {
    ImageSetError(IMGERR_FORMAT, "Bad image size");
    return nullptr;
  }
  if (!ImageSizeTaken(width, height))
    return nullptr;
  mWidth = width;
  mHeight = height;
  size_t n = (size_t)width * height;
  mpPixels = (uint32_t*)ImageAlloc(n * 4);
  mpIndices = (unsigned char*)ImageAlloc(n);
  if (!mpPixels || !mpIndices)
  {
    ImageSetError(IMGERR_MEMORY, "Not enough memory");
    return nullptr;
  }
  if (fill & IMAGE_FILL_PIXELS)
    std::fill(mpPixels, mpPixels + n, 0xFF000000u);
  if (fill & IMAGE_FILL_INDICES)
    memset(mpIndices, 0, n);
  return mpIndices;
}

CImageFile* ImageLoadFile(const char* path)
{
  FILE* f = path ? FileOpenUnbuffered(path) : nullptr;
  if (!f)
  {
    ImageSetError(IMGERR_READ, "Cannot open file");
    return nullptr;
  }
  snprintf(gImageLastPath, sizeof(gImageLastPath), "%s", path);
  CImageFile* image = ImageReadFile(f);
  fclose(f);
  return image;
}

CImageFile* ImageReadFile(FILE* file)
{
  long start = ftell(file);
  if (start < 0 || fseek(file, 0, SEEK_END) != 0)
  {
    ImageSetError(IMGERR_READ, "Cannot read file");
    return nullptr;
  }
  long end = ftell(file);
  fseek(file, start, SEEK_SET);
  long size = end - start;
  if (size < 0)
  {
    ImageSetError(IMGERR_READ, "Cannot read file");
    return nullptr;
  }
  // The loaders take the whole file as one block of an int's size: a larger one is named by its
  // size, as a picture larger than they take is.
  const long kMostBytes = 0x7FFFFFF0L;
  if (size > kMostBytes)
  {
    char figures[128];
    snprintf(figures, sizeof(figures), "a file of %ld bytes: they take at most %ld", size, kMostBytes);
    ImageSetError(IMGERR_FORMAT, "Image larger than the loaders take", figures);
    return nullptr;
  }
  // One byte more than the file, as the loaders have always been given.
  unsigned char* data = (unsigned char*)ImageAlloc((size_t)size + 1);
  if (!data)
  {
    ImageSetError(IMGERR_MEMORY, "Not enough memory");
    return nullptr;
  }
  data[size] = 0;
  CImageFile* image = nullptr;
  if (fread(data, 1, (size_t)size, file) != (size_t)size)
    ImageSetError(IMGERR_READ, "Cannot read file");
  else
    image = ImageLoadMemory(data, (int)size);
  ImageFree(data);
  return image;
}

template <class T>
static CImageFile* TryLoader(const char* tag, const unsigned char* data, int size, bool& stop)
{
  // Straight from the host: a loader object that cannot be had is not reported, the chain
  // just goes on with the next loader.
  void* block = gpMemory->Alloc(sizeof(T), tag);
  if (!block)
    return nullptr;
  sImageRecognised = false;
  CImageFile* image = new (block) T(data, size);
  if (gImageError == IMGERR_OK)
  {
    stop = true;
    return image;
  }
  if (gImageError != IMGERR_FORMAT || sImageRecognised)
    stop = true;
  RendDestroy(image);
  return nullptr;
}

CImageFile* ImageLoadMemory(const unsigned char* data, int size)
{
  gImageError = IMGERR_OK;
  if (!data || size < 0)
    size = 0;
  static const unsigned char kEmpty[1] = {0};
  if (!data)
    data = kEmpty;

  typedef CImageFile* (*PFN_Try)(const char*, const unsigned char*, int, bool&);
  struct SLoader { const char* mTag; PFN_Try pfnTry; };
  static const SLoader kChain[] = {
      {"new CImagePng", TryLoader<CImagePng>},  {"new CImageGif", TryLoader<CImageGif>},
      {"new CImageDds", TryLoader<CImageDds>},  {"new CImageBmp", TryLoader<CImageBmp>},
      {"new CImagePcx", TryLoader<CImagePcx>},  {"new CImageJpeg", TryLoader<CImageJpeg>},
      {"new CImageTga", TryLoader<CImageTga>},  {"new CImageTiff", TryLoader<CImageTiff>},
  };
  for (const SLoader& l : kChain)
  {
    bool stop = false;
    gImageError = IMGERR_OK;
    CImageFile* image = l.pfnTry(l.mTag, data, size, stop);
    if (stop)
      return image;
  }
  // No loader recognised the data: the last one's "not my format" would name a format the file
  // never claimed.
  ImageSetError(IMGERR_FORMAT, "Unknown image format");
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// DDS

static const int kDdsHeader = 128;

CImageDds::CImageDds(const unsigned char* data, int size)
{
  if (size < 4 || memcmp(data, "DDS ", 4) != 0)
  {
    ImageSetError(IMGERR_FORMAT, "Not a DDS file");
    return;
  }
  ImageRecognised();
  if (size < kDdsHeader || ImgU32(data + 4) != 124)
  {
    ImageSetError(IMGERR_FORMAT, "Unknown DDS file header");
    return;
  }
  int height = (int)ImgU32(data + 12);
  int width = (int)ImgU32(data + 16);
  uint32_t pitch = ImgU32(data + 20);
  uint32_t mips = ImgU32(data + 28);
  uint32_t pfFlags = ImgU32(data + 80);
  const unsigned char* fourCC = data + 84;
  uint32_t rgbBits = ImgU32(data + 88);
  uint32_t alphaMask = ImgU32(data + 104);
  const unsigned char* body = data + kDdsHeader;
  size_t bodySize = (size_t)size - kDdsHeader;

  if (!memcmp(fourCC, "DXT1", 4) || !memcmp(fourCC, "DXT3", 4) || !memcmp(fourCC, "DXT5", 4))
  {
    mType = fourCC[3] == '1' ? IMGT_DXT1 : fourCC[3] == '3' ? IMGT_DXT3 : IMGT_DXT5;
    if (width <= 0 || height <= 0)
    {
      ImageSetError(IMGERR_FORMAT, "Bad image size");
      return;
    }
    if (!ImageSizeTaken(width, height, (int64_t)IMAGE_MAX_SIDE * IMAGE_MAX_SIDE))
      return;
    if (mips == 0)
      mips = 1;
    // Every level the count announces must be in the file: halving to 1 x 1 takes at most 15
    // levels, and each needs its blocks.
    size_t need = 0;
    int w = width, h = height;
    size_t block = mType == IMGT_DXT1 ? 8 : 16;
    for (uint32_t level = 0; level < mips; level++)
    {
      if (level > 15)
      {
        need = SIZE_MAX;
        break;
      }
      need += (size_t)((w + 3) / 4) * ((h + 3) / 4) * block;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    if (need > bodySize)
    {
      ImageSetError(IMGERR_FORMAT, "Bad DDS file size");
      return;
    }
    mpIndices = (unsigned char*)ImageAlloc(bodySize);
    if (!mpIndices)
    {
      ImageSetError(IMGERR_MEMORY, "Not enough memory");
      return;
    }
    memcpy(mpIndices, body, bodySize);
    mBits = (int)bodySize;
    mTransparent = (int)mips;
    mWidth = width;
    mHeight = height;
    return;
  }

  int bytesPerPixel;
  if (pfFlags == 65 && rgbBits == 32 && alphaMask == 0xFF000000u)
  {
    mType = IMGT_DDS_ARGB;
    bytesPerPixel = 4;
  }
  else if (pfFlags == 64 && rgbBits == 24)
  {
    mType = IMGT_DDS_RGB;
    bytesPerPixel = 3;
  }
  else
  {
    ImageSetError(IMGERR_FORMAT, "Unknown DDS image format");
    return;
  }
  if (!mfAlloc(width, height, 0))  // every row is copied below
    return;
  // Rows step by the pitch; a pitch shorter than a row (writers that store a linear size there
  // or nothing) means rows are packed.
  size_t row = (size_t)width * bytesPerPixel;
  size_t step = pitch >= row ? pitch : row;
  if (step * (height - 1) + row > bodySize)
  {
    ImageSetError(IMGERR_FORMAT, "Bad DDS file size");
    return;
  }
  mBits = bytesPerPixel * 8;
  for (int y = 0; y < height; y++)
  {
    const unsigned char* src = body + step * y;
    uint32_t* dst = mpPixels + (size_t)y * width;
    if (bytesPerPixel == 4)
      memcpy(dst, src, row);  // the file's words unchanged: blue, green, red, alpha
    else
      for (int x = 0; x < width; x++, src += 3)
        dst[x] = ImgRGBA(src[0], src[1], src[2], 255);  // the same byte order, opaque
  }
}

// ---------------------------------------------------------------------------------------------
// BMP

CImageBmp::CImageBmp(const unsigned char* data, int size)
{
  if (size < 54 || data[0] != 'B' || data[1] != 'M' || ImgU32(data + 14) != 40)
  {
    ImageSetError(IMGERR_FORMAT, "Not a Windows BMP file");
    return;
  }
  ImageRecognised();
  mType = IMGT_BMP;
  uint32_t dataOffset = ImgU32(data + 10);
  int width = (int)ImgU32(data + 18);
  int rawHeight = (int)ImgU32(data + 22);
  int bitCount = ImgU16(data + 28);
  uint32_t compression = ImgU32(data + 30);
  uint32_t colors = ImgU32(data + 46);
  bool topDown = rawHeight < 0;  // negative height: rows stored top row first
  int height = topDown ? (rawHeight == INT32_MIN ? 0 : -rawHeight) : rawHeight;

  bool paletted = bitCount == 8 && colors != 0;
  bool rle = paletted && compression == 1;
  bool ok = (paletted && (compression == 0 || rle)) ||
            (bitCount == 24 && colors == 0 && compression == 0) ||
            (bitCount == 32 && colors == 0 && (compression == 0 || compression == 3));
  if (!ok)
  {
    ImageSetError(IMGERR_FORMAT, "Unknown BMP image format");
    return;
  }
  if (dataOffset > (uint32_t)size || width <= 0 || height <= 0)
  {
    ImageSetError(IMGERR_FORMAT, "Bad BMP file");
    return;
  }
  if (!ImageSizeTaken(width, height))
    return;
  // Rows are stored at a 4-byte stride; uncompressed pixels must all be there.
  size_t stride = (((size_t)width * bitCount / 8) + 3) & ~(size_t)3;
  if (!rle && stride * height > (size_t)size - dataOffset)
  {
    ImageSetError(IMGERR_FORMAT, "Bad BMP file size");
    return;
  }
  // Uncompressed true-colour rows are all copied; the indices of a paletted picture are, unless
  // runs code them; its pixels, which the loader never writes, are filled.
  if (!mfAlloc(width, height, paletted ? (rle ? IMAGE_FILL_PIXELS | IMAGE_FILL_INDICES : IMAGE_FILL_PIXELS) : 0))
    return;
  mBits = bitCount;
  auto imageRow = [&](int fileRow) { return topDown ? fileRow : height - 1 - fileRow; };

  if (paletted)
  {
    mpPalette = (unsigned char*)ImageAlloc(768);
    if (!mpPalette)
    {
      ImageSetError(IMGERR_MEMORY, "Not enough memory");
      return;
    }
    memset(mpPalette, 0, 768);
    // Only the entries the file holds, before its pixel data.
    size_t entries = colors < 256 ? colors : 256;
    size_t room = dataOffset > 54 ? (dataOffset - 54) / 4 : 0;
    if ((size_t)size >= 54 && ((size_t)size - 54) / 4 < room)
      room = ((size_t)size - 54) / 4;
    if (entries > room)
      entries = room;
    for (size_t i = 0; i < entries; i++)
    {
      const unsigned char* e = data + 54 + i * 4;
      mpPalette[i * 3 + 0] = e[2];
      mpPalette[i * 3 + 1] = e[1];
      mpPalette[i * 3 + 2] = e[0];
    }
  }

  const unsigned char* src = data + dataOffset;
  if (paletted && !rle)
  {
    for (int r = 0; r < height; r++)
      memcpy(mpIndices + (size_t)imageRow(r) * width, src + stride * r, width);
    return;
  }
  if (rle)
  {
    SByteReader in(src, (size_t)size - dataOffset);
    int x = 0, y = 0;   // y counts file rows
    bool wrapped = false;
    while (in.Has(2) && y < height)
    {
      int count = in.U8();
      int value = in.U8();
      if (count > 0)
      {
        for (int i = 0; i < count && y < height; i++)
        {
          if (x < width)
            mpIndices[(size_t)imageRow(y) * width + x] = (unsigned char)value;
          if (++x >= width)
          {
            x = 0;
            y++;
          }
        }
        wrapped = x == 0;
        continue;
      }
      if (value == 0)
      {
        if (!(wrapped && x == 0))
        {
          x = 0;
          y++;
        }
      }
      else if (value == 1)
      {
        break;
      }
      else if (value == 2)
      {
        int dx = in.U8();
        int dy = in.U8();
        x += dx;
        y += dy;
        if (x >= width)  // a move past the row's end continues on the row after it
        {
          y += x / width;
          x %= width;
        }
      }
      else
      {
        for (int i = 0; i < value && in.Has(1) && y < height; i++)
        {
          int v = in.U8();
          if (x < width)
            mpIndices[(size_t)imageRow(y) * width + x] = (unsigned char)v;
          if (++x >= width)
          {
            x = 0;
            y++;
          }
        }
        if (value & 1)
          in.Skip(1);
        wrapped = x == 0;
        continue;
      }
      wrapped = false;
    }
    return;
  }
  for (int r = 0; r < height; r++)
  {
    const unsigned char* s = src + stride * r;
    uint32_t* d = mpPixels + (size_t)imageRow(r) * width;
    if (bitCount == 24)
      for (int x = 0; x < width; x++, s += 3)
        d[x] = ImgRGBA(s[2], s[1], s[0], 255);
    else
      for (int x = 0; x < width; x++, s += 4)
        d[x] = ImgRGBA(s[2], s[1], s[0], s[3]);
  }
}

// ---------------------------------------------------------------------------------------------
// PCX

static const int kPcxHeader = 128;
static const int kPcxPalette = 768;

CImagePcx::CImagePcx(const unsigned char* data, int size)
{
  // A header of this kind makes the file a PCX, whatever follows it.
  bool header = size >= kPcxHeader && data[0] == 10 && data[1] == 5 && data[2] == 1 && data[3] == 8 &&
                data[65] == 1;
  int xmin = 0, ymin = 0, width = 0, height = 0, bytesPerLine = 0;
  if (header)
  {
    xmin = (int16_t)ImgU16(data + 4);
    ymin = (int16_t)ImgU16(data + 6);
    width = (int16_t)ImgU16(data + 8) - xmin + 1;
    height = (int16_t)ImgU16(data + 10) - ymin + 1;
    bytesPerLine = ImgU16(data + 66);
  }
  if (header)
    ImageRecognised();
  if (header && size < kPcxHeader + kPcxPalette)
  {
    ImageSetError(IMGERR_FORMAT, "Truncated PCX file");
    return;
  }
  // Images of at most 640 x 480, one plane of 8 bits; every row holds at least the width.
  if (!header || width <= 0 || height <= 0 || width > 640 || height > 480 || bytesPerLine < width)
  {
    ImageSetError(IMGERR_FORMAT, "not a PCX file");
    return;
  }
  mType = IMGT_PCX;
  mpPalette = (unsigned char*)ImageAlloc(kPcxPalette);
  if (!mpPalette || !mfAlloc(width, height))
  {
    if (!mpPalette)
      ImageSetError(IMGERR_MEMORY, "Not enough memory");
    return;
  }
  mBits = 8;
  memcpy(mpPalette, data + size - kPcxPalette, kPcxPalette);

  // The runs fill one stream of bytesPerLine bytes a row; a run may cross a row's end. The
  // palette at the end of the file is not image data.
  SByteReader in(data + kPcxHeader, (size_t)size - kPcxHeader - kPcxPalette);
  size_t total = (size_t)bytesPerLine * height;
  size_t at = 0;
  while (at < total && in.Has(1))
  {
    int b = in.U8();
    int count = 1;
    if (b >= 192)
    {
      count = b & 63;
      if (!in.Has(1))
        break;
      b = in.U8();
    }
    for (int i = 0; i < count && at < total; i++, at++)
    {
      int row = (int)(at / bytesPerLine);
      int col = (int)(at % bytesPerLine);
      if (col >= width)
        continue;  // the padding of the row
      size_t p = (size_t)row * width + col;
      mpIndices[p] = (unsigned char)b;
      const unsigned char* c = mpPalette + b * 3;
      mpPixels[p] = ImgRGBA(c[0], c[1], c[2], 0);
    }
  }
}
