// Render items: the key the producers build and the order the draw loops walk them in.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/RendItems.h"
#include "tests/support/TestHost.h"

namespace {

uint32_t Key(int sort, int entity, int id, int fog)
{
  return (uint32_t)sort << 28 | (uint32_t)entity << 18 | (uint32_t)id << 7 | (uint32_t)fog << 1;
}

class CRendItemTest : public CTestHost
{
};

TEST_F(CRendItemTest, RenderListAddBuildsTheKeyFromEffectorEntityAndFog)
{
  SEffector ef{};
  ef.mSortKey = 3u << 28 | 5u << 7;
  CRendElement* re = reinterpret_cast<CRendElement*>(0x1000);
  RenderListAdd(re, 5, &ef, 3);
  ASSERT_EQ(gnRendItems, 1);
  uint32_t key = gRendItems[0].mSortKey;
  EXPECT_EQ(key >> 28, 3u);
  EXPECT_EQ((key >> 18) & 0x3FF, 5u);
  EXPECT_EQ((key >> 7) & 0x7FF, 5u);
  EXPECT_EQ((key >> 1) & 0x3F, 3u);
  EXPECT_EQ(key & 1, 0u);
  EXPECT_EQ(gRendItems[0].mpRE, re);

  // Values that would spill into the neighbouring fields add nothing.
  RenderListAdd(re, 1024, &ef, 0);
  RenderListAdd(re, 0, &ef, 64);
  RenderListAdd(re, 0, nullptr, 0);
  EXPECT_EQ(gnRendItems, 1);
}

TEST_F(CRendItemTest, AFullFrameKeepsItsFirstItems)
{
  CRendElement* re = reinterpret_cast<CRendElement*>(0x1000);
  for (int i = 0; i < MAX_REND_ITEMS; i++)
    ASSERT_TRUE(RendItemAdd((uint32_t)i, re));
  EXPECT_FALSE(RendItemAdd(0xFFFFFFFFu, re));
  EXPECT_EQ(gnRendItems, MAX_REND_ITEMS);
  EXPECT_EQ(gRendItems[0].mSortKey, 0u);
  EXPECT_EQ(gRendItems[MAX_REND_ITEMS - 1].mSortKey, (uint32_t)MAX_REND_ITEMS - 1);
}

TEST(RendItemSort, SortValueDominatesThenEntityThenEffector)
{
  SRendItem items[] = {{Key(2, 0, 1, 0), nullptr}, {Key(1, 0, 2, 0), nullptr},
                       {Key(2, 0, 0, 0), nullptr}, {Key(15, 0, 0, 0), nullptr},
                       {Key(7, 0, 0, 0), nullptr}, {Key(2, 1, 0, 0), nullptr}};
  SortRendItems(items, 6);
  const uint32_t expect[] = {Key(1, 0, 2, 0), Key(2, 0, 0, 0), Key(2, 0, 1, 0),
                             Key(2, 1, 0, 0), Key(7, 0, 0, 0), Key(15, 0, 0, 0)};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(items[i].mSortKey, expect[i]) << i;
}

TEST(RendItemSort, CountsBelowTwoChangeNothing)
{
  SRendItem items[] = {{5, nullptr}, {1, nullptr}};
  SortRendItems(items, 0);
  SortRendItems(items, 1);
  EXPECT_EQ(items[0].mSortKey, 5u);
  EXPECT_EQ(items[1].mSortKey, 1u);
}

// Random keys of few distinct values (many equal keys), around the short-range threshold and at
// the frame's full size, come out in the order of a plain stable sort.
TEST(RendItemSort, AnyCountSortsLikeTheReference)
{
  std::mt19937 random(7);
  for (int count : {2, 8, 9, 10, 63, 64, 65, 100, 1000, MAX_REND_ITEMS})
    for (uint32_t spread : {3u, 0xFFFFFFFFu})
    {
      std::vector<SRendItem> items(count);
      for (int i = 0; i < count; i++)
      {
        uint32_t r = (uint32_t)random();
        items[i] = {spread == 3u ? r % 3 << 30 : r, reinterpret_cast<CRendElement*>((uintptr_t)i + 1)};
      }
      std::vector<SRendItem> reference = items;
      std::stable_sort(reference.begin(), reference.end(),
                       [](const SRendItem& a, const SRendItem& b) { return a.mSortKey < b.mSortKey; });
      SortRendItems(items.data(), count);
      // Equal keys keep their order: the result is the stable sort's, element for element.
      for (int i = 0; i < count; i++)
      {
        ASSERT_EQ(items[i].mSortKey, reference[i].mSortKey) << count << " at " << i;
        ASSERT_EQ(items[i].mpRE, reference[i].mpRE) << count << " at " << i;
      }
    }
}

}  // namespace
