// ypack: resource packs from the command line.
//   ypack create OUT [--lzss] FILE...   each file becomes a lump named by its path as given
//   ypack list PACK                     one line per lump: name, size, compression
//   ypack extract PACK NAME OUT         the lump's bytes as the renderer reads them
#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Host/Host.h"
#include "Shared/ResFile.h"
#include "tools/FileOutput.h"
#include "tools/PackWriter.h"
#include "tools/ToolMain.h"

static const char kTool[] = "ypack";
static const char kUsage[] = "usage: ypack create OUT [--lzss] FILE...\n"
                             "       ypack list PACK\n"
                             "       ypack extract PACK NAME OUT\n";

static int Wrong(const std::string& why)
{
  return ToolWrongArgument(kTool, kUsage, why);
}

// Whether the lump of `file` makes a pack of `packSize` bytes, past what its 32-bit offsets reach,
// or an LZSS lump of `unpacked` bytes, which the reader refuses (RES_MAX_UNPACKED at most); true
// after naming the file.
static bool TooLarge(const char* file, uint64_t packSize, uint64_t unpacked, bool lzss)
{
  if (lzss && unpacked > (uint64_t)RES_MAX_UNPACKED)
    fprintf(stderr, "ypack: %s: %llu bytes, more than the %d an LZSS lump unpacks to (store it without --lzss)\n",
            file, (unsigned long long)unpacked, RES_MAX_UNPACKED);
  else if (packSize > (uint64_t)INT32_MAX)
    fprintf(stderr, "ypack: %s: the pack passes %d bytes, the most its offsets reach\n", file, INT32_MAX);
  else
    return false;
  return true;
}

