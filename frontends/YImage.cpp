// yimage IN OUT.png: decodes any supported image through the renderer's loader chain and writes
// it as an RGBA PNG. Exit status 1 when the loaders refuse the file.
// yimage --compare A.png B.png [--tolerance N] [DIFF.png]: compares two frames pixel by pixel (the
// demo's, through both plug-ins), read as the converter reads its input; exit status 0 when no
// channel differs by more than N (default 0), 1 when some do or a file cannot be read.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Host/Host.h"
#include "Shared/RendMemory.h"
#include "tools/FileOutput.h"
#include "tools/ImageConvert.h"
#include "tools/Png.h"
#include "tools/ToolMain.h"

namespace
{
const char kTool[] = "yimage";
const char kUsage[] = "usage: yimage IN OUT.png\n"
                      "       yimage --compare A.png B.png [--tolerance N] [DIFF.png]\n";

int BadArgument(const std::string& why)
{
  return ToolWrongArgument(kTool, kUsage, why);
}

// "yimage: can't load image <PATH> (error N: REASON)" and the decoding library's own words, then
// `why` (the system's reason) on a line of its own when there is one.
void SayNotLoaded(const char* path, const std::string& why)
{
  const char* detail = ImageErrorDetail();
  fprintf(stderr, "yimage: can't load image <%s> (error %d: %s%s%s)\n", path, gImageError, ImageErrorReason(),
          *detail ? "; " : "", detail);
  if (!why.empty())
    fprintf(stderr, "yimage: %s: %s\n", path, why.c_str());
}

// The picture in `path` through the renderer's loaders, read from the file as it was opened and
// looked at, which `output` then knows as one the command reads; or null after the file and the
// reason of the loader that recognised its format are named (then the decoding library's own
// words when it had some). A folder is named as such. The loaders' limits hold: a header that
// claims a size beyond them is refused before any pixel memory is taken.
CImageFile* Load(const char* path, COutputSet& output)
{
  CToolInput input;
  if (!input.mfOpen(kTool, path))
  {
    if (input.mError == EISDIR)
      fprintf(stderr, "yimage: %s is a folder, not a picture\n", path);
    else if (!input.mbNamed)
    {
      // As the loaders say of a file that does not open.
      ImageSetError(IMGERR_READ, "Cannot open file");
      SayNotLoaded(path, strerror(input.mError));
    }
    return nullptr;
  }
  output.mfReads(path, input.mfFd());
  // The loaders take the file whole, in a few large reads: no stream buffer.
  FILE* f = input.mfStream();
  if (f)
    setvbuf(f, nullptr, _IONBF, 0);
  snprintf(gImageLastPath, sizeof(gImageLastPath), "%s", path);
  CImageFile* image = f ? ImageReadFile(f) : nullptr;
  char byte;
  if (!image)
    SayNotLoaded(path, pread(input.mfFd(), &byte, 1, 0) < 0 ? strerror(errno) : "");
  return image;
}

// A picture as plain RGBA words: the loader's own pixels where they are such words already, so
// that a large picture is not held twice, else the picture converted.
class CPicture
{
public:
  CPicture() = default;
  CPicture(const CPicture&) = delete;
  CPicture& operator=(const CPicture&) = delete;
  ~CPicture() { RendDestroy(mpImage); }

  // False after Load names the fault.
  bool mfLoad(const char* path, COutputSet& output)
  {
    if (!(mpImage = Load(path, output)))
      return false;
    mWidth = mpImage->mWidth;
    mHeight = mpImage->mHeight;
    if (ImageIsRGBA(*mpImage))
    {
      mpWords = mpImage->mpPixels;
      return true;
    }
    mConverted = ImageToRGBA(*mpImage);
    RendDestroy(mpImage);
    mpImage = nullptr;
    mpWords = mConverted.mPixels.data();
    return true;
  }

