/*
 * Checks the process-wide name table behind CName, where each test starts from a table holding
 * only "None" at index 0. The tests add or find names in the three modes, then read back indexes,
 * entries, the gNameHash bucket chains, and the host's console and memory records. Lookups are
 * expected to ignore letter case, and adding a name twice gives back its first index. The
 * fixture's host supplies the console that collects assert texts and the allocator whose fail tag
 * refuses allocations.
 */
#include <gtest/gtest.h>

#include <string>

#include "Shared/Basic/Names.h"
#include "tests/support/TestHost.h"

// The table is process-wide and each test has its own host: the reset at each test's end hands the
// entries back to the host that gave them.
class Names : public CTestHost
{
};

TEST_F(Names, NoneIsIndexZeroAndUnknownNamesFindIt)
{
  // Unknown names and every casing of "None" give 0, so index 0 is both the reserved entry and the
  // not-found answer.
  const char* texts[] = {"Rock", "None", "none", "NONE"};
  for (const char* t : texts)
    EXPECT_EQ(CName(t, NAME_Find).mNameIndex, 0) << t;
  EXPECT_EQ(CName::mNames.Num(), 1);
  EXPECT_STREQ(CName().mfGetName(), "None");
}

TEST_F(Names, AddedNamesAreFoundWithoutRegardToCase)
{
  EXPECT_EQ(CName("Stone", NAME_Add).mNameIndex, 1);
  EXPECT_EQ(CName("STONE", NAME_Find).mNameIndex, 1);
  // Adding a name that differs only in case returns the existing index 1, and the count of 3 below
  // shows no entry was made.
  EXPECT_EQ(CName("stone", NAME_Add).mNameIndex, 1);
  EXPECT_STREQ(CName("sToNe", NAME_Find).mfGetName(), "Stone");
  EXPECT_EQ(CName("Wood", NAME_AddMark).mNameIndex, 2);
  EXPECT_EQ(CName::mNames.Num(), 3);
}

TEST_F(Names, EmptyTextAddsNothingInAnyMode)
{
  for (int mode : {NAME_Find, NAME_Add, NAME_AddMark})
    EXPECT_EQ(CName("", mode).mNameIndex, 0);
  EXPECT_EQ(CName::mNames.Num(), 1);
}

TEST_F(Names, ModeTwoMarksTheEntry)
{
  CName plain("Plain", NAME_Add);
  CName marked("Marked", NAME_AddMark);
  EXPECT_EQ(plain.mfGetEntry()->mFlags & 1, 0);
  EXPECT_EQ(marked.mfGetEntry()->mFlags & 1, 1);
  // The reserved "None" entry carries the mark bit, as an entry added with NAME_AddMark does.
  EXPECT_EQ(CName("None", NAME_Find).mfGetEntry()->mFlags & 1, 1);
}

TEST_F(Names, NamesSharingABucketAreBothFoundNewestFirst)
{
  // Find two names in one bucket.
  std::string first, second;
  int bucketOf[NAME_HASH_SIZE];
  for (int& b : bucketOf)
    b = -1;
  // Generated names "n0", "n1", … are hashed until two share a bucket; bucketOf keeps the last i
  // seen per bucket, so at most NAME_HASH_SIZE + 1 names are tried. For example, if n3 and n17
  // collide, first is "n3" and second is "n17".
  for (int i = 0; second.empty(); i++)
  {
    int bucket = (int)(NameHash(("n" + std::to_string(i)).c_str()) & (NAME_HASH_SIZE - 1));
    if (bucketOf[bucket] >= 0)
    {
      first = "n" + std::to_string(bucketOf[bucket]);
      second = "n" + std::to_string(i);
    }
    bucketOf[bucket] = i;
  }
  int a = CName(first.c_str(), NAME_Add).mNameIndex;
  int b = CName(second.c_str(), NAME_Add).mNameIndex;
  EXPECT_NE(a, b);
  EXPECT_EQ(CName(first.c_str(), NAME_Find).mNameIndex, a);
  EXPECT_EQ(CName(second.c_str(), NAME_Find).mNameIndex, b);
  int bucket = (int)(NameHash(first.c_str()) & (NAME_HASH_SIZE - 1));
  ASSERT_NE(gNameHash[bucket], nullptr);
  // The entry added later heads the chain, with the earlier one after it.
  EXPECT_EQ(gNameHash[bucket]->mIndex, b);
  EXPECT_EQ(gNameHash[bucket]->mpNext->mIndex, a);
}

