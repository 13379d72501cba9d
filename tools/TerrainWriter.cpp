/*
 * Writes terrain files through WriteFileWhole: a height map made of an 8-byte size header and raw
 * floats, a byte-per-cell static map with an optional numbered name list beside it, and a checker
 * TGA used as a cover picture. Heights come from TerrainDescHeight, which is a plain plus a
 * Gaussian hill minus a Gaussian valley, sampled once per cell by TerrainDescHeights.
 * WriteSampleTerrain makes the folder first, then writes the height map, the static map and the
 * cover in that order.
 */
#include "tools/TerrainWriter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/FileOutput.h"

namespace
{
// An uncompressed 32-bit TGA, rows from the bottom, BGRA.
bool WriteCheckerTga(const std::string& path, int size)
{
  // The 18-byte header comes first, then size x size texels of 4 bytes each, all zero-filled so
  // unset header bytes stay 0.
  std::vector<uint8_t> file(18 + (size_t)size * size * 4, 0);
  file[2] = 2;
  // Width and height are stored little-endian in 16 bits, so a size above 65535 wraps.
  file[12] = (uint8_t)(size & 255), file[13] = (uint8_t)(size >> 8);
  file[14] = (uint8_t)(size & 255), file[15] = (uint8_t)(size >> 8);
  file[16] = 32;
  // The descriptor gives 8 alpha bits and leaves the top-left origin bit clear, so rows run from
  // the bottom.
  file[17] = 8;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++)
    {
      uint8_t* t = &file[18 + ((size_t)y * size + x) * 4];
      // The squares are 16 texels on a side; for example, x = 20 and y = 5 gives (1 + 0) % 2 = 1,
      // which is brown.
      const bool green = ((x / 16) + (y / 16)) % 2 == 0;
      t[0] = green ? 40 : 30, t[1] = green ? 200 : 90, t[2] = green ? 40 : 150, t[3] = 255;
    }
  return WriteFileWhole(path, file.data(), file.size());
}
}  // namespace

bool WriteTerrainHeightMap(const std::string& path, int width, int height,
                           const std::vector<float>& heights)
{
  std::vector<uint8_t> file(8 + heights.size() * 4);
  const int32_t size[2] = {width, height};
  // Both int32 values are copied in host byte order.
  memcpy(file.data(), size, 8);
  if (!heights.empty())
    memcpy(file.data() + 8, heights.data(), heights.size() * 4);
  return WriteFileWhole(path, file.data(), file.size());
}

bool WriteTerrainStaticMap(const std::string& path, int width, int height,
                           const std::vector<unsigned char>& map,
                           const std::vector<std::string>& names)
{
  // The map must hold exactly width x height bytes, or nothing is written.
  if (map.size() != (size_t)width * height || !WriteFileWhole(path, map.data(), map.size()))
    return false;
  if (names.empty())
    return true;
  std::string text;
  for (size_t i = 0; i < names.size(); i++)
    text += names[i] + " " + std::to_string(i + 1) + "\n";
  std::filesystem::path list(path);
  // For example, "yard.smp" becomes "yard.txt".
  list.replace_extension(".txt");
  return WriteFileWhole(list.string(), text.data(), text.size());
}

float TerrainDescHeight(const STerrainDesc& d, float r, float c)
{
  auto bump = [r, c](float r0, float c0, float radius) {
    const float dr = r - r0, dc = c - c0;
    // The value is 1 at the centre and about 0.61 at a distance of one radius.
    return expf(-(dr * dr + dc * dc) / (2 * radius * radius));
  };
  // With the defaults at (40, 40), the valley lies about 71 cells away and its bump is nearly 0,
  // so the height is about 90 + 150 = 240.
  return d.mBase + d.mHillHeight * bump(d.mHillRow, d.mHillColumn, d.mHillRadius) -
         d.mValleyDepth * bump(d.mValleyRow, d.mValleyColumn, d.mValleyRadius);
}

std::vector<float> TerrainDescHeights(const STerrainDesc& d)
{
  std::vector<float> h((size_t)d.mnSize * d.mnSize);
  for (int r = 0; r < d.mnSize; r++)
    for (int c = 0; c < d.mnSize; c++)
      h[(size_t)r * d.mnSize + c] = TerrainDescHeight(d, (float)r, (float)c);
  return h;
}

bool WriteSampleTerrain(const std::string& dir, const std::string& name, const STerrainDesc& d,
                        bool cover)
{
  if (!MakeOutputFolder(dir))
    return false;
  const std::string base = (std::filesystem::path(dir) / name).string();
  // A few statics around the hill's foot; the list's first line names index 0, which the map
  // never uses, so the statics take indices 1 and 2 of three names.
  std::vector<unsigned char> map((size_t)d.mnSize * d.mnSize, 0);
  const int n = d.mnSize;
  for (int k = 0; k < 6; k++)
  {
    // With the hill at (40, 40), k = 0 gives (60, 60) and k = 5 gives (40, 75); cells on row 0 or
    // column 0 are skipped.
    const int r = (int)d.mHillRow + 20 - k * 4, c = (int)d.mHillColumn + 20 + k * 3;
    if (r > 0 && r < n && c > 0 && c < n)
      map[(size_t)r * n + c] = (unsigned char)(1 + k % 2);
  }
  // The && chain stops at the first failure, so files written before it stay on disk.
  return WriteTerrainHeightMap(base + ".hmp", n, n, TerrainDescHeights(d)) &&
         WriteTerrainStaticMap(base + ".smp", n, n, map, {"Rock", "Bush", "Stone"}) &&
         (!cover || WriteCheckerTga(base + "_cover.tga", 128));
}
