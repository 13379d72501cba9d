// yfontgen: writes the four fonts the renderer loads: their glyph tables into <out>/System and
// their glyph textures into <out>/Textures/Fonts, rasterised from DejaVu TrueType files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tools/FileOutput.h"
#include "tools/FontWriter.h"
#include "tools/PackWriter.h"
#include "tools/Png.h"
#include "tools/ToolMain.h"

struct SFontSpec
{
  const char* mName;   // effector and table name
  const char* mFile;   // TrueType file in the font directory
  int mPixels;         // pixel height
};

static const SFontSpec kFonts[] = {
  {"Font_medium", "DejaVuSans.ttf", 12},
  {"Font_large", "DejaVuSans.ttf", 20},
  {"Font_Menu", "DejaVuSans.ttf", 16},
  {"Font_BoldMenu", "DejaVuSans-Bold.ttf", 16},
};

int main(int argc, char** argv)
{
  ToolStart();
  static const char kTool[] = "yfontgen";
  static const char kUsage[] = "usage: yfontgen OUTDIR [TTFDIR]\n";
  if (ToolAsksHelp(argc, argv))
    return ToolHelp(kTool, kUsage);
  if (argc < 2)
    return ToolWrongArgument(kTool, kUsage, "no OUTDIR given");
  for (int i = 1; i < argc; i++)
    if (ToolIsOption(argv[i]) || i > 2)
      return ToolWrongArgument(kTool, kUsage, ToolUnexpected(argv[i]));
    else if (int wrong = ToolCheckPath(kTool, kUsage, i == 1 ? "OUTDIR" : "TTFDIR", argv[i]))
      return wrong;
  const std::string out = argv[1];
  const std::string ttfDir = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu";
  // Every font is rasterised before anything is written: a font folder that lacks them leaves no
  // half-made output behind.
  const std::string folderFault = ToolFolderFault(ttfDir);
  if (!folderFault.empty())
  {
    fprintf(stderr, "yfontgen: no font folder %s (%s)\n", ttfDir.c_str(), folderFault.c_str());
    return 1;
  }
  // The tables and pictures are one output: a failure leaves none of them, nor the folders made.
  COutputSet output;
  std::vector<SFontAtlas> atlases(std::size(kFonts));
  // Each font file is opened once and read whole from that descriptor, whichever fonts take it.
  std::map<std::string, TBytes> files;
  for (size_t i = 0; i < atlases.size(); i++)
  {
    const SFontSpec& f = kFonts[i];
    const std::string ttf = ttfDir + "/" + f.mFile;
    if (!files.count(ttf))
    {
      CToolInput input;
      TBytes& bytes = files[ttf];
      errno = 0;
      if (!input.mfOpen(kTool, ttf.c_str()) || !input.mfStream() || !ReadStreamBytes(input.mfStream(), bytes))
      {
        if (!input.mbNamed)
          fprintf(stderr, "yfontgen: %s: %s\n", ttf.c_str(),
                  strerror(input.mError ? input.mError : errno ? errno : EIO));
        return 1;
      }
      output.mfReads(ttf, input.mfFd());
    }
    std::string error;
    if (!RasteriseFont(files[ttf], ttf, f.mPixels, 256, atlases[i], error))
    {
      fprintf(stderr, "yfontgen: %s: %s\n", f.mName, error.c_str());
      return 1;
    }
  }
  if (!ToolMakeFolder(kTool, out + "/System") || !ToolMakeFolder(kTool, out + "/Textures/Fonts"))
    return 1;
  for (size_t i = 0; i < atlases.size(); i++)
  {
    const SFontSpec& f = kFonts[i];
    const SFontAtlas& atlas = atlases[i];
    const std::string table = out + "/System/" + f.mName + ".ofs";
    const std::string image = out + "/Textures/Fonts/" + f.mName + ".png";
    if (!WriteGlyphTable(table, atlas.mGlyphs) ||
        !WritePNG(image, atlas.mSize, atlas.mSize, atlas.mRGBA.data()))
    {
      fprintf(stderr, "%s: %s\n", kTool, FileOutputError().c_str());
      return 1;
    }
  }
  if (!output.mfKeep())
  {
    fprintf(stderr, "%s: %s\n", kTool, FileOutputError().c_str());
    return 1;
  }
  return 0;
}
