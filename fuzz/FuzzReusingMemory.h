// A host allocator for the fuzzers that keeps freed blocks for later requests, as an engine's own
// heap keeps its pages. Under the address sanitizer a freed block waits in a quarantine of 256 MB
// before its memory is handed out again, so that every request takes memory untouched for a long
// time: its page faults, the sanitizer's fill and the cache misses cost the world, model and
// effector targets most of their time, and a large block (a terrain's sector tree of 590 KB) is a
// fresh mapping each time.
//
// Blocks up to 1 MB come in size classes (powers of two) from slabs of their own: a freed block is
// poisoned and waits in its class, oldest first, until the class keeps a megabyte of them (at
// least four), so a use after a free is still reported until that many bytes of its size have
// been freed after it. A read past the size asked for is reported too (only that size is
// unpoisoned, and the header before it only while this allocator reads it). Since the slabs are
// kept, an input takes no memory of the sanitizer that it does not give back, and libFuzzer's
// leak check (which runs an input again when it allocated more than it freed) stays quiet.
// Larger blocks are kept too, up to eight, each handed to the next request it fits within twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    const int c = Class(size);
    if (c < 0)
      return AllocLarge(size, tag);
    SKeptList& kept = mKept[c];
    SHeader* h;
    if (kept.mnCount > KeepAtLeast(c))
    {
      h = kept.mpFirst;
      kept.mpFirst = Next(h);
      if (--kept.mnCount == 0)
        kept.mpLast = nullptr;
    }
    else if (!(h = Carve(c, tag)))
      return nullptr;
    ASAN_UNPOISON_MEMORY_REGION(h, sizeof(SHeader));
    h->mMark = Mark(h);
    h->mnClass = (uint32_t)c;
    h->mSize = (uint32_t)size;
    ASAN_POISON_MEMORY_REGION(h, sizeof(SHeader));
    ASAN_UNPOISON_MEMORY_REGION(h + 1, size);
    return h + 1;
  }

  void* Realloc(void* block, size_t size, const char* tag) override
  {
    if (!block)
      return Alloc(size, tag);
    size_t old;
    if (SHeader* h = Ours(block))
    {
      old = h->mSize;
      ASAN_POISON_MEMORY_REGION(h, sizeof(SHeader));
    }
    else
    {
      const auto it = mLarge.find(block);
      if (it == mLarge.end())
        return mpInner->Realloc(block, size, tag);
      old = it->second.mSize;
    }
    void* moved = Alloc(size, tag);
    if (!moved)
      return nullptr;
    memcpy(moved, block, old < size ? old : size);
    Free(block);
    return moved;
  }

  void Free(void* block) override
  {
    if (!block)
      return;
    if (SHeader* h = Ours(block))
    {
      const uint32_t c = h->mnClass;
      h->mMark = ~Mark(h);
      ASAN_POISON_MEMORY_REGION(h, sizeof(SHeader) + ((size_t)1 << c));
      // Appended to its class's list.
      SetNext(h, nullptr);
      SKeptList& kept = mKept[c];
      if (kept.mpLast)
        SetNext(kept.mpLast, h);
      else
        kept.mpFirst = h;
      kept.mpLast = h;
      kept.mnCount++;
      return;
    }
    FreeLarge(block);
  }

  int Compact() override { return mpInner->Compact(); }

