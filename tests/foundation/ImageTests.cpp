#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "Shared/ImageFile.h"
#include "Shared/RendMemory.h"
#include "tests/support/TestHost.h"
#include "tools/ImageWriter.h"

class Images : public CTestHost
{
protected:
  CImageFile* Load(const TBytes& b) { return ImageLoadMemory(b.data(), (int)b.size()); }

  // Largest difference of any channel between the image's pixels and the expected ones.
  static int MaxDiff(const uint32_t* got, const SToolImage& want, bool alpha = true)
  {
    int worst = 0;
    for (size_t i = 0; i < want.mPixels.size(); i++)
      for (int ch = 0; ch < (alpha ? 4 : 3); ch++)
      {
        int a = (got[i] >> (ch * 8)) & 0xFF, b = (want.mPixels[i] >> (ch * 8)) & 0xFF;
        worst = std::max(worst, std::abs(a - b));
      }
    return worst;
  }
  static int MaxDiff(const CImageFile* im, const SToolImage& want, bool alpha = true)
  {
    return MaxDiff(im->mpPixels, want, alpha);
  }

  // A small PNG whose header claims `width` x `height`, its check sum made again.
  static TBytes PngClaiming(uint32_t width, uint32_t height)
  {
    TBytes b = WritePng(MakeTestImage(8, 4, false), false);
    for (int i = 0; i < 4; i++)
      b[16 + i] = (uint8_t)(width >> (24 - 8 * i)), b[20 + i] = (uint8_t)(height >> (24 - 8 * i));
    const uint32_t crc = ::crc32(0, b.data() + 12, 17);  // over the header chunk's type and data
    for (int i = 0; i < 4; i++)
      b[29 + i] = (uint8_t)(crc >> (24 - 8 * i));
    return b;
  }

  // The image as its palette colours, opaque.
  static SToolImage ViaPalette(const CImageFile* im)
  {
    SToolImage out;
    out.mWidth = im->mWidth;
    out.mHeight = im->mHeight;
    for (int i = 0; i < im->mWidth * im->mHeight; i++)
    {
      const unsigned char* c = im->mpPalette + im->mpIndices[i] * 3;
      out.mPixels.push_back(ToolRGBA(c[0], c[1], c[2]));
    }
    return out;
  }
};

