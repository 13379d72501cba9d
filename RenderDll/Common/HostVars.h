// The host's variables and console as the device layer uses them: looked up by name each time,
// a missing variable reading as 0.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "Shared/HostServices.h"

inline SHostCVar* HostVar(const char* name)
{
  return gpfnFindVariable ? gpfnFindVariable(name) : nullptr;
}

inline int HostVarInt(const SHostCVar* var)
{
  return var ? var->mIntValue : 0;
}

inline int HostVarInt(const char* name)
{
  return HostVarInt(HostVar(name));
}

// Sets a host variable to a formatted value.
inline void HostSetVar(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void HostSetVar(const char* name, const char* format, ...)
{
  char value[64];
  va_list args;
  va_start(args, format);
  vsnprintf(value, sizeof(value), format, args);
  va_end(args);
  if (gpfnSetVariable)
    gpfnSetVariable(name, value);
}

// A driver or start-up message (level 4 unless another is given).
inline void GLPrint(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void GLPrint(int level, const char* format, ...)
{
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  gpConsole->LevelPrintf(level, "%s", text);
}
