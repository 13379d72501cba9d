#include "Shared/ResFile.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "Platform/Win32/CRuntime.h"
#include "Platform/Win32/FileSystem.h"
#include "Shared/HostServices.h"
#include "Shared/RendMemory.h"

SResCacheItem gResCache[RES_CACHE_SLOTS];

static char sMainArchive[128];

// Pack memory comes straight from the host: a failed allocation is reported in the object's
// error text, never printed.
static void* PackAlloc(int size)
{
  return size > 0 ? gpMemory->Alloc((size_t)size, "malloc") : nullptr;
}

static float Now()
{
  return (float)((double)ReadTimeStamp() * gSecondsPerTick);
}

static void CloseSlot(SResCacheItem& s)
{
  for (int i = 0; i < s.mnDir; i++)
  {
    if (s.mpDir[i].mpData)
      gpMemory->Free(s.mpDir[i].mpData);
  }
  if (s.mpDir)
    gpMemory->Free(s.mpDir);
  s.mpDir = nullptr;
  s.mnDir = s.mnDirMax = 0;
  if (s.mpFile)
    fclose(s.mpFile);
  s.mpFile = nullptr;
  s.mPath[0] = 0;
  s.mMode = 0;
  s.mFileSize = 0;
  // The last-use time stays: a pack closed just now was used recently, and the next path takes
  // the slot used least recently.
  // Objects still bound keep the slot reserved, so that it cannot be handed to another path
  // under them; they now see an empty slot.
  s.mFlags = s.mnBound > 0 ? RCF_BOUND : 0;
}

CResFile::CResFile(const char* path)
{
  RGUARD("CResFile::CResFile")
  {
    mError[0] = 0;
    mnSlot = -1;
    if (!path)
      path = "";
    // A path the slot cannot hold would bind to a cut name, that is another file.
    if (strlen(path) >= sizeof(gResCache[0].mPath))
    {
      snprintf(mError, sizeof(mError), "CResFile::CResFile - Resource name too long <%.200s...>", path);
      return;
    }

    for (int i = 0; i < RES_CACHE_SLOTS && mnSlot < 0; i++)
    {
      if (gResCache[i].mPath[0] && !_stricmp(gResCache[i].mPath, path))
        mnSlot = i;
    }
    if (mnSlot < 0)
    {
      float best = 0;
      for (int i = 0; i < RES_CACHE_SLOTS; i++)
      {
        if (gResCache[i].mFlags & RCF_BOUND)
          continue;
        if (mnSlot < 0 || gResCache[i].mLastUse < best)
        {
          mnSlot = i;
          best = gResCache[i].mLastUse;
        }
      }
      if (mnSlot < 0)
      {
        // The object stays inert: it has no slot and every operation fails.
        gpConsole->ErrorPrintf("CResFile::CResFile: Couldn't find free Cache items");
        return;
      }
      SResCacheItem& s = gResCache[mnSlot];
      CloseSlot(s);
      snprintf(s.mPath, sizeof(s.mPath), "%s", path);
    }
    SResCacheItem& s = gResCache[mnSlot];
    s.mnBound++;
    s.mFlags |= RCF_BOUND;
    s.mLastUse = Now();
  }
  RUNGUARD;
}

CResFile::~CResFile()
{
  SResCacheItem* s = Slot();
  if (!s)
    return;
  // The last object to go releases the slot; the pack stays cached.
  if (--s->mnBound > 0)
    return;
  s->mnBound = 0;
  s->mFlags &= ~RCF_BOUND;
  for (int i = 0; i < s->mnDir; i++)
    s->mpDir[i].mStreamPos = 0;
}

void CResFile::SetError(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  vsnprintf(mError, sizeof(mError), format, args);
  va_end(args);
}

int CResFile::mfFileCount() const
{
  SResCacheItem* s = Slot();
  return s ? s->mnDir : 0;
}

const SResDirEntry* CResFile::mfFileEntry(int num) const
{
  SResCacheItem* s = Slot();
  return s && num >= 0 && num < s->mnDir ? &s->mpDir[num] : nullptr;
}

long CResFile::mfPackSize() const
{
  SResCacheItem* s = Slot();
  return s && (s->mFlags & RCF_OPEN) ? s->mFileSize : 0;
}

const char* CResFile::mfGetName() const
{
  SResCacheItem* s = Slot();
  return s ? s->mPath : "";
}

