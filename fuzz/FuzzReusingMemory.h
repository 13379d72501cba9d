// A host allocator for the fuzzers that keeps freed blocks for later requests, as an engine's own
// heap keeps its pages, and checks after each input that the input gave back what it took. Under
// the address sanitizer a freed block waits in a quarantine of 256 MB before its memory is handed
// out again, so that every request takes memory untouched for a long time: its page faults, the
// sanitizer's fill and the cache misses cost the world, model and effector targets most of their
// time, and a large block (a terrain's sector tree of 590 KB) is a fresh mapping each time.
//
// Blocks up to 1 MB come in size classes (powers of two) from slabs of their own: a freed block is
// poisoned and waits in its class, oldest first, until the class keeps a megabyte of them (at
// least four), so a use after a free is still reported until that many bytes of its size have
// been freed after it. A read past the size asked for is reported too (only that size is
// unpoisoned, and the header before it only while this allocator reads it). Larger blocks are kept
// poisoned in the same way, oldest first, until 64 MB of large blocks have been freed after them;
// then each goes to the next request it fits within twice. A block given back again while it
// waits, of a class or large, ends the run at once, as the sanitizer ends it for a double free.
//
// Since kept blocks never go back to the sanitizer, its leak check cannot see them: the harness
// checks instead. A target runs each input through FuzzCheckedInput. An input that ends holding a
// block it took (or more blocks than it began with) runs again, its blocks then taken straight
// from the inner allocator, which records where each was made; when that second run too ends with
// more blocks than it began with, the blocks it took and kept are a leak, reported with their tags
// and where they were made, and the run ends as the sanitizer ends it. Blocks the renderer keeps
// on purpose between inputs (made once and reused, or replacing the ones an earlier input left)
// leave the second run even. The first input runs twice too, since the harness is set up inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "Shared/HostServices.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define YELVAR_FUZZ_ASAN 1
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

class CFuzzReusingMemory : public CHostMemory
{
public:
  // The newest harness becomes the one FuzzCheckedInput checks.
  explicit CFuzzReusingMemory(CHostMemory* inner) : mpInner(inner)
  {
    Latest() = this;
#ifdef YELVAR_FUZZ_ASAN
    __asan_set_error_report_callback(NoteReport);
#endif
  }

  static CFuzzReusingMemory*& Latest()
  {
    static CFuzzReusingMemory* latest = nullptr;
    return latest;
  }

  void* Alloc(size_t size, const char* tag) override
  {
    if (mbPassing)
      return AllocPassed(size, tag);
    const int c = Class(size);
    void* block;
    if (c < 0)
      block = AllocLarge(size, tag);
    else
      block = AllocSmall(c, size, tag);
    if (block)
    {
      mnBalance++;
      mnFresh++;
    }
    return block;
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
    else if (const auto it = mLarge.find(block); it != mLarge.end())
      old = it->second.mSize;
    else if (KeptLarge(block))
      FreedTwice(block);
    else
      return ReallocInner(block, size, tag);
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
    mnBalance--;
    if (SHeader* h = Ours(block))
      FreeSmall(h);
    else if (!FreeLarge(block))
      FreeInner(block);
  }

  int Compact() override { return mpInner->Compact(); }

  // One input through `body`, checked for blocks it kept (see the top of this file). Returns what
  // the first run of `body` returned.
  static int CheckedInput(const uint8_t* data, size_t size, int (*body)(const uint8_t*, size_t))
  {
    CFuzzReusingMemory* memory = Latest();
    if (memory)
      memory->BeginInput();
    const int result = body(data, size);
    if (!Latest())
      return result;
    if (!memory || memory->mnFresh > 0 || memory->mnBalance > 0)
      Latest()->RunAgain(data, size, body);
    return result;
  }

private:
  // Before each block of a class: its mark (its own address, scrambled; inverted once freed), the
  // size asked for (which gives the class) and the input that took it. 16 bytes keep the block as
  // aligned as the inner allocator's.
  struct SHeader
  {
    uint64_t mMark;
    uint32_t mSize;
    uint32_t mnInput;
  };
  static_assert(sizeof(SHeader) == 16, "the block after the header keeps its alignment");
  struct SLarge
  {
    size_t mSize, mCapacity;   // asked for, and the block's own
    uint32_t mnInput;          // the input that took it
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
    size_t mnFreedBefore;   // bytes of large blocks freed up to this one's free, its own included
  };
  // A block the second run of an input took from the inner allocator.
  struct SPassed
  {
    size_t mSize;
    const char* mTag;
  };

