// TAddressSet: the addresses of a table's live records, so that a handle a host kept past the free
// of its record is refused without being read. Open addressing over `Slots` entries (a power of
// two); a removal shifts back the entries after it, so that every probe ends at an empty slot.
// It takes at most half its slots: an address past that is not entered, and the table's owner
// looks through its table for it instead.
#pragma once

#include <cstdint>

template <int Slots>
class TAddressSet
{
  static_assert(Slots > 1 && (Slots & (Slots - 1)) == 0, "a power of two");

public:
  bool Has(const void* p) const { return p && mSlots[Slot(p)] == p; }

  void Add(const void* p)
  {
    const int i = Slot(p);
    if (!p || mSlots[i] || mnUsed >= Slots / 2)
      return;
    mSlots[i] = p;
    mnUsed++;
  }

  void Remove(const void* p)
  {
    int hole = p ? Slot(p) : 0;
    if (!p || !mSlots[hole])
      return;
    // Each entry after the hole whose home is not between the hole and it moves into the hole.
    for (int j = Next(hole); mSlots[j]; j = Next(j))
    {
      const int home = Home(mSlots[j]);
      const bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (!between)
      {
        mSlots[hole] = mSlots[j];
        hole = j;
      }
    }
    mSlots[hole] = nullptr;
    mnUsed--;
  }

  void Clear()
  {
    for (const void*& s : mSlots)
      s = nullptr;
    mnUsed = 0;
  }

private:
  static int Next(int i) { return (i + 1) & (Slots - 1); }
  static constexpr int Bits()
  {
    int bits = 0;
    while ((1 << bits) < Slots)
      bits++;
    return bits;
  }
  static int Home(const void* p)
  {
    // The upper bits of a multiplicative hash: allocators align blocks, so the lower ones repeat.
    return (int)(((uint64_t)(uintptr_t)p * 0x9E3779B97F4A7C15ull) >> (64 - Bits()));
  }
  // The slot that holds `p`, or the empty slot that ends its probe.
  int Slot(const void* p) const
  {
    int i = Home(p);
    while (mSlots[i] && mSlots[i] != p)
      i = Next(i);
    return i;
  }

  const void* mSlots[Slots] = {};
  int mnUsed = 0;
};
