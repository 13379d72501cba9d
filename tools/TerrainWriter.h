// Writers of the terrain files: the height map, the static map and its companion list, and the
// sample terrain described in code (a hill, a valley, a few statics).
#pragma once

#include <string>
#include <vector>

// The height map: int32 width, int32 height, then width x height float32, rows of `width`.
bool WriteTerrainHeightMap(const std::string& path, int width, int height,
                           const std::vector<float>& heights);
// The static map (width x height bytes, rows of `width`) and, when `names` is not empty, its
// companion list beside it ("name number" lines; ".txt" in place of the map's extension).
bool WriteTerrainStaticMap(const std::string& path, int width, int height,
                           const std::vector<unsigned char>& map,
                           const std::vector<std::string>& names);

// The sample terrain's description.
struct STerrainDesc
{
  int mnSize = 128;                  // cells along each side
  float mHillRow = 40, mHillColumn = 40, mHillHeight = 150, mHillRadius = 18;
  float mValleyRow = 92, mValleyColumn = 88, mValleyDepth = 30, mValleyRadius = 14;
  float mBase = 90;                  // height of the plain, before the height scale
};
// Height of the described terrain at file row r, column c: a Gaussian hill and valley on a plain.
float TerrainDescHeight(const STerrainDesc& d, float r, float c);
// The file heights of the whole description, rows of mnSize.
std::vector<float> TerrainDescHeights(const STerrainDesc& d);
// Writes "<name>.hmp", "<name>.smp" and "<name>.txt" into `dir` (created when missing), with
// three statics ("Rock", "Bush", "Stone"); and "<name>_cover.tga" when `cover` is set: a
// 128 x 128 green-and-brown checker.
bool WriteSampleTerrain(const std::string& dir, const std::string& name, const STerrainDesc& d,
                        bool cover);
