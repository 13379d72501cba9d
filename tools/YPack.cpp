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

static int Usage()
{
  fprintf(stderr, "usage: ypack create OUT [--lzss] FILE...\n"
                  "       ypack list PACK\n"
                  "       ypack extract PACK NAME OUT\n");
  return 2;
}

int main(int argc, char** argv)
{
  if (argc < 3)
    return Usage();
  CHostStandIn host;
  host.mConsole.mbEcho = true;
  HostServicesCopy(&host.mServices);
  std::string verb = argv[1];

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
