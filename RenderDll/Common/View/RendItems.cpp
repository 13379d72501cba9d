#include "RenderDll/Common/View/RendItems.h"

#include <cstring>

#include "RenderDll/Common/Effectors/Effector.h"

SRendItem gRendItems[MAX_REND_ITEMS];
int gnRendItems;

SEffector* RendItemEffector(uint32_t key)
{
  const int id = (int)(key >> REND_KEY_EFFECTOR_SHIFT & MAX_REND_EFFECTOR);
  return id < gEffectors.Num() ? gEffectors[id] : nullptr;
}

int RendItemEntity(uint32_t key)
{
  return (int)(key >> REND_KEY_ENTITY_SHIFT & MAX_REND_ENTITY);
}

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

// Digits of the radix sort: three passes of 11, 11 and 10 bits cover the key.
static const int RADIX_BITS = 11;
static const int RADIX_BUCKETS = 1 << RADIX_BITS;
static const int RADIX_PASSES = 3;

// A least-significant-digit-first radix sort: three counting passes over the 32-bit key, each
// stable, so equal keys keep their order. A pass in which every key has the same digit is
// skipped. Chosen over a quicksort: the order of equal keys is left open there, and keeping the
// order they were added in makes frames repeat exactly and costs no more at the frame's sizes.
void SortRendItems(SRendItem* items, int count)
{
  if (!items || count < 2)
    return;
  if (count < RADIX_MIN_COUNT || count > MAX_REND_ITEMS)
  {
    InsertionSort(items, count);
    return;
  }
  static uint32_t histograms[RADIX_PASSES][RADIX_BUCKETS];
  memset(histograms, 0, sizeof(histograms));
  for (int i = 0; i < count; i++)
  {
    const uint32_t key = items[i].mSortKey;
    histograms[0][key & (RADIX_BUCKETS - 1)]++;
    histograms[1][key >> RADIX_BITS & (RADIX_BUCKETS - 1)]++;
    histograms[2][key >> (2 * RADIX_BITS)]++;
  }
  SRendItem* from = items;
  SRendItem* to = sRadixBuffer;
  for (int pass = 0; pass < RADIX_PASSES; pass++)
  {
    uint32_t* counts = histograms[pass];
    const int shift = pass * RADIX_BITS;
    if (counts[from[0].mSortKey >> shift & (RADIX_BUCKETS - 1)] == (uint32_t)count)
      continue;
    uint32_t sum = 0;
    for (int b = 0; b < RADIX_BUCKETS; b++)
    {
      const uint32_t n = counts[b];
      counts[b] = sum;
      sum += n;
    }
    for (int i = 0; i < count; i++)
      to[counts[from[i].mSortKey >> shift & (RADIX_BUCKETS - 1)]++] = from[i];
    SRendItem* t = from;
    from = to;
    to = t;
  }
  if (from != items)
    memcpy(items, from, sizeof(SRendItem) * (size_t)count);
}
