// Writing an input where a loader reads it. The old file is removed, not truncated: on ext4 a
// file rewritten after a truncate is flushed at its close, and the next truncate waits for the
// disk, about 3 ms an input.
#pragma once

#include <cstdio>
#include <string>

inline bool FuzzWriteFile(const std::string& path, const void* data, size_t size)
{
  std::remove(path.c_str());
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  // Unbuffered: the input goes out in one write, and no stream buffer is taken and given back,
  // which the address sanitizer fills and maps afresh for every input.
  setvbuf(f, nullptr, _IONBF, 0);
  const bool written = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && written;
}
