// The two clocks the renderer reads: the processor time-stamp counter (scaled by the host's
// seconds per tick) and the Win32 millisecond time. Both come from one source that tests can
// replace.
#pragma once

#include "Platform/Win32/Win32Types.h"

// Ticks of the time-stamp counter. Our counter runs at 1 GHz (nanoseconds of a monotonic
// clock), so a host that sets SecondsPerTick to 1e-9 gets seconds.
uint64_t ReadTimeStamp();

// Milliseconds since an arbitrary start, wrapping at 32 bits.
DWORD timeGetTime();

// A replacement clock for tests: returns the time-stamp in ticks. Null restores the real one.
typedef uint64_t (*PFN_TestClock)();
void ClockSetSource(PFN_TestClock source);

// The counter is the machine's, one for the whole process: a program that plays the machine (the
// host stand-in stepping a demo's timeline) sets its source here, and every module that carries
// a copy of this clock, a plug-in loaded at run time included, reads it, provided the program
// exports `gClockMachineSource` (linking the host library does). A test's own source still comes
// first in its module. Null restores the real counter.
void ClockSetMachineSource(PFN_TestClock source);

const double CLOCK_SECONDS_PER_TICK = 1e-9;
