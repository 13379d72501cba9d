#include "Platform/Win32/Clock.h"

#include <dlfcn.h>

#include <ctime>

static PFN_TestClock sSource;

// The machine's source, exported by a program that plays the machine. Each module that carries
// this file has its own copy; the program's is the one every module reads.
extern "C" {
__attribute__((visibility("default"))) PFN_TestClock gClockMachineSource = nullptr;
}

void ClockSetSource(PFN_TestClock source)
{
  sSource = source;
}

void ClockSetMachineSource(PFN_TestClock source)
{
  gClockMachineSource = source;
}

// The program's copy when it exports one (a plug-in loaded with dlopen finds it), else our own.
static PFN_TestClock* MachineSource()
{
  static PFN_TestClock* const sMachine = [] {
    void* exported = dlsym(RTLD_DEFAULT, "gClockMachineSource");
    return exported ? static_cast<PFN_TestClock*>(exported) : &gClockMachineSource;
  }();
  return sMachine;
}

uint64_t ReadTimeStamp()
{
  if (sSource)
    return sSource();
  if (const PFN_TestClock machine = *MachineSource())
    return machine();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

DWORD timeGetTime()
{
  return (DWORD)(ReadTimeStamp() / 1000000ull);
}
