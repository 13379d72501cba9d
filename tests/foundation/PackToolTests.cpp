#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Shared/ImageFile.h"
#include "Shared/RendMemory.h"
#include "tests/support/TestHost.h"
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
  EXPECT_EQ(Text("err.txt"), "ypack: CResFile::mfFileRead - error file number in resource file <stored.ypk>\n");
  EXPECT_EQ(Run(ypack + " list nothing.ypk"), 1);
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
  EXPECT_EQ(Text("err.txt"), "warning: yimage: can't load image <junk.bin> (error 3: Not a Tiff file)\n");
}
