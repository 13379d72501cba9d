// Writer of resource packs ("YPCK"): stored and LZSS lumps, and the LZSS encoder whose output the
// pack reader unpacks back byte for byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

typedef std::vector<uint8_t> TBytes;

// LZSS with a 4096-byte ring and matches of 3 to 18 bytes, as the pack reader decodes it.
TBytes LzssEncode(const uint8_t* data, size_t size);

class CPackWriter
{
public:
  // Adds a lump; its name is cut to 63 characters. Packed lumps carry their unpacked size first.
  // A stored lump keeps `data` itself: moved in, it is not copied.
  void mfAdd(const std::string& name, TBytes data, bool lzss, int flags = 0);

  // The whole file: header, lump data in order, then the directory chained in the same order.
  TBytes mfBuild() const;
  // The bytes mfBuild gives, which the pack's 32-bit offsets must reach.
  size_t mfSize() const;
  // Writes the file as mfBuild gives it, from the lumps as they are.
  bool mfWrite(const char* path) const;

private:
  // The file's bytes in order, piece by piece, to `put` until it answers false.
  void mfEmit(const std::function<bool(const void*, size_t)>& put) const;

  struct SLump
  {
    std::string mName;
    TBytes mStored;      // the bytes as they lie in the file
    int mCompression;
    int mFlags;
  };
  std::vector<SLump> mLumps;
};

// Whole files: read and write. False when the file does not open or is short, errno then saying
// why (a folder reads as EISDIR); a file is written whole or not at all, and FileOutputError
// (tools/FileOutput.h) names a failure.
bool ReadFileBytes(const char* path, TBytes& out);
// The rest of an open stream, as ReadFileBytes reads a file; the stream stays open.
bool ReadStreamBytes(FILE* f, TBytes& out);
bool WriteFileBytes(const char* path, const TBytes& data);
