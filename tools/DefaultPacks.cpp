// ydefaultpacks: writes the texture packs every open loads into <out>/Textures: "T00" with the
// default picture "notex", "white" and the fog ramp "fog" (for the back-end that loads it), "Lens"
// with the flare dots "dot_r" (red, fading to black and clear at the edge) and "dot_w" (white,
// fading to clear), and "Procs" with the pictures of the sample world's procedural water, sparks
// and glass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "RenderDll/Common/Batch/FogRamp.h"
#include "tools/FileOutput.h"
#include "tools/TexPackWriter.h"
#include "tools/ToolMain.h"

int main(int argc, char** argv)
{
  ToolStart();
  static const char kTool[] = "ydefaultpacks";
  static const char kUsage[] = "usage: ydefaultpacks OUTDIR\n";
  if (ToolAsksHelp(argc, argv))
    return ToolHelp(kTool, kUsage);
  if (int wrong = ToolCheckOneArgument(kTool, kUsage, "OUTDIR", argc, argv))
    return wrong;
  // The three packs are one output: a failure leaves none of them, nor the folder made for them.
  COutputSet output;
  const std::string dir = std::string(argv[1]) + "/Textures";
  if (!ToolMakeFolder(kTool, dir))
    return 1;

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
  TBytes fog;
  for (int y = 0; y < FOG_RAMP_HEIGHT; y++)
    for (int x = 0; x < FOG_RAMP_WIDTH; x++)
    {
      const uint8_t texel[4] = {255, 255, 255, FogRampAlpha(x, y)};
      fog.insert(fog.end(), texel, texel + 4);
    }
  t00.mfAdd("fog", TexPackLump(FOG_RAMP_WIDTH, FOG_RAMP_HEIGHT, 3, fog), true);

  // dot_r: a soft red dot fading to black and clear at the edge. The dynamic light's spot pass
  // adds the dot's colour (times the frame's) whatever its alpha, with its coordinates clamped
  // to the rim, over every triangle the spot's square reaches a part of: a red rim would tint the
  // faces beyond the spot, more or less as triangles come into the pass. The disc touches the
  // square's sides, so the outer ring of texels is cleared where the disc still reaches it. The
  // red stays full over the middle fifth, where particles take it.
  const int dot = 32;
  TBytes dotTexels;
  for (int y = 0; y < dot; y++)
    for (int x = 0; x < dot; x++)
    {
      const float dx = (x + 0.5f) / dot * 2 - 1, dy = (y + 0.5f) / dot * 2 - 1;
      const float r = std::sqrt(dx * dx + dy * dy);
      const bool ring = x == 0 || y == 0 || x == dot - 1 || y == dot - 1;
      const float a = r >= 1 ? 0.0f : (1 - r) * (1 - r);
      const float red = r >= 1 || ring ? 0.0f : std::min(1.0f, (1 - r) * 1.25f);
      dotTexels.push_back((uint8_t)(255 * red));
      dotTexels.push_back((uint8_t)(96 * a));
      dotTexels.push_back((uint8_t)(64 * a));
      dotTexels.push_back((uint8_t)(255 * a));
    }
  // dot_w: white, fading to clear, for what takes its colour from elsewhere and blends by alpha.
  TBytes whiteDot = dotTexels;
  for (size_t i = 0; i < whiteDot.size(); i += 4)
    whiteDot[i] = whiteDot[i + 1] = whiteDot[i + 2] = 255;
  CPackWriter lens;
  lens.mfAdd("dot_r", TexPackLump(dot, dot, 3, dotTexels), true);
  lens.mfAdd("dot_w", TexPackLump(dot, dot, 3, whiteDot), true);

  // Procs: the paletted pictures of the sample procedures, 64 x 64 as the procedures are.
  const int proc = 64;
  TBytes sea(1024), fire(1024), stone(1024);
  for (int i = 0; i < 256; i++)
  {
    const uint8_t seaEntry[4] = {(uint8_t)(i / 4), (uint8_t)(40 + i / 2), (uint8_t)(96 + i * 5 / 8), 255};
    const uint8_t fireEntry[4] = {(uint8_t)std::min(255, i * 3), (uint8_t)std::max(0, std::min(255, i * 3 - 255)),
                                  (uint8_t)std::max(0, i * 3 - 510), 255};
    const uint8_t stoneEntry[4] = {(uint8_t)i, (uint8_t)i, (uint8_t)(i * 7 / 8), 255};
    std::copy(seaEntry, seaEntry + 4, sea.begin() + i * 4);
    std::copy(fireEntry, fireEntry + 4, fire.begin() + i * 4);
    std::copy(stoneEntry, stoneEntry + 4, stone.begin() + i * 4);
  }
  TBytes pool, embers((size_t)proc * proc, 0), pane, glass;
  for (int y = 0; y < proc; y++)
    for (int x = 0; x < proc; x++)
    {
      pool.push_back((uint8_t)(((x / 8) ^ (y / 8)) & 1 ? 200 : 90));   // tiles under the water
      pane.push_back((uint8_t)(x * 4));                              // a ramp behind the glass
      glass.push_back((uint8_t)(((x * x + y * y) >> 5) & 3));        // rings that shift columns
    }
  CPackWriter procs;
  procs.mfAdd("pool", TexPackLump(proc, proc, 0, pool, &sea), true);
  procs.mfAdd("embers", TexPackLump(proc, proc, 0, embers, &fire), true);
  procs.mfAdd("pane", TexPackLump(proc, proc, 0, pane, &stone), true);
  procs.mfAdd("glass", TexPackLump(proc, proc, 0, glass, &stone), true);

  if (!t00.mfWrite((dir + "/T00.ytx").c_str()) || !lens.mfWrite((dir + "/Lens.ytx").c_str()) ||
      !procs.mfWrite((dir + "/Procs.ytx").c_str()) || !output.mfKeep())
  {
    fprintf(stderr, "%s: %s\n", kTool, FileOutputError().c_str());
    return 1;
  }
  return 0;
}
