// The table square root of the per-vertex and per-particle loops.
#pragma once

#include <cstdint>
#include <cstring>

// 65536 mantissas: entry i < 32768 is sqrt of the float 0x40000000 | i << 8 (in [2, 4)), entry
// 32768 + i sqrt of 0x3F800000 | i << 8 (in [1, 2)). Filled once by the plug-in entry.
extern uint32_t gFastSqrtTable[65536];

// Fills the table on the first call in the process; later calls do nothing. True when it filled.
bool FastSqrtTableInit();

// About 15 bits exact; 0 for 0; undefined for negative input.
inline float FastSqrt(float x)
{
  uint32_t b;
  memcpy(&b, &x, 4);
  if (!b)
    return 0.0f;
  uint32_t exponent = (((b - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
  uint32_t r = gFastSqrtTable[(b >> 8) & 0xFFFF] | exponent;
  float f;
  memcpy(&f, &r, 4);
  return f;
}
