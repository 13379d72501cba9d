#include "RenderDll/Common/RendItems.h"

#include <cstring>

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

// Short ranges sort faster by insertion than by counting.
static const int RADIX_MIN_COUNT = 64;

static void InsertionSort(SRendItem* items, int count)
{
  for (int i = 1; i < count; i++)
  {
    const SRendItem item = items[i];
    int j = i;
    for (; j > 0 && items[j - 1].mSortKey > item.mSortKey; j--)
      items[j] = items[j - 1];
    items[j] = item;
  }
}

// The other half of the radix sort's ping-pong; a frame never sorts more than its items.
static SRendItem sRadixBuffer[MAX_REND_ITEMS];

// A least-significant-byte-first radix sort: four counting passes over the 32-bit key, each
// stable, so equal keys keep their order. Passes in which every key has the same byte are
// skipped (the sort values and high entity bits often are).
void SortRendItems(SRendItem* items, int count)
{
  if (!items || count < 2)
    return;
  if (count < RADIX_MIN_COUNT || count > MAX_REND_ITEMS)
  {
    InsertionSort(items, count);
    return;
  }
  uint32_t histograms[4][256] = {};
  for (int i = 0; i < count; i++)
  {
    const uint32_t key = items[i].mSortKey;
    histograms[0][key & 0xFF]++;
    histograms[1][key >> 8 & 0xFF]++;
    histograms[2][key >> 16 & 0xFF]++;
    histograms[3][key >> 24]++;
  }
  SRendItem* from = items;
  SRendItem* to = sRadixBuffer;
  for (int pass = 0; pass < 4; pass++)
  {
    uint32_t* counts = histograms[pass];
    const int shift = pass * 8;
    if (counts[from[0].mSortKey >> shift & 0xFF] == (uint32_t)count)
      continue;
    uint32_t sum = 0;
    for (int b = 0; b < 256; b++)
    {
      const uint32_t n = counts[b];
      counts[b] = sum;
      sum += n;
    }
    for (int i = 0; i < count; i++)
      to[counts[from[i].mSortKey >> shift & 0xFF]++] = from[i];
    SRendItem* t = from;
    from = to;
    to = t;
  }
  if (from != items)
    memcpy(items, from, sizeof(SRendItem) * (size_t)count);
}
