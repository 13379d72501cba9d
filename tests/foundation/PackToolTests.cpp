#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Shared/ImageFile.h"
#include "Shared/RendMemory.h"
#include "Shared/ResFile.h"
#include "tests/support/TestHost.h"
#include "tools/FileOutput.h"
#include "tools/ImageConvert.h"
#include "tools/ImageWriter.h"
#include "tools/Png.h"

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

// Under a limit on the memory it may map (set in the child between fork and exec), ypack holds
// each file once: a file stored within the limit of its own size and a half, or packed within
// two and a half; a limit below the file is said, with exit status 1 and nothing left. The files
// are sparse: nothing of them is written on the disk. The sanitizers map far more than any such
// limit, so their build skips it.
TEST_F(PackTools, YpackHoldsAFileOnceUnderAMemoryLimit)
{
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps more than the limits";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer maps more than the limits";
#endif
#endif
  // The tool's own mappings (code, libraries, stack, the first heap) stay well within this.
  const rlim_t kOwn = (rlim_t)32 << 20;
  const rlim_t kMiB = (rlim_t)1 << 20;
  struct Case { bool lzss; rlim_t file, limit; int status; };
  const Case kCases[] = {
      {false, 64 * kMiB, kOwn + 96 * kMiB, 0},
      {true, 16 * kMiB, kOwn + 40 * kMiB, 0},
      {false, 64 * kMiB, kOwn + 32 * kMiB, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(std::to_string(c.file / kMiB) + " MiB under " + std::to_string(c.limit / kMiB) + " MiB" +
                 (c.lzss ? ", packed" : ""));
    const int fd = open("big.bin", O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t)c.file), 0);
    close(fd);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      const struct rlimit limit = {c.limit, c.limit};
      const int out = open("err.txt", O_CREAT | O_TRUNC | O_WRONLY, 0644);
      if (setrlimit(RLIMIT_AS, &limit) != 0 || out < 0 || dup2(out, 2) < 0)
        _exit(99);
      if (c.lzss)
        execl(YELVAR_YPACK, "ypack", "create", "big.ypk", "--lzss", "big.bin", (char*)nullptr);
      else
        execl(YELVAR_YPACK, "ypack", "create", "big.ypk", "big.bin", (char*)nullptr);
      _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << ": " << Text("err.txt");
    EXPECT_EQ(WEXITSTATUS(status), c.status) << Text("err.txt");
    struct stat st;
    if (c.status == 0)
    {
      EXPECT_EQ(Text("err.txt"), "");
      ASSERT_EQ(stat("big.ypk", &st), 0);
      EXPECT_GT(st.st_size, 0);
      if (!c.lzss)
      {
        EXPECT_EQ((rlim_t)st.st_size, c.file + sizeof(SResFileHeader) + sizeof(SResFileEntry));
      }
    }
    else
    {
      EXPECT_EQ(Text("err.txt"), "ypack: big.bin: not enough memory to add it to the pack (" +
                                     std::to_string(c.file) + " bytes)\n");
      EXPECT_NE(stat("big.ypk", &st), 0);
    }
    for (const auto& e : std::filesystem::directory_iterator("."))
      EXPECT_NE(e.path().filename().string().rfind(".yelvar-", 0), 0u) << e.path();
    std::remove("big.ypk");
  }
  std::remove("big.bin");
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

// The pack listed is the one the file layer opened, found in any letter case and with `\` read as
// `/`: its lumps lie within that file, whatever the name as typed would give.
TEST_F(PackTools, YpackListMeasuresThePackItOpened)
{
  const std::string ypack = YELVAR_YPACK;
  ASSERT_TRUE(WriteFileBytes("a.bin", TBytes(1333, 7)));
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(Run(ypack + " create sub/lens.ytx a.bin"), 0) << Text("err.txt");
  for (const char* name : {"sub/lens.ytx", "sub/LENS.YTX", "SUB/Lens.Ytx", "'sub\\LENS.YTX'"})
  {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run(ypack + " list " + name), 0) << Text("err.txt");
    EXPECT_EQ(Text("out.txt"), "a.bin 1333 stored\n");
    EXPECT_EQ(Text("err.txt"), "");
  }
}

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

// A PNG whose header claims more than the loaders take, or more than its data can hold, is refused
// before any pixel memory is taken, by the comparer as by the converter, with the same reason
// (larger than the loaders take names the size and the limit); a sound picture still compares.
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
      {"wide.png", claiming(20000, 20000),
       "3: Image larger than the loaders take; 20000 x 20000 pixels: they take a side of at most 16384)"},
      {"many.png", claiming(16000, 16000),
       "3: Image larger than the loaders take; 16000 x 16000 pixels: they take at most 67108864 pixels)"},
      {"tall.png", claiming(1, 65535 * 256),
       "3: Image larger than the loaders take; 1 x 16776960 pixels: they take a side of at most 16384)"},
      {"short.png", claiming(8000, 8000), "1: Image data too short for its size)"},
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

// The comparer's mask is white where a channel differs by more than the tolerance and the first
// picture at a quarter of its brightness elsewhere, opaque, whichever formats the two come in
// (PNG words used as the loader gives them, GIF and DDS converted first), the count printed.
TEST_F(PackTools, YimageCompareMasksWhereThePicturesDiffer)
{
  SToolImage a = Depalettize(MakeTestPaletted(24, 16, 40));
  SToolImage b = a;
  for (size_t i = 0; i < b.mPixels.size(); i += 5)
    b.mPixels[i] ^= (uint32_t)(i % 3 + 1) << (8 * (i % 4) + 2);  // by 4 to 12 in one channel
  ASSERT_TRUE(WriteFileBytes("a.png", WritePng(a, true)) && WriteFileBytes("b.png", WritePng(b, true)));
  ASSERT_TRUE(WriteFileBytes("a.gif", WriteGif(MakeTestPaletted(24, 16, 40), false)));
  ASSERT_TRUE(WriteFileBytes("b.dds", WriteDdsArgb(b)));
  for (const char* pair : {"a.png b.png", "a.gif b.png", "a.png b.dds"})
    for (int tolerance : {0, 6})
    {
      SCOPED_TRACE(std::string(pair) + " --tolerance " + std::to_string(tolerance));
      std::remove("mask.png");
      const int status = Run(std::string(YELVAR_YIMAGE) + " --compare " + pair + " --tolerance " +
                             std::to_string(tolerance) + " mask.png");
      int width = 0, height = 0, differ = 0;
      std::vector<unsigned char> mask;
      ASSERT_TRUE(ReadPNG("mask.png", width, height, mask)) << Text("err.txt");
      ASSERT_EQ(width * height, (int)a.mPixels.size());
      for (size_t i = 0; i < a.mPixels.size(); i++)
      {
        int d = 0;
        for (int c = 0; c < 4; c++)
          d = std::max(d, std::abs((int)(a.mPixels[i] >> 8 * c & 0xFF) - (int)(b.mPixels[i] >> 8 * c & 0xFF)));
        differ += d > tolerance;
        for (int c = 0; c < 4; c++)
          ASSERT_EQ(mask[i * 4 + c], c == 3 || d > tolerance ? 255 : (a.mPixels[i] >> 8 * c & 0xFF) / 4)
              << "pixel " << i << " channel " << c;
      }
      EXPECT_EQ(status, differ ? 1 : 0);
      EXPECT_EQ(Text("out.txt").rfind(std::to_string(differ) + " of 384 pixels differ by more than " +
                                          std::to_string(tolerance), 0), 0u) << Text("out.txt");
    }
}

// A file is whole or absent: a write that fails leaves the older file of its name as it was, and no
// temporary; one that succeeds keeps the older file's mode and a link a link; a device is written,
// never replaced; a set of files that is not kept leaves none of them, nor the folders it made.
TEST_F(PackTools, FilesAreWrittenWholeOrNotAtAll)
{
  const auto leftovers = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
      n += e.path().filename().string().rfind(".yelvar-", 0) == 0;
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
  // A link's text is read from the link's own folder, along a chain of links; a loop is named.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(symlink("../link.bin", "sub/up.bin"), 0);
  ASSERT_TRUE(WriteFileBytes("sub/up.bin", TBytes{'u', 'p'}));
  EXPECT_EQ(Text("old.bin"), "up");
  ASSERT_EQ(symlink("loop.bin", "loop.bin"), 0);
  EXPECT_FALSE(WriteFileBytes("loop.bin", TBytes{'x'}));
  EXPECT_EQ(FileOutputError(), "cannot write loop.bin (Too many levels of symbolic links)");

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
    EXPECT_EQ(Text("old.bin"), keep ? "\x02" : "up");
    EXPECT_EQ(leftovers(), 0);
  }
}

