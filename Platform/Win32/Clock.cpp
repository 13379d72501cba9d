#include "Platform/Win32/Clock.h"

#include <ctime>

static PFN_TestClock sSource;

void ClockSetSource(PFN_TestClock source)
{
  sSource = source;
}

uint64_t ReadTimeStamp()
{
  if (sSource)
    return sSource();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

DWORD timeGetTime()
{
  return (DWORD)(ReadTimeStamp() / 1000000ull);
}