  int mWidth = 0, mHeight = 0;
  uint32_t* mpWords = nullptr;  // mWidth x mHeight, top row first

private:
  CImageFile* mpImage = nullptr;  // when its pixels are the words
  SToolImage mConverted;          // else
};

// Channel `c` (0 red to 3 alpha) of an RGBA word.
int Channel(uint32_t pixel, int c)
{
  return (int)(pixel >> (8 * c) & 0xFF);
}

// The pixels that differ by more than `tolerance` in some channel, printed; their mask (white
// where they differ, the first image's pixel at a quarter of its brightness elsewhere) into `diff`
// when it is named. The mask takes the first picture's place, pixel by pixel as it is compared,
// so that a comparison holds no more than its two pictures.
int Compare(const char* a, const char* b, int tolerance, const char* diff)
{
  COutputSet output;
  CPicture pa, pb;
  if (!pa.mfLoad(a, output) || !pb.mfLoad(b, output))
    return 1;
  const int wa = pa.mWidth, ha = pa.mHeight;
  if (wa != pb.mWidth || ha != pb.mHeight)
  {
    printf("sizes differ: %d x %d against %d x %d\n", wa, ha, pb.mWidth, pb.mHeight);
    return 1;
  }
  int differ = 0, largest = 0, lx = 0, ly = 0;
  for (size_t i = 0; i < (size_t)wa * ha; i++)
  {
    const uint32_t p = pa.mpWords[i];
    int d = 0;
    for (int c = 0; c < 4; c++)
      d = std::max(d, abs(Channel(p, c) - Channel(pb.mpWords[i], c)));
    if (d > largest)
      largest = d, lx = (int)i % wa, ly = (int)i / wa;
    differ += d > tolerance;
    if (diff)
      pa.mpWords[i] = d > tolerance ? ToolRGBA(255, 255, 255)
                                    : ToolRGBA(Channel(p, 0) / 4, Channel(p, 1) / 4, Channel(p, 2) / 4);
  }
  printf("%d of %d pixels differ by more than %d", differ, wa * ha, tolerance);
  if (largest)
    printf(" (largest difference %d at %d,%d)", largest, lx, ly);
  printf("\n");
  if (diff && !WritePNG(diff, wa, ha, (const unsigned char*)pa.mpWords, true))
  {
    fprintf(stderr, "yimage: %s\n", FileOutputError().c_str());
    return 1;
  }
  // The count goes out before the mask is kept: a run whose stdout cannot take it (a reader gone)
  // leaves no mask, and ToolFinish names the fault.
  if (!ToolStdoutFault().empty())
    return 1;
  if (diff && !output.mfKeep())
  {
    fprintf(stderr, "yimage: %s\n", FileOutputError().c_str());
    return 1;
  }
  return differ ? 1 : 0;
}

// The names the usage gives the files of --compare, in order.
const char* const kCompareNames[3] = {"A.png", "B.png", "DIFF.png"};

int CompareCommand(int argc, char** argv)
{
  const char* files[3] = {};
  int nFiles = 0, tolerance = 0;
  for (int i = 2; i < argc; i++)
  {
    if (!strcmp(argv[i], "--tolerance"))
    {
      // A whole number and nothing else: an empty text is no tolerance of 0.
      const char* text = i + 1 < argc ? argv[i + 1] : "";
      char* end = nullptr;
      const long t = strtol(text, &end, 10);
      if (!*text || *end || isspace((unsigned char)*text) || t < 0 || t > 255)
        return BadArgument(std::string("--tolerance '") + text + "': wants a whole number from 0 to 255");
      tolerance = (int)t;
      i++;
    }
    else if (ToolIsOption(argv[i]) || nFiles == 3)
      return BadArgument(ToolUnexpected(argv[i]));
    else if (int wrong = ToolCheckPath(kTool, kUsage, kCompareNames[nFiles], argv[i]))
      return wrong;
    else
      files[nFiles++] = argv[i];
  }
  if (nFiles < 2)
    return BadArgument("--compare: wants two pictures, A.png and B.png");
  // The mask is a PNG: a third name without ".png" is most often a tolerance without its option,
  // which would become a file of that name and a comparison with no tolerance at all.
  if (files[2])
    if (int wrong = ToolCheckOutputName(kTool, kUsage, "DIFF.png", files[2], ".png",
                                        "(a tolerance goes after --tolerance)"))
      return wrong;
  return ToolFinish(kTool, Compare(files[0], files[1], tolerance, files[2]));
}
}  // namespace

int main(int argc, char** argv)
{
  ToolStart();
  if (ToolAsksHelp(argc, argv))
    return ToolHelp(kTool, kUsage);
  // The loaders take their memory from the host.
  CHostStandIn host;
  host.mConsole.mbEcho = true;
  HostServicesCopy(&host.mServices);
  if (argc >= 2 && !strcmp(argv[1], "--compare"))
    return CompareCommand(argc, argv);
  for (int i = 1; i < argc; i++)
    if (ToolIsOption(argv[i]) || i > 2)
      return BadArgument(ToolUnexpected(argv[i]));
    else if (int wrong = ToolCheckPath(kTool, kUsage, i == 1 ? "IN" : "OUT.png", argv[i]))
      return wrong;
  if (argc != 3)
    return BadArgument(argc < 2 ? "no IN given" : "no OUT.png given");
  if (int wrong = ToolCheckOutputName(kTool, kUsage, "OUT.png", argv[2], ".png", "(the picture is written as a PNG)"))
    return wrong;

  COutputSet output;
  CImageFile* image = Load(argv[1], output);
  if (!image)
    return 1;
  const SToolImage rgba = ImageToRGBA(*image);
  RendDestroy(image);
  if (!WriteFileBytes(argv[2], WritePng(rgba, true)) || !output.mfKeep())
  {
    fprintf(stderr, "yimage: %s\n", FileOutputError().c_str());
    return 1;
  }
  return 0;
}
