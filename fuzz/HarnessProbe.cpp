// A fuzz target of the harness itself, for its test (HarnessProbe.cmake): each byte of an input
// names something done with the host's blocks, as the renderer would do it, so that a run of a few
// inputs shows what the harness reports and what it lets pass.
//   w  takes and gives back blocks of a class and large ones, through a realloc too
//   k  keeps blocks on purpose: one made at the first input, and one of a class and a large one
//      that replace those of the input before
//   l  leaks 100 bytes;  L  leaks 3 MB
//   m  gives back the first block `k` kept and leaks 100 bytes, so the input holds no more blocks
//      than it began with
//   s  reads a block of 100 bytes after its free, another of its size taken since
//   u  reads a block of 2 MB after its free, 1.5 MB taken since
//   d  gives back a block of 100 bytes twice;  D  the same with a block of 2 MB
#include <cstdint>
#include <cstring>

#include "Host/Host.h"
#include "fuzz/FuzzReusingMemory.h"

namespace
{
// Made at the first input, as the targets make theirs; never freed.
CHostMemory& Memory()
{
  static CFuzzReusingMemory* memory = new CFuzzReusingMemory(new CHostMemoryStandIn);
  return *memory;
}

void* sOnce = nullptr;
void* sLastSmall = nullptr;
void* sLastLarge = nullptr;
const size_t kLarge = (size_t)2 << 20;

// A read the compiler keeps.
char Read(const void* block)
{
  return *(const volatile char*)block;
}

void Work(CHostMemory& m)
{
  for (size_t size : {(size_t)24, (size_t)100, (size_t)5000, kLarge, 3 * kLarge})
  {
    char* block = (char*)m.Alloc(size, "probe work");
    memset(block, 1, size);
    block = (char*)m.Realloc(block, size + size / 2, "probe work");
    Read(block + size - 1);
    m.Free(block);
  }
}

void Keep(CHostMemory& m)
{
  if (!sOnce)
    sOnce = m.Alloc(64, "probe once");
  m.Free(sLastSmall);
  sLastSmall = m.Alloc(200, "probe last");
  m.Free(sLastLarge);
  sLastLarge = m.Alloc(kLarge, "probe last large");
}

void FreeTwice(CHostMemory& m, size_t size)
{
  void* block = m.Alloc(size, "probe freed twice");
  m.Free(block);
  m.Free(block);
}

void ReadAfterFree(CHostMemory& m, size_t freed, size_t taken)
{
  void* old = m.Alloc(freed, "probe freed");
  m.Free(old);
  void* now = m.Alloc(taken, "probe taken");
  Read(old);
  m.Free(now);
}

int RunInput(const uint8_t* data, size_t size)
{
  CHostMemory& m = Memory();
  for (size_t i = 0; i < size; i++)
    switch (data[i])
    {
      case 'w': Work(m); break;
      case 'k': Keep(m); break;
      case 'l': m.Alloc(100, "probe leak"); break;
      case 'L': m.Alloc(3 << 20, "probe large leak"); break;
      case 'm':
        m.Free(sOnce);
        sOnce = nullptr;
        m.Alloc(100, "probe masked leak");
        break;
      case 's': ReadAfterFree(m, 100, 100); break;
      case 'u': ReadAfterFree(m, kLarge, kLarge * 3 / 4); break;
      case 'd': FreeTwice(m, 100); break;
      case 'D': FreeTwice(m, kLarge); break;
      default: break;
    }
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzCheckedInput(data, size, RunInput);
}
