// Reading the lumps of a world from the current pack, and the file's little-endian numbers.
#pragma once

#include <cstdint>
#include <cstring>

#include "Shared/HostServices.h"
#include "Shared/TArray.h"

// A lump as the pack holds it; the bytes belong to the pack and go when it closes.
struct SWorldLump
{
  const uint8_t* mpData;  // null when the lump is missing or empty
  int mSize;              // bytes
};

// Whether the host's byte-order conversions leave values as they are; set per load so that the
// per-field conversions cost nothing on a little-endian host.
extern bool gbWorldLumpsNative;

// Starts a load from gCurResFile: tests the host's conversions once.
void WorldLumpBegin();

// The lump of that name from gCurResFile; a missing lump is empty. A lump that is there but
// cannot be read is reported with the pack's reason (naming the world) and is empty too.
SWorldLump WorldLumpRead(const char* lump, const char* world);
// The same for any pack of gCurResFile: the failure names the reader and the "<kind> <file>".
SWorldLump PackLumpRead(const char* lump, const char* reader, const char* kind, const char* file);

// The number of whole records of `recordSize` bytes in the lump. A size that is not a multiple is
// reported as "<reader>: funny data size in resource <world>"; reading goes on with the whole
// records.
int WorldLumpCount(const SWorldLump& lump, int recordSize, const char* reader, const char* world);

inline int32_t LE32(const void* p)
{
  int32_t v;
  memcpy(&v, p, 4);
  return gbWorldLumpsNative ? v : gpfnLittleLong(v);
}

inline int16_t LE16(const void* p)
{
  int16_t v;
  memcpy(&v, p, 2);
  return gbWorldLumpsNative ? v : gpfnLittleShort(v);
}

inline float LEFloat(const void* p)
{
  float v;
  memcpy(&v, p, 4);
  return gbWorldLumpsNative ? v : gpfnLittleFloat(v);
}

// Sizes an array to n zeroed elements; false when out of memory.
template <class T>
inline bool AllocZeroed(TArray<T>& array, int n)
{
  array.Free();
  if (n <= 0)
    return true;
  if (!array.Grow(n))
    return false;
  memset((void*)array.mData, 0, sizeof(T) * (size_t)n);
  return true;
}

