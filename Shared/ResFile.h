// Resource packs: named lumps in "YPCK" files, held open in a process-wide cache of 8 slots.
#pragma once

#include <cstdint>
#include <cstdio>

// On-disk records, little-endian.
#pragma pack(push, 1)
struct SResFileHeader
{
  char mId[4];       // "YPCK"
  int32_t mVersion;  // RES_VERSION
  int32_t mReserved;
  int32_t mnFiles;   // lump count
  int32_t mFirst;    // file offset of the first directory entry, -1 when none
};
struct SResFileEntry
{
  char mName[64];        // NUL-terminated
  int32_t mSize;         // stored bytes; for LZSS lumps the 4-byte unpacked size included
  int32_t mOffset;       // file offset of the lump's data
  int32_t mNext;         // file offset of the next entry, negative at the end of the chain
  int32_t mReserved;
  int32_t mFlags;        // the writer's; not interpreted here
  int32_t mCompression;  // RES_STORED or RES_LZSS
};
#pragma pack(pop)
static_assert(sizeof(SResFileHeader) == 20, "pack header is 20 bytes");
static_assert(sizeof(SResFileEntry) == 88, "pack directory entry is 88 bytes");

const int RES_VERSION = 1;
const int RES_STORED = 0;
const int RES_LZSS = 2;

// Open modes of CResFile::Open.
const int RA_READ = 1;
const int RA_READWRITE = 3;
const int RA_CREATE = 4;

// The largest lump we unpack: far above any real lump, low enough that a lying size cannot
// exhaust memory.
const int RES_MAX_UNPACKED = 256 << 20;

// One lump of an open pack.
struct SResDirEntry
{
  char mName[64];
  int mSize;         // stored bytes
  int mLoadedSize;   // 0 until loaded; then the unpacked (or stored) size
  int mOffset;       // file offset of the data
  int mStreamPos;    // mfFileRead2's position in the lump; 0 after the last release
  int mFlags;
  int mCompression;
  unsigned char* mpData;  // the loaded lump, owned by the slot; null until loaded
  int mReserved;
};

// Slot flags.
const int RCF_BOUND = 1;  // at least one CResFile object uses the slot
const int RCF_OPEN = 2;   // file open, directory read

// One slot of the pack cache.
struct SResCacheItem
{
  char mPath[1024];        // empty when the slot holds no pack
  FILE* mpFile;            // null when closed
  int mFlags;              // RCF_*
  float mLastUse;          // seconds, for eviction
  SResDirEntry* mpDir;     // mnDir entries, host allocator tag "TArray"
  int mnDir;
  int mnDirMax;
  int mMode;               // the mode of the Open that opened the slot
  int mnBound;             // objects bound to the slot; RCF_BOUND while above 0
  long mFileSize;          // bytes, measured when opened for reading
};

const int RES_CACHE_SLOTS = 8;
extern SResCacheItem gResCache[RES_CACHE_SLOTS];

// One pack, through a cache slot. Objects are short-lived: bind, open, read, release. Failures
// leave a text in the object (mfGetError) and print nothing.
class CResFile
{
public:
  explicit CResFile(const char* path);
  ~CResFile();
  CResFile(const CResFile&) = delete;
  CResFile& operator=(const CResFile&) = delete;

  int Open(int mode);   // 1, or 0 with the error text set
  int mfClose();        // drops the pack and its memory; 1

  int mfFileGetNum(const char* name);  // index, or -1 with the error text set
  int mfFileFind(const char* name);    // index, or -1

  // Loads the lump into the slot; the loaded size, 0 on failure.
  int mfFileRead(int num);
  int mfFileRead(const char* name);
  // Reads the lump into `data`, which holds mfFileLength bytes; the bytes delivered, 0 on failure.
  int mfFileRead(int num, void* data);
  int mfFileRead(const char* name, void* data);
  // The next `length` bytes of the lump from its stream position, in a new host block (tag
  // "malloc") the caller frees; null on failure or when they would pass the lump's end.
  void* mfFileRead2(int num, int length);
  void* mfFileRead2(const char* name, int length);

  void* mfFileGetBuf(int num);          // the loaded lump, null when not loaded
  void* mfFileGetBuf(const char* name);
  // The lump's size as read: the unpacked size for LZSS lumps, loaded or not. -1 on failure.
  int mfFileLength(int num);
  int mfFileLength(const char* name);

  int mfFileCount() const;               // lumps in the open pack
  // The open pack's size in bytes, as measured on the file it opened; 0 when none is open.
  long mfPackSize() const;
  // Whether a lump's stored bytes lie inside the open pack's file (false on a bad index).
  bool mfLumpInFile(int num) const;
  const SResDirEntry* mfFileEntry(int num) const;  // a lump's record, null on a bad index

  const char* mfGetError() const { return mError[0] ? mError : nullptr; }
  const char* mfGetName() const;

private:
  SResCacheItem* Slot() const { return mnSlot >= 0 ? &gResCache[mnSlot] : nullptr; }
  bool CheckIndex(int num, const char* op);
  void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Reads a packed lump's 4-byte unpacked size and checks it; -1 (error text set) when wrong.
  int ReadUnpackedSize(SResDirEntry& e, const char* op);
  // Reads and unpacks a lump into `out` (unpacked bytes); false with the error text set.
  bool ReadPacked(SResDirEntry& e, unsigned char* out, int unpacked, const char* op);

  int mnSlot;            // -1 when no slot was free: every operation then fails
  char mError[1024];
};

// Closes every slot (the renderer's close).
void ResFileCloseAll();

// Whether the file at `path` opens as a pack; when it does not, the pack's own reason (why it
// cannot be read, or what its header lacks) into `why`. The loaders of worlds and models say only
// "not found"; the tools and the demo add this.
bool ResFileOpens(const char* path, char* why, size_t size);

// Offers the main archive "<root>/Yelvar.ypk" to the archive lookup. This system keeps no main
// archive, so nothing changes; packs are read by their own file names.
void ResFileInitRoot(const char* dataRoot);

// Whether a path lies in the main archive: never, here.
int ResFileFindInArchive(const char* path);

// Unpacks an LZSS stream (4096-byte ring, matches of 3 to 18 bytes) into at most `dstLen` bytes.
// Returns the bytes written; fewer than `dstLen` means the stream ended early. The ring starts
// the same for every call.
int LzssDecode(const unsigned char* src, unsigned char* dst, int srcLen, int dstLen);
