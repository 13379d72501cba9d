/*
 * Supplies Microsoft C runtime functions on glibc: a seeded generator, _putenv over setenv,
 * case-blind compares, and date and time strings.
 */
#include "Platform/Win32/CRuntime.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

static unsigned int sRandState = 1;

void srand_msvc(unsigned int seed)
{
  sRandState = seed;
}

int rand_msvc()
{
  // With seed 1 the state becomes 2745024, and 2745024 >> 16 gives 41.
  sRandState = sRandState * 214013u + 2531011u;
  return (int)((sRandState >> 16) & 0x7fff);
}

int _putenv(const char* assignment)
{
  const char* eq = assignment ? strchr(assignment, '=') : nullptr;
  // Text with no '=', or with an empty name such as "=x", is refused.
  if (!eq || eq == assignment)
    return -1;
  std::string name(assignment, eq - assignment);
  return setenv(name.c_str(), eq + 1, 1) == 0 ? 0 : -1;
}

int _stricmp(const char* a, const char* b)
{
  return strcasecmp(a, b);
}

int _strnicmp(const char* a, const char* b, unsigned long n)
{
  return strncasecmp(a, b, n);
}

#include <ctime>

static char* FormatNow(char* buffer, const char* format)
{
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // 9 bytes hold the eight characters and the terminator.
  strftime(buffer, 9, format, &local);
  return buffer;
}

char* _strdate(char* buffer)
{
  return FormatNow(buffer, "%m/%d/%y");
}

char* _strtime(char* buffer)
{
  return FormatNow(buffer, "%H:%M:%S");
}
