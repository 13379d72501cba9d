// The DDS decoder on arbitrary bytes, and the software DXT decode of arbitrary payloads. The
// first byte chooses: raw files as they come, or a well-formed header whose fields come from the
// input, so that the block decoders are reached without a seed corpus.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Host/Host.h"
#include "RenderDll/Common/Textures/Dds.h"
#include "RenderDll/Common/Textures/Textures.h"

namespace
{
uint32_t Take(const uint8_t*& p, size_t& n, int bytes)
{
  uint32_t v = 0;
  for (int i = 0; i < bytes && n; i++, n--)
    v |= (uint32_t)*p++ << (8 * i);
  return v;
}

void Put32(uint8_t* p, uint32_t v)
{
  memcpy(p, &v, 4);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn();
    HostServicesCopy(&h->mServices);
    return h;
  }();
  host->mConsole.Clear();  // each input reads its own messages
  (void)host;
  if (!size)
    return 0;

  const uint8_t* p = data + 1;
  size_t n = size - 1;
  int w = 0, h = 0, channels = 0, total = 0, rowBytes = 0;
  switch (data[0] % 3)
  {
    case 0:
    {
      MemStreamSet(p, n);
      free(DdsDecode(&w, &h, &channels, &total, &rowBytes));
      break;
    }
    case 1:
    {
      static const uint32_t kFormats[][4] = {
          {0x4, DdsFourCC('D', 'X', 'T', '1'), 0, 0}, {0x5, DdsFourCC('D', 'X', 'T', '1'), 0, 0},
          {0x4, DdsFourCC('D', 'X', 'T', '3'), 0, 0}, {0x4, DdsFourCC('D', 'X', 'T', '5'), 0, 0},
          {0x41, 0, 32, 0xFF000000}, {0x41, 0, 16, 0x8000}, {0x41, 0, 16, 0xF000},
          {0x40, 0, 24, 0}, {0x40, 0, 16, 0}};
      std::vector<uint8_t> file(128, 0);
      const uint32_t* f = kFormats[Take(p, n, 1) % 9];
      Put32(&file[0], 0x20534444);
      Put32(&file[4 + 8], Take(p, n, 2) % 300 + 1);   // height
      Put32(&file[4 + 12], Take(p, n, 2) % 300 + 1);  // width
      Put32(&file[4 + 24], Take(p, n, 1) & 1);        // mip count
      Put32(&file[4 + 76], f[0]);
      Put32(&file[4 + 80], f[1]);
      Put32(&file[4 + 84], f[2]);
      Put32(&file[4 + 92], 0x7E0);
      Put32(&file[4 + 100], f[3]);
      file.insert(file.end(), p, p + n);
      MemStreamSet(file.data(), file.size());
      free(DdsDecode(&w, &h, &channels, &total, &rowBytes));
      break;
    }
    default:
    {
      STexPic pic = {};
      pic.mWidth = (int)(Take(p, n, 1) % 64 + 1);
      pic.mHeight = (int)(Take(p, n, 1) % 64 + 1);
      static const uint32_t kFlags[3] = {FT_DXT1, FT_DXT3, FT_DXT5};
      pic.mFlags = kFlags[Take(p, n, 1) % 3];
      RendDelete(GL_DecodeDXT(p, &pic, (int)n));
      break;
    }
  }
  return 0;
}
