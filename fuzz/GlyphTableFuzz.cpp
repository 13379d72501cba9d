// Glyph tables of any content: read or refused, never read past the file or the glyph array.
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "Host/Host.h"
#include "RenderDll/Common/Font.h"
#include "fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn;
    HostServicesCopy(&h->mServices);
    return h;
  }();
  static char path[] = "/tmp/yelvar-fuzz-ofs-XXXXXX";
  static int fd = mkstemp(path);
  if (fd < 0)
    return 0;
  if (!FuzzWriteFile(path, data, size))
    return 0;
  SFontInfo font{};
  FontLoadGlyphTable(font, path, 256, 256);
  host->mConsole.Clear();
  return 0;
}