TEST_F(Names, HashIgnoresCase)
{
  EXPECT_EQ(NameHash("textures/Wall"), NameHash("TEXTURES/wall"));
  EXPECT_NE(NameHash("ab"), NameHash("ba"));
}

TEST_F(Names, LongNamesAreCutTo63AndFoundAgain)
{
  // Seventy characters are cut to 63, so 63 upper-case K's find the same entry, since case is
  // ignored.
  std::string longName(70, 'k');
  int index = CName(longName.c_str(), NAME_Add).mNameIndex;
  EXPECT_EQ(index, 1);
  EXPECT_EQ(CName(longName.c_str(), NAME_Add).mNameIndex, index);
  EXPECT_EQ(CName(longName.c_str(), NAME_Find).mNameIndex, index);
  EXPECT_EQ(CName(std::string(63, 'K').c_str(), NAME_Find).mNameIndex, index);
  EXPECT_EQ(CName::mNames.Num(), 2);
  EXPECT_EQ(std::string(CName(longName.c_str(), NAME_Find).mfGetName()), std::string(63, 'k'));
}

TEST_F(Names, NullTextAndBadIndexesAreReported)
{
  EXPECT_EQ(CName(nullptr, NAME_Add).mNameIndex, 0);
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "Assert: Yelvar fatal error <str>. Module: <Shared\\Basic\\Names>. Line: 51");
  mHost.mConsole.Clear();

  CName beyond;
  beyond.mNameIndex = 99;
  EXPECT_EQ(beyond.mfGetEntry(), nullptr);
  // Both calls report the index assert, which is why the expected text below appears twice.
  EXPECT_STREQ(beyond.mfGetName(), "");
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "Assert: Yelvar fatal error <mNameIndex < mNames.Num()>. Module: <..\\..\\Shared\\Basic\\Names>. Line: 68"
            "Assert: Yelvar fatal error <mNameIndex < mNames.Num()>. Module: <..\\..\\Shared\\Basic\\Names>. Line: 68");
  mHost.mConsole.Clear();

  // A null slot at index 1 makes mfGetName return an empty string and report that slot's assert.
  CName::mNames.AddElem(nullptr);
  CName empty;
  empty.mNameIndex = 1;
  EXPECT_STREQ(empty.mfGetName(), "");
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "Assert: Yelvar fatal error <mNames[mNameIndex]>. Module: <..\\..\\Shared\\Basic\\Names>. Line: 69");
}

TEST_F(Names, FailedAllocationAddsNothing)
{
  // With the fail tag set, the add fails and returns 0, and the table keeps its count. Once the
  // tag is cleared, the same name is added at index 1.
  mHost.mMemory.mFailTag = "malloc";
  EXPECT_EQ(CName("Brick", NAME_Add).mNameIndex, 0);
  EXPECT_EQ(CName::mNames.Num(), 1);
  mHost.mMemory.mFailTag.clear();
  EXPECT_EQ(CName("Brick", NAME_Add).mNameIndex, 1);
}

TEST_F(Names, FreeTableReturnsEveryBlock)
{
  for (int i = 0; i < 100; i++)
    CName(("name" + std::to_string(i)).c_str(), NAME_Add);
  EXPECT_EQ(mHost.mMemory.LiveBlocks("malloc"), 100);
  CName::mfFreeTable();
  // LiveBlocks with no tag counts every live block, so none of the table's allocations may remain.
  EXPECT_EQ(mHost.mMemory.LiveBlocks(), 0);
  EXPECT_EQ(CName("name5", NAME_Find).mNameIndex, 0);
}
