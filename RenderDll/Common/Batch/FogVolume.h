// A fog volume of the world as the render batch reads it: the batch of a fogged surface points at
// one (`mpFogVolume`), and the fog evaluators and layers read its colour, plane and wave.
#pragma once

#include <cstdint>

struct SBspFogVolume
{
  int mnBrush;
  float mMins[3], mMaxs[3];
  uint32_t mColor;         // R, G, B bytes in that order, then 255; B, G, R for a back-end of
                           // 0xAARRGGBB colours, whose effectors keep their colours exchanged
  float mTexScale;         // fog texture-coordinate scale
  float mFogValues[12];    // the fog effector's words, bit for bit: colour (4), axis (an int),
                           // density, wave (6, type and clamp ints)
  float mPlaneNormal[3];
  float mPlaneDist;
};

// The loaded world's fog volume number `fog`; null without a world or such a volume. The world
// model answers it, so that the batch needs nothing of the model's own records.
SBspFogVolume* WorldFogVolume(int fog);
