#include "Host/HostProcess.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Whether the user gave the limit, by its own variable or as a tunable.
bool UserSet(const char* variable, const char* tunable)
{
  const char* tunables = getenv("GLIBC_TUNABLES");
  return getenv(variable) || (tunables && strstr(tunables, tunable));
}
}  // namespace

void HostKeepFreedHeap()
{
  static const bool kChosen = [] {
    if (!UserSet("MALLOC_MMAP_THRESHOLD_", "glibc.malloc.mmap_threshold"))
      mallopt(M_MMAP_THRESHOLD, 32 << 20);
    if (!UserSet("MALLOC_TRIM_THRESHOLD_", "glibc.malloc.trim_threshold"))
      mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
  }();
  (void)kChosen;
}

void HostChooseSoftwareGL()
{
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
}