// Each format written by our writers comes back with its type, size and pixels.
TEST_F(Images, EveryFormatDecodesToItsPixels)
{
  const SToolImage rgb = MakeTestImage(13, 7, false);
  const SToolImage rgba = MakeTestImage(13, 7, true);
  const SToolPaletted pal = MakeTestPaletted(13, 7, 40);
  const SToolImage palRgb = Depalettize(pal);
  // Blocks of one colour each, which DXT keeps up to its quantisation.
  SToolImage dxtSrc = MakeTestImage(16, 8, true);
  for (int i = 0; i < 16 * 8; i++)
    dxtSrc.mPixels[i] = dxtSrc.mPixels[(i / 16 / 4 * 4) * 16 + (i % 16) / 4 * 4];

  struct Case
  {
    const char* what;
    TBytes file;
    int type, bits;
    const SToolImage* want;  // null: compare the indices with `pal`
    int tolerance;
    bool alpha;
  };
  SToolImage grey = rgb;
  for (uint32_t& c : grey.mPixels)
  {
    unsigned v = ((c & 0xFF) * 77 + ((c >> 8) & 0xFF) * 151 + ((c >> 16) & 0xFF) * 28) >> 8;
    c = ToolRGBA(v, v, v);
  }
  // A true-colour TGA that says it has a colour map, of no entries and no entry size.
  TBytes emptyMap = WriteTga(rgb, 2, 24, false);
  emptyMap[1] = 1;
  const Case kCases[] = {
      {"png rgb", WritePng(rgb, false), IMGT_PNG, 24, &rgb, 0, true},
      {"png rgba", WritePng(rgba, true), IMGT_PNG, 32, &rgba, 0, true},
      {"jpeg", WriteJpeg(rgb, 95), IMGT_JPEG, 24, &rgb, 40, true},
      {"jpeg grey", WriteJpeg(grey, 95, true), IMGT_JPEG, 24, &grey, 12, true},
      {"jpeg ycbcra", WriteJpeg4(rgba, 95, false), IMGT_JPEG, 32, &rgba, 40, true},
      {"jpeg adobe ycck", WriteJpeg4(rgba, 95, true), IMGT_JPEG, 32, &rgba, 40, true},
      {"tiff", WriteTiff(rgb), IMGT_TIFF, 32, &rgb, 0, true},
      {"bmp 24", WriteBmp(rgb, 24), IMGT_BMP, 24, &rgb, 0, true},
      {"bmp 24 top-down", WriteBmp(rgb, 24, true), IMGT_BMP, 24, &rgb, 0, true},
      {"bmp 32", WriteBmp(rgba, 32), IMGT_BMP, 32, &rgba, 0, true},
      {"bmp 8", WriteBmp8(pal, false), IMGT_BMP, 8, nullptr, 0, true},
      {"bmp rle8", WriteBmp8(pal, true), IMGT_BMP, 8, nullptr, 0, true},
      {"bmp rle8 top-down", WriteBmp8(pal, true, true), IMGT_BMP, 8, nullptr, 0, true},
      {"pcx", WritePcx(pal), IMGT_PCX, 8, nullptr, 0, true},
      {"pcx offset corner, wide lines", WritePcx(pal, 20, 5, 3), IMGT_PCX, 8, nullptr, 0, true},
      {"gif", WriteGif(pal, false), IMGT_GIF, 8, nullptr, 0, true},
      {"gif interlaced", WriteGif(pal, true), IMGT_GIF, 8, nullptr, 0, true},
      {"gif local table", WriteGif(pal, false, -1, true), IMGT_GIF, 8, nullptr, 0, true},
      {"tga 2/24", WriteTga(rgb, 2, 24, false), IMGT_TGA, 24, &rgb, 0, true},
      {"tga 2/32 top", WriteTga(rgba, 2, 32, true), IMGT_TGA, 32, &rgba, 0, true},
      {"tga 2/16", WriteTga(rgb, 2, 16, false), IMGT_TGA, 16, &rgb, 7, false},
      {"tga 3", WriteTga(grey, 3, 8, false), IMGT_TGA, 8, &grey, 1, true},
      {"tga 10/32", WriteTga(rgba, 10, 32, false), IMGT_TGA, 32, &rgba, 0, true},
      {"tga 10/24 two-way", WriteTga(rgb, 10, 24, true, 1), IMGT_TGA, 24, &rgb, 0, true},
      {"tga 2/24 four-way", WriteTga(rgb, 2, 24, false, 2), IMGT_TGA, 24, &rgb, 0, true},
      {"tga 11", WriteTga(grey, 11, 8, true), IMGT_TGA, 8, &grey, 1, true},
      {"tga 1 map at 10", WriteTgaMapped(pal, 1, 10, 24, false), IMGT_TGA, 8, &palRgb, 0, true},
      {"tga 9 16-bit map", WriteTgaMapped(pal, 9, 0, 16, true), IMGT_TGA, 8, &palRgb, 7, false},
      {"tga 2/24 empty map", emptyMap, IMGT_TGA, 24, &rgb, 0, true},
      {"dds argb", WriteDdsArgb(rgba), IMGT_DDS_ARGB, 32, nullptr, 0, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.file.empty());
    CImageFile* im = Load(c.file);
    ASSERT_NE(im, nullptr) << gImageError << " " << ImageErrorReason();
    EXPECT_EQ(gImageError, 0);
    EXPECT_EQ(im->mType, c.type);
    EXPECT_EQ(im->mBits, c.bits);
    EXPECT_EQ(im->mWidth, 13);
    EXPECT_EQ(im->mHeight, 7);
    if (c.type == IMGT_DDS_ARGB)
    {
      // The file's words unchanged: blue, green, red, alpha.
      for (size_t i = 0; i < rgba.mPixels.size(); i++)
      {
        uint32_t s = rgba.mPixels[i];
        uint32_t bgra = ((s >> 16) & 0xFF) | (s & 0xFF00) | ((s & 0xFF) << 16) | (s & 0xFF000000u);
        ASSERT_EQ(im->mpPixels[i], bgra) << i;
      }
    }
    else if (c.want)
      EXPECT_LE(MaxDiff(im, *c.want, c.alpha), c.tolerance);
    else
    {
      EXPECT_EQ(TBytes(im->mpIndices, im->mpIndices + 13 * 7), pal.mIndices);
      EXPECT_EQ(TBytes(im->mpPalette, im->mpPalette + 120), TBytes(pal.mPalette.begin(), pal.mPalette.begin() + 120));
      if (c.type != IMGT_BMP)  // PCX and GIF also give pixels: the palette colour, alpha 0
      {
        EXPECT_EQ(im->mpPixels[20], palRgb.mPixels[20] & 0xFFFFFF);
      }
    }
    RendDestroy(im);
  }

  // RLE8 rows that end in a literal stretch, then an end of line: no row is skipped.
  SToolPaletted literal = pal;
  for (size_t i = 0; i < literal.mIndices.size(); i++)
    literal.mIndices[i] = (uint8_t)(i % 40);
  for (bool topDown : {false, true})
  {
    CImageFile* im = Load(WriteBmp8(literal, true, topDown));
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(TBytes(im->mpIndices, im->mpIndices + 13 * 7), literal.mIndices) << topDown;
    RendDestroy(im);
  }

  // DXT images keep their compressed levels; a mip count of 0 means one level.
  for (int dxt : {1, 3, 5})
    for (int mips : {0, 1, 4})
    {
      TBytes f = WriteDdsDxt(dxtSrc, dxt, mips);
      CImageFile* im = Load(f);
      ASSERT_NE(im, nullptr) << dxt << " " << mips;
      EXPECT_EQ(im->mType, dxt == 1 ? IMGT_DXT1 : dxt == 3 ? IMGT_DXT3 : IMGT_DXT5);
      EXPECT_EQ(im->mfGetMips(), mips ? mips : 1);
      EXPECT_EQ(im->mBits, (int)f.size() - 128);
      EXPECT_EQ(TBytes(im->mpIndices, im->mpIndices + im->mBits), TBytes(f.begin() + 128, f.end()));
      std::vector<uint32_t> back(16 * 8);
      DecodeDxt(im->mpIndices, im->mType, 16, 8, back.data());
      EXPECT_LE(MaxDiff(back.data(), dxtSrc, dxt != 1), 16) << dxt;
      RendDestroy(im);
    }
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), 0);
}

