// The GL dispatch table: one process-wide slot per entry point, named like it, and one
// availability flag per group. Every OpenGL and WGL call of Parvane goes through these slots;
// the call log swaps them for its wrappers.
#pragma once

#include "Platform/WGL/GLDefs.h"

#define GL_GROUP(group) extern unsigned char gbHas##group;
#define GL_FUNC(group, ret, name, params) \
  typedef ret(APIENTRY* PFN_##name) params; \
  extern PFN_##name name;
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP

// Indexes of the entries in list order, 0 to 499.
enum EGLEntry
{
#define GL_GROUP(group)
#define GL_FUNC(group, ret, name, params) GLE_##name,
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP
  NUM_GL_ENTRIES
};
static_assert(NUM_GL_ENTRIES == 500, "the dispatch table has 500 entry points");
const int NUM_GL_FLAGS = 36;

// One item of the binding list: a group's flag (mpSlot null) or an entry point.
struct SGLListItem
{
  const char* mName;        // entry point name, or the group's name for a flag
  const char* mGroup;       // group name with its leading underscore, e.g. "_GL_NV_fence"
  unsigned char* mpFlag;    // the group's availability flag
  void* mpSlot;             // address of the entry's slot; null for a flag
};
extern const SGLListItem gGLList[NUM_GL_ENTRIES + NUM_GL_FLAGS];

// Slots read and written as plain addresses, whatever their function type.
void* GLGetSlot(int entry);
void GLSetSlot(int entry, void* proc);
const char* GLEntryName(int entry);

// Whether GL can be called: the dispatch table is filled while a driver is loaded, from the
// open's first steps to the close, and null before the first open and after a close. Without it
// a texture's GL work waits for the open, and the frame and state operations do nothing.
inline bool GL_HasContext()
{
  return glBindTexture != nullptr;
}
