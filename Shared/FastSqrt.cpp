/*
 * Fills the mantissa table once per process. Each entry is the mantissa of a float square root
 * with its exponent dropped, so FastSqrt can OR in the halved exponent it computes.
 */
#include "Shared/FastSqrt.h"

#include <cmath>

uint32_t gFastSqrtTable[65536];
static bool sbFastSqrtFilled;

static uint32_t SqrtMantissa(uint32_t bits)
{
  float x;
  memcpy(&x, &bits, 4);
  float r = (float)std::sqrt((double)x);  // rounded once, to single precision
  uint32_t rb;
  memcpy(&rb, &r, 4);
  return rb & 0x7FFFFF;
}

bool FastSqrtTableInit()
{
  if (sbFastSqrtFilled)
    return false;
  for (uint32_t i = 0; i < 32768; i++)
  {
    gFastSqrtTable[i] = SqrtMantissa((i | 0x400000u) << 8);
    gFastSqrtTable[32768 + i] = SqrtMantissa((i | 0x3F8000u) << 8);
  }
  sbFastSqrtFilled = true;
  return true;
}
