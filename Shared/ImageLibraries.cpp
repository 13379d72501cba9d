// The loaders that decode through a library: PNG (libpng), JPEG (the JPEG library stand-in) and
// TIFF (libtiff).
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <png.h>
#include <tiffio.h>

#include "Platform/IJL/ijl.h"
#include "Shared/ImageLoaders.h"

// ---------------------------------------------------------------------------------------------
// PNG

static void PngRead(png_structp png, png_bytep out, png_size_t n)
{
  CImagePng* self = (CImagePng*)png_get_io_ptr(png);
  if (n > self->mnReadLeft)
    png_error(png, "Read Error");
  memcpy(out, self->mpReadPos, n);
  self->mpReadPos += n;
  self->mnReadLeft -= n;
}

// libpng's words for the failure that ends a load: its code stays "not enough memory" for every
// failure in the library, and these say which it was.
static char sPngMessage[200];

static void PngError(png_structp png, png_const_charp message)
{
  snprintf(sPngMessage, sizeof(sPngMessage), "libpng: %s", message ? message : "");
  png_longjmp(png, 1);
}

static void PngWarning(png_structp, png_const_charp) {}

CImagePng::CImagePng(const unsigned char* data, int size)
    : mpReadPos(data), mnReadLeft((size_t)size)
{
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
  {
    ImageSetError(IMGERR_FORMAT, "Not a PNG file");
    return;
  }
  ImageRecognised();
  mType = IMGT_PNG;

  // Only plain values live across libpng's long jump; what they point at is freed on both paths.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  png_bytep* volatile rows = nullptr;
  if (!png || !info)
  {
    png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
    ImageSetError(IMGERR_MEMORY, "Not enough memory");
    return;
  }
  sPngMessage[0] = 0;
  if (setjmp(png_jmpbuf(png)))
  {
    ImageFree(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    ImageSetError(IMGERR_MEMORY, "Not enough memory", sPngMessage);
    return;
  }
  // The header is checked against the format's own limits by libpng, and against the loaders'
  // here, so that a picture too large is named as such.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_read_fn(png, this, PngRead);
  png_read_info(png, info);
  png_uint_32 width, height;
  int depth, colorType;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  if (!ImageSizeTaken(width, height))
  {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  // Deflate packs at most 1032 bytes into one: the rows (a filter byte each) must fit the rest
  // of the file at that rate before any pixel memory is taken.
  int channels = png_get_channels(png, info);
  uint64_t rowBytes = 1 + ((uint64_t)width * channels * depth + 7) / 8;
  if (!ImageDataCovers(rowBytes * height / 1032, mnReadLeft))
  {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }

  bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  if (depth == 16)
    png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE)
    png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_expand(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  double gamma;
  if (png_get_gAMA(png, info, &gamma))
    png_set_gamma(png, 2.2, gamma);
  if (!alpha)
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // an image without alpha is opaque
  if (depth < 8)
    png_set_packing(png);
  png_read_update_info(png, info);

  if (!mfAlloc((int)width, (int)height, 0))  // png_read_image writes every row, or the load fails
    png_error(png, ImageErrorReason());
  if (png_get_rowbytes(png, info) != (size_t)width * 4)
    png_error(png, "rows of an unexpected size");
  mBits = alpha ? 32 : 24;
  rows = (png_bytep*)ImageAlloc(sizeof(png_bytep) * height);
  if (!rows)
    png_error(png, "Not enough memory");
  for (png_uint_32 y = 0; y < height; y++)
    rows[y] = (png_bytep)(mpPixels + (size_t)y * width);
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  ImageFree(rows);
  png_destroy_read_struct(&png, &info, nullptr);
}

// ---------------------------------------------------------------------------------------------
// JPEG

CImageJpeg::CImageJpeg(const unsigned char* data, int size)
{
  mType = IMGT_JPEG;
  JPEG_CORE_PROPERTIES jp;
  memset(&jp, 0, sizeof(jp));
  if (ijlInit(&jp) != IJL_OK)
  {
    ImageSetError(IMGERR_FORMAT, "Cannot initialize Intel JPEG library");
    return;
  }
  // A JPEG stream starts with its start-of-image marker.
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    ImageRecognised();
  jp.JPGBytes = data;
  jp.JPGSizeBytes = (uint32_t)size;
  if (ijlRead(&jp, IJL_JBUFF_READPARAMS) != IJL_OK)
  {
    ijlFree(&jp);
    ImageSetError(IMGERR_FORMAT, "Cannot read JPEG file header");
    return;
  }
  // Grey and colour files decode as RGB with an opaque fourth byte, four-channel files from luma,
  // chroma and alpha to RGBA: either way straight into the pixels. Other channel counts go
  // through a padded buffer.
  switch (jp.JPGChannels)
  {
  case 1:
    jp.JPGColor = IJL_G;
    mBits = 24;
    break;
  case 3:
    jp.JPGColor = IJL_YCBCR;
    mBits = 24;
    break;
  case 4:
    jp.JPGColor = IJL_YCBCRA_FPX;
    mBits = 32;
    break;
  default:
    jp.JPGColor = IJL_OTHER;
    mBits = (int)jp.JPGChannels * 8;
    break;
  }
  bool direct = jp.JPGChannels == 1 || jp.JPGChannels == 3 || jp.JPGChannels == 4;
  jp.DIBChannels = direct ? 4 : jp.JPGChannels;
  jp.DIBColor = direct ? IJL_RGBA_FPX : IJL_OTHER;
  int width = (int)jp.JPGWidth, height = (int)jp.JPGHeight;
  if (!ImageSizeTaken(jp.JPGWidth, jp.JPGHeight))
  {
    ijlFree(&jp);
    return;
  }
  // Every 8x8 block of a component is coded in at least one bit; with sampling factors up to 4
  // the component with the most blocks has at least a quarter of the full-size count.
  if (!ImageDataCovers((uint64_t)jp.JPGWidth * jp.JPGHeight / (64 * 4 * 8), (size_t)size))
  {
    ijlFree(&jp);
    return;
  }
  // The decode writes every row, or the load fails.
  if (!mfAlloc(width, height, 0))
  {
    ijlFree(&jp);
    return;
  }
  jp.DIBWidth = (uint32_t)width;
  jp.DIBHeight = height;
  jp.DIBPadBytes = IJL_DIB_PAD_BYTES(jp.DIBWidth, jp.DIBChannels);
  size_t stride = (size_t)width * jp.DIBChannels + jp.DIBPadBytes;
  unsigned char* buf = direct ? (unsigned char*)mpPixels : (unsigned char*)ImageAlloc(stride * height);
  if (!buf)
  {
    ijlFree(&jp);
    ImageSetError(IMGERR_MEMORY, "Cannot allocate memory for image");
    return;
  }
  jp.DIBBytes = buf;
  auto freeBuf = [&] {
    if (!direct)
      ImageFree(buf);
  };
  if (ijlRead(&jp, IJL_JBUFF_READWHOLEIMAGE) != IJL_OK)
  {
    freeBuf();
    ijlFree(&jp);
    ImageSetError(IMGERR_READ, "Cannot read image data");
    return;
  }
  if (ijlFree(&jp) != IJL_OK)
  {
    freeBuf();
    ImageSetError(IMGERR_READ, "Cannot free Intel(R) JPEG library");
    return;
  }
  if (direct)
    return;
  for (int y = 0; y < height; y++)
  {
    const unsigned char* s = buf + stride * y;
    uint32_t* d = mpPixels + (size_t)y * width;
    if (jp.DIBChannels >= 3)
      for (int x = 0; x < width; x++, s += jp.DIBChannels)
        d[x] = ImgRGBA(s[0], s[1], s[2], 255);
    else  // two channels: the first as grey
      for (int x = 0; x < width; x++, s += jp.DIBChannels)
        d[x] = ImgRGBA(s[0], s[0], s[0], 255);
  }
  freeBuf();
}

// ---------------------------------------------------------------------------------------------
// TIFF, read from the memory it is given

namespace
{
struct STiffSource
{
  const unsigned char* mp;
  toff_t mnSize;
  toff_t mnPos;
  char mError[200];  // libtiff's first complaint about the data, "" none
};

// Keeps libtiff's first error about this file. Handlers of one file's own, answering non-zero, so
// that libtiff neither prints it nor passes it to the process-wide handlers, which are the host's.
int TiffError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
  STiffSource* s = (STiffSource*)user;
  if (!s->mError[0])
  {
    char text[160];
    vsnprintf(text, sizeof(text), format, args);
    snprintf(s->mError, sizeof(s->mError), "libtiff: %s%s%s", module ? module : "", module ? ": " : "", text);
  }
  return 1;
}

int TiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
  return 1;
}

tmsize_t TiffRead(thandle_t h, void* out, tmsize_t n)
{
  STiffSource* s = (STiffSource*)h;
  if (n < 0)
    return 0;
  toff_t left = s->mnPos < s->mnSize ? s->mnSize - s->mnPos : 0;
  toff_t take = (toff_t)n < left ? (toff_t)n : left;
  memcpy(out, s->mp + s->mnPos, take);
  s->mnPos += take;
  return (tmsize_t)take;
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t)
{
  return 0;
}

toff_t TiffSeek(thandle_t h, toff_t off, int whence)
{
  STiffSource* s = (STiffSource*)h;
  toff_t base = whence == SEEK_CUR ? s->mnPos : whence == SEEK_END ? s->mnSize : 0;
  s->mnPos = base + off;
  return s->mnPos;
}

int TiffClose(thandle_t)
{
  return 0;
}

toff_t TiffSize(thandle_t h)
{
  return ((STiffSource*)h)->mnSize;
}

int TiffMap(thandle_t, void**, toff_t*)
{
  return 0;
}

void TiffUnmap(thandle_t, void*, toff_t) {}
}  // namespace

