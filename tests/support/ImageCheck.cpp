/*
 * Builds the image checks' failure messages. ImagesNear and PixelsNear compare RGBA bytes and
 * gather what differs. Only when a check fails do they call SaveTestImage, which writes the image
 * as PNG under a name built from the running gtest test and returns its absolute path or a
 * bracketed note. ImagesNear saves both images, the expected one with ".want" added to its name.
 */
#include "tests/support/ImageCheck.h"

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tools/Png.h"

std::string SaveTestImage(const uint8_t* image, int width, int height, const std::string& name)
{
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string file = name + ".png";
  // Outside a running test, current_test_info is null and the file is plainly "<name>.png".
  if (test)
    file = std::string(test->test_suite_name()) + "." + test->name() + "." + file;
  // Parametrised tests are named "Instance/Suite.Test/Param": one file in the test's directory.
  std::replace(file.begin(), file.end(), '/', '_');
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(file, ec);
  // A null image or a non-positive size gives the note without writing anything.
  if (!image || width <= 0 || height <= 0 || !WritePNG(path.string(), width, height, image))
    return "(" + file + " not saved)";
  return path.string();
}

::testing::AssertionResult ImagesNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                      int width, int height, int tolerance, const std::string& name)
{
  // Width is cast before multiplying, so the product is taken in size_t: 640 x 480 gives 1228800
  // bytes.
  const size_t size = (size_t)width * height * 4;
  if (got.size() != size || want.size() != size)
    return ::testing::AssertionFailure() << name << ": " << got.size() << " and " << want.size()
                                         << " bytes for a " << width << " x " << height << " image";
  int bad = 0;
  size_t first = 0;
  // bad++ == 0 is true only at the first differing channel, so first keeps that index while bad
  // counts every channel out of tolerance.
  for (size_t i = 0; i < size; i++)
    if (std::abs(got[i] - want[i]) > tolerance && bad++ == 0)
      first = i;
  if (!bad)
    return ::testing::AssertionSuccess();
  // For width 10 and first 93: pixel 23, so (3, 2) channel 1.
  const size_t pixel = first / 4;
  return ::testing::AssertionFailure()
         << name << ": " << bad << " channels differ by more than " << tolerance << ", the first at ("
         << pixel % width << ", " << pixel / width << ") channel " << first % 4 << ": "
         << (int)got[first] << " for " << (int)want[first] << "\n  compared: "
         << SaveTestImage(got.data(), width, height, name) << "\n  expected: "
         << SaveTestImage(want.data(), width, height, name + ".want");
}

::testing::AssertionResult PixelsNear(const uint8_t* image, int width, int height,
                                      const std::vector<SPixelProbe>& probes, int tolerance,
                                      const std::string& name)
{
  std::ostringstream wrong;
  for (const SPixelProbe& p : probes)
  {
    // A probe outside the image is reported and never read.
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height)
    {
      wrong << "\n  (" << p.x << ", " << p.y << ") lies outside " << width << " x " << height;
      continue;
    }
    const uint8_t* px = image + ((size_t)p.y * width + p.x) * 4;
    // The break on a mismatch gives each probe at most one line, showing all four channels.
    for (int c = 0; c < 4; c++)
      if (p.rgba[c] >= 0 && std::abs(px[c] - p.rgba[c]) > tolerance)
      {
        wrong << "\n  (" << p.x << ", " << p.y << "): " << (int)px[0] << " " << (int)px[1] << " "
              << (int)px[2] << " " << (int)px[3] << " for " << p.rgba[0] << " " << p.rgba[1] << " "
              << p.rgba[2] << " " << p.rgba[3] << " (-1 not compared)";
        break;
      }
  }
  // An empty probe list succeeds.
  if (wrong.str().empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << ": pixels beyond " << tolerance << wrong.str()
                                       << "\n  compared: " << SaveTestImage(image, width, height, name);
}
