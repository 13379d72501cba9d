// A host allocator for the fuzzers that keeps freed large blocks for the next request that fits,
// as an engine's own heap keeps its pages. Under the address sanitizer every block past 128 KB is
// a fresh mapping, unmapped again later: a terrain's sector tree (590 KB) cost an input its page
// faults and a TLB flush, more than half of its time. A kept block is poisoned until it is handed
// out again, so a use after its free is still reported; only the size asked for is unpoisoned
// (a request takes a kept block of up to twice its size), so a read past its end still is too.
#pragma once

#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Shared/HostServices.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

class CFuzzReusingMemory : public CHostMemory
{
public:
  explicit CFuzzReusingMemory(CHostMemory* inner) : mpInner(inner) {}

  void* Alloc(size_t size, const char* tag) override
  {
    if (size < kLarge)
      return mpInner->Alloc(size, tag);
    size_t best = mKept.size();
    for (size_t i = 0; i < mKept.size(); i++)
      if (mKept[i].mSize >= size && mKept[i].mSize / 2 <= size &&
          (best == mKept.size() || mKept[i].mSize < mKept[best].mSize))
        best = i;
    if (best < mKept.size())
    {
      const SKept kept = mKept[best];
      mKept.erase(mKept.begin() + (std::ptrdiff_t)best);
      ASAN_UNPOISON_MEMORY_REGION(kept.mpBlock, size);
      mLarge[kept.mpBlock] = {size, kept.mSize};
      return kept.mpBlock;
    }
    void* block = mpInner->Alloc(size, tag);
    if (block)
      mLarge[block] = {size, size};
    return block;
  }

  void* Realloc(void* block, size_t size, const char* tag) override
  {
    if (!block)
      return Alloc(size, tag);
    const auto it = mLarge.find(block);
    if (it == mLarge.end())
    {
      void* moved = mpInner->Realloc(block, size, tag);
      if (moved && size >= kLarge)
        mLarge[moved] = {size, size};
      return moved;
    }
    // A large block: a fresh one and a copy, so that the old one can be kept.
    const size_t old = it->second.mSize;
    void* moved = Alloc(size, tag);
    if (!moved)
      return nullptr;
    memcpy(moved, block, old < size ? old : size);
    Free(block);
    return moved;
  }

  void Free(void* block) override
  {
    const auto it = block ? mLarge.find(block) : mLarge.end();
    if (it == mLarge.end())
    {
      mpInner->Free(block);
      return;
    }
    const size_t size = it->second.mCapacity;
    mLarge.erase(it);
    if (mKept.size() >= kMaxKept)
    {
      ASAN_UNPOISON_MEMORY_REGION(mKept.front().mpBlock, mKept.front().mSize);
      mpInner->Free(mKept.front().mpBlock);
      mKept.erase(mKept.begin());
    }
    ASAN_POISON_MEMORY_REGION(block, size);
    mKept.push_back({block, size});
  }

  int Compact() override { return mpInner->Compact(); }

private:
  static const size_t kLarge = 128 * 1024;
  static const size_t kMaxKept = 8;
  struct SKept
  {
    void* mpBlock;
    size_t mSize;
  };
  struct SLarge
  {
    size_t mSize, mCapacity;   // asked for, and the block's own
  };
  CHostMemory* mpInner;
  std::unordered_map<void*, SLarge> mLarge;   // large blocks handed out
  std::vector<SKept> mKept;                   // freed ones, oldest first
};
