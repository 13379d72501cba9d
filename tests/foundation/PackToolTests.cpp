#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Shared/ImageFile.h"
#include "Shared/RendMemory.h"
#include "tests/support/TestHost.h"
#include "tools/FileOutput.h"
#include "tools/ImageConvert.h"
#include "tools/ImageWriter.h"

class PackTools : public CTestHost
{
protected:
  static int Run(const std::string& command)
  {
    int status = std::system((command + " > out.txt 2> err.txt").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string Text(const char* path)
  {
    TBytes b;
    ReadFileBytes(path, b);
    return std::string(b.begin(), b.end());
  }
};

TEST_F(PackTools, YpackRoundTripsStoredAndPackedLumps)
{
  TBytes text, noise;
  for (int i = 0; i < 20000; i++)
    text.push_back("layer map blend {}\n"[i % 19]);
  for (int i = 0; i < 3000; i++)
    noise.push_back((uint8_t)(i * 2654435761u >> 13));
  ASSERT_TRUE(WriteFileBytes("script.yes", text));
  ASSERT_TRUE(WriteFileBytes("noise.bin", noise));
  const std::string ypack = YELVAR_YPACK;

  for (bool lzss : {false, true})
  {
    std::string pack = lzss ? "packed.ypk" : "stored.ypk";
    ASSERT_EQ(Run(ypack + " create " + pack + (lzss ? " --lzss" : "") + " script.yes noise.bin"), 0)
        << Text("err.txt");
    ASSERT_EQ(Run(ypack + " list " + pack), 0);
    const char* kind = lzss ? "lzss" : "stored";
    EXPECT_EQ(Text("out.txt"), std::string("script.yes 20000 ") + kind + "\nnoise.bin 3000 " + kind + "\n");
    for (const char* name : {"script.yes", "NOISE.BIN"})
    {
      ASSERT_EQ(Run(ypack + " extract " + pack + " " + name + " back.bin"), 0) << Text("err.txt");
      TBytes back;
      ASSERT_TRUE(ReadFileBytes("back.bin", back));
      EXPECT_EQ(back, name[0] == 's' ? text : noise) << name << " " << lzss;
    }
  }
  TBytes packedFile, storedFile;
  ASSERT_TRUE(ReadFileBytes("packed.ypk", packedFile) && ReadFileBytes("stored.ypk", storedFile));
  EXPECT_LT(packedFile.size(), storedFile.size());
  EXPECT_EQ(Run(ypack + " extract stored.ypk missing back.bin"), 1);
  EXPECT_EQ(Text("err.txt"), "ypack: no lump <missing> in <stored.ypk>\n");
  EXPECT_EQ(Run(ypack + " list nothing.ypk"), 1);
}

// An empty file is an empty lump, stored or packed, and comes back as an empty file; a pack of
// no lumps is not made.
TEST_F(PackTools, YpackKeepsEmptyLumpsAndRefusesAnEmptyPack)
{
  const std::string ypack = YELVAR_YPACK;
  ASSERT_TRUE(WriteFileBytes("empty.bin", TBytes()));
  for (const char* how : {"", " --lzss"})
  {
    SCOPED_TRACE(how);
    ASSERT_EQ(Run(ypack + " create e.ypk" + how + " empty.bin"), 0) << Text("err.txt");
    ASSERT_EQ(Run(ypack + " list e.ypk"), 0) << Text("err.txt");
    EXPECT_EQ(Text("out.txt"), std::string("empty.bin 0 ") + (*how ? "lzss" : "stored") + "\n");
    ASSERT_TRUE(WriteFileBytes("back.bin", TBytes(3, 1)));
    ASSERT_EQ(Run(ypack + " extract e.ypk empty.bin back.bin"), 0) << Text("err.txt");
    TBytes back(1);
    ASSERT_TRUE(ReadFileBytes("back.bin", back));
    EXPECT_TRUE(back.empty());
    std::remove("e.ypk");
    EXPECT_EQ(Run(ypack + " create e.ypk" + how), 2);
    EXPECT_NE(Text("err.txt").find("usage: ypack"), std::string::npos);
    EXPECT_FALSE(ReadFileBytes("e.ypk", back));
  }
}

// A listing shows every lump and flags, naming the lump, each record the renderer would refuse.
TEST_F(PackTools, YpackListFlagsRecordsTheRendererRefuses)
{
  const std::string ypack = YELVAR_YPACK;
  ASSERT_TRUE(WriteFileBytes("a.bin", TBytes(100, 7)));
  ASSERT_TRUE(WriteFileBytes("b.bin", TBytes(40, 9)));
  ASSERT_EQ(Run(ypack + " create good.ypk a.bin b.bin"), 0) << Text("err.txt");
  ASSERT_EQ(Run(ypack + " create --lzss packed.ypk a.bin b.bin"), 2);
  ASSERT_EQ(Run(ypack + " create packed.ypk --lzss a.bin b.bin"), 0) << Text("err.txt");
  TBytes good, packed;
  ASSERT_TRUE(ReadFileBytes("good.ypk", good) && ReadFileBytes("packed.ypk", packed));
  // The directory entry of a.bin: its name, then size, offset, next, reserved, flags, compression.
  const auto entry = [](const TBytes& pack) {
    const std::string name = "a.bin";
    return (size_t)(std::search(pack.begin(), pack.end(), name.begin(), name.end()) - pack.begin());
  };
  const auto patched = [](TBytes b, size_t at, int32_t v) {
    memcpy(&b[at], &v, 4);
    return b;
  };
  int32_t packedData = 0;  // a.bin's data in the packed pack: its unpacked size comes first
  memcpy(&packedData, &packed[entry(packed) + 68], 4);
  struct Case { const char* what; TBytes pack; const char* says; };
  const Case kCases[] = {
      {"a size past the end", patched(good, entry(good) + 64, 0x7ffffff0), "passes the end"},
      {"a negative size", patched(good, entry(good) + 64, -5), "passes the end"},
      {"an offset past the end", patched(good, entry(good) + 68, 1 << 20), "passes the end"},
      {"an unknown compression", patched(good, entry(good) + 84, 7), "unknown compression 7"},
      {"an unpacked size too large", patched(packed, packedData, 0x7ffffff0), ""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes("bad.ypk", c.pack));
    EXPECT_EQ(Run(ypack + " list bad.ypk"), 1);
    EXPECT_NE(Text("out.txt").find("b.bin 40 "), std::string::npos) << Text("out.txt");
    EXPECT_NE(Text("err.txt").find("ypack: bad.ypk: lump <a.bin>: "), std::string::npos) << Text("err.txt");
    EXPECT_NE(Text("err.txt").find(c.says), std::string::npos) << Text("err.txt");  // "" for the pack's own
  }
}

// One file of each of the eight formats through yimage comes out as the expected RGBA PNG.
TEST_F(PackTools, YimageConvertsEveryFormat)
{
  const SToolImage rgb = MakeTestImage(12, 8, false);
  const SToolPaletted pal = MakeTestPaletted(12, 8, 30);
  const SToolImage palRgb = Depalettize(pal);
  SToolImage gifWant = palRgb;
  for (size_t i = 0; i < gifWant.mPixels.size(); i++)
    if (pal.mIndices[i] == 4)
      gifWant.mPixels[i] &= 0xFFFFFF;  // the transparent index is clear

  struct Case { const char* file; TBytes data; const SToolImage* want; int tolerance; };
  SToolImage block = MakeTestImage(12, 8, true);
  for (int i = 0; i < 96; i++)
    block.mPixels[i] = block.mPixels[(i / 12 / 4 * 4) * 12 + (i % 12) / 4 * 4];
  const Case kCases[] = {
      {"a.png", WritePng(rgb, false), &rgb, 0},
      {"b.gif", WriteGif(pal, true, 4), &gifWant, 0},
      {"c.dds", WriteDdsDxt(block, 5, 1), &block, 16},
      {"d.bmp", WriteBmp8(pal, true), &palRgb, 0},
      {"e.pcx", WritePcx(pal), &palRgb, 0},
      {"f.jpg", WriteJpeg(rgb, 95), &rgb, 40},
      {"g.tga", WriteTga(rgb, 10, 24, false), &rgb, 0},
      {"h.tif", WriteTiff(rgb), &rgb, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(WriteFileBytes(c.file, c.data));
    ASSERT_EQ(Run(std::string(YELVAR_YIMAGE) + " " + c.file + " out.png"), 0) << Text("err.txt");
    CImageFile* im = ImageLoadFile("out.png");
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->mType, IMGT_PNG);
    ASSERT_EQ(im->mWidth, 12);
    ASSERT_EQ(im->mHeight, 8);
    int worst = 0;
    for (int i = 0; i < 96; i++)
      for (int ch = 0; ch < 4; ch++)
        worst = std::max(worst, std::abs((int)((im->mpPixels[i] >> (ch * 8)) & 0xFF) -
                                         (int)((c.want->mPixels[i] >> (ch * 8)) & 0xFF)));
    EXPECT_LE(worst, c.tolerance);
    RendDestroy(im);
  }
  ASSERT_TRUE(WriteFileBytes("junk.bin", TBytes(64, 0x55)));
  EXPECT_EQ(Run(std::string(YELVAR_YIMAGE) + " junk.bin out.png"), 1);
  EXPECT_EQ(Text("err.txt"), "yimage: can't load image <junk.bin> (error 3: Unknown image format)\n");
}

// A file of a known format that its loader refuses fails with that loader's reason, not the
// last loader's "not my format", and the failure is not called a warning. Where a library
// decodes the format, its own words follow the loader's code and reason (libtiff's vary with its
// version: only their start is given here).
TEST_F(PackTools, YimageGivesTheReasonOfTheLoaderThatKnewTheFormat)
{
  const SToolPaletted pal = MakeTestPaletted(8, 4, 16);
  const auto patched = [](TBytes b, size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  const auto cut = [](const TBytes& b, size_t keep) { return TBytes(b.begin(), b.begin() + (long)keep); };
  const TBytes dxt = WriteDdsDxt(MakeTestImage(16, 16, false), 1, 3);
  const TBytes tga = WriteTga(MakeTestImage(8, 4, false), 2, 24, false);
  const TBytes png = WritePng(MakeTestImage(16, 16, true), true);
  const TBytes tiff = WriteTiff(MakeTestImage(8, 4, false));
  const TBytes pcx = WritePcx(pal);
  struct Case { const char* file; TBytes data; const char* says; };
  const Case kCases[] = {
      {"a.bmp", patched(WriteBmp(MakeTestImage(8, 4, false), 24), 22, {0, 1, 0, 0}), "3: Bad BMP file size)"},
      {"b.tga", cut(tga, tga.size() - 5), "3: Truncated Targa file)"},
      {"c.pcx", WritePcx(MakeTestPaletted(641, 2, 4)), "3: not a PCX file)"},
      {"d.gif", patched(WriteGif(pal, false), 12, {49}), "3: corrupt GIF file (bad screen descriptor))"},
      {"e.dds", cut(dxt, dxt.size() - 8), "3: Bad DDS file size)"},
      {"half.png", cut(png, png.size() / 2), "2: Not enough memory; libpng: Read Error)"},
      {"short.png", cut(png, png.size() - 1), "2: Not enough memory; libpng: Read Error)"},
      {"crc.png", patched(png, 29, {(uint8_t)(png[29] ^ 0xFF)}), "2: Not enough memory; libpng: IHDR: CRC error)"},
      {"half.tif", cut(tiff, tiff.size() / 2), "3: Bad TIFF file; libtiff: "},
      {"short.tif", cut(tiff, tiff.size() - 1), "3: Bad TIFF file; libtiff: "},
      {"half.pcx", cut(pcx, pcx.size() / 2), "3: Truncated PCX file)"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(WriteFileBytes(c.file, c.data));
    EXPECT_EQ(Run(std::string(YELVAR_YIMAGE) + " " + c.file + " out.png"), 1);
    const std::string want = std::string("yimage: can't load image <") + c.file + "> (error " + c.says;
    const std::string err = Text("err.txt");
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err.substr(0, want.size()), want) << err;
    EXPECT_EQ(err.substr(err.size() - 2), ")\n") << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

// A PNG whose header claims more than the loaders take is refused before any pixel memory is
// taken, by the comparer as by the converter, with the same reason; a sound picture still compares.
TEST_F(PackTools, YimageComparesWithinTheConvertersLimits)
{
  const TBytes png = WritePng(MakeTestImage(16, 16, true), true);
  // The picture with another size in its header, the header's check sum made again (bytes 12 to
  // 28 are the chunk's type and data, 29 to 32 its sum).
  const auto claiming = [&png](uint32_t width, uint32_t height) {
    TBytes b = png;
    for (int i = 0; i < 4; i++)
      b[16 + i] = (uint8_t)(width >> (24 - 8 * i)), b[20 + i] = (uint8_t)(height >> (24 - 8 * i));
    uint32_t crc = 0xFFFFFFFFu;
    for (int at = 12; at < 29; at++)
    {
      crc ^= b[at];
      for (int k = 0; k < 8; k++)
        crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++)
      b[29 + i] = (uint8_t)(crc >> (24 - 8 * i));
    return b;
  };
  struct Case { const char* file; TBytes data; const char* says; };
  const Case kCases[] = {
      {"wide.png", claiming(20000, 20000), "2: Not enough memory; libpng: Invalid IHDR data"},
      {"many.png", claiming(16000, 16000), "Image data too short for its size"},
      {"tall.png", claiming(1, 65535 * 256), "2: Not enough memory; libpng: Invalid IHDR data"},
  };
  ASSERT_TRUE(WriteFileBytes("good.png", png));
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(WriteFileBytes(c.file, c.data));
    EXPECT_EQ(Run(std::string(YELVAR_YIMAGE) + " " + c.file + " out.png"), 1);
    const std::string converter = Text("err.txt");
    EXPECT_NE(converter.find(c.says), std::string::npos) << converter;
    for (const std::string& pair : {c.file + std::string(" good.png"), "good.png " + std::string(c.file)})
    {
      EXPECT_EQ(Run(std::string(YELVAR_YIMAGE) + " --compare " + pair), 1);
      EXPECT_EQ(Text("err.txt"), converter);
      EXPECT_EQ(Text("out.txt"), "");
    }
  }
  EXPECT_EQ(Run(std::string(YELVAR_YIMAGE) + " --compare good.png good.png"), 0) << Text("err.txt");
  EXPECT_EQ(Text("out.txt"), "0 of 256 pixels differ by more than 0\n");
}

// A file is whole or absent: a write that fails leaves the older file of its name as it was, and no
// temporary; one that succeeds keeps the older file's mode and a link a link; a device is written,
// never replaced; a set of files that is not kept leaves none of them, nor the folders it made.
TEST_F(PackTools, FilesAreWrittenWholeOrNotAtAll)
{
  const auto leftovers = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
      n += e.path().filename().string().find(".part") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(WriteFileBytes("old.bin", TBytes{'o', 'l', 'd'}));
  ASSERT_EQ(chmod("old.bin", 0640), 0);
  EXPECT_FALSE(WriteFileWhole("old.bin", [](FILE* f) {
    fputs("half", f);
    return false;
  }));
  EXPECT_EQ(FileOutputError(), "cannot write old.bin (the writer failed)");
  EXPECT_EQ(Text("old.bin"), "old");
  EXPECT_EQ(leftovers(), 0);

  ASSERT_EQ(symlink("old.bin", "link.bin"), 0);
  ASSERT_TRUE(WriteFileBytes("link.bin", TBytes{'n', 'e', 'w'}));
  struct stat st;
  ASSERT_EQ(lstat("link.bin", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat("old.bin", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Text("old.bin"), "new");

  EXPECT_TRUE(WriteFileBytes("/dev/null", TBytes{'x'}));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_FALSE(WriteFileBytes("/dev/full", TBytes{'x'}));
  EXPECT_EQ(FileOutputError(), "cannot write /dev/full (No space left on device)");

  for (bool keep : {false, true})
  {
    SCOPED_TRACE(keep);
    {
      COutputSet set;
      ASSERT_TRUE(MakeOutputFolder("set/sub") && WriteFileBytes("set/sub/a.bin", TBytes{1}) &&
                  WriteFileBytes("old.bin", TBytes{2}));
      EXPECT_FALSE(std::filesystem::exists("set/sub/a.bin"));  // its name waits for the set
      if (keep)
      {
        EXPECT_TRUE(set.mfKeep());
      }
    }
    EXPECT_EQ(std::filesystem::exists("set/sub/a.bin"), keep);
    EXPECT_EQ(std::filesystem::exists("set"), keep);
    EXPECT_EQ(Text("old.bin"), keep ? "\x02" : "new");
    EXPECT_EQ(leftovers(), 0);
  }
}
