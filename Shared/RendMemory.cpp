#include "Shared/RendMemory.h"

#include <cstdint>

void* RendNew(size_t size)
{
  return RendAlloc(size, "new");
}

void* RendAlloc(size_t size, const char* tag)
{
  if (!size)
    return nullptr;
  void* p = nullptr;
  RGUARD("new")
  {
    p = gpMemory->Alloc(size, tag);
  }
  RUNGUARD;
  // The host's answer as it is: a caller that handles null must not meet a report of ours, which
  // a host may turn into a throw.
  return p;
}

void RendDelete(void* block)
{
  if (!block)
    return;
  RGUARD("delete")
  {
    gpMemory->Free(block);
  }
  RUNGUARD;
}

size_t RendArrayBytes(size_t count, size_t size)
{
  if (size && count > SIZE_MAX / size)
    return 0;
  return count * size;
}

void RendOutOfMemory(const char* tag, size_t size)
{
  if (gpConsole)
    gpConsole->ErrorPrintf("Out of memory: %zu bytes for <%s>\n", size, tag ? tag : "");
}

void RendAssertFail(const char* expression, const char* module, int line)
{
  if (gpConsole)
    gpConsole->ErrorPrintf("Assert: Yelvar fatal error <%s>. Module: <%s>. Line: %d", expression,
                           module, line);
}

void RendGuardFailed(const char* name)
{
  if (gpConsole)
    gpConsole->AppendCallStack("%s", name);
}
