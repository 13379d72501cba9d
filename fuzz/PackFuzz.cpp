// Arbitrary bytes as a resource pack: the header and directory chain, then every lump read each
// way (into the slot, into a buffer sized by its length, piece by piece). Never a read or write
// outside a buffer, never a hang, nothing left allocated.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "Host/Host.h"
#include "Shared/ResFile.h"
#include "fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn();
    HostServicesCopy(&h->mServices);
    return h;
  }();
  host->mConsole.Clear();  // each input reads its own messages
  (void)host;
  static const std::string path = "/tmp/yelvar-fuzz-pack-" + std::to_string(getpid()) + ".ypk";
  if (!FuzzWriteFile(path, data, size))
    return 0;

  {
    CResFile pack(path.c_str());
    if (pack.Open(RA_READ))
    {
      for (int i = 0; i < pack.mfFileCount() && i < 64; i++)
      {
        int length = pack.mfFileLength(i);
        if (length > 0 && length < (1 << 24))
        {
          std::vector<uint8_t> buf(length);
          pack.mfFileRead(i, buf.data());
        }
        for (int piece = 0; piece < 4; piece++)
          if (void* p = pack.mfFileRead2(i, 3))
            gpMemory->Free(p);
        pack.mfFileRead(i);
        pack.mfFileGetBuf(pack.mfFileEntry(i)->mName);
      }
    }
  }
  ResFileCloseAll();
  return 0;
}
