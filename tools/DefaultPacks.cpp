// ydefaultpacks: writes the texture packs every open loads into <out>/Textures: "T00" with the
// default picture "notex" and "white", and "Lens" with the flare dot "dot_r".
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/TexPackWriter.h"

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    fprintf(stderr, "usage: ydefaultpacks OUTDIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/Textures";
  std::filesystem::create_directories(dir);

  // notex: a magenta and black checker no real texture is mistaken for.
  const int side = 16;
  TBytes notex, white((size_t)side * side * 3, 255);
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++)
    {
      const bool on = ((x / 4) ^ (y / 4)) & 1;
      notex.push_back(on ? 255 : 0);
      notex.push_back(0);
      notex.push_back(on ? 255 : 0);
    }
  CPackWriter t00;
  t00.mfAdd("notex", TexPackLump(side, side, 2, notex), true);
  t00.mfAdd("white", TexPackLump(side, side, 2, white), true);

  // dot_r: a soft red dot fading to clear at the edge.
  const int dot = 32;
  TBytes dotTexels;
  for (int y = 0; y < dot; y++)
    for (int x = 0; x < dot; x++)
    {
      const float dx = (x + 0.5f) / dot * 2 - 1, dy = (y + 0.5f) / dot * 2 - 1;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float a = r >= 1 ? 0.0f : (1 - r) * (1 - r);
      dotTexels.push_back(255);
      dotTexels.push_back((uint8_t)(96 * a));
      dotTexels.push_back((uint8_t)(64 * a));
      dotTexels.push_back((uint8_t)(255 * a));
    }
  CPackWriter lens;
  lens.mfAdd("dot_r", TexPackLump(dot, dot, 3, dotTexels), true);

  if (!t00.mfWrite((dir + "/T00.ytx").c_str()) || !lens.mfWrite((dir + "/Lens.ytx").c_str()))
  {
    fprintf(stderr, "ydefaultpacks: cannot write the packs into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
