// ypack: resource packs from the command line.
//   ypack create OUT [--lzss] FILE...   each file becomes a lump named by its path as given
//   ypack list PACK                     one line per lump: name, size, compression
//   ypack extract PACK NAME OUT         the lump's bytes as the renderer reads them
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Host/Host.h"
#include "Shared/ResFile.h"
#include "tools/PackWriter.h"
#include "tools/ToolMain.h"

static const char kUsage[] = "usage: ypack create OUT [--lzss] FILE...\n"
                             "       ypack list PACK\n"
                             "       ypack extract PACK NAME OUT\n";

static int Usage()
{
  return ToolUsage(kUsage, false);
}

int main(int argc, char** argv)
{
  if (ToolAsksHelp(argc, argv))
    return ToolUsage(kUsage, true);
  // The verb and its count of arguments, before any file is touched.
  const std::string verb = argc > 1 ? argv[1] : "";
  const bool create = verb == "create" && argc >= 3;
  if (!create && !(verb == "list" && argc == 3) && !(verb == "extract" && argc == 5))
    return Usage();
  for (int i = 2; i < argc; i++)
    if (ToolIsOption(argv[i]) && !(create && i == 3 && !strcmp(argv[i], "--lzss")))
      return Usage();
  CHostStandIn host;
  host.mConsole.mbEcho = true;
  HostServicesCopy(&host.mServices);

  if (verb == "create")
  {
    int first = 3;
    bool lzss = argc > 3 && !strcmp(argv[3], "--lzss");
    if (lzss)
      first++;
    CPackWriter w;
    for (int i = first; i < argc; i++)
    {
      TBytes data;
      if (!ReadFileBytes(argv[i], data))
      {
        fprintf(stderr, "ypack: can't read <%s>\n", argv[i]);
        return 1;
      }
      if (strlen(argv[i]) > 63)
        fprintf(stderr, "ypack: name <%s> cut to 63 characters\n", argv[i]);
      w.mfAdd(argv[i], data, lzss);
    }
    if (!w.mfWrite(argv[2]))
    {
      fprintf(stderr, "ypack: can't write <%s>\n", argv[2]);
      return 1;
    }
    return 0;
  }

  int status = 0;
  {
    CResFile pack(argv[2]);
    if (!pack.Open(RA_READ))
    {
      fprintf(stderr, "ypack: %s\n", pack.mfGetError());
      status = 1;
    }
    else if (verb == "list" && argc == 3)
    {
      for (int i = 0; i < pack.mfFileCount(); i++)
      {
        const SResDirEntry* e = pack.mfFileEntry(i);
        std::string kind = e->mCompression == RES_STORED ? "stored"
                           : e->mCompression == RES_LZSS ? "lzss"
                                                         : std::to_string(e->mCompression);
        printf("%s %d %s\n", e->mName, pack.mfFileLength(i), kind.c_str());
      }
    }
    else if (verb == "extract" && argc == 5)
    {
      int n = pack.mfFileRead(argv[3]);
      const void* data = n > 0 ? pack.mfFileGetBuf(argv[3]) : nullptr;
      if (!data)
      {
        fprintf(stderr, "ypack: %s\n", pack.mfGetError() ? pack.mfGetError() : "empty lump");
        status = 1;
      }
      else if (!WriteFileBytes(argv[4], TBytes((const uint8_t*)data, (const uint8_t*)data + n)))
      {
        fprintf(stderr, "ypack: can't write <%s>\n", argv[4]);
        status = 1;
      }
    }
    else
    {
      status = Usage();
    }
  }
  ResFileCloseAll();
  return status;
}