// Files the chain refuses, and what it says.
TEST_F(Images, RefusalsSetTheirCode)
{
  const SToolPaletted pal = MakeTestPaletted(8, 4, 16);
  auto patched = [](TBytes b, size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  TBytes jpeg = WriteJpeg(MakeTestImage(64, 64, false), 90);
  jpeg.resize(jpeg.size() * 2 / 3);  // header whole, scan data cut
  const TBytes wide = WritePcx(MakeTestPaletted(641, 2, 4));
  const TBytes dxt = WriteDdsDxt(MakeTestImage(16, 16, false), 1, 3);
  const TBytes tga = WriteTga(MakeTestImage(8, 4, false), 2, 24, false);

  // Small files whose headers claim 8000 x 8000 pixels, which the loaders take: refused by
  // their data before any pixel memory.
  const TBytes hugePng = PngClaiming(8000, 8000);
  TBytes hugeJpeg = WriteJpeg(MakeTestImage(8, 4, false), 90);
  for (size_t i = 0; i + 8 < hugeJpeg.size(); i++)
    if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0)
    {
      hugeJpeg = patched(hugeJpeg, i + 5, {0x1F, 0x40, 0x1F, 0x40});
      break;
    }

  struct Case { const char* what; TBytes file; int code; const char* reason = nullptr; };
  const Case kCases[] = {
      {"png claiming a huge size", hugePng, IMGERR_READ, "Image data too short for its size"},
      {"jpeg claiming a huge size", hugeJpeg, IMGERR_READ, "Image data too short for its size"},
      {"nothing known", TBytes(40, 0x11), IMGERR_FORMAT},
      {"empty", TBytes(), IMGERR_FORMAT},
      {"jpeg with a cut body", jpeg, IMGERR_READ},
      {"8-bit bmp without colours", patched(WriteBmp8(pal, false), 46, {0, 0, 0, 0}), IMGERR_FORMAT},
      {"bmp larger than its data", patched(WriteBmp(MakeTestImage(8, 4, false), 24), 22, {0, 1, 0, 0}),
       IMGERR_FORMAT},
      {"pcx 641 wide", wide, IMGERR_FORMAT},
      {"dds short header", TBytes(dxt.begin(), dxt.begin() + 100), IMGERR_FORMAT},
      {"dds levels missing", TBytes(dxt.begin(), dxt.end() - 8), IMGERR_FORMAT},
      {"gif aspect byte", patched(WriteGif(pal, false), 12, {49}), IMGERR_FORMAT},
      {"gif code size", patched(WriteGif(pal, false), 13 + 768 + 7 + 10, {12}), IMGERR_FORMAT},
      {"tga map too large", patched(WriteTgaMapped(pal, 1, 0, 24, false), 3, {0x7F, 0x3F}), IMGERR_FORMAT},
      {"tga pixels missing", TBytes(tga.begin(), tga.end() - 5), IMGERR_FORMAT},
  };
  for (const Case& c : kCases)
  {
    gImageError = -1;
    EXPECT_EQ(Load(c.file), nullptr) << c.what;
    EXPECT_EQ(gImageError, c.code) << c.what << ": " << ImageErrorReason();
    if (c.reason)
    {
      EXPECT_STREQ(ImageErrorReason(), c.reason) << c.what;
    }
  }
  gImageError = 0;
  EXPECT_EQ(ImageLoadFile("no/such/file.png"), nullptr);
  EXPECT_EQ(gImageError, IMGERR_READ);
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), 0);
}

