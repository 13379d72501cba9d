// Memory through the host allocator, the method guard and the assertion report.
#pragma once

#include <cstddef>
#include <new>

#include "Shared/HostServices.h"

// Blocks from the host allocator, or null when it has none. Size 0 gives null without asking
// the host.
void* RendNew(size_t size);                    // tag "new"
void* RendAlloc(size_t size, const char* tag);
void RendDelete(void* block);                  // null is ignored

// count * size, or 0 when the product does not fit: callers treat 0 as "cannot allocate".
size_t RendArrayBytes(size_t count, size_t size);

// A grown capacity as an element count: past INT_MAX it stays at INT_MAX, whose byte count the
// allocation then refuses or the host fails.
inline int RendCapacity(long long grown)
{
  return grown > 0x7FFFFFFF ? 0x7FFFFFFF : (int)grown;
}

// Reports an out-of-memory condition through the host's error print.
void RendOutOfMemory(const char* tag, size_t size);

// Reports a failed check as "Assert: Yelvar fatal error <expr>. Module: <module>. Line: n"
// through the host's error print; execution goes on after it (unless the host throws).
void RendAssertFail(const char* expression, const char* module, int line);

#define RASSERT(expr) ((expr) ? (void)0 : RendAssertFail(#expr, __FILE__, __LINE__))
// A check whose report names a fixed module and line, as the containers' reports do.
#define RASSERT_AT(expr, module, line) ((expr) ? (void)0 : RendAssertFail(#expr, module, line))

// Appends a guarded method's name to the host's call history.
void RendGuardFailed(const char* name);

// The method guard: a thrown text passes unchanged; anything else adds the method's name to the
// host's call history and is thrown again. Use as
//   RGUARD("CRender3D::mfLoadModel") { ...body... } RUNGUARD;
#define RGUARD(name)                  \
  {                                   \
    const char* const rguardName_ = name; \
    try
#define RUNGUARD                      \
    catch (const char*) { throw; }    \
    catch (...) { RendGuardFailed(rguardName_); throw; } \
  }

// Objects of the renderer that need a tag of their own allocate with "new <ClassName>".
template <class T, class... Args>
T* RendNewTagged(const char* tag, Args&&... args)
{
  void* p = RendAlloc(sizeof(T), tag);
  if (!p)
    return nullptr;
  return new (p) T(static_cast<Args&&>(args)...);
}

// Destroys an object made by RendNewTagged (or placement-constructed in RendNew memory).
template <class T>
void RendDestroy(T* object)
{
  if (!object)
    return;
  object->~T();
  RendDelete(object);
}