int CResFile::Open(int mode)
{
  RGUARD("CResFile::Open")
  {
    SResCacheItem* s = Slot();
    if (!s || !s->mPath[0])
    {
      SetError("CResFile::Open - No Resource name");
      return 0;
    }
    if (s->mFlags & RCF_OPEN)
      return 1;

    const char* path = s->mPath;
    const char* how;
    const char* failText;
    if (mode == RA_READ)
    {
      how = "rb";
      failText = "CResFile::Open - Can't open for read resource file <%s>";
    }
    else if (mode == RA_READWRITE)
    {
      how = "r+b";
      failText = "CResFile::Open - Can't open for write resource file <%s>";
    }
    else if (mode & RA_CREATE)
    {
      how = "w+b";
      failText = "CResFile::Open - Can't create resource file <%s>";
    }
    else
    {
      SetError("CResFile::Open - Error access mode for file <%s>", path);
      return 0;
    }
    s->mpFile = FileOpen(path, how);
    if (!s->mpFile)
    {
      SetError(failText, path);
      return 0;
    }
    s->mMode = mode;

    // Any failure from here closes the file and frees the directory again, leaving the slot
    // bound to its path.
    char keepPath[sizeof(s->mPath)];
    snprintf(keepPath, sizeof(keepPath), "%s", path);
    auto fail = [&](const char* text) {
      SetError(text, keepPath);
      CloseSlot(*s);
      snprintf(s->mPath, sizeof(s->mPath), "%s", keepPath);
      return 0;
    };

    if (!(mode & 1))
    {
      // Creation: the pack holds only its header.
      SResFileHeader h;
      memcpy(h.mId, "YPCK", 4);
      h.mVersion = RES_VERSION;
      h.mReserved = 0;
      h.mnFiles = 0;
      h.mFirst = -1;
      if (fwrite(&h, 1, sizeof(h), s->mpFile) != sizeof(h))
      {
        return fail("CResFile::Open - Error write header in resource file <%s>");
      }
      fflush(s->mpFile);
      s->mFlags |= RCF_OPEN;
      return 1;
    }

    // Reading: header, then the directory chain.

    fseek(s->mpFile, 0, SEEK_END);
    s->mFileSize = ftell(s->mpFile);
    fseek(s->mpFile, 0, SEEK_SET);

    SResFileHeader h;
    if (fread(&h, 1, sizeof(h), s->mpFile) != sizeof(h))
      return fail("CResFile::Open - Error read header in resource file <%s>");
    if (memcmp(h.mId, "YPCK", 4) != 0)
      return fail("CResFile::Open - Error header-id in resource file <%s>");
    if (h.mVersion != RES_VERSION)
      return fail("CResFile::Open - Error version number in resource file <%s>");
    if (h.mnFiles == 0)
      return fail("CResFile::Open - Empty resource file <%s>");
    // Every entry takes 88 bytes of the file: a count the file cannot hold is a lie.
    if (h.mnFiles < 0 || (long)h.mnFiles > (s->mFileSize - (long)sizeof(h)) / (long)sizeof(SResFileEntry))
      return fail("CResFile::Open - Error number directory files in resource file <%s>");

    s->mpDir = (SResDirEntry*)gpMemory->Realloc(nullptr, sizeof(SResDirEntry) * h.mnFiles, "TArray");
    if (!s->mpDir)
      return fail("CResFile::Open - Can't allocate memory for directory in resource file <%s>");
    s->mnDirMax = h.mnFiles;
    s->mnDir = 0;

    int offset = h.mFirst;
    while (offset >= 0)
    {
      if (s->mnDir == h.mnFiles)
        return fail("CResFile::Open - Error number directory files in resource file <%s>");
      SResFileEntry fe;
      if (fseek(s->mpFile, offset, SEEK_SET) != 0 || fread(&fe, 1, sizeof(fe), s->mpFile) != sizeof(fe))
        return fail("CResFile::Open - Error read directory in resource file <%s>");
      SResDirEntry& e = s->mpDir[s->mnDir++];
      memcpy(e.mName, fe.mName, sizeof(e.mName));
      e.mName[sizeof(e.mName) - 1] = 0;  // a name without its NUL is cut
      e.mSize = fe.mSize;
      e.mLoadedSize = 0;
      e.mOffset = fe.mOffset;
      e.mStreamPos = 0;
      e.mFlags = fe.mFlags;
      e.mCompression = fe.mCompression;
      e.mpData = nullptr;
      e.mReserved = 0;
      offset = fe.mNext;
    }
    if (s->mnDir != h.mnFiles)
      return fail("CResFile::Open - Error number directory files in resource file <%s>");
    s->mFlags |= RCF_OPEN;
    return 1;
  }
  RUNGUARD;
}

