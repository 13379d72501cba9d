// The tree scene that the tree pixel tests of both back-ends draw: a box room of blue walls and a
// tree effector whose bark and leaves are flat textures of one colour each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/WorldWriter.h"

const uint8_t kTreeBark[3] = {200, 100, 0}, kTreeLeaves[3] = {0, 200, 0}, kTreeWall[3] = {0, 0, 255};
// The walls' blue times a lightmap of 63, shifted by the two overbright bits.
const uint8_t kTreeWallRgb[3] = {0, 0, 252};

// A tree 64 units to a tree unit: its trunk 32 units across, standing from 16 to 48 units above
// its origin, its first branches from 64 up; the bark and leaves drawn with their textures alone.
const char* const kTreeScript =
    ".StartScript\n"
    ".Effector 'probe/bark' { Params { Cull = None } Layer { Map = probe/bark } }\n"
    ".Effector 'probe/leaves' { Params { Cull = None } Layer { Map = probe/leaves } }\n"
    ".Effector 'probe/tree'\n{\n  ClientEffect 'Tree' { EfBark 'probe/bark' EfLeaves 'probe/leaves'\n"
    "    TreeDepth = 10 Depth = 0.2 Balance = 0.5 Fullness = 0 Twist = 30 Scale = 64\n"
    "    BranchSize = 0.25 LeafSize = 0.3 Character = 0 }\n}\n"
    ".EndScript\n";

// Writes the room (world "probe"), the two textures and the script under `root`; false when a
// file is not written.
inline bool WriteTreeScene(const std::string& root)
{
  SBoxRoom box;
  for (int i = 0; i < 6; i++)
  {
    std::copy(kTreeWall, kTreeWall + 3, box.mColors[i]);
    box.mLights[i][0] = box.mLights[i][1] = box.mLights[i][2] = 63;
  }
  if (!WriteBoxRoom(root, "probe", box) || !WriteFlatTexture(root + "/Textures", "probe/bark", kTreeBark) ||
      !WriteFlatTexture(root + "/Textures", "probe/leaves", kTreeLeaves))
    return false;
  std::ofstream script(root + "/Effectors/trees.yes", std::ios::binary);
  script << kTreeScript;
  return (bool)script;
}

// Pixels of an RGBA image within `tolerance` of a colour.
inline int CountColour(const std::vector<uint8_t>& image, const uint8_t* rgb, int tolerance)
{
  int n = 0;
  for (size_t i = 0; i + 3 < image.size(); i += 4)
    n += std::abs(image[i] - rgb[0]) <= tolerance && std::abs(image[i + 1] - rgb[1]) <= tolerance &&
         std::abs(image[i + 2] - rgb[2]) <= tolerance;
  return n;
}
