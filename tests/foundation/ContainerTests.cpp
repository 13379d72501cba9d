/*
 * Tests drive the shared containers through a test host whose memory tracker counts live blocks by
 * tag and can refuse them, and whose console collects assertion and error reports as text. TArray
 * grows by a quarter plus 32 and reports a broken invariant on Shrink. TUArray grows by three
 * eighths plus 32, checks its indices and refuses counts that would overflow. TMap rehashes once
 * its pairs pass twice the buckets plus eight. Checks read the host's console messages and block
 * counts after each step.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Shared/TArray.h"
#include "Shared/TCommon.h"
#include "tests/support/TestHost.h"

class Containers : public CTestHost
{
};

// n + n/4 + 32 after the append that overflows.
struct GrowCase
{
  int appends, expectMax;
};

TEST_F(Containers, TArrayGrowsByAQuarterPlus32)
{
  // Traced growth: 1 append gives 1+0+32=33; 33 appends still fit in 33; the 34th gives
  // 34+8+32=74; the 75th gives 75+18+32=125.
  const GrowCase cases[] = {{1, 33}, {33, 33}, {34, 74}, {75, 75 + 18 + 32}};
  for (const GrowCase& c : cases)
  {
    TArray<int> a;
    for (int i = 0; i < c.appends; i++)
      EXPECT_EQ(a.AddElem(i * 7), i);
    EXPECT_EQ(a.mnMax, c.expectMax) << c.appends;
    for (int i = 0; i < c.appends; i++)
      ASSERT_EQ(a[i], i * 7);
    a.Free();
    EXPECT_EQ(a.mData, nullptr);
  }
  // Free must hand back every block tagged TArray, so no case leaves a block behind.
  EXPECT_EQ(mHost.mMemory.LiveBlocks("TArray"), 0);
}

TEST_F(Containers, TArrayShrinkFitsAndSkipsEmpty)
{
  TArray<int> a;
  a.Shrink();  // empty: nothing, not even the assertion
  EXPECT_TRUE(mHost.mConsole.mMessages.empty());
  // Grow(5) followed by Shrink fits the capacity to the five in use.
  a.Grow(5);
  a.Shrink();
  EXPECT_EQ(a.mnMax, 5);
  a.mnMax = 2;  // a broken invariant is reported
  a.Shrink();
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "Assert: Yelvar fatal error <mnMax>=mnUse>. Module: <Shared/TArray.h>. Line: 48");
  a.Free();
}

TEST_F(Containers, CBArrayGrowsByThreeEighthsPlus32)
{
  TUArray<int> a;
  EXPECT_EQ(a.Add(1), 0);
  // The first Add from empty gives 1 + 3/8 rounded down to 0 + 32 = 33.
  EXPECT_EQ(a.ArrayMax, 33);
  EXPECT_EQ(a.Add(33), 1);  // ArrayNum 34
  // Adding 33 makes 34 in use, past 33: 34 + 102/8 rounded down to 12 + 32 = 78.
  EXPECT_EQ(a.ArrayMax, 34 + 12 + 32);
  EXPECT_EQ(a.Num(), 34);
}

// An array emptied without slack gives its block back, even while it lives on; with slack it
// keeps room for that many.
TEST_F(Containers, CBArrayEmptiedWithoutSlackHoldsNoBlock)
{
  TUArray<int> a;
  a.Add(10);
  a.Empty();
  EXPECT_EQ(a.Data, nullptr);
  EXPECT_EQ(mHost.mMemory.LiveBlocks("TArray"), 0);
  a.Empty();  // already empty: still nothing allocated
  EXPECT_EQ(mHost.mMemory.LiveBlocks("TArray"), 0);
  // Empty with slack 8 allocates exactly that capacity, as one tracked block.
  a.Empty(8);
  EXPECT_NE(a.Data, nullptr);
  EXPECT_EQ(a.ArrayMax, 8);
  EXPECT_EQ(mHost.mMemory.LiveBlocks("TArray"), 1);
}

TEST_F(Containers, TUArrayIndexOnePastTheEndIsAllowed)
{
  TUArray<int> a;
  a.AddItem(1);
  a.AddItem(2);
  // An index equal to ArrayNum yields the end address with no report, so it can mark the end of a
  // range.
  int* end = &a(2);
  EXPECT_EQ(end, (int*)a.Data + 2);
  EXPECT_TRUE(mHost.mConsole.mMessages.empty());
  a(3);
  a(-1);
  // The two reports are joined in the order the bad indices were used.
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "Assert: Yelvar fatal error <i<=ArrayNum>. Module: <Shared/TCommon.h>. Line: 737"
            "Assert: Yelvar fatal error <i>=0>. Module: <Shared/TCommon.h>. Line: 736");
}

TEST_F(Containers, TUArrayRemoveMovesTheTailDown)
{
  TUArray<int> a;
  for (int i = 0; i < 6; i++)
    a.AddItem(i);
  // Removing two from index 1 drops 1 and 2 and shifts 3, 4 and 5 down.
  a.Remove(1, 2);
  ASSERT_EQ(a.Num(), 4);
  const int expect[] = {0, 3, 4, 5};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(a(i), expect[i]);
}

TEST_F(Containers, TUStringCopiesExactlyAndEmptyHasNoStorage)
{
  TUString empty("");
  EXPECT_EQ(empty.Num(), 0);
  EXPECT_EQ(empty.Data, nullptr);
  EXPECT_STREQ(empty.Text(), "");
  TUString s("flare");
  // Num counts the terminating zero, five letters plus one, and the capacity is fitted exactly.
  EXPECT_EQ(s.Num(), 6);
  EXPECT_EQ(s.ArrayMax, 6);
  empty = s;
  EXPECT_STREQ(empty.Text(), "flare");
  const TUString& same = empty;
  // Self-assignment through a reference must keep the text intact.
  empty = same;
  EXPECT_STREQ(empty.Text(), "flare");
}

TEST_F(Containers, TMapRehashesPastTwiceTheBucketsPlusEight)
{
  TMap<int, int> m;
  for (int i = 0; i < 24; i++)
    m.Add(i, i * 10);
  // 24 pairs over 8 buckets is exactly twice plus eight, so no rehash happens yet; the 25th pair
  // passes that limit.
  EXPECT_EQ(m.HashCount, 8);
  m.Add(24, 240);
  EXPECT_EQ(m.HashCount, 16);
  for (int i = 0; i < 25; i++)
    EXPECT_EQ(m.FindRef(i), i * 10);
  // A missing key gives 0 here.
  EXPECT_EQ(m.FindRef(99), 0);
}

TEST_F(Containers, TMapDuplicateKeysFindTheLastAdded)
{
  TMap<int, int> m;
  m.Add(5, 1);
  m.Add(13, 7);  // same bucket as 5
  m.Add(5, 2);
  EXPECT_EQ(m.FindRef(5), 2);
  // Set changes the value FindRef sees for an existing key without adding a pair, so the count
  // stays 3; an unknown key is appended.
  m.Set(5, 3);
  EXPECT_EQ(m.FindRef(5), 3);
  EXPECT_EQ(m.Pairs.Num(), 3);
  m.Set(6, 4);
  EXPECT_EQ(m.Pairs.Num(), 4);
  EXPECT_EQ(m.FindRef(13), 7);
}

TEST_F(Containers, FailedAllocationIsReportedNotUsed)
{
  // With every TArray block refused, both containers must return -1, leave their count at zero and
  // report out of memory.
  mHost.mMemory.mFailTag = "TArray";
  TArray<int> a;
  EXPECT_EQ(a.AddElem(1), -1);
  EXPECT_EQ(a.mnUse, 0);
  EXPECT_EQ(a.mnMax, 0);
  TUArray<int> b;
  EXPECT_EQ(b.AddItem(1), -1);
  EXPECT_EQ(b.ArrayNum, 0);
  EXPECT_NE(mHost.mConsole.Texts(SConsoleMessage::Error).find("Out of memory"), std::string::npos);
}

TEST_F(Containers, ByteCountOverflowIsRefused)
{
  // Half of SIZE_MAX times 4 overflows size_t, so the byte count is refused as 0; 3 x 4 gives 12.
  EXPECT_EQ(RendArrayBytes(SIZE_MAX / 2, 4), 0u);
  EXPECT_EQ(RendArrayBytes(3, 4), 12u);
}

TEST_F(Containers, ElementCountOverflowIsRefused)
{
  TUArray<int> a;
  a.AddItem(1);
  // Adding INT_MAX to one element would overflow int, so nothing is added and the existing item
  // survives.
  EXPECT_EQ(a.Add(INT_MAX), -1);
  EXPECT_EQ(a.Num(), 1);
  EXPECT_EQ(a(0), 1);
  TArray<int> b;
  b.AddElem(1);
  EXPECT_FALSE(b.Grow(INT_MAX));
  EXPECT_EQ(b.Num(), 1);
  b.Free();
  EXPECT_NE(mHost.mConsole.Texts(SConsoleMessage::Error).find("Out of memory"), std::string::npos);
}

TEST_F(Containers, IndexThatFailsItsCheckIsNotUsed)
{
  TUArray<int> empty;
  int* end = &empty(0);  // the end of an array without storage: no report, nothing read
  (void)end;
  EXPECT_TRUE(mHost.mConsole.mMessages.empty());

  TUArray<int> a;
  for (int i = 0; i < 3; i++)
    a.AddItem(i);
  // Writes through rejected indices reach no element: the three originals read back unchanged.
  a(-1) = 99;
  a(a.ArrayMax + 100) = 99;
  const TUArray<int>& c = a;
  // A const access at -5 must not hand out the raw out-of-range address.
  EXPECT_NE(&c(-5), (const int*)a.Data - 5);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(a(i), i);
  EXPECT_EQ(mHost.mConsole.mMessages.size(), 3u);  // one report for each bad index

  // Removal outside the array changes nothing.
  a.Remove(2, 5);
  // A start past the end, a negative start and a negative count each leave the three items in
  // place.
  a.Remove(-1, 1);
  a.Remove(1, -1);
  EXPECT_EQ(a.Num(), 3);
}