namespace
{
// A tool that writes files, for the writer's cases: its command, which writes its output under
// out/ of the working folder ("@" stands for the name given), and the file of that output the
// cases aim at.
struct SToolWrite
{
  const char* mName;
  std::vector<std::string> mArgs;
  const char* mGiven;  // the name given where no case gives another
  const char* mAim;
  bool mbSet;          // its files are one output (a COutputSet)
};

// The demo's smallest run that still writes a frame: one room, one frame.
#define YELVAR_SMALL_DEMO                                                  \
  YELVAR_YDEMO, "--world", "in/tiny.ylv", "--size", "16x16", "--frames", "1", \
      "--step", "0.05", "--no-overlay", "--quiet"
const SToolWrite kToolWrites[] = {
    {"ypack", {YELVAR_YPACK, "create", "out/@", "in/a.bin"}, "p.ypk", "out/p.ypk", false},
    {"yimage", {YELVAR_YIMAGE, "in/a.tga", "out/@"}, "p.png", "out/p.png", false},
    {"ysampleworld", {YELVAR_YSAMPLEWORLD, "--textures", "out/tex", "--second", "out/sec", "out/@"}, "w.ylv",
     "out/sec/Worlds/second.ylv", true},
    {"ydefaultpacks", {YELVAR_YDEFAULTPACKS, "out/@"}, "d", "out/d/Textures/Procs.ytx", true},
    {"yfontgen", {YELVAR_YFONTGEN, "out/@"}, "g", "out/g/Textures/Fonts/Font_BoldMenu.png", true},
    {"ysamplemodels", {YELVAR_YSAMPLEMODELS, "out/@"}, "m", "out/m/sample.ymd", true},
    {"ycorpus", {YELVAR_YCORPUS, "out/@"}, "c", "out/c/image_tiff/rgb.tif", true},
    {"ydemo_out", {YELVAR_SMALL_DEMO, "--out", "out/@"}, "f.png", "out/f.png", false},
    // With a data root, whose scratch folder under $TMPDIR lives while the frames are written.
    {"ydemo_shots", {YELVAR_SMALL_DEMO, "--data", "in/root", "--shots", "out/@"}, "s/t", "out/s/t/frame_0000.png",
     false},
};
#undef YELVAR_SMALL_DEMO

// A tool shows as its name in the tests' names and messages.
void PrintTo(const SToolWrite& tool, std::ostream* os)
{
  *os << tool.mName;
}

// What a case makes of the earlier output before the run.
enum EBefore
{
  B_READ_ONLY_FILE,       // the aim holds "before" and is read-only
  B_READ_ONLY_FOLDER,     // the aim holds "before" and its folder is read-only
  B_HARD_LINK,            // the aim holds "before" and has a second name, other.bin in its folder
  B_HARD_LINK_READ_ONLY,  // as B_HARD_LINK, the folder read-only
  B_LINK,                 // the aim is a link to a file of its folder that holds "before"
  B_BARE_LINK,            // the aim is a link, and nothing else is made ("@" in its text: the
                          // aim's own name)
  B_PLANTED_LINK,         // as B_LINK, the link another user's, in a folder of root's that is
                          // sticky and everyone's
  B_FOLDER_OWNERS_LINK,   // as B_PLANTED_LINK, the folder that other user's too
  B_PLANTED_FOLDER_LINK,  // the aim's folder a link to a copy of it, another user's, in a folder
                          // of root's that is sticky and everyone's
  B_OTHERS_SETID,         // the aim holds "before", the ordinary user's, mode 06755
  B_ROOTS_SETID,          // the aim holds "before", root's, mode 06777
  B_STICKY_OTHERS,        // the aim holds "before", root's, mode 0666, in a folder of root's that
                          // is sticky and everyone's
  B_PLANTED_LINK_ABOVE,   // the folder above the aim's folder a link to an empty folder of
                          // root's alone, the link another user's, in a folder of root's that is
                          // sticky and everyone's
  B_LATE_LINK,            // the aim holds "before", another user's, in a folder of root's that is
                          // sticky and everyone's; at the case's pause it becomes a link of that
                          // user's to a file of root's alone, which holds "before"
  B_LATE_LINK_NEW,        // as B_LATE_LINK, with no aim until the pause
  B_ATTRIBUTES,           // the aim holds "before", mode 0660, with an access ACL that gives a
                          // named user rw and the group nothing, and a user's attribute
  B_LONG_NAME,            // no earlier output, and the last name given is 244 characters long
  B_EARLIER,              // every file of the earlier output holds a text of its own
  B_OTHERS_LINK,          // as B_LINK, the link another user's, in a folder that is not sticky
  B_OTHERS_FOLDER,        // the aim holds "before", its folder another user's (not sticky)
  B_OPEN_FOLDER,          // the aim holds "before", its folder root's, which everyone may write
                          // (0777), not sticky
};
// What the output is after the run.
enum EAfter
{
  A_AS_IT_WAS,    // as before the run
  A_AIM_WRITTEN,  // as before, and the aim, or the file its link names, holds what the tool writes
  A_BOTH_NAMES,   // as A_AIM_WRITTEN, and the aim's second name (B_HARD_LINK) holds it too
  A_WRITTEN,      // what the tool writes, under the name given
  A_LEFT,         // as before the run, besides files of the writer's own (".yelvar-") that it
                  // names as left behind
};
struct SWriteCase
{
  const char* mWhat;
  bool mbOrdinary;    // the user's permissions decide: run as an ordinary user
  EBefore mBefore;
  const char* mLink;  // a link's text, read from the aim's folder
  const char* mEnv;   // faults of the file system (tests/support/FileSystemFaults.cpp); "@": the aim's name
  int mStatus;
  const char* mSays;  // in the tool's messages, each part between "|"; "@": the aim, "^": its folder
  EAfter mAfter;
  int mOwner = -1;        // the owner and group of the file written afterwards; -1: not checked
  unsigned mMode = 0;     // and its mode (permission bits and set-ID bits); 0: not checked
  const char* mPause = nullptr;  // the moment of the aim's write (YELVAR_PAUSE_AT) at which the
                                 // case's late change is made
};
const uid_t kOrdinaryUser = 65534;  // "nobody"
const uid_t kOtherUser = 65533;     // a user of no name, whose links are planted
const SWriteCase kWriteCases[] = {
    {"a read-only file is refused and kept", true, B_READ_ONLY_FILE, nullptr, nullptr, 1,
     "cannot write @ (Permission denied)", A_AS_IT_WAS},
    {"a file in a read-only folder is written in place", true, B_READ_ONLY_FOLDER, nullptr, nullptr, 0, "",
     A_AIM_WRITTEN},
    // A file is replaced, not written into: its other names keep the older bytes, but where it is
    // written in place.
    {"a file's other hard link keeps the older bytes", false, B_HARD_LINK, nullptr, nullptr, 0, "", A_AIM_WRITTEN},
    {"a file written in place has the new bytes under every name", true, B_HARD_LINK_READ_ONLY, nullptr, nullptr,
     0, "", A_BOTH_NAMES},
    {"a link is written through and stays a link", false, B_LINK, "kept.bin", nullptr, 0, "", A_AIM_WRITTEN},
    {"a link to no file makes the file", false, B_BARE_LINK, "new.bin", nullptr, 0, "", A_AIM_WRITTEN},
    {"a link into no folder is refused, naming both", false, B_BARE_LINK, "nowhere/x.bin", nullptr, 1,
     "cannot write @ -> ^nowhere/x.bin (No such file or directory)", A_AS_IT_WAS},
    {"a link to a folder is refused, naming both", false, B_BARE_LINK, ".", nullptr, 1,
     "cannot write @ -> ^. (Is a directory)", A_AS_IT_WAS},
    {"a link to itself is refused", false, B_BARE_LINK, "@", nullptr, 1,
     "cannot write @ (Too many levels of symbolic links)", A_AS_IT_WAS},
    // Root may write /proc/version, which answers a write with an error; another user may not.
    {"a link into /proc is written there, as the system answers", false, B_BARE_LINK, "/proc/version", nullptr, 1,
     "cannot write @ -> /proc/version (", A_AS_IT_WAS},
    {"another user's link in a sticky folder is refused", false, B_PLANTED_LINK, "kept.bin", nullptr, 1,
     "cannot write @ (Permission denied: another user's link in a sticky folder that everyone may write)",
     A_AS_IT_WAS},
    // Root follows only its own links and writes only into its own folders, none that others may
    // write unless it is sticky: one rule for every output (the folder owner's link in a sticky
    // folder is that owner's folder's).
    {"root goes into no other user's folder, nor through the folder owner's link", false, B_FOLDER_OWNERS_LINK,
     "kept.bin", nullptr, 1, "another user's folder (uid 65533), and root writes only into its own)", A_AS_IT_WAS},
    {"root follows no other user's link", false, B_OTHERS_LINK, "kept.bin", nullptr, 1,
     "another user's link (uid 65533), and root follows only its own)", A_AS_IT_WAS},
    {"root writes into no other user's folder", false, B_OTHERS_FOLDER, nullptr, nullptr, 1,
     "another user's folder (uid 65533), and root writes only into its own)", A_AS_IT_WAS},
    {"root writes into no folder that everyone may write, not sticky", false, B_OPEN_FOLDER, nullptr, nullptr, 1,
     "a folder that other users may write, and not sticky, where root writes nothing)", A_AS_IT_WAS},
    {"another user's link to a folder along the path is refused", false, B_PLANTED_FOLDER_LINK, nullptr, nullptr,
     1, "another user's link in a sticky folder that everyone may write)", A_AS_IT_WAS},
    // The same links met by an ordinary user, and the links that no user may write through.
    {"another user's link in a sticky folder is refused to an ordinary user", true, B_PLANTED_LINK, "kept.bin",
     nullptr, 1, "cannot write @ (Permission denied: another user's link in a sticky folder that everyone may write)",
     A_AS_IT_WAS},
    {"the folder owner's link in a sticky folder is followed for an ordinary user", true, B_FOLDER_OWNERS_LINK,
     "kept.bin", nullptr, 0, "", A_AIM_WRITTEN},
    {"another user's link outside a sticky folder is followed for an ordinary user", true, B_OTHERS_LINK,
     "kept.bin", nullptr, 0, "", A_AIM_WRITTEN},
    {"another user's link to a folder along the path is refused to an ordinary user", true, B_PLANTED_FOLDER_LINK,
     nullptr, nullptr, 1, "another user's link in a sticky folder that everyone may write)", A_AS_IT_WAS},
    {"a link to a folder is refused to an ordinary user", true, B_BARE_LINK, ".", nullptr, 1,
     "cannot write @ -> ^. (Is a directory)", A_AS_IT_WAS},
    {"a link to itself is refused to an ordinary user", true, B_BARE_LINK, "@", nullptr, 1,
     "cannot write @ (Too many levels of symbolic links)", A_AS_IT_WAS},
    {"a link into /proc is refused to an ordinary user, as the system answers", true, B_BARE_LINK, "/proc/version",
     nullptr, 1, "cannot write @ -> /proc/version (Permission denied)", A_AS_IT_WAS},
    {"another user's set-ID file keeps its owner, group and mode", false, B_OTHERS_SETID, nullptr, nullptr, 0, "",
     A_AIM_WRITTEN, (int)kOrdinaryUser, 06755},
    {"a set-ID file that changes hands loses its set-ID bits", true, B_ROOTS_SETID, nullptr, nullptr, 0, "",
     A_AIM_WRITTEN, (int)kOrdinaryUser, 0777},
    {"another user's file in a sticky folder is written in place", true, B_STICKY_OTHERS, nullptr, nullptr, 0, "",
     A_AIM_WRITTEN, 0, 0666},
    // The walk is held to: a link that takes the name after the walk leads nowhere, and folders are
    // made only where a file could be written.
    {"a link that takes an older file's name after the walk is refused", false, B_LATE_LINK, "kept.bin", nullptr, 1,
     "cannot write @ (a link took its name after it was checked)", A_AS_IT_WAS, -1, 0, "walked"},
    {"a link that takes a new file's name before the file has it is refused", false, B_LATE_LINK_NEW, "kept.bin",
     nullptr, 1, "cannot write @ (a link took its name after it was checked)", A_AS_IT_WAS, -1, 0, "written"},
    {"no folder is made through another user's link", false, B_PLANTED_LINK_ABOVE, nullptr, nullptr, 1,
     "cannot write |another user's link in a sticky folder that everyone may write)", A_AS_IT_WAS},
    {"a file's ACL and attributes are kept", false, B_ATTRIBUTES, nullptr, nullptr, 0, "", A_AIM_WRITTEN, 0, 0660},
    {"a file whose attributes cannot be kept is written in place", false, B_ATTRIBUTES, nullptr,
     "YELVAR_NO_ATTRIBUTES=1", 0, "", A_AIM_WRITTEN, 0, 0660},
    {"a name near the system's limit", false, B_LONG_NAME, nullptr, nullptr, 0, "", A_WRITTEN},
    {"a failed rename keeps the earlier output", false, B_EARLIER, nullptr, "YELVAR_FAIL_RENAME=@", 1,
     "cannot write @ (Input/output error)", A_AS_IT_WAS},
    {"a failed rename keeps the earlier output without second links", false, B_EARLIER, nullptr,
     "YELVAR_NO_LINKS=1 YELVAR_FAIL_RENAME=@", 1, "cannot write @ (Input/output error)", A_AS_IT_WAS},
    {"the earlier output is replaced without second links", false, B_EARLIER, nullptr, "YELVAR_NO_LINKS=1", 0,
     "", A_WRITTEN},
    {"a rename the folder refuses writes the file in place", false, B_EARLIER, nullptr, "YELVAR_REFUSE_RENAME=@",
     0, "", A_WRITTEN},
    {"a clean-up that fails is named", false, B_EARLIER, nullptr, "YELVAR_FAIL_RENAME=@ YELVAR_FAIL_UNLINK=1", 1,
     "cannot remove ^.yelvar-", A_LEFT},
};

// Where the demo's frames differ from the writer's cases: a frame goes only into the shots folder
// the run holds, so that a frame's name that is a link is refused, whoever's (one that the walk
// would not follow in the walk's words). Each case is then refused, and the output stays as it
// was. The first row that fits a case holds. The shots folder itself is walked as every output's
// path is.
struct SShotsCase
{
  EBefore mBefore;
  bool mbOrdinaryOnly;  // for the ordinary user's runs alone (root's refuse the link on the way)
  const char* mSays;
};
const SShotsCase kShotsCases[] = {
    {B_LINK, false, "cannot write @ (a link of "},
    {B_BARE_LINK, false, "cannot write @ (a link of "},
    {B_FOLDER_OWNERS_LINK, true, "cannot write @ (a link of uid 65533, not a regular file)"},
    {B_OTHERS_LINK, true, "cannot write @ (a link of uid 65533, not a regular file)"},
};

// An output folder as the cases compare it: each path under it with what it is ("folder",
// "link " and its text, "file " and its bytes).
using TTree = std::map<std::string, std::string>;

TTree Snapshot(const std::string& root)
{
  namespace fs = std::filesystem;
  TTree tree;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
  {
    const std::string path = it->path().string();
    TBytes bytes;
    struct stat st;
    if (it->is_symlink())
      tree[path] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      tree[path] = "folder";
    else if (!it->is_regular_file() && lstat(path.c_str(), &st) == 0)  // never opened: a FIFO would wait
      tree[path] = std::string(S_ISFIFO(st.st_mode) ? "fifo" : "node") + " of uid " + std::to_string(st.st_uid);
    else if (ReadFileBytes(path.c_str(), bytes))
      tree[path] = "file " + std::string(bytes.begin(), bytes.end());
    else
      tree[path] = "unreadable";
  }
  return tree;
}

// The paths that differ between two trees, each with how.
std::string Differences(const TTree& want, const TTree& got)
{
  std::string d;
  for (const auto& [path, what] : want)
  {
    const auto it = got.find(path);
    if (it == got.end())
      d += "missing " + path + "; ";
    else if (it->second != what)
      d += "changed " + path + " (" + it->second.substr(0, 24) + ", not " + what.substr(0, 24) + "); ";
  }
  for (const auto& [path, what] : got)
    if (!want.count(path))
      d += "added " + path + "; ";
  return d;
}

void PutFile(const std::string& path, const std::string& bytes)
{
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  ASSERT_EQ(fclose(f), 0) << path;
}

// Makes a tree of Snapshot's (parents come before their contents in its order).
void Plant(const TTree& tree)
{
  for (const auto& [path, what] : tree)
  {
    if (what == "folder")
    {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    }
    else if (what.compare(0, 5, "link ") == 0)
    {
      ASSERT_EQ(symlink(what.c_str() + 5, path.c_str()), 0) << path;
    }
    else
      PutFile(path, what.substr(5));
  }
}

std::string Replaced(std::string text, char mark, const std::string& by)
{
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, 1, by);
  return text;
}

