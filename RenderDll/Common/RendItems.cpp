#include "RenderDll/Common/RendItems.h"

#include "RenderDll/Common/Effector.h"

SRendItem gRendItems[MAX_REND_ITEMS];
int gnRendItems;

bool RendItemAdd(uint32_t key, CRendElement* re)
{
  if (gnRendItems < 0 || gnRendItems >= MAX_REND_ITEMS)
    return false;
  SRendItem& item = gRendItems[gnRendItems++];
  item.mSortKey = key;
  item.mpRE = re;
  return true;
}

void RenderListAdd(CRendElement* re, int entity, SEffector* ef, int fog)
{
  if (!ef || entity < 0 || entity > MAX_REND_ENTITY || fog < 0 || fog > MAX_REND_FOG)
    return;
  RendItemAdd(ef->mSortKey | (uint32_t)(fog | entity << (REND_KEY_ENTITY_SHIFT - 1)) << 1, re);
}

static inline void SwapItems(SRendItem* a, SRendItem* b)
{
  SRendItem t = *a;
  *a = *b;
  *b = t;
}

// An explicit-stack quicksort that finishes short ranges with a selection sort. Going on with the
// shorter part and stacking the longer one keeps the stack within log2(count) ranges.
void SortRendItems(SRendItem* items, int count)
{
  if (!items || count < 2)
    return;
  const int kShortRange = 8;
  SRendItem* stackLo[32];
  SRendItem* stackHi[32];
  int depth = 0;
  stackLo[depth] = items;
  stackHi[depth++] = items + count - 1;

  while (depth > 0)
  {
    depth--;
    SRendItem* lo = stackLo[depth];
    SRendItem* hi = stackHi[depth];
    for (;;)
    {
      const long size = hi - lo + 1;
      if (size <= kShortRange)
      {
        // Selection sort: the largest key (the first of equal ones) goes to the end.
        for (; hi > lo; hi--)
        {
          SRendItem* max = lo;
          for (SRendItem* p = lo + 1; p <= hi; p++)
            if (p->mSortKey > max->mSortKey)
              max = p;
          SwapItems(max, hi);
        }
        break;
      }

      // The middle item is the pivot, parked at lo while the cursors meet.
      SwapItems(lo + size / 2, lo);
      const uint32_t pivot = lo->mSortKey;
      SRendItem* up = lo;
      SRendItem* down = hi + 1;
      for (;;)
      {
        do
          up++;
        while (up <= hi && up->mSortKey <= pivot);
        do
          down--;
        while (down > lo && down->mSortKey >= pivot);
        if (down < up)
          break;
        SwapItems(up, down);
      }
      SwapItems(lo, down);

      // Left part [lo, down - 1], right part [up, hi].
      if (down - 1 - lo < hi - up)
      {
        if (up < hi)
        {
          stackLo[depth] = up;
          stackHi[depth++] = hi;
        }
        if (lo < down - 1)
        {
          hi = down - 1;
          continue;
        }
      }
      else
      {
        if (lo < down - 1)
        {
          stackLo[depth] = lo;
          stackHi[depth++] = down - 1;
        }
        if (up < hi)
        {
          lo = up;
          continue;
        }
      }
      break;
    }
  }
}