int CResFile::mfClose()
{
  if (SResCacheItem* s = Slot())
    CloseSlot(*s);
  return 1;
}

int CResFile::mfFileFind(const char* name)
{
  SResCacheItem* s = Slot();
  if (!s || !name)
    return -1;
  for (int i = 0; i < s->mnDir; i++)
  {
    if (!_stricmp(s->mpDir[i].mName, name))
      return i;
  }
  return -1;
}

int CResFile::mfFileGetNum(const char* name)
{
  int n = mfFileFind(name);
  if (n < 0)
    SetError("CResFile::mfFileGetNum - Can't find file <%s> in resource file <%s>", name ? name : "",
             mfGetName());
  return n;
}

bool CResFile::CheckIndex(int num, const char* op)
{
  SResCacheItem* s = Slot();
  if (s && num >= 0 && num < s->mnDir)
    return true;
  SetError("%s - error file number in resource file <%s>", op, mfGetName());
  return false;
}

// The lump's bytes must lie inside the file; the data of a lump that claims more is not there.
static bool LumpInFile(const SResCacheItem& s, const SResDirEntry& e)
{
  return e.mOffset >= 0 && e.mSize >= 0 && (long)e.mOffset + e.mSize <= s.mFileSize;
}

bool CResFile::mfLumpInFile(int num) const
{
  const SResCacheItem* s = Slot();
  return s && num >= 0 && num < s->mnDir && LumpInFile(*s, s->mpDir[num]);
}

int CResFile::ReadUnpackedSize(SResDirEntry& e, const char* op)
{
  SResCacheItem& s = *Slot();
  int32_t unpacked = 0;
  if (e.mSize < 4 || !LumpInFile(s, e) || fseek(s.mpFile, e.mOffset, SEEK_SET) != 0 ||
      fread(&unpacked, 1, 4, s.mpFile) != 4)
  {
    SetError("%s - Error read file <%s> in resource file <%s>", op, e.mName, s.mPath);
    return -1;
  }
  // An LZSS stream unpacks to at most 18 bytes per 17 of input (8 pairs behind a flag byte);
  // a size beyond that, or beyond any real lump, is a lie.
  long most = ((long)e.mSize - 4) / 17 * 144 + 144;
  if (unpacked < 0 || unpacked > RES_MAX_UNPACKED || unpacked > most)
  {
    SetError("%s - Error read file <%s> in resource file <%s>", op, e.mName, s.mPath);
    return -1;
  }
  return unpacked;
}

bool CResFile::ReadPacked(SResDirEntry& e, unsigned char* out, int unpacked, const char* op)
{
  SResCacheItem& s = *Slot();
  if (e.mCompression != RES_LZSS)
  {
    // Nothing we know how to unpack: handing back the raw bytes would pass garbage for data.
    SetError("%s - Unknown compression %d of file <%s> in resource file <%s>", op, e.mCompression, e.mName,
             s.mPath);
    return false;
  }
  int packed = e.mSize - 4;
  unsigned char* tmp = packed > 0 ? (unsigned char*)PackAlloc(packed) : nullptr;
  if (packed > 0 && !tmp)
  {
    SetError("%s - Can't allocate %i memory for file <%s> in resource file <%s>", op, e.mSize, e.mName, s.mPath);
    return false;
  }
  bool ok = fseek(s.mpFile, e.mOffset + 4, SEEK_SET) == 0 &&
            (packed == 0 || fread(tmp, 1, packed, s.mpFile) == (size_t)packed) &&
            LzssDecode(tmp, out, packed, unpacked) == unpacked;
  if (tmp)
    gpMemory->Free(tmp);
  if (!ok)
    SetError("%s - Error read file <%s> in resource file <%s>", op, e.mName, s.mPath);
  return ok;
}