// A file's extended attributes, each name with its value (the system's security labels aside,
// which the system gives each file).
std::map<std::string, std::string> Attributes(const std::string& path)
{
  std::map<std::string, std::string> got;
  char names[4096];
  const ssize_t n = llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < n; at += (ssize_t)strlen(names + at) + 1)
  {
    char value[1024];
    const ssize_t size = lgetxattr(path.c_str(), names + at, value, sizeof value);
    if (strncmp(names + at, "security.", 9) != 0)
      got[names + at] = size < 0 ? "unreadable" : std::string(value, (size_t)size);
  }
  return got;
}

// Gives a file an access ACL, set as the system keeps it: the owner rw, the user 1000 rw, the
// group nothing, the mask rw (the mode's group bits), others nothing; and the attribute
// "user.note". False where the file system takes neither.
bool GiveAclAndNote(const std::string& path)
{
  struct SAclEntry { uint16_t mTag, mPerm; uint32_t mId; };
  const uint32_t kAnyone = 0xFFFFFFFFu;
  const SAclEntry kEntries[] = {{0x01, 6, kAnyone}, {0x02, 6, 1000}, {0x04, 0, kAnyone}, {0x10, 6, kAnyone},
                                {0x20, 0, kAnyone}};
  std::string acl("\x02\0\0\0", 4);  // the version, little-endian
  for (const SAclEntry& e : kEntries)
    for (uint32_t field : {(uint32_t)e.mTag | (uint32_t)e.mPerm << 16, e.mId})
      for (int b = 0; b < 4; b++)
        acl += (char)(field >> (8 * b));
  return setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0 &&
         setxattr(path.c_str(), "user.note", "kept", 4, 0) == 0;
}

}  // namespace

// Root writes a name in a sticky folder that everyone may write, 300 times, while another user
// flips that name between a file of its own and a link to a file of root's alone: the link is
// refused where the walk meets it and where it takes the name after the walk, and no write goes
// out of the folder.
TEST_F(PackTools, AFlippingLinkNeverLeadsAWriteOutOfItsFolder)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "only root may write as one user while another flips a link";
  const uid_t other = 65534;
  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(mkdir("rootonly", 0700), 0);
  ASSERT_EQ(mkdir("sticky", 0755), 0);
  ASSERT_EQ(chmod("sticky", 01777), 0);
  PutFile("rootonly/secret", "root's alone");
  ASSERT_EQ(chmod("rootonly/secret", 0600), 0);
  struct stat before;
  ASSERT_EQ(stat("rootonly/secret", &before), 0);

  const pid_t flipper = fork();
  if (flipper == 0)
  {
    if (setgroups(0, nullptr) != 0 || setgid(other) != 0 || setuid(other) != 0)
      _exit(1);
    // The name is a file most of the time, and a link for a moment.
    for (;;)
    {
      const int fd = open("sticky/.file", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0)
        close(fd);
      if (symlink("../rootonly/secret", "sticky/.link") == 0)
        rename("sticky/.link", "sticky/race.ypk");
      rename("sticky/.file", "sticky/race.ypk");
    }
  }
  ASSERT_GT(flipper, 0);
  struct stat st;
  while (lstat("sticky/race.ypk", &st) != 0)
    usleep(100);
  int written = 0;
  const std::string bytes = "root's bytes";
  for (int run = 0; run < 300; run++)
    written += WriteFileWhole("sticky/race.ypk", bytes.data(), bytes.size());
  kill(flipper, SIGKILL);
  waitpid(flipper, nullptr, 0);

  ASSERT_EQ(stat("rootonly/secret", &st), 0);
  EXPECT_EQ(Text("rootonly/secret"), "root's alone");
  EXPECT_TRUE(st.st_ino == before.st_ino && st.st_uid == 0 && (st.st_mode & 07777) == 0600)
      << std::oct << (st.st_mode & 07777);
  TTree want = {{"rootonly/secret", "file root's alone"}};
  EXPECT_EQ(Differences(want, Snapshot("rootonly")), "");
  for (const auto& [path, what] : Snapshot("sticky"))
    EXPECT_EQ(path.find(".yelvar-"), std::string::npos) << path;
  std::cout << written << " of 300 writes took the name\n";
}

// Runs a tool as a user would and waits for it, for the cases that act on it while it runs.
class ToolRuns : public CTestHost
{
protected:
  // Runs `args` (a program and its arguments) in the working folder, its messages into mLog; with
  // `env` added to its environment, and as the ordinary user 65534 when `ordinary` and the test runs
  // as root. Where the program stops itself (PauseEnv), `atPause` acts and it goes on (mbPaused
  // tells whether it stopped). `inChild` (async-signal-safe) sets up the program's descriptors
  // after its stdout and stderr are the log. A program still running `limit` seconds after it
  // started (0: no limit) is killed (SIGKILL): a wait that would never end. The exit status as a
  // shell gives it: 128 + the number of the signal that ended it. The program starts with the
  // signals the tests send at their defaults and let through, whatever the test was started with
  // (nohup, a shell's `&` ignore some), and without a core file for SIGQUIT.
  int Run(const std::vector<std::string>& args, bool ordinary, const std::vector<std::string>& env = {},
          const std::function<void(pid_t)>& atPause = nullptr, const std::function<void()>& inChild = nullptr,
          int limit = 0)
  {
    std::vector<std::string> envText = env;
    envText.push_back("TMPDIR=" + (std::filesystem::current_path() / "tmp").string());
    for (char** e = environ; *e; e++)
      envText.push_back(*e);
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : envText)
      envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const bool drop = ordinary && geteuid() == 0;
    const int log = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0)
      return -1;
    const pid_t pid = fork();
    if (pid == 0)
    {
      if (dup2(log, 1) < 0 || dup2(log, 2) < 0)
        _exit(125);
      if (inChild)
        inChild();
      if (drop && (setgroups(0, nullptr) != 0 || setgid(kOrdinaryUser) != 0 || setuid(kOrdinaryUser) != 0))
        _exit(126);
      sigset_t sent;
      sigemptyset(&sent);
      for (int sig : kSentSignals)
      {
        signal(sig, SIG_DFL);
        sigaddset(&sent, sig);
      }
      signal(SIGPIPE, SIG_DFL);
      sigprocmask(SIG_UNBLOCK, &sent, nullptr);
      const struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(log);
    int status = 0;
    mbPaused = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    for (;;)
    {
      const pid_t got = pid > 0 ? waitpid(pid, &status, WUNTRACED | (limit ? WNOHANG : 0)) : -1;
      if (got < 0 && errno == EINTR)
        continue;
      if (got == 0)
      {
        if (std::chrono::steady_clock::now() > deadline)
          kill(pid, SIGKILL);
        usleep(2000);
        continue;
      }
      if (got < 0 || !WIFSTOPPED(status))
        break;
      mbPaused = true;
      if (atPause)
        atPause(pid);
      kill(pid, SIGCONT);
    }
    mLog = Text("log.txt");
    return pid <= 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }
  // The environment that has the tool stop itself (SIGSTOP) the first time it reaches `moment` for
  // a file or folder of the last name `name`: the tests' library loaded into it, which alone
  // defines the pause (tools/OutputRecord.h).
  static std::vector<std::string> PauseEnv(const char* moment, const std::string& name)
  {
    return {std::string("LD_PRELOAD=") + YELVAR_FS_FAULTS, "YELVAR_PAUSE_AT=" + std::string(moment) + ":" + name};
  }
  // The signals that end a tool after it removes what its writes made.
  static constexpr int kSentSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

  static std::string Text(const char* path)
  {
    TBytes b;
    ReadFileBytes(path, b);
    return std::string(b.begin(), b.end());
  }

  std::string mLog;       // the last run's stdout and stderr
  bool mbPaused = false;  // the last run stopped itself at its pause
};