private:
  // Before each block of a class: its mark (its own address, scrambled; inverted once freed), its
  // class and the size asked for. 16 bytes keep the block as aligned as the inner allocator's.
  struct SHeader
  {
    uint64_t mMark;
    uint32_t mnClass;
    uint32_t mSize;
  };
  static_assert(sizeof(SHeader) == 16, "the block after the header keeps its alignment");
  struct SLarge
  {
    size_t mSize, mCapacity;   // asked for, and the block's own
  };
  // A class's freed blocks, oldest first, each linking to the next through its first bytes: the
  // list takes no memory of its own, so an input allocates nothing here that it does not free.
  struct SKeptList
  {
    SHeader* mpFirst = nullptr;
    SHeader* mpLast = nullptr;
    size_t mnCount = 0;
  };
  struct SKeptLarge
  {
    void* mpBlock;
    size_t mSize;
  };

  static const int kMinClass = 4, kMaxClass = 20;   // 16 bytes to 1 MB
  static const size_t kKeptBytes = (size_t)1 << 20;
  static const size_t kSlabBytes = (size_t)4 << 20;
  static const size_t kMaxKeptLarge = 8;

  // The link of a freed block to the next of its list, in the block's first bytes, poisoned
  // between uses.
  static SHeader* Next(SHeader* h)
  {
    uintptr_t next;
    ASAN_UNPOISON_MEMORY_REGION(h + 1, sizeof(next));
    memcpy(&next, h + 1, sizeof(next));
    ASAN_POISON_MEMORY_REGION(h + 1, sizeof(next));
    return (SHeader*)next;
  }
  static void SetNext(SHeader* h, const SHeader* to)
  {
    const uintptr_t next = (uintptr_t)to;
    ASAN_UNPOISON_MEMORY_REGION(h + 1, sizeof(next));
    memcpy(h + 1, &next, sizeof(next));
    ASAN_POISON_MEMORY_REGION(h + 1, sizeof(next));
  }

  static uint64_t Mark(const SHeader* h) { return (uint64_t)(uintptr_t)h ^ 0x5DEECE66DA3B9F21ull; }

  // The class of a request, or -1 for a large one.
  static int Class(size_t size)
  {
    if (size > ((size_t)1 << kMaxClass))
      return -1;
    int c = kMinClass;
    while (((size_t)1 << c) < size)
      c++;
    return c;
  }

  static size_t KeepAtLeast(int c)
  {
    const size_t n = kKeptBytes >> c;
    return n > 4 ? n : 4;
  }

  // A new block of class `c` from the current slab, poisoned; a new slab when it has no room.
  SHeader* Carve(int c, const char* tag)
  {
    const size_t bytes = sizeof(SHeader) + ((size_t)1 << c);
    static_assert(((size_t)1 << kMaxClass) + sizeof(SHeader) <= kSlabBytes, "a slab holds a block of every class");
    if (mnSlabLeft < bytes)
    {
      uint8_t* p = (uint8_t*)mpInner->Alloc(kSlabBytes, tag);
      if (!p)
        return nullptr;
      mSlabs.push_back(p);
      ASAN_POISON_MEMORY_REGION(p, kSlabBytes);
      mpSlab = p;
      mnSlabLeft = kSlabBytes;
    }
    SHeader* h = (SHeader*)mpSlab;
    mpSlab += bytes;
    mnSlabLeft -= bytes;
    return h;
  }

  // The header of a block of a class handed out, or null for another block (a large one, or one
  // of the inner allocator made before this one took over). A block of a class freed already ends
  // the run, as the sanitizer ends it for a double free.
  SHeader* Ours(void* block)
  {
    SHeader* h = (SHeader*)block - 1;
    if (!InSlab(h))
      return nullptr;
    ASAN_UNPOISON_MEMORY_REGION(h, sizeof(SHeader));
    if (h->mMark == ~Mark(h))
    {
      fprintf(stderr, "CFuzzReusingMemory: block %p freed twice\n", block);
      abort();
    }
    if (h->mMark == Mark(h) && h->mnClass >= (uint32_t)kMinClass && h->mnClass <= (uint32_t)kMaxClass)
      return h;
    ASAN_POISON_MEMORY_REGION(h, sizeof(SHeader));
    return nullptr;
  }

  bool InSlab(const SHeader* h) const
  {
    const uint8_t* p = (const uint8_t*)h;
    for (const uint8_t* slab : mSlabs)
      if (p >= slab && p < slab + kSlabBytes)
        return true;
    return false;
  }

  void* AllocLarge(size_t size, const char* tag)
  {
    size_t best = mKeptLarge.size();
    for (size_t i = 0; i < mKeptLarge.size(); i++)
      if (mKeptLarge[i].mSize >= size && mKeptLarge[i].mSize / 2 <= size &&
          (best == mKeptLarge.size() || mKeptLarge[i].mSize < mKeptLarge[best].mSize))
        best = i;
    if (best < mKeptLarge.size())
    {
      const SKeptLarge kept = mKeptLarge[best];
      mKeptLarge.erase(mKeptLarge.begin() + (std::ptrdiff_t)best);
      ASAN_UNPOISON_MEMORY_REGION(kept.mpBlock, size);
      mLarge[kept.mpBlock] = {size, kept.mSize};
      return kept.mpBlock;
    }
    void* block = mpInner->Alloc(size, tag);
    if (block)
      mLarge[block] = {size, size};
    return block;
  }

  void FreeLarge(void* block)
  {
    const auto it = mLarge.find(block);
    if (it == mLarge.end())
    {
      mpInner->Free(block);
      return;
    }
    const size_t size = it->second.mCapacity;
    mLarge.erase(it);
    if (mKeptLarge.size() >= kMaxKeptLarge)
    {
      ASAN_UNPOISON_MEMORY_REGION(mKeptLarge.front().mpBlock, mKeptLarge.front().mSize);
      mpInner->Free(mKeptLarge.front().mpBlock);
      mKeptLarge.erase(mKeptLarge.begin());
    }
    ASAN_POISON_MEMORY_REGION(block, size);
    mKeptLarge.push_back({block, size});
  }

  CHostMemory* mpInner;
  SKeptList mKept[kMaxClass + 1];
  std::vector<uint8_t*> mSlabs;                // never given back
  uint8_t* mpSlab = nullptr;                   // the rest of the newest slab
  size_t mnSlabLeft = 0;
  std::unordered_map<void*, SLarge> mLarge;    // large blocks handed out
  std::vector<SKeptLarge> mKeptLarge;          // freed ones, oldest first
};

// Gives the host's blocks to a reusing allocator from now on, with the services copied again for
// the renderer's globals. Never freed: blocks handed out live as long as the process.
inline void FuzzReuseHostMemory(SHostServices& services)
{
  services.mpMemory = new CFuzzReusingMemory(services.mpMemory);
  HostServicesCopy(&services);
}
