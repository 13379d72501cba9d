// The GL call log: while it is on, each slot of the dispatch table holds a wrapper that writes
// one line for the call into the renderer's log file and then calls the real entry point.
#pragma once

#include "RenderDll/Parvane_dll/GLLibrary.h"

extern int gbGLLogOn;                         // 0 off, nonzero on
extern void* gGLSavedTable[NUM_GL_ENTRIES];   // the real entry points while the log is on

// Name of a capability of glEnable and glDisable, "Unknown" for the others.
const char* GLLog_CapName(unsigned int capability);

// Forgets the log: off, nothing saved. Used when the driver library goes away.
void GLLogReset();

// Clears one slot for good: the live slot and, while the log is on, the saved one too.
void GLClearSlot(int entry);
