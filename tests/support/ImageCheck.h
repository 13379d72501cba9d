// Pixel checks of images read back from Mesa: RGBA bytes, row 0 first. A check that fails saves
// the image it compared as PNG in the working directory (a test's own directory, kept when the
// test fails) and names the file in its message; a comparison with a whole expected image saves
// that one beside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Every channel of `got` within `tolerance` of `want`, both `width` x `height`.
::testing::AssertionResult ImagesNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                      int width, int height, int tolerance, const std::string& name);

// One point of an image and the colour it should have; a negative channel is not compared.
struct SPixelProbe
{
  int x, y;      // column, and row counted from row 0 of the image
  int rgba[4];   // 0..255, or -1
};

// Every probe of `image` within `tolerance` of its colour.
::testing::AssertionResult PixelsNear(const uint8_t* image, int width, int height,
                                      const std::vector<SPixelProbe>& probes, int tolerance,
                                      const std::string& name);

// Saves an image as "<suite>.<test>.<name>.png" in the working directory; the path, or why not.
std::string SaveTestImage(const uint8_t* image, int width, int height, const std::string& name);