  static const int kMinClass = 4, kMaxClass = 20;   // 16 bytes to 1 MB
  static const size_t kKeptBytes = (size_t)1 << 20;
  static const size_t kSlabBytes = (size_t)4 << 20;
  // A freed large block waits until this many bytes of large blocks are freed after it; no more
  // than twice that waits or is ready (the oldest go back to the inner allocator), so that one
  // huge block does not stay for good.
  static const size_t kLargeQuarantineBytes = (size_t)64 << 20;
  static const size_t kMaxKeptLargeBytes = 2 * kLargeQuarantineBytes;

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
    if (size <= ((size_t)1 << kMinClass))
      return kMinClass;
    return 64 - __builtin_clzll((unsigned long long)(size - 1));
  }

  static size_t KeepAtLeast(int c)
  {
    const size_t n = kKeptBytes >> c;
    return n > 4 ? n : 4;
  }

  // Counts of the current run: blocks taken less blocks given back, and blocks it took that it
  // still holds; and the run's number, which every block it takes carries.
  void BeginInput()
  {
    mnBalance = 0;
    mnFresh = 0;
    mnInput++;
  }

  void* AllocSmall(int c, size_t size, const char* tag)
  {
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
    h->mSize = (uint32_t)size;
    h->mnInput = mnInput;
    ASAN_POISON_MEMORY_REGION(h, sizeof(SHeader));
    ASAN_UNPOISON_MEMORY_REGION(h + 1, size);
    return h + 1;
  }

  // Poisons a block of a class and appends it to its class's list.
  void FreeSmall(SHeader* h)
  {
    if (h->mnInput == mnInput)
      mnFresh--;
    const int c = Class(h->mSize);
    h->mMark = ~Mark(h);
    ASAN_POISON_MEMORY_REGION(h, sizeof(SHeader) + ((size_t)1 << c));
    SetNext(h, nullptr);
    SKeptList& kept = mKept[c];
    if (kept.mpLast)
      SetNext(kept.mpLast, h);
    else
      kept.mpFirst = h;
    kept.mpLast = h;
    kept.mnCount++;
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
  // of the inner allocator). A block of a class freed already ends the run, as the sanitizer ends
  // it for a double free.
  SHeader* Ours(void* block)
  {
    SHeader* h = (SHeader*)block - 1;
    if (!InSlab(h))
      return nullptr;
    ASAN_UNPOISON_MEMORY_REGION(h, sizeof(SHeader));
    if (h->mMark == ~Mark(h))
      FreedTwice(block);
    if (h->mMark == Mark(h) && h->mSize <= ((size_t)1 << kMaxClass))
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

  // The smallest kept block out of quarantine that fits `size` within twice, or a new one.
  void* AllocLarge(size_t size, const char* tag)
  {
    size_t best = mKeptLarge.size();
    for (size_t i = 0; i < mKeptLarge.size() && Ready(mKeptLarge[i]); i++)
      if (mKeptLarge[i].mSize >= size && mKeptLarge[i].mSize / 2 <= size &&
          (best == mKeptLarge.size() || mKeptLarge[i].mSize < mKeptLarge[best].mSize))
        best = i;
    if (best < mKeptLarge.size())
    {
      const SKeptLarge kept = mKeptLarge[best];
      mKeptLarge.erase(mKeptLarge.begin() + (std::ptrdiff_t)best);
      mnKeptLargeBytes -= kept.mSize;
      ASAN_UNPOISON_MEMORY_REGION(kept.mpBlock, size);
      mLarge[kept.mpBlock] = {size, kept.mSize, mnInput};
      return kept.mpBlock;
    }
    void* block = mpInner->Alloc(size, tag);
    if (block)
      mLarge[block] = {size, size, mnInput};
    return block;
  }

  // The list is oldest first, so the blocks out of quarantine come first.
  bool Ready(const SKeptLarge& kept) const
  {
    return mnLargeFreed - kept.mnFreedBefore >= kLargeQuarantineBytes;
  }

  // A block given back, or reallocated, once more after its free ends the run, as the sanitizer
  // ends it for a double free.
  [[noreturn]] static void FreedTwice(void* block)
  {
    fprintf(stderr, "CFuzzReusingMemory: block %p freed twice\n", block);
    abort();
  }

  // Whether `block` is a large block of ours freed and kept: one the inner allocator must never
  // be given.
  bool KeptLarge(const void* block) const
  {
    for (const SKeptLarge& kept : mKeptLarge)
      if (kept.mpBlock == block)
        return true;
    return false;
  }

  // Poisons a large block of ours and keeps it; false for a block that is not one. A kept one
  // given back again ends the run.
  bool FreeLarge(void* block)
  {
    const auto it = mLarge.find(block);
    if (it == mLarge.end())
    {
      if (KeptLarge(block))
        FreedTwice(block);
      return false;
    }
    if (it->second.mnInput == mnInput)
      mnFresh--;
    const size_t size = it->second.mCapacity;
    mLarge.erase(it);
    ASAN_POISON_MEMORY_REGION(block, size);
    mnLargeFreed += size;
    mnKeptLargeBytes += size;
    mKeptLarge.push_back({block, size, mnLargeFreed});
    while (mnKeptLargeBytes > kMaxKeptLargeBytes)
    {
      const SKeptLarge oldest = mKeptLarge.front();
      mKeptLarge.erase(mKeptLarge.begin());
      mnKeptLargeBytes -= oldest.mSize;
      ASAN_UNPOISON_MEMORY_REGION(oldest.mpBlock, oldest.mSize);
      mpInner->Free(oldest.mpBlock);
    }
    return true;
  }

  // The second run of an input: every block from the inner allocator, remembered until it is
  // given back.
  void* AllocPassed(size_t size, const char* tag)
  {
    void* block = mpInner->Alloc(size, tag);
    if (block)
    {
      mPassed[block] = {size, tag};
      mnBalance++;
    }
    return block;
  }

  // A block of the inner allocator: one of the second run of an input, or one made before the
  // harness or by an earlier second run.
  void* ReallocInner(void* block, size_t size, const char* tag)
  {
    void* moved = mpInner->Realloc(block, size, tag);
    const auto it = mPassed.find(block);
    if (moved && it != mPassed.end())
    {
      mPassed.erase(it);
      mPassed[moved] = {size, tag};
    }
    return moved;
  }

  void FreeInner(void* block)
  {
    mPassed.erase(block);
    mpInner->Free(block);
  }

  // Runs the input again with every block from the inner allocator, and ends the run when it
  // keeps more blocks than it began with.
  void RunAgain(const uint8_t* data, size_t size, int (*body)(const uint8_t*, size_t))
  {
    BeginInput();
    mbPassing = true;
    body(data, size);
    mbPassing = false;
    if (mnBalance > 0)
      ReportLeak();
    mPassed.clear();
  }

  void ReportLeak()
  {
    size_t bytes = 0;
    for (const auto& passed : mPassed)
      bytes += passed.second.mSize;
    fprintf(stderr,
            "==%d==ERROR: CFuzzReusingMemory: detected memory leaks\n"
            "The input ends holding %lld more block(s) of the host than it began with; the blocks "
            "it took and holds, %zu (%zu bytes):\n",
            (int)getpid(), (long long)mnBalance, mPassed.size(), bytes);
    for (const auto& passed : mPassed)
    {
      fprintf(stderr, "\n%zu bytes tagged \"%s\" at %p\n", passed.second.mSize,
              passed.second.mTag ? passed.second.mTag : "", passed.first);
#ifdef YELVAR_FUZZ_ASAN
      __asan_describe_address(passed.first);
#endif
    }
    fprintf(stderr, "SUMMARY: CFuzzReusingMemory: %zu byte(s) leaked in %zu allocation(s).\n", bytes,
            mPassed.size());
    abort();
  }

#ifdef YELVAR_FUZZ_ASAN
  // Said after the sanitizer's report, whose words for the harness's poison are not those of a
  // free.
  static void NoteReport(const char* report)
  {
    if (strstr(report, "use-after-poison"))
      fputs("CFuzzReusingMemory: the fuzz harness keeps its freed blocks poisoned, and the bytes "
            "past the size asked for: a use-after-poison in a block of the host is a use after "
            "free or a read past its end.\n",
            stderr);
  }
#endif

  CHostMemory* mpInner;
  SKeptList mKept[kMaxClass + 1];
  std::vector<uint8_t*> mSlabs;                // never given back
  uint8_t* mpSlab = nullptr;                   // the rest of the newest slab
  size_t mnSlabLeft = 0;
  std::unordered_map<void*, SLarge> mLarge;    // large blocks handed out
  std::vector<SKeptLarge> mKeptLarge;          // freed ones, oldest first
  size_t mnKeptLargeBytes = 0;
  size_t mnLargeFreed = 0;                     // bytes of large blocks freed since the start

  uint32_t mnInput = 0;
  long long mnBalance = 0;
  long long mnFresh = 0;
  bool mbPassing = false;                      // the second run of an input
  std::unordered_map<void*, SPassed> mPassed;  // the blocks it took and holds
};

// Gives the host's blocks to a reusing allocator from now on, with the services copied again for
// the renderer's globals. Never freed: blocks handed out live as long as the process.
inline void FuzzReuseHostMemory(SHostServices& services)
{
  services.mpMemory = new CFuzzReusingMemory(services.mpMemory);
  HostServicesCopy(&services);
}

// libFuzzer's entry of a target whose host allocates through the harness:
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
//   {
//     return FuzzCheckedInput(data, size, RunInput);
//   }
inline int FuzzCheckedInput(const uint8_t* data, size_t size, int (*body)(const uint8_t*, size_t))
{
  return CFuzzReusingMemory::CheckedInput(data, size, body);
}
