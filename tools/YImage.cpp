// yimage IN OUT.png: decodes any supported image through the renderer's loader chain and writes
// it as an RGBA PNG. Exit status 1 when the loaders refuse the file.
#include <cstdio>

#include "Host/Host.h"
#include "Shared/RendMemory.h"
#include "tools/ImageConvert.h"

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    fprintf(stderr, "usage: yimage IN OUT.png\n");
    return 2;
  }
  CHostStandIn host;
  host.mConsole.mbEcho = true;
  HostServicesCopy(&host.mServices);

  CImageFile* image = ImageLoadFile(argv[1]);
  if (!image)
  {
    gpConsole->Warning("yimage: can't load image <%s> (error %d: %s)\n", argv[1], gImageError, ImageErrorReason());
    return 1;
  }
  SToolImage rgba = ImageToRGBA(*image);
  RendDestroy(image);
  if (!WriteFileBytes(argv[2], WritePng(rgba, true)))
  {
    gpConsole->Warning("yimage: can't write <%s>\n", argv[2]);
    return 1;
  }
  return 0;
}