int main(int argc, char** argv)
{
  ToolStart();
  if (ToolAsksHelp(argc, argv))
    return ToolHelp(kTool, kUsage);
  // The verb, its options and its count of arguments, before any file is touched.
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb.empty())
    return Wrong("no command given (create, list or extract)");
  if (verb != "create" && verb != "list" && verb != "extract")
    return Wrong(ToolIsOption(argv[1]) ? ToolUnexpected(argv[1])
                                       : "'" + verb + "': no such command (create, list or extract)");
  const bool create = verb == "create";
  const bool lzss = create && argc > 3 && !strcmp(argv[3], "--lzss");
  for (int i = 2; i < argc; i++)
    if (ToolIsOption(argv[i]) && !(lzss && i == 3))
      return Wrong(create && !strcmp(argv[i], "--lzss") ? "--lzss: goes right after OUT" : ToolUnexpected(argv[i]));
  // create wants at least one file after OUT (and --lzss): a pack of no lumps is refused when read.
  if (create && argc < (lzss ? 5 : 4))
    return Wrong(argc < 3 ? "create: no OUT given" : "create: no FILE given");
  if (verb == "list" && argc != 3)
    return Wrong(argc < 3 ? "list: no PACK given" : ToolUnexpected(argv[3]));
  if (verb == "extract" && argc != 5)
    return Wrong(argc < 5 ? "extract: wants PACK NAME OUT" : ToolUnexpected(argv[5]));
  // Every path names something (extract's NAME is a lump's name, not a path).
  for (int i = 2; i < argc; i++)
  {
    const char* what = i == 2 ? (create ? "OUT" : "PACK") : create ? "FILE" : "OUT";
    if (!(lzss && i == 3) && !(verb == "extract" && i == 3))
      if (int wrong = ToolCheckPath(kTool, kUsage, what, argv[i]))
        return wrong;
  }
  CHostStandIn host;
  host.mConsole.mbEcho = true;
  HostServicesCopy(&host.mServices);

  if (verb == "create")
  {
    const int first = lzss ? 4 : 3;
    // Every file is one to read whole: a FIFO or a device (/dev/zero) is refused before any is read.
    for (int i = first; i < argc; i++)
      if (!ToolCheckInput(kTool, argv[i]))
        return 1;
    // The renderer finds a lump by its name, cut to 63 characters, without regard to case: the
    // second of two lumps of one name could never be read.
    for (int i = first; i < argc; i++)
      for (int j = first; j < i; j++)
        if (!strncasecmp(argv[i], argv[j], 63))
        {
          fprintf(stderr, "ypack: %s and %s make two lumps of one name <%.63s>\n", argv[j], argv[i], argv[j]);
          return 1;
        }
    COutputSet output;
    CPackWriter w;
    for (int i = first; i < argc; i++)
    {
      // Each file is read from the descriptor that was looked at.
      CToolInput input;
      if (!input.mfOpen(kTool, argv[i]))
      {
        if (!input.mbNamed)
          fprintf(stderr, "ypack: cannot read %s (%s)\n", argv[i], strerror(input.mError));
        return 1;
      }
      // A lump the reader would refuse, or one past what the pack's offsets reach, is refused by
      // its size before it is read.
      const uint64_t size = (uint64_t)input.mfStat().st_size;
      if (TooLarge(argv[i], lzss ? 0 : w.mfSize() + sizeof(SResFileEntry) + size, size, lzss))
        return 1;
      // The pack holds each file once: its bytes as read are the lump's (stored), or are let go
      // once packed.
      try
      {
        TBytes data;
        errno = 0;
        FILE* f = input.mfStream();
        if (!f || !ReadStreamBytes(f, data))
        {
          fprintf(stderr, "ypack: cannot read %s (%s)\n", argv[i], errno ? strerror(errno) : "a read failed");
          return 1;
        }
        if (TooLarge(argv[i], 0, data.size(), lzss))
          return 1;
        if (strlen(argv[i]) > 63)
          fprintf(stderr, "ypack: name <%s> cut to 63 characters\n", argv[i]);
        output.mfReads(argv[i], input.mfFd());
        w.mfAdd(argv[i], std::move(data), lzss);
      }
      catch (const std::bad_alloc&)
      {
        fprintf(stderr, "ypack: %s: not enough memory to add it to the pack", argv[i]);
        fprintf(stderr, size ? " (%llu bytes)\n" : "\n", (unsigned long long)size);
        return 1;
      }
      if (TooLarge(argv[i], w.mfSize(), 0, lzss))
        return 1;
    }
    if (!w.mfWrite(argv[2]) || !output.mfKeep())
    {
      fprintf(stderr, "ypack: %s\n", FileOutputError().c_str());
      return 1;
    }
    return 0;
  }

  if (!ToolCheckInput(kTool, argv[2]))
    return 1;
  int status = 0;
  {
    CResFile pack(argv[2]);
    if (!pack.Open(RA_READ))
    {
      // The reader's words, then the system's reason where the file does not read.
      fprintf(stderr, "ypack: %s\n", pack.mfGetError());
      const std::string why = ToolReadFault(argv[2]);
      if (!why.empty())
        fprintf(stderr, "ypack: %s: %s\n", argv[2], why.c_str());
      status = 1;
    }
    else if (verb == "list")
    {
      // Each lump with what the renderer would read of it; a record that it would refuse is
      // flagged on stderr and fails the listing. The file is the one the reader opened (found in
      // any letter case), whatever has its name now.
      const long fileSize = pack.mfPackSize();
      for (int i = 0; i < pack.mfFileCount(); i++)
      {
        const SResDirEntry* e = pack.mfFileEntry(i);
        const bool known = e->mCompression == RES_STORED || e->mCompression == RES_LZSS;
        const std::string kind = e->mCompression == RES_STORED ? "stored"
                                 : e->mCompression == RES_LZSS ? "lzss"
                                                               : std::to_string(e->mCompression);
        const bool inFile = pack.mfLumpInFile(i);
        const int length = known && inFile ? pack.mfFileLength(i) : -1;
        printf("%s %d %s\n", e->mName, length >= 0 ? length : e->mSize, kind.c_str());
        std::string bad;
        if (!known)
          bad = "unknown compression " + kind;
        else if (!inFile)
          bad = "stored size " + std::to_string(e->mSize) + " at offset " +
                std::to_string(e->mOffset) + " passes the end of the file (" +
                std::to_string(fileSize) + " bytes)";
        else if (length < 0)
          bad = pack.mfGetError() ? pack.mfGetError() : "bad unpacked size";
        if (!bad.empty())
        {
          fprintf(stderr, "ypack: %s: lump <%s>: %s\n", argv[2], e->mName, bad.c_str());
          status = 1;
        }
      }
    }
    else
    {
      // The lump by name; an empty one is an empty file.
      const int index = pack.mfFileFind(argv[3]);
      const int n = index >= 0 ? pack.mfFileLength(index) : -1;
      const void* data = n > 0 && pack.mfFileRead(index) == n ? pack.mfFileGetBuf(index) : nullptr;
      if (index < 0)
      {
        fprintf(stderr, "ypack: no lump <%s> in <%s>\n", argv[3], argv[2]);
        status = 1;
      }
      else if (n != 0 && !data)
      {
        fprintf(stderr, "ypack: lump <%s> of <%s>: %s\n", argv[3], argv[2],
                pack.mfGetError() ? pack.mfGetError() : "cannot read");
        status = 1;
      }
      else
      {
        COutputSet output;
        output.mfReads(argv[2]);
        if (!WriteFileWhole(argv[4], data, (size_t)n) || !output.mfKeep())
        {
          fprintf(stderr, "ypack: %s\n", FileOutputError().c_str());
          status = 1;
        }
      }
    }
  }
  ResFileCloseAll();
  return ToolFinish(kTool, status);
}