// A sound picture of a format that holds it, larger than the loaders take (a side above 16384, or
// more than 2^26 pixels), is refused as such, with its size and the limit it passes; at the limit
// it loads.
TEST_F(Images, PicturesLargerThanTheLoadersTakeSaySo)
{
  typedef std::function<TBytes(int, int)> TWrite;
  struct Format { const char* what; TWrite write; };
  const Format kFormats[] = {
      {"png", [](int w, int h) { return WritePng(MakeTestImage(w, h, true), true); }},
      {"jpeg", [](int w, int h) { return WriteJpeg(MakeTestImage(w, h, false), 90); }},
      {"tiff", [](int w, int h) { return WriteTiff(MakeTestImage(w, h, false)); }},
      {"bmp", [](int w, int h) { return WriteBmp(MakeTestImage(w, h, false), 24); }},
      {"tga", [](int w, int h) { return WriteTga(MakeTestImage(w, h, false), 2, 24, false); }},
      {"gif", [](int w, int h) { return WriteGif(MakeTestPaletted(w, h, 8), false); }},
      {"dds", [](int w, int h) { return WriteDdsArgb(MakeTestImage(w, h, true)); }},
      {"dxt1", [](int w, int h) { return WriteDdsDxt(MakeTestImage(w, h, false), 1, 1); }},
  };
  for (const Format& f : kFormats)
    for (const bool wide : {true, false})
    {
      SCOPED_TRACE(std::string(f.what) + (wide ? " wide" : " tall"));
      const int w = wide ? 16388 : 4, h = wide ? 4 : 16388;
      gImageError = 0;
      EXPECT_EQ(Load(f.write(w, h)), nullptr);
      EXPECT_EQ(gImageError, IMGERR_FORMAT);
      EXPECT_STREQ(ImageErrorReason(), "Image larger than the loaders take");
      EXPECT_EQ(std::string(ImageErrorDetail()),
                std::to_string(w) + " x " + std::to_string(h) + " pixels: they take a side of at most 16384");
      CImageFile* at = Load(f.write(wide ? 16384 : 4, wide ? 4 : 16384));
      ASSERT_NE(at, nullptr) << ImageErrorReason() << "; " << ImageErrorDetail();
      EXPECT_EQ(at->mWidth * at->mHeight, 16384 * 4);
      RendDestroy(at);
    }
  // The count of pixels, from a header alone: refused before the data is asked for.
  EXPECT_EQ(Load(PngClaiming(16384, 4097)), nullptr);
  EXPECT_EQ(gImageError, IMGERR_FORMAT);
  EXPECT_STREQ(ImageErrorDetail(), "16384 x 4097 pixels: they take at most 67108864 pixels");
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), 0);
}

