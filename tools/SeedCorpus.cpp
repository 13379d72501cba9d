// ycorpus DIR: writes the seed corpora of the pack and image fuzz targets under DIR/<target>/,
// small files made by our writers.
#include <string>
#include <sys/stat.h>

#include "tools/ImageWriter.h"
#include "tools/PackWriter.h"

static void Put(const std::string& dir, const std::string& name, const TBytes& data)
{
  mkdir(dir.c_str(), 0755);
  WriteFileBytes((dir + "/" + name).c_str(), data);
}

int main(int argc, char** argv)
{
  if (argc != 2)
    return 2;
  std::string root = argv[1];
  mkdir(root.c_str(), 0755);
  const SToolImage rgb = MakeTestImage(8, 6, false), rgba = MakeTestImage(8, 6, true);
  const SToolPaletted pal = MakeTestPaletted(8, 6, 12);

  TBytes text;
  for (int i = 0; i < 600; i++)
    text.push_back("effector { map x }\n"[i % 19]);
  CPackWriter stored, packed;
  stored.mfAdd("SHeader", TBytes(rgb.mPixels.size(), 7), false);
  stored.mfAdd("Script", text, false);
  packed.mfAdd("Script", text, true);
  packed.mfAdd("Pixels", TBytes((const uint8_t*)rgba.mPixels.data(), (const uint8_t*)rgba.mPixels.data() + 64), true);
  Put(root + "/pack", "stored.ypk", stored.mfBuild());
  Put(root + "/pack", "lzss.ypk", packed.mfBuild());

  Put(root + "/image_png", "rgb.png", WritePng(rgb, false));
  Put(root + "/image_png", "rgba.png", WritePng(rgba, true));
  Put(root + "/image_gif", "plain.gif", WriteGif(pal, false));
  Put(root + "/image_gif", "interlaced.gif", WriteGif(pal, true, 3, true));
  Put(root + "/image_dds", "dxt1.dds", WriteDdsDxt(rgb, 1, 2));
  Put(root + "/image_dds", "dxt5.dds", WriteDdsDxt(rgba, 5, 1));
  Put(root + "/image_dds", "argb.dds", WriteDdsArgb(rgba));
  Put(root + "/image_bmp", "rle8.bmp", WriteBmp8(pal, true));
  Put(root + "/image_bmp", "24.bmp", WriteBmp(rgb, 24));
  Put(root + "/image_bmp", "32.bmp", WriteBmp(rgba, 32, true));
  Put(root + "/image_pcx", "plain.pcx", WritePcx(pal, 10, 2, 1));
  Put(root + "/image_jpeg", "rgb.jpg", WriteJpeg(rgb, 80));
  Put(root + "/image_jpeg", "grey.jpg", WriteJpeg(rgb, 80, true));
  Put(root + "/image_tga", "rle32.tga", WriteTga(rgba, 10, 32, true));
  Put(root + "/image_tga", "16.tga", WriteTga(rgb, 2, 16, false, 1));
  Put(root + "/image_tga", "mapped.tga", WriteTgaMapped(pal, 9, 3, 24, false));
  Put(root + "/image_tiff", "rgb.tif", WriteTiff(rgb));
  return 0;
}
