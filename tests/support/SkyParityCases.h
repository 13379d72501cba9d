// The sky and flare scenes that both back-ends' Mesa tests draw, with what the frame shows at the
// centre of the view: the same script colours and textures give the same pixels through either
// plug-in. Colours are as a script writes them (red, green, blue, alpha); a back-end that stores
// them otherwise converts them on the way in.
#pragma once

#include <cstdio>
#include <string>

#include "RenderDll/Common/Effectors/Effector.h"

// Compiles a sky script's colours into the effector tables, as a world's sky effector does, in
// the order of the back-end that is running.
inline void CompileSkyColours(const char* script)
{
  SEffector ef{};
  snprintf(ef.mName, sizeof(ef.mName), "Sky/colours");
  std::string text = script;
  gEf.mfCompile(&ef, &text[0]);
  for (int i = 0; i < ef.mLayers.Num(); i++)
    LayerRelease(&ef.mLayers[i]);
  ef.mLayers.Free();
}

// Face texture of sky-box slot i ("rt", "bk", "lf", "ft", "up", "dn").
inline void SkyFaceColour(int i, int rgb[3])
{
  rgb[0] = 40 * i;
  rgb[1] = 200 - 30 * i;
  rgb[2] = 100;
}

// The eye at the origin looking along an axis; the centre shows the face in sky-box slot
// mnTexture.
struct SSkyViewCase
{
  const char* mName;
  float mForward[3], mLeft[3], mUp[3];
  int mnTexture;
};
const SSkyViewCase kSkyViews[] = {
  {"+x rt", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},  {"-x lf", {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 2},
  {"+y bk", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, 1}, {"-y ft", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 3},
  {"down dn", {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, 5},
};
// Looking up, at the clouds.
const SSkyViewCase kSkyUp = {"up", {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, 4};

// A white face under this border colour, without and with a lightning flash (1.5 times brighter,
// a full component staying full).
const char kSkyBorderScript[] = "Params { SkyBorderColor (1 0.4 0.2 1) }";
const int kSkyBorderSeen[3] = {255, 102, 51};
const int kSkyFlashSeen[3] = {255, 153, 76};

// A gradient layer over a white texture shows the tess point's colour at the point; the script
// gives layer 0 that colour for the point and both smooth corners (the point lies within both
// zones).
const char kSkyPointScript[] =
    "Layer { SkyPointColor (0.2 0.4 0.8 1) SkySmoothCornerColor0 (0.2 0.4 0.8 1) "
    "SkySmoothCornerColor1 (0.2 0.4 0.8 1) }";
const int kSkyPointSeen[3] = {51, 102, 204};

// A white flare of this colour, added over black on the sun straight ahead.
const float kSunFlareColour[4] = {1.0f, 0.5f, 0.0f, 0.5f};
const int kSunFlareSeen[3] = {255, 127, 0};