// The writer's cases through every tool that writes files: each case makes something of the tool's
// earlier output, runs the tool, and compares the whole output folder with what should be there.
class ToolWrites : public ToolRuns, public ::testing::WithParamInterface<SToolWrite>
{
protected:
  // The tool's command, its output under the name `given`.
  std::vector<std::string> Command(const std::string& given) const
  {
    std::vector<std::string> args = GetParam().mArgs;
    for (std::string& a : args)
      a = Replaced(a, '@', given);
    return args;
  }
  // out/ emptied, its folders writable again so that the test can remove them.
  static void ClearOutput()
  {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::recursive_directory_iterator it("out", ec), end; !ec && it != end; it.increment(ec))
      if (!it->is_symlink() && it->is_directory())
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all("out", ec);
    mkdir("out", 0755);
  }
  // Gives every file under the working folder to the ordinary user, when the test drops to it;
  // false when one cannot be given.
  static bool GiveToOrdinaryUser()
  {
    if (geteuid() != 0)
      return true;
    bool given = lchown(".", kOrdinaryUser, kOrdinaryUser) == 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec))
      given = lchown(it->path().c_str(), kOrdinaryUser, kOrdinaryUser) == 0 && given;
    return given && !ec;
  }

  // The tool's inputs, and the output it writes as it stands.
  void SetUp() override
  {
    ASSERT_EQ(mkdir("in", 0755), 0);
    ASSERT_TRUE(std::filesystem::create_directories("in/root/Textures"));
    // The tools' temporary folder ($TMPDIR), the test's own, which every user may write.
    ASSERT_EQ(mkdir("tmp", 0755), 0);
    ASSERT_EQ(chmod("tmp", 01777), 0);
    PutFile("in/a.bin", "a lump");
    const TBytes tga = WriteTga(MakeTestImage(8, 4, false), 2, 24, false);
    PutFile("in/a.tga", std::string(tga.begin(), tga.end()));
    ASSERT_EQ(Run({YELVAR_YSAMPLEWORLD, "--tiny", "in/tiny.ylv"}, false), 0) << mLog;
    ClearOutput();
    ASSERT_EQ(Run(Command(GetParam().mGiven), false), 0) << mLog;
    mWritten = Snapshot("out");
    ASSERT_TRUE(mWritten.count(GetParam().mAim)) << Differences({}, mWritten);
  }

  // Whether a case gives files to other users, which only root may.
  static bool GivesFilesAway(const SWriteCase& c)
  {
    return c.mBefore == B_PLANTED_LINK || c.mBefore == B_FOLDER_OWNERS_LINK || c.mBefore == B_PLANTED_FOLDER_LINK ||
           c.mBefore == B_OTHERS_SETID || c.mBefore == B_ROOTS_SETID || c.mBefore == B_STICKY_OTHERS ||
           c.mBefore == B_PLANTED_LINK_ABOVE || c.mBefore == B_LATE_LINK || c.mBefore == B_LATE_LINK_NEW ||
           c.mBefore == B_OTHERS_LINK || c.mBefore == B_OTHERS_FOLDER || c.mBefore == B_OPEN_FOLDER;
  }

  // Every file of the earlier output holds a text of its own.
  void PlantEarlier()
  {
    Plant(mWritten);
    for (const auto& [path, what] : mWritten)
      if (what.compare(0, 5, "file ") == 0)
        PutFile(path, "earlier " + path);
  }

  // Makes the case's folder `folder` root's, sticky and everyone's, and `owned` (not followed, a
  // link itself) the user `owner`'s.
  static void Sticky(const std::string& folder, const std::string& owned, uid_t owner)
  {
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0) << folder;
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0) << folder;
    ASSERT_EQ(lchown(owned.c_str(), owner, owner), 0) << owned;
  }

  void RunCase(const SWriteCase& c)
  {
    if (!GetParam().mbSet && c.mEnv && strstr(c.mEnv, "YELVAR_NO_LINKS"))
      return;  // only a set gives older files second names
    SCOPED_TRACE(c.mWhat);
    const std::string aim = GetParam().mAim;
    const std::string folder = aim.substr(0, aim.rfind('/') + 1);
    const std::string aimFolder = folder.substr(0, folder.size() - 1);
    const std::string aimName = aim.substr(folder.size());
    const std::string link = c.mLink ? Replaced(c.mLink, '@', aimName) : "";
    const std::string linked = c.mLink ? folder + link : aim;
    if (GivesFilesAway(c) && geteuid() != 0)
    {
      std::cout << "[  SKIPPED ] " << c.mWhat << ": only root may give files to other users\n";
      return;
    }
    // A link planted as the aim's folder wants a folder above it that is the tool's alone, and one
    // planted above the aim's folder, which the tool makes, one more.
    const int depth = (int)std::count(aim.begin(), aim.end(), '/');
    if ((c.mBefore == B_PLANTED_FOLDER_LINK && depth < 2) || (c.mBefore == B_PLANTED_LINK_ABOVE && depth < 3))
      return;
    const bool late = c.mBefore == B_LATE_LINK || c.mBefore == B_LATE_LINK_NEW;
    std::string given = GetParam().mGiven;
    ClearOutput();
    if (c.mBefore == B_LONG_NAME)
      given.insert(given.rfind('/') + 1, std::string(244 - (given.size() - given.rfind('/') - 1), 'n'));
    else if (c.mBefore == B_EARLIER)
      PlantEarlier();
    else
      Plant(mWritten);
    if (c.mBefore != B_BARE_LINK && c.mBefore != B_PLANTED_FOLDER_LINK && c.mBefore != B_LONG_NAME &&
        c.mBefore != B_EARLIER && c.mBefore != B_PLANTED_LINK_ABOVE)
      PutFile(linked, "before");
    if (c.mLink && !late)
    {
      ASSERT_TRUE(std::remove(aim.c_str()) == 0 && symlink(link.c_str(), aim.c_str()) == 0);
    }
    if (c.mbOrdinary)
    {
      ASSERT_TRUE(GiveToOrdinaryUser());
    }
    struct stat emptyBefore{};
    switch (c.mBefore)
    {
      case B_READ_ONLY_FILE:
        ASSERT_EQ(chmod(aim.c_str(), 0444), 0);
        break;
      case B_READ_ONLY_FOLDER:
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        break;
      case B_HARD_LINK:
      case B_HARD_LINK_READ_ONLY:
        ASSERT_EQ(::link(aim.c_str(), (folder + "other.bin").c_str()), 0);
        if (c.mBefore == B_HARD_LINK_READ_ONLY)
        {
          ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        }
        break;
      case B_PLANTED_LINK:
        Sticky(folder, aim, kOtherUser);
        break;
      case B_FOLDER_OWNERS_LINK:
        Sticky(folder, aim, kOtherUser);
        ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
        break;
      case B_PLANTED_FOLDER_LINK:
      {
        const std::string real = aimFolder + ".real";
        ASSERT_EQ(rename(aimFolder.c_str(), real.c_str()), 0);
        ASSERT_EQ(symlink(real.substr(real.rfind('/') + 1).c_str(), aimFolder.c_str()), 0);
        Sticky(aimFolder.substr(0, aimFolder.rfind('/')), aimFolder, kOtherUser);
        break;
      }
      case B_OTHERS_SETID:
        ASSERT_EQ(chown(aim.c_str(), kOrdinaryUser, kOrdinaryUser), 0);
        ASSERT_EQ(chmod(aim.c_str(), 06755), 0);
        break;
      case B_ROOTS_SETID:
        ASSERT_EQ(chown(aim.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(aim.c_str(), 06777), 0);
        break;
      case B_STICKY_OTHERS:
        Sticky(folder, aim, 0);
        ASSERT_EQ(chmod(aim.c_str(), 0666), 0);
        break;
      case B_PLANTED_LINK_ABOVE:
      {
        const std::string above = aimFolder.substr(0, aimFolder.rfind('/'));
        const std::string empty = above + ".empty";
        std::filesystem::remove_all(above);
        ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
        ASSERT_EQ(symlink(empty.substr(empty.rfind('/') + 1).c_str(), above.c_str()), 0);
        Sticky(above.substr(0, above.rfind('/')), above, kOtherUser);
        ASSERT_EQ(stat(empty.c_str(), &emptyBefore), 0);
        break;
      }
      case B_LATE_LINK:
      case B_LATE_LINK_NEW:
        PutFile(aim, "before");
        Sticky(folder, aim, kOtherUser);
        ASSERT_EQ(chmod(linked.c_str(), 0600), 0);
        if (c.mBefore == B_LATE_LINK_NEW)
        {
          ASSERT_EQ(std::remove(aim.c_str()), 0);
        }
        break;
      case B_OTHERS_LINK:
        ASSERT_EQ(lchown(aim.c_str(), kOtherUser, kOtherUser), 0);
        break;
      case B_OTHERS_FOLDER:
        ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
        break;
      case B_OPEN_FOLDER:
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        break;
      case B_ATTRIBUTES:
        ASSERT_EQ(chmod(aim.c_str(), 0660), 0);
        if (!GiveAclAndNote(aim))
        {
          std::cout << "[  SKIPPED ] " << c.mWhat << ": the file system takes no ACL or attribute\n";
          return;
        }
        break;
      default:
        break;
    }
    const std::map<std::string, std::string> attributes = Attributes(aim);
    SWriteCase expected = c;
    if (!strcmp(GetParam().mName, "ydemo_shots"))
      for (const SShotsCase& shots : kShotsCases)
        if (shots.mBefore == c.mBefore && (!shots.mbOrdinaryOnly || c.mbOrdinary))
        {
          expected.mStatus = 1;
          expected.mSays = shots.mSays;
          expected.mAfter = A_AS_IT_WAS;
          break;
        }

    TTree want = Snapshot("out");
    if (expected.mAfter == A_AIM_WRITTEN || expected.mAfter == A_BOTH_NAMES)
      want[linked] = mWritten.at(aim);
    if (expected.mAfter == A_BOTH_NAMES)
      want[folder + "other.bin"] = mWritten.at(aim);
    if (late)
      want[aim] = "link " + link;
    if (expected.mAfter == A_WRITTEN)
    {
      // The output under the name given: the paths of the earlier output with that name in place.
      const std::string from = "out/" + std::string(GetParam().mGiven);
      want.clear();
      for (const auto& [path, what] : mWritten)
      {
        const bool named = path == from || path.rfind(from + "/", 0) == 0;
        want[named ? "out/" + given + path.substr(from.size()) : path] = what;
      }
    }
    std::vector<std::string> env;
    if (c.mPause)
      env = PauseEnv(c.mPause, aimName);
    else if (c.mEnv)
      env.push_back(std::string("LD_PRELOAD=") + YELVAR_FS_FAULTS);
    if (c.mEnv)
    {
      std::istringstream words(Replaced(c.mEnv, '@', aimName));
      for (std::string w; words >> w;)
        env.push_back(w);
    }
    // The late link: another user's, in place of the aim, at the pause.
    const auto plantLink = [&](pid_t) {
      std::remove(aim.c_str());
      EXPECT_TRUE(symlink(link.c_str(), aim.c_str()) == 0 && lchown(aim.c_str(), kOtherUser, kOtherUser) == 0);
    };
    EXPECT_EQ(Run(Command(given), c.mbOrdinary, env, plantLink), expected.mStatus) << mLog;
    EXPECT_EQ(mbPaused, c.mPause != nullptr);
    std::istringstream parts(Replaced(Replaced(expected.mSays, '@', aim), '^', folder));
    for (std::string says; std::getline(parts, says, '|');)
      EXPECT_NE(mLog.find(says), std::string::npos) << "wanted: " << says << "\n" << mLog;
    TTree got = Snapshot("out");
    if (expected.mAfter == A_LEFT)
    {
      // What the writer names as left is its own, and there is some.
      size_t left = 0;
      for (auto it = got.begin(); it != got.end();)
        it = it->first.find("/.yelvar-") != std::string::npos ? (left++, got.erase(it)) : std::next(it);
      EXPECT_GT(left, 0u);
    }
    EXPECT_EQ(Differences(want, got), "");
    struct stat st;
    if (c.mOwner >= 0)
    {
      ASSERT_EQ(stat(linked.c_str(), &st), 0) << linked;
      EXPECT_EQ(st.st_uid, (uid_t)c.mOwner);
      EXPECT_EQ(st.st_gid, (gid_t)c.mOwner);
      EXPECT_EQ(st.st_mode & 07777, c.mMode) << std::oct << (st.st_mode & 07777);
    }
    if (c.mBefore == B_ATTRIBUTES)
    {
      EXPECT_EQ(Attributes(linked), attributes);
    }
    // Nothing was made in the folder the link leads to, even for a moment.
    if (c.mBefore == B_PLANTED_LINK_ABOVE)
    {
      ASSERT_EQ(stat(aimFolder.substr(0, aimFolder.rfind('/')).append(".empty").c_str(), &st), 0);
      EXPECT_TRUE(st.st_mtim.tv_sec == emptyBefore.st_mtim.tv_sec && st.st_mtim.tv_nsec == emptyBefore.st_mtim.tv_nsec);
    }
  }

  TTree mWritten;  // what the tool writes into an empty out/
};

TEST_P(ToolWrites, ThroughLinksOwnersLongNamesAndFailures)
{
  for (const SWriteCase& c : kWriteCases)
    if (!c.mbOrdinary)
      RunCase(c);
}

// The rows where the user's permissions decide run as an ordinary user: the tests run as root in
// CI, where every file may be written.
TEST_P(ToolWrites, AsAnOrdinaryUserWhereThePermissionsDecide)
{
  const int status = GiveToOrdinaryUser() ? Run({GetParam().mArgs[0], "--help"}, true) : -1;
  if (status != 0)
    GTEST_SKIP() << "the ordinary user " << kOrdinaryUser << " cannot run " << GetParam().mArgs[0] << " in "
                 << mTempDir << " (exit " << status << ")";
  for (const SWriteCase& c : kWriteCases)
    if (c.mbOrdinary)
      RunCase(c);
}