TEST_F(Images, GifTransparencyAndFilesThroughThePathLayer)
{
  const SToolPaletted pal = MakeTestPaletted(10, 10, 16);
  for (int t : {-1, 0, 7})
  {
    CImageFile* im = Load(WriteGif(pal, true, t));
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->mTransparent, t);
    EXPECT_EQ(TBytes(im->mpIndices, im->mpIndices + 100), pal.mIndices);
    RendDestroy(im);
  }
  ASSERT_TRUE(WriteFileBytes("Wall.TGA", WriteTga(MakeTestImage(5, 3, true), 10, 32, false)));
  CImageFile* im = ImageLoadFile("textures\\..\\wall.tga");
  ASSERT_EQ(im, nullptr);  // the directory does not exist
  im = ImageLoadFile("WALL.tga");
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im->mType, IMGT_TGA);
  RendDestroy(im);
}

// Every prefix of every fixture, and fixtures with bytes flipped, load or are refused without
// reading or writing outside their buffers (the sanitizer build checks) and without leaks.
TEST_F(Images, CutAndDamagedFilesNeverCrash)
{
  const SToolImage img = MakeTestImage(9, 6, true);
  const SToolPaletted pal = MakeTestPaletted(9, 6, 20);
  const TBytes kFiles[] = {
      WritePng(img, true),         WriteJpeg(img, 80),          WriteTiff(img),
      WriteBmp(img, 24),           WriteBmp8(pal, true),        WritePcx(pal),
      WriteGif(pal, true, 3),      WriteTga(img, 10, 32, true), WriteTgaMapped(pal, 9, 4, 16, false),
      WriteDdsDxt(img, 5, 2),      WriteDdsArgb(img),
  };
  unsigned rng = 5;
  for (const TBytes& f : kFiles)
  {
    for (size_t n = 0; n < f.size(); n += 1 + n / 16)
      RendDestroy(ImageLoadMemory(f.data(), (int)n));
    for (int round = 0; round < 60; round++)
    {
      TBytes d = f;
      for (int k = 0; k < 3; k++)
      {
        rng = rng * 1103515245 + 12345;
        d[(rng >> 8) % d.size()] ^= (uint8_t)(1 + (rng >> 20) % 255);
      }
      RendDestroy(ImageLoadMemory(d.data(), (int)d.size()));
    }
  }
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), 0);
}

namespace
{
int gHostTiffCalls;  // calls of the handler the test sets, as a host would, for its own libtiff use
void HostTiffHandler(const char*, const char*, va_list)
{
  gHostTiffCalls++;
}
}  // namespace

// A host may use libtiff itself, with handlers of its own: damaged TIFFs that the loader reads
// tell those handlers nothing and print nothing, and the handlers stay in place for the host.
TEST_F(Images, DamagedTiffsLeaveLibtiffsHandlersToTheHost)
{
  const TBytes tiff = WriteTiff(MakeTestImage(9, 6, true));
  struct SRestore
  {
    TIFFErrorHandler mError = TIFFSetErrorHandler(HostTiffHandler);
    TIFFErrorHandler mWarning = TIFFSetWarningHandler(HostTiffHandler);
    ~SRestore()
    {
      TIFFSetErrorHandler(mError);
      TIFFSetWarningHandler(mWarning);
    }
  } restore;
  gHostTiffCalls = 0;

  // Cut ones, refused as they open, and ones with bytes flipped, some refused as they read.
  testing::internal::CaptureStderr();
  int refused = 0;
  for (size_t n = 8; n < tiff.size(); n += 1 + n / 8)
  {
    CImageFile* im = ImageLoadMemory(tiff.data(), (int)n);
    refused += !im;
    RendDestroy(im);
  }
  unsigned rng = 11;
  for (int round = 0; round < 60; round++)
  {
    TBytes d = tiff;
    rng = rng * 1103515245 + 12345;
    d[8 + (rng >> 8) % (d.size() - 8)] ^= (uint8_t)(1 + (rng >> 20) % 255);
    CImageFile* im = ImageLoadMemory(d.data(), (int)d.size());
    refused += !im;
    RendDestroy(im);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(refused, 10);
  EXPECT_EQ(gHostTiffCalls, 0);

  // The host's own libtiff error still reaches the host's handler.
  ASSERT_TRUE(WriteFileBytes("garbage.tif", TBytes{'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x0F}));
  TIFF* t = TIFFOpen("garbage.tif", "r");
  EXPECT_EQ(t, nullptr);
  if (t)
    TIFFClose(t);
  EXPECT_GT(gHostTiffCalls, 0);
}