int CResFile::mfFileRead(int num)
{
  RGUARD("CResFile::mfFileRead")
  {
    static const char* const op = "CResFile::mfFileRead";
    if (!CheckIndex(num, op))
      return 0;
    SResCacheItem& s = *Slot();
    SResDirEntry& e = s.mpDir[num];
    if (e.mpData)
      return e.mLoadedSize;

    if (e.mCompression != RES_STORED)
    {
      int unpacked = ReadUnpackedSize(e, op);
      if (unpacked < 0)
        return 0;
      unsigned char* buf = (unsigned char*)PackAlloc(unpacked);
      if (!buf)
      {
        SetError("%s - Can't allocate %i memory for file <%s> in resource file <%s>", op, unpacked, e.mName,
                 s.mPath);
        return 0;
      }
      if (!ReadPacked(e, buf, unpacked, op))
      {
        gpMemory->Free(buf);
        return 0;
      }
      e.mpData = buf;
      e.mLoadedSize = unpacked;
      return unpacked;
    }

    if (e.mSize > 0 && !LumpInFile(s, e))
    {
      SetError("%s - Error read file <%s> in resource file <%s>", op, e.mName, s.mPath);
      return 0;
    }
    unsigned char* buf = (unsigned char*)PackAlloc(e.mSize);
    if (!buf)
    {
      SetError("%s - Can't allocate %i memory for file <%s> in resource file <%s>", op, e.mSize, e.mName,
               s.mPath);
      return 0;
    }
    if (fseek(s.mpFile, e.mOffset, SEEK_SET) != 0 || fread(buf, 1, e.mSize, s.mpFile) != (size_t)e.mSize)
    {
      gpMemory->Free(buf);
      SetError("%s - Error read file <%s> in resource file <%s>", op, e.mName, s.mPath);
      return 0;
    }
    e.mpData = buf;
    e.mLoadedSize = e.mSize;
    return e.mSize;
  }
  RUNGUARD;
}

int CResFile::mfFileRead(int num, void* data)
{
  RGUARD("CResFile::mfFileRead")
  {
    static const char* const op = "CResFile::mfFileRead";
    if (!CheckIndex(num, op))
      return 0;
    SResCacheItem& s = *Slot();
    SResDirEntry& e = s.mpDir[num];
    if (!data)
    {
      SetError("%s - data is NULL for file <%s> in resource file <%s>", op, e.mName, s.mPath);
      return 0;
    }
    // A lump already in the slot is copied from there rather than read again.
    if (e.mpData)
    {
      memcpy(data, e.mpData, e.mLoadedSize);
      return e.mLoadedSize;
    }
    if (e.mCompression != RES_STORED)
    {
      int unpacked = ReadUnpackedSize(e, op);
      if (unpacked < 0 || !ReadPacked(e, (unsigned char*)data, unpacked, op))
        return 0;
      e.mLoadedSize = unpacked;
      return unpacked;
    }
    if (!LumpInFile(s, e) || fseek(s.mpFile, e.mOffset, SEEK_SET) != 0 ||
        fread(data, 1, e.mSize, s.mpFile) != (size_t)e.mSize)
    {
      SetError("%s - Error read file <%s> in resource file <%s>", op, e.mName, s.mPath);
      return 0;
    }
    e.mLoadedSize = e.mSize;
    return e.mSize;
  }
  RUNGUARD;
}

void* CResFile::mfFileRead2(int num, int length)
{
  RGUARD("CResFile::mfFileRead2")
  {
    static const char* const op = "CResFile::mfFileRead2";
    if (!CheckIndex(num, op))
      return nullptr;
    SResCacheItem& s = *Slot();
    SResDirEntry& e = s.mpDir[num];
    void* buf = PackAlloc(length);
    if (!buf)
    {
      SetError("%s - Can't allocate %i memory for file <%s> in resource file <%s>", op, length, e.mName, s.mPath);
      return nullptr;
    }
    // The piece must lie inside the lump as it stands: the loaded bytes, or the stored ones.
    long extent = e.mpData ? e.mLoadedSize : e.mSize;
    bool ok = e.mStreamPos >= 0 && (long)e.mStreamPos + length <= extent;
    if (ok && e.mpData)
      memcpy(buf, e.mpData + e.mStreamPos, length);
    else if (ok)
      ok = LumpInFile(s, e) && fseek(s.mpFile, e.mOffset + e.mStreamPos, SEEK_SET) == 0 &&
           fread(buf, 1, length, s.mpFile) == (size_t)length;
    if (!ok)
    {
      gpMemory->Free(buf);
      SetError("%s - Error read file <%s> in resource file <%s>", op, e.mName, s.mPath);
      return nullptr;
    }
    e.mStreamPos += length;
    return buf;
  }
  RUNGUARD;
}

