// The name table: every distinct name, compared without regard to case, is stored once and
// known by its index. Index 0 is "None", which also stands for a name looked up and not found.
#pragma once

#include "Shared/TArray.h"

// Longest name kept; longer texts are cut to this wherever they are hashed, compared or stored.
const int NAME_MAX_LENGTH = 63;

// One interned name. Entries made at run time are one host block holding the three fields and
// the text with its NUL only, so mName is read up to its NUL, never copied whole.
struct SNameEntry
{
  int mIndex;                         // its place in CName::mNames
  int mFlags;                         // bit 0: predefined, or added with mode 2
  SNameEntry* mpNext;                 // next entry of the same bucket
  char mName[NAME_MAX_LENGTH + 1];
};

// How CName::CName treats a name that is not in the table.
enum ENameFind
{
  NAME_Find = 0,     // gives index 0
  NAME_Add = 1,      // adds it
  NAME_AddMark = 2,  // adds it with flag bit 0
};

class CName
{
public:
  int mNameIndex = 0;

  CName() = default;
  // A null text is reported and gives 0; an empty text gives 0 with every mode.
  CName(const char* text, int mode);

  // The entry, or null (reported) when the index has none.
  SNameEntry* mfGetEntry() const;
  // The interned text; "" when the index has none.
  const char* mfGetName() const;

  bool operator==(const CName& other) const { return mNameIndex == other.mNameIndex; }
  bool operator!=(const CName& other) const { return mNameIndex != other.mNameIndex; }

  static void mfInitTable();
  static void mfLinkEntry(SNameEntry* entry);
  static SNameEntry* mfNewEntry(const char* text, int index, int flags, SNameEntry* next);
  // Releases every entry and both arrays back to the host; the next use starts afresh. For
  // process exit, and for tests, whose hosts do not outlive them.
  static void mfFreeTable();

  static TArray<SNameEntry*> mNames;  // indexed by mNameIndex; null slots have no entry
};

// Bucket heads: the newest entry of a bucket stands first.
const int NAME_HASH_SIZE = 8192;
extern SNameEntry* gNameHash[NAME_HASH_SIZE];
// Indexes reused before mNames grows; nothing frees a name, so it stays empty.
extern TArray<int> gNameFreeList;

// The name hash: CRC-32 steps over the upper-case text from 0, no final XOR.
unsigned int NameHash(const char* text);
