// The fog ramp "T00/fog": white texels whose alpha is the fog factor at a distance (across) and a
// height (down). One back-end builds it when it opens, the other loads it from the default texture
// pack, which the pack writer makes from the same function.
#pragma once

#include <cmath>
#include <cstdint>

const int FOG_RAMP_WIDTH = 256, FOG_RAMP_HEIGHT = 32;

// Fog density of the fog ramp at distance d and height h, both 0..1.
inline float EvalFogFactor(float d, float h)
{
  float v = d - 1.0f / 512.0f;
  if (v < 0 || h < 1.0f / 32.0f)
    return 0;
  if (h < 31.0f / 32.0f)
    v = v * (h - 1.0f / 32.0f) * 1.0666666f;
  v *= 8;
  if (v > 1)
    v = 1;
  // The batch's fog curve, sqrt(i / 255), worked out here: the ramp is built when the driver
  // opens, before the batch allocation fills the curve's table.
  return sqrtf((float)(int)(255.0f * v) / 255.0f);
}

// The alpha of texel (x, y) of the ramp.
inline uint8_t FogRampAlpha(int x, int y)
{
  return (uint8_t)(int)(EvalFogFactor((x + 0.5f) / FOG_RAMP_WIDTH, (y + 0.5f) / FOG_RAMP_HEIGHT) *
                        255.0f);
}
