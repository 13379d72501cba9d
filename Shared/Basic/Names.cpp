/*
 * Interns names so that texts equal but for case share one index. Entries hang in gNameHash
 * buckets chosen by NameHash and sit in mNames at their index. The constructor cuts the text,
 * searches its bucket with a case-blind compare and, in an adding mode, links a new entry at the
 * bucket's head. The table fills itself with the predefined rows on first use, and mfFreeTable
 * empties it so that the next use refills it.
 */
#include "Shared/Basic/Names.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <strings.h>

#include "Shared/MathTables.h"

TArray<SNameEntry*> CName::mNames;
SNameEntry* gNameHash[NAME_HASH_SIZE];
TArray<int> gNameFreeList;

// The predefined names, ended by a row with an empty text. Linked in place, never freed.
static SNameEntry sPredefinedNames[] = {
    {0, 1, nullptr, "None"},
    {0, 0, nullptr, ""},
};

// Compared by address: the predefined rows are static storage, so mfFreeTable must skip them
// rather than hand them to RendDelete.
static bool IsPredefined(const SNameEntry* entry)
{
  for (const SNameEntry& row : sPredefinedNames)
    if (entry == &row)
      return true;
  return false;
}

static const char kEntryModule[] = "..\\..\\Shared\\Basic\\Names";

unsigned int NameHash(const char* text)
{
  unsigned int hash = 0;
  for (const unsigned char* p = (const unsigned char*)text; *p; p++)
  {
    unsigned int u = (unsigned int)toupper(*p);
    // Upper-casing each byte before the CRC step makes "abc" and "ABC" land in one bucket, which
    // the strcasecmp lookup relies on.
    hash = (hash >> 8) ^ gCrc32Table[(hash ^ u) & 0xFF];
  }
  return hash;
}

static inline int NameBucket(const char* text)
{
  // Correct only while NAME_HASH_SIZE is a power of two: with 8192 the bucket is the hash's low 13
  // bits.
  return (int)(NameHash(text) & (NAME_HASH_SIZE - 1));
}

void CName::mfInitTable()
{
  for (int i = 0; i < NAME_HASH_SIZE; i++)
    gNameHash[i] = nullptr;
  for (SNameEntry* row = sPredefinedNames; row->mName[0]; row++)
    mfLinkEntry(row);
}

void CName::mfLinkEntry(SNameEntry* entry)
{
  int bucket = NameBucket(entry->mName);
  entry->mpNext = gNameHash[bucket];
  gNameHash[bucket] = entry;
  while (mNames.Num() <= entry->mIndex)
    if (mNames.AddElem(nullptr) < 0)
      return;  // out of memory, reported; the entry stays findable through its bucket only
  mNames[entry->mIndex] = entry;
}

SNameEntry* CName::mfNewEntry(const char* text, int index, int flags, SNameEntry* next)
{
  size_t length = strlen(text);
  // Sized to the text, so "Rock" takes the three fields plus 5 bytes.
  auto* entry = (SNameEntry*)RendAlloc(offsetof(SNameEntry, mName) + length + 1, "malloc");
  if (!entry)
    return nullptr;
  entry->mIndex = index;
  entry->mFlags = flags;
  entry->mpNext = next;
  memcpy(entry->mName, text, length + 1);
  return entry;
}

CName::CName(const char* str, int mode)
{
  if (!str)
  {
    RASSERT_AT(str, "Shared\\Basic\\Names", 51);
    return;
  }
  if (!mNames.Num())
    mfInitTable();
  if (!*str)
    return;

  // Hashed, compared and stored cut to the same length, so a long name is found again.
  char name[NAME_MAX_LENGTH + 1];
  size_t length = strnlen(str, NAME_MAX_LENGTH);
  memcpy(name, str, length);
  name[length] = 0;

  int bucket = NameBucket(name);
  for (SNameEntry* entry = gNameHash[bucket]; entry; entry = entry->mpNext)
  {
    if (!strcasecmp(entry->mName, name))
    {
      mNameIndex = entry->mIndex;
      return;
    }
  }
  if (mode != NAME_Add && mode != NAME_AddMark)
    return;

  // A slot for the new name: a freed index first, else the end of mNames.
  int index;
  // The last free index is popped only once its entry exists, so a failed allocation leaves the
  // list as it was.
  bool reused = gNameFreeList.Num() > 0;
  if (reused)
    index = gNameFreeList[gNameFreeList.Num() - 1];
  else
  {
    index = mNames.Num();
    if (mNames.AddElem(nullptr) < 0)
      return;
  }
  SNameEntry* entry = mfNewEntry(name, index, mode == NAME_AddMark ? 1 : 0, gNameHash[bucket]);
  if (!entry)
  {
    // Takes back the slot just appended, so that no null slot is left at the end of mNames.
    if (!reused)
      mNames.mnUse--;
    return;
  }
  if (reused)
    gNameFreeList.mnUse--;
  gNameHash[bucket] = entry;
  mNames[index] = entry;
  mNameIndex = index;
}

SNameEntry* CName::mfGetEntry() const
{
  if (!mNames.Num())
    mfInitTable();
  if (mNameIndex < 0 || mNameIndex >= mNames.Num())
  {
    RendAssertFail("mNameIndex < mNames.Num()", kEntryModule, 68);
    return nullptr;
  }
  SNameEntry* entry = mNames[mNameIndex];
  RASSERT_AT(mNames[mNameIndex], kEntryModule, 69);
  return entry;
}

const char* CName::mfGetName() const
{
  SNameEntry* entry = mfGetEntry();
  return entry ? entry->mName : "";
}

void CName::mfFreeTable()
{
  for (int i = 0; i < mNames.Num(); i++)
    if (mNames[i] && !IsPredefined(mNames[i]))
      RendDelete(mNames[i]);
  mNames.Free();
  gNameFreeList.Free();
  for (int i = 0; i < NAME_HASH_SIZE; i++)
    gNameHash[i] = nullptr;
}
