// The size of an image file, until the image loaders decode them: a TGA header gives it, any other
// file that opens counts as an image of unknown size.
#include <cstdio>

#include "Platform/Win32/FileSystem.h"
#include "RenderDll/Common/EffectorInternal.h"

int ImageProbe(const char* path, int* width, int* height)
{
  FILE* f = FileOpen(path, "rb");
  if (!f)
    return 0;
  unsigned char h[18];
  *width = *height = 0;
  if (fread(h, 1, 18, f) == 18 && h[2] != 0 && h[2] <= 11)
  {
    *width = h[12] | h[13] << 8;
    *height = h[14] | h[15] << 8;
  }
  fclose(f);
  return 1;
}
