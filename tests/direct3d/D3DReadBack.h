// The stand-in device's frame as the pixel checks take it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Platform/D3D8/D3D8.h"

// The back buffer as red, green, blue, alpha rows, top row first, alpha opaque; its size in
// `width` and `height` when given.
inline std::vector<uint8_t> D3DFrameRGBA(IDirect3DDevice8* device, int* width = nullptr, int* height = nullptr)
{
  std::vector<BYTE> bgra;
  int w = 0, h = 0;
  EXPECT_TRUE(device && device->ReadBackBuffer(&bgra, &w, &h));
  if (width)
    *width = w;
  if (height)
    *height = h;
  std::vector<uint8_t> rgba(bgra.size());
  for (size_t i = 0; i + 3 < bgra.size(); i += 4)
  {
    rgba[i] = bgra[i + 2];
    rgba[i + 1] = bgra[i + 1];
    rgba[i + 2] = bgra[i];
    rgba[i + 3] = 255;
  }
  return rgba;
}