// A tool that takes SIGINT, SIGTERM, SIGHUP or SIGQUIT while it writes ends by that signal (a
// shell shows 128 + its number) and leaves no temporary, no folder of its own and every older file
// under its own name, as it was; a signal that comes once its set has begun to give names waits
// until every file has its name, and the tool then says that its output is kept.
TEST_P(ToolWrites, ASignalLeavesNoPartOfTheOutput)
{
  const std::string aim = GetParam().mAim;
  struct SMoment
  {
    const char* mAt;  // the moment of the aim's write (YELVAR_PAUSE_AT)
    bool mbEarlier;   // over the earlier output, else into an empty folder, whose folders are the run's
    bool mbWhole;     // the output is whole afterwards, else as it was before the run
  };
  const SMoment kMoments[] = {{"walked", false, false}, {"written", true, false}, {"kept", true, true}};
  for (const SMoment& m : kMoments)
    for (int sig : kSentSignals)
    {
      SCOPED_TRACE(std::string(m.mAt) + ", " + strsignal(sig));
      ClearOutput();
      if (m.mbEarlier)
        PlantEarlier();
      const TTree want = m.mbWhole ? mWritten : Snapshot("out");
      const std::vector<std::string> pause = PauseEnv(m.mAt, aim.substr(aim.rfind('/') + 1));
      bool scratch = false;
      const auto signal = [sig, &scratch](pid_t pid) {
        scratch = !Snapshot("tmp").empty();
        kill(pid, sig);
      };
      EXPECT_EQ(Run(Command(GetParam().mGiven), false, pause, signal), 128 + sig) << mLog;
      EXPECT_TRUE(mbPaused);
      const std::string kept =
          std::string(strsignal(sig)) + " once every file it wrote had its name: they are all kept\n";
      const std::string tool = GetParam().mArgs[0].substr(GetParam().mArgs[0].rfind('/') + 1);
      EXPECT_EQ(mLog.find(tool + ": " + kept) != std::string::npos, m.mbWhole) << mLog;
      EXPECT_EQ(mLog.find("cannot remove"), std::string::npos) << mLog;
      EXPECT_EQ(Differences(want, Snapshot("out")), "");
      // The demo's scratch folder of its data root was there as the frames were written, and went.
      EXPECT_EQ(scratch, !strcmp(GetParam().mName, "ydemo_shots") && !m.mbWhole);
      EXPECT_EQ(Differences({}, Snapshot("tmp")), "");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolWrites, ::testing::ValuesIn(kToolWrites),
                         [](const ::testing::TestParamInfo<SToolWrite>& info) { return info.param.mName; });

namespace
{
// What a case of the demo's outputs makes in w/ before the run, besides what every case has: T,
// a folder of root's that is sticky and everyone's (as /tmp is), and R, a folder of root's alone
// with its file v.png (0600). Another user's things are the ordinary user's.
enum EDemoPlant
{
  D_NOTHING,
  D_FIFO_OUT,              // another user's FIFO T/x.png
  D_FIFO_FRAME,            // another user's FIFO T/frame_0000.png
  D_THEIR_FOLDERS_LINK,    // another user's folder T/theirs, and in it their link shots -> R
  D_LINK_IN_PATH,          // another user's link T/in -> R
  D_LINK_IN_ROOTS_FOLDER,  // root's folder mine (0755), and in it another user's link shots -> R
  D_OPEN_FOLDER,           // root's folder open, which everyone may write (0777), not sticky
  D_THEIR_FOLDER,          // another user's folder T/theirs
  D_FRAME_LINK,            // another user's link T/frame_0004.png -> R/v.png
  D_RENAMED,               // at the pause, the shots folder T/s becomes T/s.moved, and T/s a link
                           // to R
  D_READ_ONLY_FOLDER,      // the ordinary user's folder ro, which nobody may write (0555)
  D_READ_ONLY_FILE,        // the ordinary user's folder own, and in it their file x.png, which
                           // nobody may write (0444)
};
struct SDemoCase
{
  const char* mWhat;
  EDemoPlant mPlant;
  std::vector<std::string> mArgs;  // after the demo's smallest run, which writes nothing
  int mStatus;
  const char* mSays;               // in the demo's messages
  bool mbRoot = true;              // plants another user's things, which only root may
  bool mbReader = false;           // the case's FIFO has a reader while the demo runs
  bool mbOrdinary = false;         // run as the ordinary user
  bool mbClosedStdout = false;     // stdout a pipe whose reader has gone
  const char* mPause = nullptr;    // the moment of the demo's writes (YELVAR_PAUSE_AT) of the case's
                                   // late change
};
const std::vector<std::string> kSmallDemo = {YELVAR_YDEMO, "--size", "32x24", "--frames", "1", "--step", "0.05",
                                             "--no-overlay"};
const SDemoCase kDemoCases[] = {
    {"another user's FIFO at --out", D_FIFO_OUT, {"--quiet", "--out", "w/T/x.png"}, 1,
     "ydemo: cannot write w/T/x.png (Permission denied: another user's FIFO (nobody, uid 65534) in a sticky "
     "folder that everyone may write)\n"},
    {"another user's FIFO that is read at --out", D_FIFO_OUT, {"--quiet", "--out", "w/T/x.png"}, 1,
     "ydemo: cannot write w/T/x.png (Permission denied: another user's FIFO (nobody, uid 65534) in a sticky", true,
     true},
    {"another user's FIFO as a frame", D_FIFO_FRAME, {"--quiet", "--out", "w/o.png", "--shots", "w/T"}, 1,
     "ydemo: cannot write w/T/frame_0000.png (Permission denied: another user's FIFO (nobody, uid 65534) in a "
     "sticky folder that everyone may write)\n"},
    {"another user's FIFO that is read as a frame", D_FIFO_FRAME, {"--quiet", "--out", "w/o.png", "--shots", "w/T"},
     1, "ydemo: cannot write w/T/frame_0000.png (Permission denied: another user's FIFO (nobody, uid 65534)", true,
     true},
    {"another user's link as the shots folder, in their folder", D_THEIR_FOLDERS_LINK,
     {"--quiet", "--out", "w/o.png", "--shots", "w/T/theirs/shots"}, 1,
     "ydemo: cannot write into w/T/theirs/shots (Permission denied: w/T/theirs is another user's folder (nobody, "
     "uid 65534), and root writes only into its own)\n"},
    {"another user's link inside the shots path", D_LINK_IN_PATH,
     {"--quiet", "--out", "w/o.png", "--shots", "w/T/in/shots"}, 1,
     "ydemo: cannot write into w/T/in/shots (Permission denied: w/T/in is another user's link in a sticky folder "
     "that everyone may write)\n"},
    {"another user's link as the shots folder, in root's folder", D_LINK_IN_ROOTS_FOLDER,
     {"--quiet", "--out", "w/o.png", "--shots", "w/mine/shots"}, 1,
     "ydemo: cannot write into w/mine/shots (Permission denied: another user's link (nobody, uid 65534), and root "
     "follows only its own)\n"},
    {"a folder of root's that everyone may write, not sticky", D_OPEN_FOLDER,
     {"--quiet", "--out", "w/o.png", "--shots", "w/open/shots"}, 1,
     "ydemo: cannot write into w/open/shots (Permission denied: w/open is a folder that other users may write, and "
     "not sticky, where root writes nothing)\n"},
    {"a shots folder to be made in another user's folder", D_THEIR_FOLDER,
     {"--quiet", "--out", "w/o.png", "--shots", "w/T/theirs/shots"}, 1,
     "ydemo: cannot write into w/T/theirs/shots (Permission denied: w/T/theirs is another user's folder (nobody, "
     "uid 65534)"},
    {"another user's link as a frame", D_FRAME_LINK, {"--quiet", "--frames", "3", "--out", "w/o.png", "--shots", "w/T"},
     1, "ydemo: cannot write w/T/frame_0004.png (Permission denied: another user's link in a sticky folder that "
     "everyone may write)\n"},
    {"a shots folder renamed and replaced by a link while frames are written", D_RENAMED,
     {"--quiet", "--frames", "2", "--out", "w/o.png", "--shots", "w/T/s"}, 0, "", true, false, false, false,
     "walked:frame_0001.png"},
    {"a reader that goes away", D_NOTHING, {"--quiet", "--frames", "2", "--out", "w/o.png", "--shots", "w/shots"}, 1,
     "ydemo: cannot write on stdout: Broken pipe\n", false, false, false, true},
    // Before the renderer opens: none of its console's messages.
    {"--out into a folder that the user may not write", D_READ_ONLY_FOLDER, {"--out", "w/ro/x.png"}, 1,
     "ydemo: cannot write w/ro/x.png (Permission denied)\n", false, false, true},
    {"--out onto a file that the user may not write", D_READ_ONLY_FILE, {"--out", "w/own/x.png"}, 1,
     "ydemo: cannot write w/own/x.png (Permission denied)\n", false, false, true},
};
}  // namespace

// The demo's outputs where other users, a reader that goes away or a folder closed to the user
// stand in the way: each case is refused with a message naming what is in the way (and whose),
// exits with 1 without waiting on a FIFO, writes nothing into a FIFO nor through a link, and leaves
// w/ as it was; a shots folder renamed while the frames are written keeps them.
class DemoOutputs : public ToolRuns
{
protected:
  void Plant(EDemoPlant plant)
  {
    std::filesystem::remove_all("w");
    ASSERT_TRUE(mkdir("w", 0755) == 0 && mkdir("w/T", 0755) == 0 && chmod("w/T", 01777) == 0 &&
                mkdir("w/R", 0700) == 0);
    PutFile("w/R/v.png", "root's alone");
    ASSERT_EQ(chmod("w/R/v.png", 0600), 0);
    const auto theirs = [](const char* path) { ASSERT_EQ(lchown(path, kOrdinaryUser, kOrdinaryUser), 0) << path; };
    switch (plant)
    {
      case D_FIFO_OUT:
      case D_FIFO_FRAME:
        mFifo = plant == D_FIFO_OUT ? "w/T/x.png" : "w/T/frame_0000.png";
        ASSERT_EQ(mkfifo(mFifo.c_str(), 0666), 0);
        theirs(mFifo.c_str());
        break;
      case D_THEIR_FOLDERS_LINK:
        ASSERT_TRUE(mkdir("w/T/theirs", 0755) == 0 && symlink("../../R", "w/T/theirs/shots") == 0);
        theirs("w/T/theirs");
        theirs("w/T/theirs/shots");
        break;
      case D_LINK_IN_PATH:
        ASSERT_EQ(symlink("../R", "w/T/in"), 0);
        theirs("w/T/in");
        break;
      case D_LINK_IN_ROOTS_FOLDER:
        ASSERT_TRUE(mkdir("w/mine", 0755) == 0 && symlink("../R", "w/mine/shots") == 0);
        theirs("w/mine/shots");
        break;
      case D_OPEN_FOLDER:
        ASSERT_TRUE(mkdir("w/open", 0755) == 0 && chmod("w/open", 0777) == 0);
        break;
      case D_THEIR_FOLDER:
        ASSERT_EQ(mkdir("w/T/theirs", 0755), 0);
        theirs("w/T/theirs");
        break;
      case D_FRAME_LINK:
        ASSERT_EQ(symlink("../R/v.png", "w/T/frame_0004.png"), 0);
        theirs("w/T/frame_0004.png");
        break;
      case D_READ_ONLY_FOLDER:
        ASSERT_TRUE(chmod(".", 0755) == 0 && mkdir("w/ro", 0555) == 0);
        theirs("w/ro");
        break;
      case D_READ_ONLY_FILE:
        ASSERT_TRUE(chmod(".", 0755) == 0 && mkdir("w/own", 0755) == 0);
        PutFile("w/own/x.png", "theirs, read-only");
        ASSERT_EQ(chmod("w/own/x.png", 0444), 0);
        theirs("w/own");
        theirs("w/own/x.png");
        break;
      default:
        break;
    }
  }

  std::string mFifo;  // the case's FIFO
};

TEST_F(DemoOutputs, NothingStandingInTheWayGetsOrHoldsAFrame)
{
  const bool root = geteuid() == 0;
  // A run that waits on a FIFO is ended (SIGKILL), and fails its case: none takes a second.
  const int kHangs = 30;
  ASSERT_TRUE(mkdir("tmp", 0755) == 0 && chmod("tmp", 01777) == 0);
  for (const SDemoCase& c : kDemoCases)
  {
    SCOPED_TRACE(c.mWhat);
    if (c.mbRoot && !root)
    {
      std::cout << "[  SKIPPED ] " << c.mWhat << ": only root may give files to other users\n";
      continue;
    }
    mFifo.clear();
    Plant(c.mPlant);
    const TTree before = Snapshot("w");
    struct stat secret;
    ASSERT_EQ(stat("w/R/v.png", &secret), 0);
    // The FIFO's reader, as the user whose FIFO it is would read it.
    const int reader = c.mbReader ? open(mFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    ASSERT_EQ(reader >= 0, c.mbReader);
    std::vector<std::string> args = kSmallDemo;
    args.insert(args.end(), c.mArgs.begin(), c.mArgs.end());
    std::vector<std::string> env;
    if (c.mPause)
    {
      const std::string at = c.mPause;
      env = PauseEnv(std::string(at, 0, at.find(':')).c_str(), at.substr(at.find(':') + 1));
    }
    const auto rename = [](pid_t) {
      EXPECT_TRUE(std::rename("w/T/s", "w/T/s.moved") == 0 && symlink("../R", "w/T/s") == 0 &&
                  lchown("w/T/s", kOrdinaryUser, kOrdinaryUser) == 0);
    };
    // A pipe whose reader has gone (`| head` when head is done) as stdout.
    const auto closedStdout = [] {
      int ends[2];
      if (pipe(ends) == 0)
      {
        close(ends[0]);
        dup2(ends[1], 1);
        close(ends[1]);
      }
    };
    if (c.mbOrdinary && root && Run({YELVAR_YDEMO, "--help"}, true) != 0)
    {
      std::cout << "[  SKIPPED ] " << c.mWhat << ": the ordinary user cannot run the demo here\n";
      continue;
    }
    EXPECT_EQ(Run(args, c.mbOrdinary, env, rename, c.mbClosedStdout ? closedStdout : std::function<void()>(), kHangs),
              c.mStatus)
        << mLog;
    EXPECT_EQ(mbPaused, c.mPause != nullptr);
    if (c.mbOrdinary)
    {
      EXPECT_EQ(mLog, c.mSays);
    }
    else
    {
      EXPECT_NE(mLog.find(c.mSays), std::string::npos) << "wanted: " << c.mSays << "\n" << mLog;
    }

    // Nothing reached the FIFO, nothing changed but the frames of a run that kept them, and the
    // file of root's alone is as it was.
    char got;
    if (reader >= 0)
    {
      EXPECT_LE(read(reader, &got, 1), 0);
      close(reader);
    }
    TTree after = Snapshot("w");
    if (c.mPlant == D_RENAMED)
    {
      EXPECT_EQ(after["w/T/s"], "link ../R");
      EXPECT_EQ(after["w/T/s.moved"], "folder");
      for (const char* kept : {"w/o.png", "w/T/s.moved/frame_0000.png", "w/T/s.moved/frame_0001.png",
                               "w/T/s.moved/frame_0002.png", "w/T/s.moved/frame_0003.png", "w/T/s.moved", "w/T/s"})
      {
        EXPECT_TRUE(after[kept] == "folder" || after[kept].rfind("link ", 0) == 0 ||
                    after[kept].rfind("file \x89PNG", 0) == 0) << kept << ": " << after[kept];
        after.erase(kept);
      }
    }
    EXPECT_EQ(Differences(before, after), "");
    struct stat st;
    ASSERT_EQ(stat("w/R/v.png", &st), 0);
    EXPECT_TRUE(st.st_ino == secret.st_ino && st.st_uid == secret.st_uid && st.st_mode == secret.st_mode &&
                st.st_mtim.tv_sec == secret.st_mtim.tv_sec && st.st_mtim.tv_nsec == secret.st_mtim.tv_nsec);
    EXPECT_EQ(Differences({}, Snapshot("tmp")), "");
    for (const auto& [path, what] : Snapshot("."))
      EXPECT_EQ(path.find(".yelvar-"), std::string::npos) << path;
  }
}

// A parallel run's clean-up that finds the demo's scratch folder under its hidden name before its
// lock is made may remove that lock just as the folder takes its name. The run then makes another
// folder, so that its folder always holds its lock and no later run takes it for a stale one.
TEST_F(DemoOutputs, AScratchFolderThatLostItsLockIsMadeAgain)
{
  namespace fs = std::filesystem;
  ASSERT_TRUE(fs::create_directories("tmp") && fs::create_directories("root/Textures"));
  // At the first pause the clean-up's removal; at the second, each scratch folder as it stands.
  std::vector<std::string> named;
  const auto act = [&named](pid_t) {
    for (const fs::directory_entry& e : fs::directory_iterator("tmp"))
    {
      const std::string name = e.path().filename().string();
      if (name[0] == '.')
        fs::remove(e.path() / ".lock");
      else
        named.push_back(name.substr(0, 11) + (fs::exists(e.path() / ".lock") ? " with its lock" : " without"));
    }
  };
  std::vector<std::string> args = kSmallDemo;
  args.insert(args.end(), {"--quiet", "--data", "root", "--out", "/dev/null"});
  const std::vector<std::string> env = {std::string("LD_PRELOAD=") + YELVAR_FS_FAULTS,
                                        "YELVAR_PAUSE_AT=locked:ydemo-data;scratch:ydemo-data"};
  EXPECT_EQ(Run(args, false, env, act, nullptr, 30), 0) << mLog;
  EXPECT_EQ(named, std::vector<std::string>{"ydemo-data- with its lock"});
  EXPECT_TRUE(fs::is_empty("tmp"));
}

namespace
{
// The descriptors this process has open.
int OpenDescriptors()
{
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    n += !e.path().empty();
  return n;
}

// Writes a set of `files` small files in a child process held to 64 descriptors, as a run's
// frames: the odd ones into a folder that the set makes and holds (WriteFileWholeAt), the even
// ones by their paths into old/, over the older files there. The set is kept; or at the file
// `signalAt` the child takes SIGTERM. The child's end as a shell gives it: 0 when every file was
// written and kept, else the step that failed (the writer's message on stderr), or 128 + the
// signal.
int WriteSetInChild(int files, int signalAt)
{
  const pid_t pid = fork();
  if (pid == 0)
  {
    const struct rlimit limit = {64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
      _exit(10);
    HandleOutputSignals();
    int held = 0;  // the descriptors open once a file of each folder is written
    {
      COutputSet set;
      const THeld made = HoldOutputFolder("made/a/b");
      if (!made)
        _exit(11);
      for (int i = 0; i < files; i++)
      {
        if (i == signalAt)
          raise(SIGTERM);
        const std::string name = "f_" + std::to_string(i) + ".bin", bytes = "new " + name;
        const auto write = [&bytes](FILE* f) { return fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); };
        if (!(i % 2 ? WriteFileWholeAt(made, name, "made/a/b/" + name, write) : WriteFileWhole("old/" + name, write)))
        {
          fprintf(stderr, "%s\n", FileOutputError().c_str());
          _exit(12);
        }
        // What the run holds open does not grow with its files.
        if (i == 1)
          held = OpenDescriptors();
        else if (i > 1 && i % 64 == 0 && OpenDescriptors() > held)
          _exit(13);
      }
      if (!set.mfKeep())
        _exit(14);
    }
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
}  // namespace

// A set of any length holds one descriptor for each folder, whatever the limit on them, and the
// record of what a signal must remove has no limit of its own: 9,000 files are kept under a limit
// of 64 descriptors, and a SIGTERM halfway (4,500 files waiting for their names) leaves none of
// them, no temporary and no folder of the set's, and the older files as they were.
TEST_F(PackTools, ASetOfThousandsOfFilesUnderALimitOf64Descriptors)
{
  const int kFiles = 9000;
  namespace fs = std::filesystem;
  for (int signalAt : {-1, kFiles / 2})
  {
    SCOPED_TRACE(signalAt);
    fs::remove_all("made");
    fs::remove_all("old");
    ASSERT_EQ(mkdir("old", 0755), 0);
    PutFile("old/f_0.bin", "older");
    PutFile("old/f_4000.bin", "older");
    const TTree before = Snapshot("old");
    EXPECT_EQ(WriteSetInChild(kFiles, signalAt), signalAt < 0 ? 0 : 128 + SIGTERM);
    if (signalAt >= 0)
    {
      EXPECT_EQ(Differences(before, Snapshot("old")), "");
      EXPECT_FALSE(fs::exists("made"));
      continue;
    }
    size_t made = 0, old = 0;
    for (const auto& [path, what] : Snapshot("made/a/b"))
      made += what == "file new " + path.substr(path.rfind('/') + 1);
    for (const auto& [path, what] : Snapshot("old"))
      old += what == "file new " + path.substr(path.rfind('/') + 1);
    EXPECT_EQ(made, (size_t)kFiles / 2);
    EXPECT_EQ(old, (size_t)kFiles / 2);
    EXPECT_EQ(Snapshot("old").size(), (size_t)kFiles / 2);
  }
  for (const auto& [path, what] : Snapshot("."))
    EXPECT_EQ(path.find(".yelvar-"), std::string::npos) << path;
}

// An output that is a file the command reads, by any of its names, or another of its outputs is
// refused, naming both, and nothing is written.
TEST_F(PackTools, AnOutputThatIsAnInputOrAnotherOutputIsRefused)
{
  ASSERT_EQ(mkdir("w", 0755), 0);
  ASSERT_TRUE(WriteFileBytes("w/a.bin", TBytes{'a'}));
  const TBytes png = WritePng(MakeTestImage(4, 4, false), false);
  ASSERT_TRUE(WriteFileBytes("w/a.png", png) && WriteFileBytes("w/b.png", png));
  ASSERT_EQ(symlink("a.png", "w/link.png"), 0);
  ASSERT_EQ(link("w/a.png", "w/hard.png"), 0);
  ASSERT_EQ(Run(std::string(YELVAR_YPACK) + " create w/p.ypk w/a.bin"), 0) << Text("err.txt");
  ASSERT_TRUE(std::filesystem::create_directories("w/S/Worlds"));
  const std::string ypack = YELVAR_YPACK, yimage = YELVAR_YIMAGE, ysampleworld = YELVAR_YSAMPLEWORLD;
  struct Case { std::string command; const char* says; };
  const Case kCases[] = {
      {ypack + " create w/p.ypk w/a.bin w/p.ypk", "ypack: cannot write w/p.ypk (the same file as the input w/p.ypk)\n"},
      {ypack + " extract w/p.ypk w/a.bin w/p.ypk", "ypack: cannot write w/p.ypk (the same file as the input w/p.ypk)\n"},
      {yimage + " w/a.png w/link.png", "yimage: cannot write w/link.png -> w/a.png (the same file as the input w/a.png)\n"},
      {yimage + " w/hard.png w/a.png", "yimage: cannot write w/a.png (the same file as the input w/hard.png)\n"},
      {yimage + " --compare w/a.png w/b.png w/b.png", "yimage: cannot write w/b.png (the same file as the input w/b.png)\n"},
      {ysampleworld + " --tiny --second w/S w/S/Worlds/second.ylv",
       "ysampleworld: cannot write w/S/Worlds/second.ylv (the same file as the output w/S/Worlds/second.ylv)\n"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.command);
    const TTree before = Snapshot("w");
    EXPECT_EQ(Run(c.command), 1);
    EXPECT_EQ(Text("err.txt"), c.says);
    EXPECT_EQ(Differences(before, Snapshot("w")), "");
  }
}

namespace
{
// Where a tool's stdout goes in a case, or what its stdin is.
enum EStdout
{
  S_LOG,          // the log, with stderr
  S_CLOSED_PIPE,  // a pipe whose reader has gone (`| head` when head is done)
  S_CLOSED,       // closed (`>&-`)
  S_FILE,         // the file out/std.png (`> out/std.png`); and fd 5 on out/fd5.png
  S_GONE_FOLDER,  // the log; and fd 3 on a folder that was then removed
  S_PIPE_3,       // the log; and fd 3 on a pipe's writing end, its reader open
  S_STICKY_3,     // the log; and fd 3 on the folder st
  S_STDIN_PIPE,   // stdout the log, stdin a pipe (`true |`)
  S_STDIN_CLOSED, // stdout the log, stdin closed (`<&-`)
};
// The demo's smallest run that still writes a frame, then `more`; its world `world`.
std::vector<std::string> SmallDemo(std::initializer_list<std::string> more, const char* world = "in/tiny.ylv")
{
  std::vector<std::string> args = {YELVAR_YDEMO, "--world", world, "--size", "16x16", "--frames", "1",
                                   "--step", "0.05", "--no-overlay", "--quiet"};
  args.insert(args.end(), more);
  return args;
}
// A wait that never ends, for the cases' runs: none of them takes a second.
const int kHangs = 20;
}  // namespace

// The tools' inputs and a sticky folder, for the cases of outputs that cannot be written and of
// inputs that change while a tool runs.
class ToolFaults : public ToolRuns
{
protected:
  void SetUp() override
  {
    for (const char* folder : {"in", "in/root", "in/fonts", "out", "tmp"})
      ASSERT_EQ(mkdir(folder, 0755), 0) << folder;
    ASSERT_EQ(chmod("tmp", 01777), 0);
    PutFile("in/a.bin", "a lump");
    PutFile("in/m.ymm", "not a model");
    for (int i = 0; i < 2; i++)
    {
      const TBytes tga = WriteTga(MakeTestImage(8, 4 + i, false), 2, 24, false);
      PutFile(i ? "in/b.tga" : "in/a.tga", std::string(tga.begin(), tga.end()));
    }
    for (const char* font : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
      ASSERT_EQ(symlink(("/usr/share/fonts/truetype/dejavu/" + std::string(font)).c_str(),
                        ("in/fonts/" + std::string(font)).c_str()), 0);
    ASSERT_EQ(Run({YELVAR_YSAMPLEWORLD, "--tiny", "in/tiny.ylv"}, false), 0) << mLog;
    ASSERT_EQ(Run({YELVAR_YPACK, "create", "in/p.ypk", "in/a.bin"}, false), 0) << mLog;
    ASSERT_EQ(symlink(YELVAR_PARVANE, "in/libParvane.so"), 0);
  }

  // Sets up the program's descriptors for `how` (in the child, after fork); fd 7 is closed.
  static void Descriptors(EStdout how)
  {
    close(7);
    int fd = -1, ends[2];
    switch (how)
    {
      case S_CLOSED_PIPE:
        if (pipe(ends) == 0)
        {
          close(ends[0]);
          dup2(ends[1], 1);
          close(ends[1]);
        }
        break;
      case S_CLOSED:
        close(1);
        break;
      case S_STDIN_PIPE:
        if (pipe(ends) == 0)
        {
          dup2(ends[0], 0);
          close(ends[0]);
          close(ends[1]);
        }
        break;
      case S_STDIN_CLOSED:
        close(0);
        break;
      case S_FILE:
        if ((fd = open("out/std.png", O_WRONLY | O_CREAT | O_TRUNC, 0644)) >= 0)
          dup2(fd, 1);
        if ((fd = open("out/fd5.png", O_WRONLY | O_CREAT | O_TRUNC, 0644)) >= 0)
          dup2(fd, 5);
        break;
      case S_GONE_FOLDER:
        if (mkdir("gone", 0755) == 0 && (fd = open("gone", O_RDONLY | O_DIRECTORY)) >= 0)
          dup2(fd, 3);
        rmdir("gone");
        break;
      case S_STICKY_3:
        if ((fd = open("st", O_RDONLY | O_DIRECTORY)) >= 0)
          dup2(fd, 3);
        break;
      case S_PIPE_3:
        if (pipe(ends) == 0)
        {
          dup2(ends[1], 3);
          dup2(ends[0], 4);
        }
        break;
      default:
        break;
    }
  }

  // Every path under the working folder with what it is, but the log.
  static TTree Everything()
  {
    TTree tree = Snapshot(".");
    tree.erase("./log.txt");
    return tree;
  }

  // Whether each part of `says` (between "|") is in the log; false after naming the one missing.
  bool Says(const std::string& says)
  {
    std::istringstream parts(says);
    for (std::string part; std::getline(parts, part, '|');)
      if (mLog.find(part) == std::string::npos)
      {
        ADD_FAILURE() << "wanted: " << part << "\n" << mLog;
        return false;
      }
    return true;
  }
};

// An output that cannot be written (a file /proc lacks, a descriptor that is not open, a pipe whose
// reader has gone, a FIFO that nothing reads, another user's FIFO or device in a sticky folder) is
// named with the reason, the tool exits with 1 at once, and nothing is left or changed: no
// temporary, no folder, no file of the earlier output; the tool's own descriptors are outputs of
// any name, a folder is no picture. The other user's cases need root.
TEST_F(ToolFaults, AnOutputThatCannotBeWrittenIsNamedAndLeavesNothing)
{
  const bool root = geteuid() == 0;
  // A sticky folder of root's that everyone may write, with another user's FIFOs and a device.
  ASSERT_EQ(mkdir("st", 0755), 0);
  ASSERT_EQ(chmod("st", 01777), 0);
  for (const char* fifo : {"st/x.png", "st/x.ypk", "st/x.ylv", "st/frame_0000.png"})
    ASSERT_TRUE(mkfifo(fifo, 0644) == 0 && (!root || lchown(fifo, kOrdinaryUser, kOrdinaryUser) == 0)) << fifo;
  const bool device = root && mknod("st/d.png", S_IFCHR | 0644, makedev(1, 3)) == 0 &&
                      lchown("st/d.png", kOrdinaryUser, kOrdinaryUser) == 0;
  ASSERT_EQ(mkfifo("fifo.png", 0644), 0);
  PutFile("in/secret.txt", "root's alone");
  ASSERT_EQ(chmod("in/secret.txt", 0600), 0);
  // Another user's links in the sticky folder, to root's file and to none, reached through /proc
  // too (/proc/self/cwd is the working folder).
  for (const char* link : {"st/l.png", "st/l.ypk", "st/dangling.png"})
    ASSERT_TRUE(symlink(strstr(link, "dangling") ? "../in/new.png" : "../in/secret.txt", link) == 0 &&
                (!root || lchown(link, kOrdinaryUser, kOrdinaryUser) == 0)) << link;

  const std::string others = "(Permission denied: another user's FIFO (nobody, uid 65534) in a sticky folder that "
                             "everyone may write)";
  const std::string othersLink = "(Permission denied: another user's link in a sticky folder that everyone may write)";
  struct Case
  {
    const char* mWhat;
    std::vector<std::string> mArgs;
    EStdout mStdout;
    bool mbOthers;      // another user's file is in the case: root only
    int mStatus;
    std::string mSays;  // in the messages, each part between "|"
    const char* mPng;   // a file the run writes a PNG into, through a descriptor of its own
  };
  const Case kCases[] = {
      // A folder of /proc takes no new name; a descriptor that is not open is no file.
      {"a file /proc lacks", {YELVAR_YIMAGE, "in/a.tga", "/proc/self/x.png"}, S_LOG, false, 1,
       "yimage: cannot write /proc/self/x.png (No such file or directory)\n", nullptr},
      {"a pack /proc lacks", {YELVAR_YPACK, "create", "/proc/self/x.ypk", "in/a.bin"}, S_LOG, false, 1,
       "ypack: cannot write /proc/self/x.ypk (No such file or directory)\n", nullptr},
      {"a descriptor not open", {YELVAR_YPACK, "create", "/dev/fd/7", "in/a.bin"}, S_LOG, false, 1,
       "ypack: cannot write /dev/fd/7 (No such file or directory)\n", nullptr},
      {"a closed stdout", {YELVAR_YPACK, "create", "/dev/stdout", "in/a.bin"}, S_CLOSED, false, 1,
       "ypack: cannot write /dev/stdout (Broken pipe)\n", nullptr},
      {"a lump into /proc", {YELVAR_YPACK, "extract", "in/p.ypk", "in/a.bin", "/proc/self/x.bin"}, S_LOG, false, 1,
       "ypack: cannot write /proc/self/x.bin (No such file or directory)\n", nullptr},
      {"a world and textures into /proc", {YELVAR_YSAMPLEWORLD, "--tiny", "--textures", "out/tex", "/proc/self/x.ylv"},
       S_LOG, false, 1, "ysampleworld: cannot write /proc/self/x.ylv (No such file or directory)\n", nullptr},
      {"a mask into /proc", {YELVAR_YIMAGE, "--compare", "in/a.tga", "in/a.tga", "/proc/self/d.png"}, S_LOG, false, 1,
       "yimage: cannot write /proc/self/d.png (No such file or directory)\n", nullptr},
      {"frames into /proc", SmallDemo({"--shots", "/proc/self"}), S_LOG, false, 1, "ydemo: cannot write /proc/self/",
       nullptr},
      // A pipe whose reader has gone fails a write as a full disk does.
      {"a listing into a closed pipe", {YELVAR_YPACK, "list", "in/p.ypk"}, S_CLOSED_PIPE, false, 1,
       "ypack: cannot write on stdout: Broken pipe\n", nullptr},
      {"a world's counts into a closed pipe", {YELVAR_YWORLD, "in/tiny.ylv"}, S_CLOSED_PIPE, false, 1,
       "yworld: cannot write on stdout: Broken pipe\n", nullptr},
      {"a count into a closed pipe keeps no mask",
       {YELVAR_YIMAGE, "--compare", "in/a.tga", "in/b.tga", "out/mask.png"}, S_CLOSED_PIPE, false, 1,
       "yimage: cannot write on stdout: Broken pipe\n", nullptr},
      {"a picture into a closed pipe", {YELVAR_YIMAGE, "in/a.tga", "/dev/stdout"}, S_CLOSED_PIPE, false, 1,
       "yimage: cannot write /dev/stdout (Broken pipe)\n", nullptr},
      {"a lump into a closed pipe", {YELVAR_YPACK, "extract", "in/p.ypk", "in/a.bin", "/dev/stdout"}, S_CLOSED_PIPE,
       false, 1, "ypack: cannot write /dev/stdout (Broken pipe)\n", nullptr},
      // The reading end of a pipe that the tool holds itself takes no output: nothing would read it.
      {"a pack into stdin, a pipe", {YELVAR_YPACK, "create", "/dev/stdin", "in/a.bin"}, S_STDIN_PIPE, false, 1,
       "ypack: cannot write /dev/stdin (the reading end of a pipe)\n", nullptr},
      {"a pack into stdin, closed", {YELVAR_YPACK, "create", "/dev/fd/0", "in/a.bin"}, S_STDIN_CLOSED, false, 1,
       "ypack: cannot write /dev/fd/0 (the reading end of a pipe)\n", nullptr},
      {"a world into stdin, a pipe", {YELVAR_YSAMPLEWORLD, "--tiny", "/dev/fd/0"}, S_STDIN_PIPE, false, 1,
       "ysampleworld: cannot write /dev/fd/0 (the reading end of a pipe)\n", nullptr},
      {"a world into stdin, closed", {YELVAR_YSAMPLEWORLD, "/proc/self/fd/0"}, S_STDIN_CLOSED, false, 1,
       "ysampleworld: cannot write /proc/self/fd/0 (the reading end of a pipe)\n", nullptr},
      {"a lump into stdin, closed", {YELVAR_YPACK, "extract", "in/p.ypk", "in/a.bin", "/dev/stdin"}, S_STDIN_CLOSED,
       false, 1, "ypack: cannot write /dev/stdin (the reading end of a pipe)\n", nullptr},
      {"the demo's frame into stdin, a pipe", SmallDemo({"--out", "/dev/fd/0"}), S_STDIN_PIPE, false, 1,
       "ydemo: cannot write /dev/fd/0 (the reading end of a pipe)\n", nullptr},
      {"the demo's frame into stdin, closed", SmallDemo({"--out", "/dev/fd/0"}), S_STDIN_CLOSED, false, 1,
       "ydemo: cannot write /dev/fd/0 (the reading end of a pipe)\n", nullptr},
      // No open waits for a FIFO's reader, and none writes to another user's FIFO or device.
      {"a FIFO that nothing reads", {YELVAR_YIMAGE, "in/a.tga", "fifo.png"}, S_LOG, false, 1,
       "yimage: cannot write fifo.png (a pipe that nothing reads)\n", nullptr},
      {"another user's FIFO as a picture", {YELVAR_YIMAGE, "in/a.tga", "st/x.png"}, S_LOG, true, 1,
       "yimage: cannot write st/x.png " + others, nullptr},
      {"another user's FIFO as a pack", {YELVAR_YPACK, "create", "st/x.ypk", "in/secret.txt"}, S_LOG, true, 1,
       "ypack: cannot write st/x.ypk " + others, nullptr},
      {"another user's FIFO as a world", {YELVAR_YSAMPLEWORLD, "--tiny", "st/x.ylv"}, S_LOG, true, 1,
       "ysampleworld: cannot write st/x.ylv " + others, nullptr},
      {"another user's FIFO as the saved frame", SmallDemo({"--out", "st/x.png"}), S_LOG, true, 1,
       "ydemo: cannot write st/x.png " + others, nullptr},
      {"another user's FIFO as a frame", SmallDemo({"--shots", "st"}), S_LOG, true, 1,
       "ydemo: cannot write st/frame_0000.png " + others, nullptr},
      {"another user's device", {YELVAR_YIMAGE, "in/a.tga", "st/d.png"}, S_LOG, true, 1,
       "yimage: cannot write st/d.png (Permission denied: another user's character device (nobody, uid 65534)",
       nullptr},
      // A folder reached through a link of /proc is held as any other: its last name meets the
      // link rule, and only /proc's own names are opened as the system opens them.
      {"another user's link reached through /proc", {YELVAR_YIMAGE, "in/a.tga", "/proc/self/cwd/st/l.png"}, S_LOG,
       true, 1, "yimage: cannot write /proc/self/cwd/st/l.png " + othersLink + "\n", nullptr},
      {"another user's link to no file reached through /proc",
       {YELVAR_YIMAGE, "in/a.tga", "/proc/self/cwd/st/dangling.png"}, S_LOG, true, 1,
       "yimage: cannot write /proc/self/cwd/st/dangling.png " + othersLink + "\n", nullptr},
      {"a pack over another user's link reached through /dev/fd",
       {YELVAR_YPACK, "create", "/dev/fd/3/l.ypk", "in/a.bin"}, S_STICKY_3, true, 1,
       "ypack: cannot write /dev/fd/3/l.ypk (Permission denied: /proc/self/fd/3/l.ypk is another user's link in a "
       "sticky folder that everyone may write)\n", nullptr},
      {"the saved frame over another user's link reached through /proc", SmallDemo({"--out", "/proc/self/cwd/st/l.png"}),
       S_LOG, true, 1, "ydemo: cannot write /proc/self/cwd/st/l.png " + othersLink + "\n", nullptr},
      {"frames through /proc into another user's link", SmallDemo({"--shots", "/proc/self/cwd/st/l.png"}), S_LOG, true,
       1, "ydemo: cannot write into /proc/self/cwd/st/l.png " + othersLink + "\n", nullptr},
      // A descriptor's text in /proc names no folder: a folder since removed, a pipe.
      {"frames into a removed folder's descriptor", SmallDemo({"--shots", "/dev/fd/3"}), S_GONE_FOLDER, false, 1,
       "ydemo: cannot create the folder /dev/fd/3 (No such file or directory)\n", nullptr},
      {"frames into a folder under a removed folder's descriptor", SmallDemo({"--shots", "/dev/fd/3/s"}),
       S_GONE_FOLDER, false, 1, "ydemo: cannot create the folder /dev/fd/3/s (No such file or directory)\n", nullptr},
      {"frames into a pipe's descriptor", SmallDemo({"--shots", "/proc/self/fd/3"}), S_PIPE_3, false, 1,
       "ydemo: cannot create the folder /proc/self/fd/3 (Not a directory)\n", nullptr},
      {"a picture into a removed folder's descriptor", {YELVAR_YIMAGE, "in/a.tga", "/dev/fd/3/x.png"}, S_GONE_FOLDER,
       false, 1, "yimage: cannot write /dev/fd/3/x.png (No such file or directory)\n", nullptr},
      // The tool's own descriptors are outputs of any name.
      {"stdout on a file", {YELVAR_YIMAGE, "in/a.tga", "/dev/stdout"}, S_FILE, false, 0, "", "out/std.png"},
      {"a descriptor on a file", {YELVAR_YIMAGE, "in/a.tga", "/dev/fd/5"}, S_FILE, false, 0, "", "out/fd5.png"},
      {"stdout on a file, the picture missing", {YELVAR_YIMAGE, "in/missing.tga", "/dev/stdout"}, S_FILE, false, 1,
       "yimage: can't load image <in/missing.tga>", nullptr},
      // A folder is no picture.
      {"a folder to convert", {YELVAR_YIMAGE, "in", "out/x.png"}, S_LOG, false, 1,
       "yimage: in is a folder, not a picture\n", nullptr},
      {"a folder to compare", {YELVAR_YIMAGE, "--compare", "in/a.tga", "in"}, S_LOG, false, 1,
       "yimage: in is a folder, not a picture\n", nullptr},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.mWhat);
    if ((c.mbOthers && !root) || (!strcmp(c.mWhat, "another user's device") && !device))
    {
      std::cout << "[  SKIPPED ] " << c.mWhat << ": only root may give a FIFO or device to another user\n";
      continue;
    }
    const TTree before = Everything();
    const EStdout how = c.mStdout;
    EXPECT_EQ(Run(c.mArgs, false, {}, nullptr, [how] { Descriptors(how); }, kHangs), c.mStatus) << mLog;
    Says(c.mSays);
    TTree after = Everything();
    // What the run wrote through its descriptors is a whole PNG; where it wrote nothing, they
    // stay empty.
    for (const char* out : {"out/std.png", "out/fd5.png"})
    {
      const std::string key = "./" + std::string(out);
      const bool png = c.mPng && !strcmp(c.mPng, out);
      if (!after.count(key))
        continue;
      if (png)
      {
        EXPECT_EQ(after[key].rfind("file \x89PNG", 0), 0u) << out;
      }
      else
      {
        EXPECT_EQ(after[key], "file ") << out;
      }
      after.erase(key);
      std::remove(out);
    }
    EXPECT_EQ(Differences(before, after), "");
  }
}

// The demo's frames share the shots folder's one descriptor: a run of 80 frames keeps them all
// under a limit of 64 descriptors.
TEST_F(ToolFaults, TheDemosFramesUnderALimitOf64Descriptors)
{
  const auto limit = [] {
    const struct rlimit sixtyFour = {64, 64};
    setrlimit(RLIMIT_NOFILE, &sixtyFour);
  };
  EXPECT_EQ(Run(SmallDemo({"--frames", "40", "--shots", "out/s", "--out", "out/o.png"}), false, {}, nullptr, limit,
                kHangs),
            0)
      << mLog;
  size_t frames = 0;
  for (const auto& [path, what] : Snapshot("out/s"))
    frames += what.rfind("file \x89PNG", 0) == 0;
  EXPECT_EQ(frames, 80u);
}

// What happens to a tool while it runs, at a moment it stops at: an input it has looked at taken
// for a FIFO (read from what was opened, or named as a FIFO at once, never waited on), or a
// signal when a file of its own cannot be removed (named, and the run ends by the signal at
// once). Nothing else is left, and the earlier files are as they were.
TEST_F(ToolFaults, WhatChangesWhileAToolRunsNeverHoldsIt)
{
  ASSERT_EQ(mkdir("in/world", 0755), 0);
  ASSERT_EQ(link("in/tiny.ylv", "in/world/tiny.ylv"), 0);
  struct Case
  {
    const char* mWhat;
    std::vector<std::string> mArgs;
    const char* mAt;      // the moment (YELVAR_PAUSE_AT) and the file it acts on
    const char* mSwap;    // that file, taken for a FIFO; else the run takes SIGTERM there
    const char* mEnv;     // faults of the file system (tests/support/FileSystemFaults.cpp)
    int mStatus;
    const char* mSays;    // in the messages, each part between "|"
    const char* mWrites;  // the files the run writes, between "|", else none is left
  };
  const Case kCases[] = {
      // The tools that read what they opened are not led to the FIFO.
      {"a picture", {YELVAR_YIMAGE, "in/a.tga", "out/x.png"}, "checked:a.tga", "in/a.tga", nullptr, 0, "",
       "out/x.png"},
      {"a font", {YELVAR_YFONTGEN, "out/g", "in/fonts"}, "checked:DejaVuSans.ttf", "in/fonts/DejaVuSans.ttf", nullptr,
       0, "", "out/g/Textures/Fonts/Font_BoldMenu.png"},
      // Those whose reader opens the name again: the reader's open waits for nothing.
      {"a file to pack", {YELVAR_YPACK, "create", "out/p.ypk", "in/a.bin"}, "checked:a.bin", "in/a.bin", nullptr, 1,
       "ypack: in/a.bin: a FIFO, not a regular file\n", nullptr},
      {"a pack to list", {YELVAR_YPACK, "list", "in/p.ypk"}, "checked:p.ypk", "in/p.ypk", nullptr, 1,
       "ypack: in/p.ypk: a FIFO, not a regular file\n", nullptr},
      {"a pack to extract from", {YELVAR_YPACK, "extract", "in/p.ypk", "in/a.bin", "out/x.bin"}, "checked:p.ypk",
       "in/p.ypk", nullptr, 1, "ypack: in/p.ypk: a FIFO, not a regular file\n", nullptr},
      {"a world", {YELVAR_YWORLD, "in/world/tiny.ylv"}, "checked:tiny.ylv", "in/world/tiny.ylv", nullptr, 1,
       "yworld: in/world/tiny.ylv: a FIFO, not a regular file\n", nullptr},
      {"a model", {YELVAR_YMODEL, "in/m.ymm"}, "checked:m.ymm", "in/m.ymm", nullptr, 1,
       "ymodel: in/m.ymm: a FIFO, not a regular file\n", nullptr},
      {"the demo's world", SmallDemo({"--out", "out/f.png"}, "in/world/tiny.ylv"), "checked:tiny.ylv",
       "in/world/tiny.ylv", nullptr, 1, "in/world/tiny.ylv", nullptr},
      // The plug-in is opened once, without waiting, and mapped from what was opened.
      {"the demo's plug-in", SmallDemo({"--plugin", "in/libParvane.so", "--out", "out/f.png"}),
       "checked:libParvane.so", "in/libParvane.so", nullptr, 1,
       "ydemo: cannot load in/libParvane.so: not a regular file\n", nullptr},
      // A clean-up that cannot remove a file names it, and the run ends.
      {"a temporary that stays", {YELVAR_YPACK, "create", "out/p.ypk", "in/a.bin"}, "written:p.ypk", nullptr,
       "YELVAR_FAIL_UNLINK=1", 128 + SIGTERM, "ypack: cannot remove /|/out/.yelvar-| (Operation not permitted)\n",
       nullptr},
      {"a scratch file that stays", SmallDemo({"--data", "in/root", "--shots", "out/s"}), "walked:frame_0000.png",
       nullptr, "YELVAR_STUCK=.lock", 128 + SIGTERM,
       "ydemo: cannot remove /|/tmp/ydemo-data-|/.lock (Operation not permitted)\n", nullptr},
      // A signal that comes once the set gives its names waits until all have theirs, the shots
      // folder the run made included, and the run ends by it saying so.
      {"a signal as the frames take their names", SmallDemo({"--shots", "out/s", "--out", "out/o.png"}),
       "kept:frame_0000.png", nullptr, nullptr, 128 + SIGTERM,
       "ydemo: Terminated once every file it wrote had its name: they are all kept\n",
       "out/s/frame_0000.png|out/s/frame_0001.png|out/o.png"},
      {"a signal once every frame has its name", SmallDemo({"--shots", "out/s", "--out", "out/o.png"}), "kept:o.png",
       nullptr, nullptr, 128 + SIGTERM, "ydemo: Terminated once every file it wrote had its name: they are all kept\n",
       "out/s/frame_0000.png|out/s/frame_0001.png|out/o.png"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.mWhat);
    const TTree before = Everything();
    const std::string at = c.mAt;
    std::vector<std::string> env = PauseEnv(at.substr(0, at.find(':')).c_str(), at.substr(at.find(':') + 1));
    if (c.mEnv)
      env.push_back(c.mEnv);
    const std::string swap = c.mSwap ? c.mSwap : "", kept = swap + ".kept";
    const auto act = [&](pid_t pid) {
      if (c.mSwap)
      {
        EXPECT_TRUE(rename(swap.c_str(), kept.c_str()) == 0 && mkfifo(swap.c_str(), 0644) == 0);
      }
      else
        kill(pid, SIGTERM);
    };
    EXPECT_EQ(Run(c.mArgs, false, env, act, nullptr, kHangs), c.mStatus) << mLog;
    EXPECT_TRUE(mbPaused);
    Says(c.mSays);
    // Nothing is named as left where the file system lets everything go.
    if (!c.mEnv)
    {
      EXPECT_EQ(mLog.find("cannot remove"), std::string::npos) << mLog;
    }
    if (c.mSwap)
    {
      EXPECT_TRUE(std::remove(swap.c_str()) == 0 && rename(kept.c_str(), swap.c_str()) == 0);
    }
    // What the clean-up named stays (a temporary, or a scratch folder with its file); the test
    // removes it.
    TTree after = Everything();
    for (auto it = after.rbegin(); it != after.rend();)
    {
      const std::string& path = it->first;
      const bool named = c.mEnv && (path.find("/.yelvar-") != std::string::npos ||
                                    path.find("/ydemo-data-") != std::string::npos);
      if (named)
        std::remove(path.c_str());
      it = named ? std::make_reverse_iterator(after.erase(std::next(it).base())) : std::next(it);
    }
    if (c.mWrites)
    {
      std::istringstream written(c.mWrites);
      for (std::string file; std::getline(written, file, '|');)
        EXPECT_EQ(after.count("./" + file), 1u) << file;
      std::filesystem::remove_all("out");
      ASSERT_EQ(mkdir("out", 0755), 0);
      after = Everything();
    }
    EXPECT_EQ(Differences(before, after), "");
  }
}