CImageTiff::CImageTiff(const unsigned char* data, int size)
{
  // The byte order and the version (42, or 43 for a big TIFF) in the order it names: a file that
  // starts so is a TIFF, and a refusal after that is the TIFF's reason.
  const bool intel = size >= 4 && data[0] == 'I' && data[1] == 'I' && data[3] == 0 && (data[2] == 42 || data[2] == 43);
  const bool motorola = size >= 4 && data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
  if (!intel && !motorola)
  {
    ImageSetError(IMGERR_FORMAT, "Not a Tiff file");
    return;
  }
  ImageRecognised();
  STiffSource src{data, (toff_t)size, 0, ""};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options)
  {
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &src);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, &src);
  }
  TIFF* tif = TIFFClientOpenExt(gImageLastPath, "rm", &src, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                TiffMap, TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif)
  {
    ImageSetError(IMGERR_FORMAT, "Bad TIFF file", src.mError);
    return;
  }
  mType = IMGT_TIFF;
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  // The raster is copied whole, or the load fails.
  if (!ImageSizeTaken(width, height) || !mfAlloc((int)width, (int)height, 0))
  {
    TIFFClose(tif);
    return;
  }
  mBits = 32;
  uint32_t* raster = (uint32_t*)_TIFFmalloc((tmsize_t)width * height * 4);
  if (!raster)
  {
    TIFFClose(tif);
    ImageSetError(IMGERR_MEMORY, "No memory");
    return;
  }
  // The raster's words are red, green, blue, alpha in byte order, as our pixels; top row first.
  if (TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 0))
    memcpy(mpPixels, raster, (size_t)width * height * 4);
  else
    ImageSetError(IMGERR_READ, "Cannot read TIFF image", src.mError);
  _TIFFfree(raster);
  TIFFClose(tif);
}