void* CResFile::mfFileGetBuf(int num)
{
  if (!CheckIndex(num, "CResFile::mfFileGetBuf"))
    return nullptr;
  return Slot()->mpDir[num].mpData;
}

int CResFile::mfFileLength(int num)
{
  static const char* const op = "CResFile::mfFileLength";
  if (!CheckIndex(num, op))
    return -1;
  SResDirEntry& e = Slot()->mpDir[num];
  if (e.mLoadedSize)
    return e.mLoadedSize;
  // Callers size their buffer with this: a packed lump answers with what it unpacks to.
  if (e.mCompression != RES_STORED)
    return ReadUnpackedSize(e, op);
  return e.mSize;
}

int CResFile::mfFileRead(const char* name)
{
  return mfFileRead(mfFileGetNum(name));
}

int CResFile::mfFileRead(const char* name, void* data)
{
  return mfFileRead(mfFileGetNum(name), data);
}

void* CResFile::mfFileRead2(const char* name, int length)
{
  return mfFileRead2(mfFileGetNum(name), length);
}

void* CResFile::mfFileGetBuf(const char* name)
{
  return mfFileGetBuf(mfFileGetNum(name));
}

int CResFile::mfFileLength(const char* name)
{
  return mfFileLength(mfFileGetNum(name));
}

bool ResFileOpens(const char* path, char* why, size_t size)
{
  CResFile pack(path);
  if (pack.Open(RA_READ))
    return true;
  snprintf(why, size, "%s", pack.mfGetError() ? pack.mfGetError() : "cannot open");
  return false;
}

void ResFileCloseAll()
{
  // The whole cache starts again: no slot keeps a use from before.
  for (SResCacheItem& s : gResCache)
  {
    CloseSlot(s);
    s.mLastUse = 0;
  }
}

int ResFileFindInArchive(const char*)
{
  return 0;
}

void ResFileInitRoot(const char* dataRoot)
{
  snprintf(sMainArchive, sizeof(sMainArchive), "%s/Yelvar.ypk", dataRoot ? dataRoot : "");
  ResFileFindInArchive(sMainArchive);
}

// The ring as every decode starts it: blanks, and zeros in the last 18 bytes.
static const int kRingSize = 4096;
static const int kRingStart = 4078;

static inline unsigned char InitialRing(int pos)
{
  return pos < kRingStart ? 0x20 : 0;
}

int LzssDecode(const unsigned char* src, unsigned char* dst, int srcLen, int dstLen)
{
  // The output itself serves as the ring: output byte k sits at ring position (4078 + k) mod
  // 4096, so a ring reference is a distance back into the output, or into the initial ring
  // while the output is shorter than the distance.
  const unsigned char* in = src;
  const unsigned char* const inEnd = src + (srcLen > 0 ? srcLen : 0);
  int k = 0;
  while (k < dstLen && in < inEnd)
  {
    // One flag byte governs the next eight items, least significant bit first.
    unsigned flags = *in++;
    if (flags == 0xFF && inEnd - in >= 8 && dstLen - k >= 8)
    {
      memcpy(dst + k, in, 8);  // eight literals
      in += 8;
      k += 8;
      continue;
    }
    for (int item = 0; item < 8 && k < dstLen; item++, flags >>= 1)
    {
      if (flags & 1)
      {
        if (in == inEnd)
          return k;
        dst[k++] = *in++;
        continue;
      }
      if (inEnd - in < 2)
        return k;
      int b0 = in[0], b1 = in[1];
      in += 2;
      int pos = b0 | ((b1 & 0xF0) << 4);
      int len = (b1 & 0x0F) + 3;
      if (len > dstLen - k)
        len = dstLen - k;
      int dist = (kRingStart + k - pos) & (kRingSize - 1);
      if (dist == 0)
        dist = kRingSize;
      unsigned char* o = dst + k;
      if (dist <= k)
      {
        const unsigned char* from = o - dist;
        if (dist >= len)
          memcpy(o, from, len);
        else if (dist == 1)
          memset(o, from[0], len);  // a run of one byte
        else
          for (int i = 0; i < len; i++)  // overlaps its own output: byte by byte
            o[i] = from[i];
      }
      else
      {
        for (int i = 0; i < len; i++)
        {
          int back = k + i - dist;
          o[i] = back >= 0 ? dst[back] : InitialRing((pos + i) & (kRingSize - 1));
        }
      }
      k += len;
    }
  }
  return k;
}
