#include "tools/PackWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Shared/ResFile.h"
#include "tools/FileOutput.h"

// Window positions the encoder may point back to: the last 4095 bytes of output (a distance of
// 4096 would name the byte being replaced).
static const int kWindow = 4095;
static const int kMinMatch = 3;
static const int kMaxMatch = 18;
static const int kChainDepth = 48;  // enough for good ratios, fast enough for fixtures
static const int kHashBits = 14;
static const int kRing = 4096;  // a power of two above kWindow
static_assert(kRing > kWindow && (kRing & (kRing - 1)) == 0, "the ring holds the window's links");

TBytes LzssEncode(const uint8_t* data, size_t size)
{
  TBytes out;
  out.reserve(size + size / 8 + 16);
  std::vector<int> head(1 << kHashBits, -1);
  // Each position's link to the one before it of its hash, kept for the window's positions only:
  // a chain is followed no further than the window, so a ring of that many links serves any size.
  std::vector<int> prev(kRing, -1);
  auto hash = [&](size_t i) {
    return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & ((1 << kHashBits) - 1);
  };
  auto insert = [&](size_t i) {
    if (i + kMinMatch > size)
      return;
    int h = hash(i);
    prev[i & (kRing - 1)] = head[h];
    head[h] = (int)i;
  };

  size_t flagAt = 0;
  int bit = 8;
  size_t k = 0;
  while (k < size)
  {
    if (bit == 8)
    {
      flagAt = out.size();
      out.push_back(0);
      bit = 0;
    }
    int bestLen = 0, bestDist = 0;
    if (k + kMinMatch <= size)
    {
      int depth = kChainDepth;
      size_t limit = size - k < (size_t)kMaxMatch ? size - k : (size_t)kMaxMatch;
      for (int c = head[hash(k)]; c >= 0 && depth-- > 0; c = prev[c & (kRing - 1)])
      {
        int dist = (int)(k - c);
        if (dist > kWindow)
          break;
        size_t n = 0;
        while (n < limit && data[c + n] == data[k + n])
          n++;
        if ((int)n > bestLen)
        {
          bestLen = (int)n;
          bestDist = dist;
          if (n == limit)
            break;
        }
      }
    }
    if (bestLen >= kMinMatch)
    {
      int pos = (4078 + (int)k - bestDist) & 4095;
      out.push_back((uint8_t)(pos & 0xFF));
      out.push_back((uint8_t)(((pos >> 4) & 0xF0) | (bestLen - kMinMatch)));
      for (int i = 0; i < bestLen; i++)
        insert(k + i);
      k += bestLen;
    }
    else
    {
      out[flagAt] |= (uint8_t)(1 << bit);
      out.push_back(data[k]);
      insert(k);
      k++;
    }
    bit++;
  }
  return out;
}

void CPackWriter::mfAdd(const std::string& name, TBytes data, bool lzss, int flags)
{
  SLump l;
  l.mName = name.substr(0, 63);
  l.mFlags = flags;
  l.mCompression = lzss ? RES_LZSS : RES_STORED;
  if (lzss)
  {
    // The unpacked size goes in front, within the room the encoder's output keeps: no second
    // buffer is taken.
    const uint32_t n = (uint32_t)data.size();
    l.mStored = LzssEncode(data.data(), data.size());
    l.mStored.insert(l.mStored.begin(), {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)});
  }
  else
  {
    l.mStored = std::move(data);
  }
  mLumps.push_back(std::move(l));
}

void CPackWriter::mfEmit(const std::function<bool(const void*, size_t)>& put) const
{
  // The directory follows the header and the lumps' data.
  const int dirAt = (int)(mfSize() - mLumps.size() * sizeof(SResFileEntry));

  SResFileHeader h;
  memcpy(h.mId, "YPCK", 4);
  h.mVersion = RES_VERSION;
  h.mReserved = 0;
  h.mnFiles = (int32_t)mLumps.size();
  h.mFirst = mLumps.empty() ? -1 : dirAt;
  if (!put(&h, sizeof(h)))
    return;

  for (const SLump& l : mLumps)
    if (!l.mStored.empty() && !put(l.mStored.data(), l.mStored.size()))
      return;
  int offset = (int)sizeof(SResFileHeader);
  for (size_t i = 0; i < mLumps.size(); i++)
  {
    SResFileEntry e;
    memset(&e, 0, sizeof(e));
    memcpy(e.mName, mLumps[i].mName.c_str(), mLumps[i].mName.size());
    e.mSize = (int32_t)mLumps[i].mStored.size();
    e.mOffset = offset;
    e.mNext = i + 1 < mLumps.size() ? dirAt + (int)((i + 1) * sizeof(SResFileEntry)) : -1;
    e.mFlags = mLumps[i].mFlags;
    e.mCompression = mLumps[i].mCompression;
    if (!put(&e, sizeof(e)))
      return;
    offset += e.mSize;
  }
}

TBytes CPackWriter::mfBuild() const
{
  TBytes out;
  out.reserve(mfSize());
  mfEmit([&out](const void* bytes, size_t n) {
    out.insert(out.end(), (const uint8_t*)bytes, (const uint8_t*)bytes + n);
    return true;
  });
  return out;
}

size_t CPackWriter::mfSize() const
{
  size_t size = sizeof(SResFileHeader) + mLumps.size() * sizeof(SResFileEntry);
  for (const SLump& l : mLumps)
    size += l.mStored.size();
  return size;
}

bool CPackWriter::mfWrite(const char* path) const
{
  // Straight from the lumps into the file: no second copy of the pack in memory.
  return WriteFileWhole(path, [this](FILE* f) {
    bool ok = true;
    mfEmit([f, &ok](const void* bytes, size_t n) { return ok = fwrite(bytes, 1, n, f) == n; });
    return ok;
  });
}

bool ReadFileBytes(const char* path, TBytes& out)
{
  FILE* f = fopen(path, "rb");
  if (!f)
    return false;
  const bool ok = ReadStreamBytes(f, out);
  const int why = errno;
  fclose(f);
  errno = why;
  return ok;
}

bool ReadStreamBytes(FILE* f, TBytes& out)
{
  // Room for the whole file at once: grown by doubling, a large file would be held twice over.
  out.clear();
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && (uint64_t)st.st_size <= out.max_size())
    out.reserve((size_t)st.st_size);
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    out.insert(out.end(), buf, buf + n);
  return !ferror(f);
}

bool WriteFileBytes(const char* path, const TBytes& data)
{
  return WriteFileWhole(path, data.data(), data.size());
}
