/*
 * Reads a world's named lumps from the current pack and decides once per load whether the
 * little-endian readers must convert: the probe in WorldLumpBegin sets the flag they test,
 * PackLumpRead returns the pack's bytes or an empty lump, and WorldLumpCount turns a size into
 * whole records.
 */
#include "RenderDll/Common/Models/WorldLumps.h"

#include "RenderDll/Common/Models/Model.h"
#include "Shared/ResFile.h"

bool gbWorldLumpsNative;

void WorldLumpBegin()
{
  // Probe values whose bytes differ when swapped, so any converter that changes them clears the
  // flag.
  int32_t i = 0x04030201;
  int16_t s = 0x0201;
  float f = 1.5f;
  gbWorldLumpsNative = gpfnLittleLong && gpfnLittleShort && gpfnLittleFloat &&
                       gpfnLittleLong(i) == i && gpfnLittleShort(s) == s && gpfnLittleFloat(f) == f;
}

SWorldLump WorldLumpRead(const char* lump, const char* world)
{
  return PackLumpRead(lump, "CModelBsp::mfLoadModel", "world", world);
}

SWorldLump PackLumpRead(const char* lump, const char* reader, const char* kind, const char* file)
{
  SWorldLump out = {nullptr, 0};
  if (!gCurResFile)
    return out;
  int index = gCurResFile->mfFileFind(lump);
  // A missing or zero-length lump comes back empty without a report; only a present lump that
  // fails to read is reported.
  if (index < 0 || gCurResFile->mfFileLength(index) <= 0)
    return out;
  int size = gCurResFile->mfFileRead(lump);
  const uint8_t* data = (const uint8_t*)gCurResFile->mfFileGetBuf(lump);
  if (size <= 0 || !data)
  {
    const char* why = gCurResFile->mfGetError();
    // The pack's own error text comes first, else the lump's name.
    gpConsole->ErrorPrintf("%s: %s (%s <%s>)", reader, why ? why : lump, kind, file);
    return out;
  }
  out.mpData = data;
  out.mSize = size;
  return out;
}

int WorldLumpCount(const SWorldLump& lump, int recordSize, const char* reader, const char* world)
{
  // For example, 100 bytes of 12-byte records are reported, and 8 are counted.
  if (lump.mSize % recordSize)
    gpConsole->ErrorPrintf("%s: funny data size in resource <%s>", reader, world);
  return lump.mSize / recordSize;
}
