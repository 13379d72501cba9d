// Arbitrary bytes through one image loader (chosen at build time by YELVAR_IMAGE_LOADER), or
// through the whole chain: never a read or write outside a buffer, never a hang, nothing left
// allocated.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Host/Host.h"
#include "Shared/ImageLoaders.h"
#include "Shared/RendMemory.h"

static volatile uint32_t gSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static CHostStandIn* host = [] {
    CHostStandIn* h = new CHostStandIn();
    HostServicesCopy(&h->mServices);
    return h;
  }();
  host->mConsole.Clear();  // each input reads its own messages
  if (size > (1 << 20))
    return 0;
  // The loaders are given one byte more than the file, as the chain reads it.
  unsigned char* copy = (unsigned char*)malloc(size + 1);
  memcpy(copy, data, size);
  copy[size] = 0;
  CImageFile* image = new YELVAR_IMAGE_LOADER(copy, (int)size);
  if (gImageError == IMGERR_OK && image->mpPixels)
  {
    // Touch every pixel the image claims to have.
    for (int i = 0; i < image->mWidth * image->mHeight; i++)
      gSink = gSink + image->mpPixels[i] + image->mpIndices[i];
  }
  delete image;
  free(copy);
  if (host->mMemory.LiveBlocks() != 0)
    abort();
  return 0;
}
