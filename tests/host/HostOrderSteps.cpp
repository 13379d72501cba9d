// The steps of host orders, the tables they name, the host's state they lead to, and the orders
// a seed gives (tests/host/HostOrder.h).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <strings.h>

#include <gtest/gtest.h>

#include "tests/host/HostOrder.h"

// ---- the tables the steps name ----

const char* const kOrderWorlds[kOrderWorldCount] = {"sample.ylv", "second.ylv",
                                                     "Order/missing.ylv"};
const char* const kOrderModels[kOrderModelCount] = {"sample.ymm", "sample.ymd",
                                                     "Order/missing.ymm"};
// Loose images of the build's data (the sample world's brick, and a picture with alpha that
// neither world draws with), the picture of a texture procedure the sample world draws, a name
// nothing answers (the default picture), and the first font's picture.
const char* const kOrderTextureNames[kOrderTextureNameCount] = {
    "Walls/brick", "Effects/smoke", "Procs/embers", "Order/missing", "Fonts/Font_medium"};
const char* const kOrderEffectors[kOrderEffectorCount] = {"Walls/Brick", "Ceilings/Plaster",
                                                          "Order/missing"};
// Surfaces of procedures (the pool, the ember wall), the lamp's flare and the corona it draws
// through, the sky, the yard's terrain, the trees' bark, and the skins of the sample models.
const SOrderWorldEffector kOrderWorldEffectors[kOrderWorldEffectorCount] = {
    {"Liquids/Pool", 1, true}, {"Effects/EmberWall", 1, true}, {"Effects/LampFlare", 2},
    {"Effects/Corona", 2},    {"Sky/Day", 1},             {"Terrain/Yard", 2},
    {"Trees/Bark", 9},        {"Models/SampleMesh", 4},   {"Models/SampleFigure", 5}};
// Pictures whose channels and corners tell apart.
const char* const kOrderPictures[kOrderPictureCount] = {"quarters", "red", "green", "blue"};

const char* OrderEffectorName(int effector)
{
  const int world = effector - kOrderEffectorCount;
  return world < 0 ? kOrderEffectors[effector] : kOrderWorldEffectors[world].mName;
}

int OrderEffectorType(int effector)
{
  const int world = effector - kOrderEffectorCount;
  return world < 0 ? 1 : kOrderWorldEffectors[world].mType;
}

int OrderEffectorOf(const char* name)
{
  for (int i = 0; i < kOrderWorldEffectorCount; i++)
    if (!strcmp(kOrderWorldEffectors[i].mName, name))
      return kOrderEffectorCount + i;
  for (int i = 0; i < kOrderEffectorCount; i++)
    if (!strcmp(kOrderEffectors[i], name))
      return i;
  ADD_FAILURE() << "no effector " << name << " in the host-order tables";
  return 0;
}

const char kOrderCopiedEffector[] = "Effects/Smoke";

int OrderTextureOfEffector(const char* effector)
{
  for (int i = 0; i < kOrderTextureNameCount; i++)
    if (!strcasecmp(kOrderTextureNames[i], effector))
      return i;
  return -1;
}

bool OrderNameAnswers(const char* name)
{
  return strncmp(name, "Order/", 6) != 0;
}

// Bit 0 frees everything, bit 1 builds the defaults again; the others mean nothing.
const int kOrderFreeFlags[kOrderFreeFlagCount] = {0, 1, 2,  3,  4,   5,  6,       7,
                                                  8, 9, 16, 17, 256, -1, INT_MIN, INT_MAX};
// A frame's time, half a second, a few seconds, and a long pause.
const float kOrderClockSteps[kOrderClockStepCount] = {0.05f, 0.5f, 7.25f, 1000.0f};

// Cameras on what stays still from frame to frame (no particle or procedure in view, and no tree:
// trees grow from a generator the process shares, so that a world loaded again grows others): the
// hall, where the spots stand, from two corners; the misty room; the yard under the sky; the
// second world's bump-mapped wall, its sky zone, and its pool room, where the spots stand too.
const SOrderShot kOrderShots[kOrderShotCount] = {
    {"hall", {-8, 150, 110, 15, -120, 0}, 0},      {"hall_side", {-8, -40, 110, 15, 135, 0}, 0},
    {"mist", {150, 0, 64, 0, 180, 0}, 0},          {"yard", {500, 0, 64, -20, 0, 0}, 0},
    {"bump_wall", {-64, -100, 80, -30, 90, 0}, 1}, {"sky_zone", {-64, -100, 80, -30, 75, 0}, 1},
    {"pool", {-200, -100, 120, 12, 34, 0}, 1},
};

// The hall's spots, seen from both hall cameras, and the lamps about them.
const float kNaN = NAN, kEndless = INFINITY;
const float kOrderPlaces[kOrderSpots][3] = {
    {-48, 4, 80}, {-48, 56, 64}, {-20, 60, 40}, {kNaN, 4, 80}, {1e30f, -1e30f, 1e30f}};
const SOrderLamp kOrderLampLights[kOrderLamps] = {
    {{-60, 40, 100}, {1.0f, 0.8f, 0.5f}, 160},
    {{-20, 0, 90}, {0.5f, 0.7f, 1.0f}, 120},
    {{-40, 80, 70}, {1.0f, 0.3f, 0.3f}, 100},
    {{0, 40, 120}, {0.4f, 1.0f, 0.4f}, 140},
    {{-40, 40, 90}, {kNaN, 0.5f, kNaN}, 120},
    {{-40, 20, 90}, {1.0f, -kEndless, 1e30f}, kEndless},
    {{kNaN, 40, kEndless}, {1.0f, 1.0f, 1.0f}, kNaN},
};

const SOrderViewEdge kOrderViewEdges[kOrderViewEdgeCount] = {
    {"none", order::VIEW_EDGE_NONE, 0},        {"time_nan", order::VIEW_EDGE_TIME, kNaN},
    {"time_endless", order::VIEW_EDGE_TIME, kEndless},
    {"time_huge", order::VIEW_EDGE_TIME, 1e30f},
    {"time_negative", order::VIEW_EDGE_TIME, -1e30f},
    {"origin_nan", order::VIEW_EDGE_ORIGIN, kNaN},
    {"origin_endless", order::VIEW_EDGE_ORIGIN, kEndless},
    {"origin_huge", order::VIEW_EDGE_ORIGIN, 1e30f},
    {"angles_nan", order::VIEW_EDGE_ANGLES, kNaN},
    {"angles_huge", order::VIEW_EDGE_ANGLES, 1e30f},
    {"fov_nan", order::VIEW_EDGE_FOV, kNaN},
    {"fov_huge", order::VIEW_EDGE_FOV, 1e30f},
};

const SOrderEdgeCall kOrderEdgeCalls[kOrderEdgeCallCount] = {
    // Sizes of nothing, negative and beyond any device, with the host's texels or none.
    {"mfCreateTexture -16 x 16", EDGE_ANY, EDGE_KEEPS},
    {"mfCreateTexture 16 x 0", EDGE_ANY, EDGE_KEEPS},
    {"mfCreateTexture 0 x 0 without texels", EDGE_ANY, EDGE_KEEPS},
    {"mfCreateTexture INT_MIN x 16", EDGE_ANY, EDGE_KEEPS},
    {"mfCreateTexture 65536 x 65536 without texels", EDGE_ANY, EDGE_KEEPS},
    {"mfCreateTexture INT_MAX x INT_MAX without texels", EDGE_ANY, EDGE_KEEPS},
    {"mfCreateVideoSurface -16 x 16", EDGE_NO_VIDEO, EDGE_KEEPS},
    {"mfCreateVideoSurface 0 x 0", EDGE_NO_VIDEO, EDGE_KEEPS},
    {"mfCreateVideoSurface 65536 x 65536", EDGE_NO_VIDEO, EDGE_KEEPS},
    {"mfCreateVideoSurface INT_MAX x INT_MAX", EDGE_NO_VIDEO, EDGE_KEEPS},
    {"mfUploadTexture -16 x 16", EDGE_MADE, EDGE_KEEPS},
    {"mfUploadTexture 0 x 0", EDGE_MADE, EDGE_KEEPS},
    {"mfUploadTexture 65536 x 65536 without texels", EDGE_MADE, EDGE_KEEPS},
    {"mfUpdateTexture -16 x 16", EDGE_MADE, EDGE_KEEPS},
    {"mfUpdateTexture 16 x 0", EDGE_MADE, EDGE_KEEPS},
    {"mfUpdateTexture INT_MAX x 16", EDGE_MADE, EDGE_KEEPS},
    {"mfCreateSubTexture -16 x 16", EDGE_MADE, EDGE_KEEPS},
    {"mfCreateSubTexture 65536 x 65536", EDGE_MADE, EDGE_KEEPS},
    // Colours, places and scales not a number, endless and huge.
    {"mfClearColor nan", EDGE_ANY, EDGE_KEEPS},
    {"mfClearColor endless", EDGE_ANY, EDGE_KEEPS},
    {"mfClearColor huge", EDGE_ANY, EDGE_KEEPS},
    {"mfDrawPoints nan colour", EDGE_ANY, EDGE_KEEPS},
    {"mfDrawLines endless colour", EDGE_ANY, EDGE_KEEPS},
    {"mfDrawPoints nan places", EDGE_ANY, EDGE_KEEPS},
    {"mfDrawLines huge places", EDGE_ANY, EDGE_KEEPS},
    {"mfDrawChar nan colour and scale", EDGE_ANY, EDGE_KEEPS},
    {"mfDrawPartialPicForTex nan colour", EDGE_MADE, EDGE_KEEPS},
    {"mfDrawEf nan colour", EDGE_EFFECTOR, EDGE_KEEPS},
    {"mfDrawPartialEf nan scales", EDGE_EFFECTOR, EDGE_KEEPS},
    {"mfSetFog nan over a frame then none", EDGE_ANY, EDGE_KEEPS},
    // The defaults built and what is queued cleared, outside a frame or within one.
    {"mfBuildDefault", EDGE_ANY, EDGE_KEEPS},
    {"mfClearRendItems", EDGE_ANY, EDGE_KEEPS},
    {"mfClearPolys", EDGE_ANY, EDGE_KEEPS},
    {"mfFlush2D sorted", EDGE_ANY, EDGE_KEEPS},
    {"mfRebindTextures", EDGE_ANY, EDGE_KEEPS},
    // Copies and frees of effectors, and handles used after their free.
    {"mfCopyEf then mfFreeEf of the copy", EDGE_ANY, EDGE_KEEPS},
    {"mfDrawEf of a freed effector", EDGE_STALE_EFFECTOR, EDGE_KEEPS},
    {"mfFreeEf of the first effector", EDGE_EFFECTOR | EDGE_LIFETIME, EDGE_FREES_EFFECTOR},
    {"mfFreeEf of the pool", EDGE_LIFETIME, EDGE_KEEPS, "Liquids/Pool"},
    {"mfFreeEf of the ember wall", EDGE_LIFETIME, EDGE_KEEPS, "Effects/EmberWall"},
    {"mfFreeEf of the sky", EDGE_LIFETIME, EDGE_KEEPS, "Sky/Day"},
    {"mfFreeEf of the brick of lightmap page 0", EDGE_LIFETIME, EDGE_KEEPS, "Walls/Brick", 0},
    {"mfFreeEf of the corona", EDGE_LIFETIME, EDGE_KEEPS, "Effects/Corona"},
    {"mfDrawPicForTex of a texture kept past its free", EDGE_STALE_TEXTURE | EDGE_LIFETIME,
     EDGE_KEEPS},
    {"mfUpdateTexture of a texture kept past its free", EDGE_STALE_TEXTURE | EDGE_LIFETIME,
     EDGE_KEEPS},
};

// Fogs that show, each in a colour the sample world's walls lack: a linear one that ends 200
// units away, exponential ones of densities 0.002 and 0.003 a unit; then each mode's range at
// its edges (a linear range of 0.0001 ends the fog at its start).
const SOrderFog kOrderFogs[kOrderFogCount] = {
    {"none", "None", {0, 0, 0}, 0},
    {"linear", "Linear", {0, 1, 0}, 0.02f},
    {"linear_0", "Linear", {0, 1, 0}, 0},
    {"linear_at_start", "Linear", {0, 1, 0}, 0.0001f},
    {"linear_nan", "Linear", {kNaN, kEndless, -kEndless}, kNaN},
    {"linear_endless", "Linear", {0, 1, 0}, kEndless},
    {"exp", "Exp", {0, 0, 1}, 20},
    {"exp_0", "Exp", {0, 0, 1}, 0},
    {"exp_nan", "Exp", {0, 0, 1}, kNaN},
    {"exp_endless", "Exp", {0, 0, 1}, kEndless},
    {"exp2", "Exp2", {1, 0, 1}, 30},
    {"exp2_negative", "Exp2", {1, 0, 1}, -1},
    {"exp2_endless", "Exp2", {1, 0, 1}, kEndless},
};

// Console variables that a frame reads (not a load or an open), the default first; then the
// window's, which the open reads.
const SOrderVariable kOrderVariableTable[kOrderVariables] = {
    {"r_SkyAlways", {"0", "1"}, false},
    {"r_DetailTextures", {"0", "1"}, false},
    {"r_Shadows", {"0", "1"}, false},
    {"r_ZNear", {"4", "12"}, false},
    {"r_ZFar", {"8192", "500"}, false},
    {"r_SkyFlat", {"0", "1"}, false},
    {"r_SkyColor", {"Black", "Red"}, false},
    {"r_NoPortals", {"0", "1"}, false},
    {"r_Coronas", {"1", "0"}, false},
    {"r_SunFlares", {"1", "0"}, false},
    {"r_NoLightStyles", {"0", "1"}, false},
    {"r_DrawObjects", {"1", "0"}, false},
    {"r_DrawWorld", {"1", "0"}, false},
    {"r_AmbientLightScale", {"0.5", "1"}, false},
    {"r_Curves", {"1", "0"}, false},
    {"r_DetailScale", {"8", "2"}, false},
    {"r_SmoothDlights", {"0", "1"}, false},
    {"r_DirectLightScale", {"1", "0.5"}, false},
    {"r_NoVis", {"0", "1"}, false},
    {"r_HWLights", {"1", "0"}, false},
    {"r_Shininess", {"15", "4"}, false},
    {"r_WaveScale", {"1", "3"}, false},
    {"r_NoMotModel", {"0", "1"}, false},
    {"r_NoMeshModel", {"0", "1"}, false},
    {"r_MotModelNoDeform", {"0", "1"}, false},
    {"r_CurveLodBias", {"150", "40"}, false},
    {"r_Texture_Filter_Anisotropic", {"0", "1"}, false},
    {"r_PortalsRecursive", {"0", "1"}, false},
    {"r_NoLightStylesFlare", {"0", "1"}, false},
    {"vid_width", {"160", "128"}, true},
    {"vid_height", {"120", "96"}, true},
    {"vid_fullscreen", {"0", "1"}, true},
    {"vid_colordepth", {"32", "16"}, true},
    {"vid_stencildepth", {"8", "0"}, true},
};

namespace
{
const char* NameOf(const char* name) { return name; }
const char* NameOf(const SOrderViewEdge& edge) { return edge.mName; }
const char* NameOf(const SOrderEdgeCall& call) { return call.mName; }
const char* NameOf(const SOrderFog& fog) { return fog.mName; }

template <class T, size_t N>
int IndexOf(const T (&table)[N], const char* name)
{
  for (size_t i = 0; i < N; i++)
    if (!strcmp(NameOf(table[i]), name))
      return (int)i;
  ADD_FAILURE() << "no " << name << " in the host-order tables";
  return 0;
}
}  // namespace

const unsigned char* OrderPictureTexels(int picture)
{
  static unsigned char texels[std::size(kOrderPictures)][kOrderPictureSide * kOrderPictureSide * 4];
  unsigned char* t = texels[picture];
  for (int y = 0; y < kOrderPictureSide; y++)
    for (int x = 0; x < kOrderPictureSide; x++)
    {
      unsigned char* p = t + (y * kOrderPictureSide + x) * 4;
      // Blue, green, red: the quarters are red, green, blue and white from the first row's start.
      static const unsigned char kQuarters[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0},
                                                    {255, 255, 255}};
      static const unsigned char kSolid[3][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
      const int quarter = (y >= kOrderPictureSide / 2) * 2 + (x >= kOrderPictureSide / 2);
      const unsigned char* c = picture == 0 ? kQuarters[quarter] : kSolid[picture - 1];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return t;
}

bool OrderStepMayMakeRecords(const SOrderStep& step, int phase)
{
  switch (step.mCall)
  {
    // What only the next frame's scene holds, closes, and the host's frees of effectors.
    case ORDER_CLOSE:
    case ORDER_FREE_EFFECTOR:
    case ORDER_STALE_TEXTURES:
    case ORDER_ENTITY:
    case ORDER_NO_ENTITY:
    case ORDER_LAMP:
    case ORDER_NO_LAMP:
    case ORDER_SET:
    case ORDER_STYLES:
    case ORDER_FOG:
    case ORDER_CLOCK: return false;
    // An open renderer builds its defaults again at a free; a closed one builds nothing.
    case ORDER_FREE: return phase == PHASE_OPEN;
    // Outside a frame: the uses of stale handles, and the free of a slot's effector.
    case ORDER_EDGE:
    {
      const SOrderEdgeCall& call = kOrderEdgeCalls[step.mA];
      return step.mB || (!(call.mNeeds & (EDGE_STALE_TEXTURE | EDGE_STALE_EFFECTOR)) &&
                         call.mEffect != EDGE_FREES_EFFECTOR);
    }
    default: return true;
  }
}

bool OrderFrameCompared(const SOrderStep& step, const SOrderHost& host)
{
  if (step.mCall != ORDER_DRAW || step.mB < 0 || step.mB >= kOrderViewEdgeCount)
    return false;
  const int field = kOrderViewEdges[step.mB].mField;
  return field != order::VIEW_EDGE_ANGLES && field != order::VIEW_EDGE_FOV &&
         !(field == order::VIEW_EDGE_ORIGIN && host.mbTreesApart);
}

// ---- the steps ----

namespace order
{
SOrderStep mfOpen() { return {ORDER_OPEN}; }
SOrderStep mfClose(int restart) { return {ORDER_CLOSE, restart ? 1 : 0}; }
SOrderStep mfLoadModel(const char* name)
{
  for (size_t i = 0; i < std::size(kOrderWorlds); i++)
    if (!strcmp(kOrderWorlds[i], name))
      return {ORDER_LOAD_WORLD, (int)i};
  return {ORDER_LOAD_MODEL, IndexOf(kOrderModels, name)};
}
SOrderStep mfFreeResources(int flags) { return {ORDER_FREE, flags}; }
SOrderStep mfLoadTexture(int slot, const char* name)
{
  return {ORDER_LOAD_TEXTURE, slot, IndexOf(kOrderTextureNames, name)};
}
SOrderStep mfLoadPalTexture(int slot, const char* name)
{
  return {ORDER_LOAD_PAL_TEXTURE, slot, IndexOf(kOrderTextureNames, name)};
}
SOrderStep mfCreateTexture(int slot, const char* picture)
{
  return {ORDER_CREATE_TEXTURE, slot, IndexOf(kOrderPictures, picture)};
}
SOrderStep mfCreateTexture(int slot, const char* picture, const char* name)
{
  return {ORDER_CREATE_TEXTURE, slot, IndexOf(kOrderPictures, picture),
          IndexOf(kOrderTextureNames, name)};
}
SOrderStep mfUploadTexture(int slot, const char* picture)
{
  return {ORDER_UPLOAD_TEXTURE, slot, IndexOf(kOrderPictures, picture)};
}
SOrderStep mfUpdateTexture(int slot, const char* picture)
{
  return {ORDER_UPDATE_TEXTURE, slot, IndexOf(kOrderPictures, picture)};
}
SOrderStep mfCreateVideoSurface() { return {ORDER_CREATE_VIDEO}; }
SOrderStep mfUpdateVideoSurface(const char* picture)
{
  return {ORDER_UPDATE_VIDEO, IndexOf(kOrderPictures, picture)};
}
SOrderStep mfFreeVideoSurface() { return {ORDER_FREE_VIDEO}; }
SOrderStep mfEfForName(int slot, const char* effector, int lightmap)
{
  return {ORDER_EFFECTOR, slot, OrderEffectorOf(effector), lightmap};
}
SOrderStep mfEfForName(int slot, const char* effector, int lightmap, int type)
{
  SOrderStep step = mfEfForName(slot, effector, lightmap);
  step.mD = type;
  return step;
}
SOrderStep Entity(int spot, const char* model)
{
  return {ORDER_ENTITY, spot, IndexOf(kOrderModels, model)};
}
SOrderStep NoEntity(int spot) { return {ORDER_NO_ENTITY, spot}; }
SOrderStep Lamp(int lamp) { return {ORDER_LAMP, lamp}; }
SOrderStep NoLamp(int lamp) { return {ORDER_NO_LAMP, lamp}; }
SOrderStep Set(const char* variable, const char* value)
{
  for (int v = 0; v < kOrderVariables; v++)
    if (!strcmp(kOrderVariableTable[v].mName, variable))
      for (int k = 0; k < 2; k++)
        if (!strcmp(kOrderVariableTable[v].mValues[k], value))
          return {ORDER_SET, v, k};
  ADD_FAILURE() << "no " << variable << " " << value << " in the host-order tables";
  return {ORDER_SET};
}
SOrderStep Styles(EOrderStyleTable table) { return {ORDER_STYLES, table}; }
SOrderStep Clock(float seconds)
{
  for (int i = 0; i < kOrderClockStepCount; i++)
    if (kOrderClockSteps[i] == seconds)
      return {ORDER_CLOCK, i};
  ADD_FAILURE() << "no clock step of " << seconds << " s in the host-order tables";
  return {ORDER_CLOCK};
}
SOrderStep Draw2D() { return {ORDER_DRAW_2D}; }
SOrderStep Draw(const char* shot)
{
  for (size_t i = 0; i < std::size(kOrderShots); i++)
    if (!strcmp(kOrderShots[i].mName, shot))
      return {ORDER_DRAW, (int)i};
  ADD_FAILURE() << "no shot " << shot;
  return {ORDER_DRAW};
}
SOrderStep Draw(const char* shot, const char* second)
{
  SOrderStep step = Draw(shot);
  step.mC = Draw(second).mA;
  return step;
}
SOrderStep mfFreeEf(int slot) { return {ORDER_FREE_EFFECTOR, slot, 0}; }
SOrderStep mfFreeEfInFrame(int slot) { return {ORDER_FREE_EFFECTOR, slot, 1}; }
SOrderStep StaleTextures() { return {ORDER_STALE_TEXTURES}; }
SOrderStep DrawEdged(const char* shot, const char* viewEdge)
{
  SOrderStep step = Draw(shot);
  step.mB = IndexOf(kOrderViewEdges, viewEdge);
  return step;
}
SOrderStep DrawEdged(const char* shot, const char* second, const char* viewEdge)
{
  SOrderStep step = Draw(shot, second);
  step.mB = IndexOf(kOrderViewEdges, viewEdge);
  return step;
}
SOrderStep Edge(const char* call) { return {ORDER_EDGE, IndexOf(kOrderEdgeCalls, call), 0}; }
SOrderStep EdgeInFrame(const char* call, const char* shot)
{
  return {ORDER_EDGE, IndexOf(kOrderEdgeCalls, call), Draw(shot).mA + 1};
}
SOrderStep Fog(const char* fog) { return {ORDER_FOG, IndexOf(kOrderFogs, fog)}; }
}  // namespace order

namespace
{
const char* const kStyleTableNames[kOrderStyleTables] = {
    "full", "none", "dim", "coloured", "style0", "bright", "negative", "huge", "not_a_number", "endless"};
}  // namespace

std::string OrderStepText(const SOrderStep& step)
{
  const int a = step.mA, b = step.mB, c = step.mC;
  auto quoted = [](const char* text) { return std::string("\"") + text + "\""; };
  auto slotted = [&](const char* call, const char* name) {
    return std::string(call) + "(" + std::to_string(a) + ", " + quoted(name) + ")";
  };
  switch (step.mCall)
  {
    case ORDER_OPEN: return "mfOpen()";
    case ORDER_CLOSE: return "mfClose(" + std::to_string(a) + ")";
    case ORDER_LOAD_WORLD: return "mfLoadModel(" + quoted(kOrderWorlds[a]) + ")";
    case ORDER_LOAD_MODEL: return "mfLoadModel(" + quoted(kOrderModels[a]) + ")";
    case ORDER_FREE:
      // The extremes as their names, so that the text compiles as it reads.
      return std::string("mfFreeResources(") +
             (a == INT_MIN ? "INT_MIN" : a == INT_MAX ? "INT_MAX" : std::to_string(a)) + ")";
    case ORDER_LOAD_TEXTURE: return slotted("mfLoadTexture", kOrderTextureNames[b]);
    case ORDER_LOAD_PAL_TEXTURE: return slotted("mfLoadPalTexture", kOrderTextureNames[b]);
    case ORDER_CREATE_TEXTURE:
    {
      std::string text = slotted("mfCreateTexture", kOrderPictures[b]);
      if (c >= 0)
        text.insert(text.size() - 1, ", " + quoted(kOrderTextureNames[c]));
      return text;
    }
    case ORDER_UPLOAD_TEXTURE: return slotted("mfUploadTexture", kOrderPictures[b]);
    case ORDER_UPDATE_TEXTURE: return slotted("mfUpdateTexture", kOrderPictures[b]);
    case ORDER_CREATE_VIDEO: return "mfCreateVideoSurface()";
    case ORDER_UPDATE_VIDEO: return "mfUpdateVideoSurface(" + quoted(kOrderPictures[a]) + ")";
    case ORDER_FREE_VIDEO: return "mfFreeVideoSurface()";
    case ORDER_EFFECTOR:
    {
      std::string text = slotted("mfEfForName", OrderEffectorName(b));
      if (c >= 0 || step.mD >= 0)
        text.insert(text.size() - 1, ", " + std::to_string(c));
      if (step.mD >= 0)
        text.insert(text.size() - 1, ", " + std::to_string(step.mD));
      return text;
    }
    case ORDER_ENTITY: return slotted("Entity", kOrderModels[b]);
    case ORDER_NO_ENTITY: return "NoEntity(" + std::to_string(a) + ")";
    case ORDER_LAMP: return "Lamp(" + std::to_string(a) + ")";
    case ORDER_NO_LAMP: return "NoLamp(" + std::to_string(a) + ")";
    case ORDER_SET:
      return "Set(" + quoted(kOrderVariableTable[a].mName) + ", " +
             quoted(kOrderVariableTable[a].mValues[b]) + ")";
    case ORDER_STYLES: return std::string("Styles(") + kStyleTableNames[a] + ")";
    case ORDER_CLOCK:
    {
      char seconds[32];
      snprintf(seconds, sizeof(seconds), "%g", kOrderClockSteps[a]);
      return std::string("Clock(") + seconds + ")";
    }
    case ORDER_DRAW_2D: return "Draw2D()";
    case ORDER_DRAW:
      return std::string(b ? "DrawEdged(" : "Draw(") + quoted(kOrderShots[a].mName) +
             (c >= 0 ? ", " + quoted(kOrderShots[c].mName) : std::string()) +
             (b ? ", " + quoted(kOrderViewEdges[b].mName) : std::string()) + ")";
    case ORDER_EDGE:
      return b ? "EdgeInFrame(" + quoted(kOrderEdgeCalls[a].mName) + ", " +
                     quoted(kOrderShots[b - 1].mName) + ")"
               : "Edge(" + quoted(kOrderEdgeCalls[a].mName) + ")";
    case ORDER_FREE_EFFECTOR:
      return (b ? "mfFreeEfInFrame(" : "mfFreeEf(") + std::to_string(a) + ")";
    case ORDER_STALE_TEXTURES: return "StaleTextures()";
    case ORDER_FOG: return "Fog(" + quoted(kOrderFogs[a].mName) + ")";
  }
  return "?";
}

std::string OrderText(const TOrder& order)
{
  std::string text = "{";
  for (size_t i = 0; i < order.size(); i++)
    text += std::string(i ? "," : "") + "\n    " + OrderStepText(order[i]);
  return text + "}";
}

// Each step as "call.a.b.c" (and ".d" when it has one), the steps joined by commas.
std::string OrderWord(const TOrder& order)
{
  std::string word;
  for (const SOrderStep& step : order)
  {
    word += (word.empty() ? "" : ",") + std::to_string(step.mCall) + "." + std::to_string(step.mA) +
            "." + std::to_string(step.mB) + "." + std::to_string(step.mC);
    if (step.mD != -1)
      word += "." + std::to_string(step.mD);
  }
  return word;
}

bool ParseOrderWord(const std::string& word, TOrder* order)
{
  order->clear();
  for (const char* at = word.c_str(); *at;)
  {
    int call = 0, a = 0, b = 0, c = 0, used = 0;
    if (sscanf(at, "%d.%d.%d.%d%n", &call, &a, &b, &c, &used) != 4 || call < 0 ||
        call > kOrderLastCall)
      return false;
    SOrderStep step{(EOrderCall)call, a, b, c};
    at += used;
    if (*at == '.')
    {
      if (sscanf(at, ".%d%n", &step.mD, &used) != 1)
        return false;
      at += used;
    }
    order->push_back(step);
    if (*at == ',')
      at++;
    else if (*at)
      return false;
  }
  return true;
}

// ---- what the host has given ----

namespace
{
// Whether a step's indices lie in the tables it names: a word from a command line may hold any.
bool InTables(const SOrderStep& step)
{
  const int a = step.mA, b = step.mB, c = step.mC;
  auto in = [](int i, int n) { return i >= 0 && i < n; };
  switch (step.mCall)
  {
    case ORDER_CLOSE: return in(a, 2);
    case ORDER_LOAD_WORLD: return in(a, kOrderWorldCount);
    case ORDER_LOAD_MODEL: return in(a, kOrderModelCount);
    case ORDER_LOAD_TEXTURE:
    case ORDER_LOAD_PAL_TEXTURE: return in(a, kOrderTextureSlots) && in(b, kOrderTextureNameCount);
    case ORDER_CREATE_TEXTURE:
      return in(a, kOrderTextureSlots) && in(b, kOrderPictureCount) &&
             in(c + 1, kOrderTextureNameCount + 1);
    case ORDER_UPLOAD_TEXTURE:
    case ORDER_UPDATE_TEXTURE: return in(a, kOrderTextureSlots) && in(b, kOrderPictureCount);
    case ORDER_UPDATE_VIDEO: return in(a, kOrderPictureCount);
    // A lightmap page of the first few, or none; a kind of the loaders' (0 to 9), or the table's.
    case ORDER_EFFECTOR:
      return in(a, kOrderEffectorSlots) && in(b, kOrderEffectorCount + kOrderWorldEffectorCount) &&
             in(c + 1, 5) && in(step.mD + 1, 11);
    case ORDER_FREE_EFFECTOR: return in(a, kOrderEffectorSlots) && in(b, 2);
    case ORDER_ENTITY: return in(a, kOrderSpots) && in(b, kOrderModelCount);
    case ORDER_NO_ENTITY: return in(a, kOrderSpots);
    case ORDER_LAMP:
    case ORDER_NO_LAMP: return in(a, kOrderLamps);
    case ORDER_SET: return in(a, kOrderVariables) && in(b, 2);
    case ORDER_STYLES: return in(a, kOrderStyleTables);
    case ORDER_CLOCK: return in(a, kOrderClockStepCount);
    case ORDER_DRAW:
      return in(a, kOrderShotCount) && in(c + 1, kOrderShotCount + 1) && in(b, kOrderViewEdgeCount);
    case ORDER_EDGE: return in(a, kOrderEdgeCallCount) && in(b, kOrderShotCount + 1);
    case ORDER_FOG: return in(a, kOrderFogCount);
    default: return true;
  }
}

// The name a made texture's record goes by: one of the texture names, or its slot's own.
int MadeName(const SOrderTexture& texture, int slot)
{
  return texture.mName >= 0 ? texture.mName : kOrderTextureNameCount + slot;
}
}  // namespace

bool SOrderHost::Plays(const SOrderStep& step) const
{
  const int a = step.mA;
  if (!InTables(step))
    return false;
  // A camera of the current world, or any without one.
  auto sees = [this](int shot) {
    return shot < 0 || World() < 0 || World() == kOrderShots[shot].mWorld;
  };
  switch (step.mCall)
  {
    case ORDER_LOAD_TEXTURE:
    case ORDER_LOAD_PAL_TEXTURE:
      // Not a name a let-go effector left loaded.
      if (mLeftLoaded >> step.mB & 1)
        return false;
      [[fallthrough]];
    case ORDER_CREATE_TEXTURE:
      // A slot takes a texture once until it is freed.
      return mTextures[a].mKind == TEXTURE_NONE;
    case ORDER_UPLOAD_TEXTURE:
    case ORDER_UPDATE_TEXTURE:
      return mTextures[a].mKind == TEXTURE_MADE;
    case ORDER_CREATE_VIDEO:
      // One surface at a time, and only an open renderer makes one.
      return mPhase == PHASE_OPEN && mVideo == -1;
    case ORDER_UPDATE_VIDEO:
    case ORDER_FREE_VIDEO:
      return mVideo != -1;
    case ORDER_EFFECTOR:
      return mEffectors[a] < 0;
    case ORDER_FREE_EFFECTOR:
      // A handle of its own: two slots of one name may hold one record, which the free takes
      // from both.
      return mEffectors[a] >= 0 && SlotsHolding(mEffectors[a]) == 1;
    case ORDER_SET:
      return !kOrderVariableTable[a].mbWindow || mPhase != PHASE_OPEN;
    case ORDER_DRAW:
      return mPhase == PHASE_OPEN && sees(a) && sees(step.mC);
    case ORDER_EDGE:
    {
      const SOrderEdgeCall& call = kOrderEdgeCalls[a];
      const int needs = call.mNeeds;
      const int b = step.mB;
      const int first = FirstEffector();
      return (!b || (mPhase == PHASE_OPEN && sees(b - 1))) &&
             (!b || !(needs & (EDGE_STALE_TEXTURE | EDGE_STALE_EFFECTOR))) &&
             (call.mEffect != EDGE_FREES_EFFECTOR ||
              (first >= 0 && Plays({ORDER_FREE_EFFECTOR, first, 0}))) &&
             (!call.mEffector || !SlotsHolding(OrderEffectorOf(call.mEffector))) &&
             (!(needs & EDGE_OPEN) || mPhase == PHASE_OPEN) &&
             (!(needs & EDGE_MADE) || FirstMade() >= 0) &&
             (!(needs & EDGE_VIDEO) || mVideo != -1) && (!(needs & EDGE_NO_VIDEO) || mVideo == -1) &&
             (!(needs & EDGE_EFFECTOR) || FirstEffector() >= 0) &&
             (!(needs & EDGE_STALE_TEXTURE) || mbStaleTexture) &&
             (!(needs & EDGE_STALE_EFFECTOR) || mbStaleEffector);
    }
    default:
      return true;
  }
}

int SOrderHost::FirstMade() const
{
  for (int i = 0; i < kOrderTextureSlots; i++)
    if (mTextures[i].mKind == TEXTURE_MADE)
      return i;
  return -1;
}

int SOrderHost::FirstEffector() const
{
  for (int i = 0; i < kOrderEffectorSlots; i++)
    if (mEffectors[i] >= 0)
      return i;
  return -1;
}

int SOrderHost::SlotsHolding(int effector) const
{
  return (int)std::count(std::begin(mEffectors), std::end(mEffectors), effector);
}

void SOrderHost::Apply(const SOrderStep& step)
{
  const int a = step.mA, b = step.mB;
  const bool makes = OrderStepMayMakeRecords(step, mPhase);
  // What a full free or a full close takes from the host: everything loaded, and the handles.
  auto freeLoaded = [this] {
    for (const SOrderStep& load : mLoads)
      mbTreesApart = mbTreesApart ||
                     (load.mCall == ORDER_LOAD_WORLD && OrderNameAnswers(kOrderWorlds[load.mA]));
    for (const SOrderTexture& t : mTextures)
      mbStaleTexture = mbStaleTexture || t.mKind != TEXTURE_NONE;
    for (int e : mEffectors)
      mbStaleEffector = mbStaleEffector || e >= 0;
    mLoads.clear();
    mLeftLoaded = 0;
    std::fill(std::begin(mTextures), std::end(mTextures), SOrderTexture());
    std::fill(std::begin(mEffectors), std::end(mEffectors), -1);
  };
  // Texels given to a made texture are its record's, which every slot made under its name holds.
  auto giveTexels = [this](int slot, int picture) {
    const int name = MadeName(mTextures[slot], slot);
    for (int i = 0; i < kOrderTextureSlots; i++)
      if (mTextures[i].mKind == TEXTURE_MADE && MadeName(mTextures[i], i) == name)
        mTextures[i].mPicture = picture;
  };
  // An effector the host lets go leaves the texture of its name loaded.
  auto leave = [this](const char* effector) {
    const int texture = OrderTextureOfEffector(effector);
    if (texture >= 0)
      mLeftLoaded |= 1u << texture;
  };
  // The host's free of a slot's handle, which it keeps stale; its ask goes too: a fresh renderer
  // never had it.
  auto freeEffector = [this, &leave](int slot) {
    leave(OrderEffectorName(mEffectors[slot]));
    for (auto load = mLoads.rbegin(); load != mLoads.rend(); ++load)
      if (load->mCall == ORDER_EFFECTOR && load->mA == slot)
      {
        mLoads.erase(std::next(load).base());
        break;
      }
    mEffectors[slot] = -1;
    mbStaleEffector = true;
  };
  switch (step.mCall)
  {
    case ORDER_OPEN: mPhase = PHASE_OPEN; break;
    case ORDER_CLOSE:
      // A full close gives back everything, open or not; a close of an open renderer ends the
      // video surface with the device that holds it.
      if (!a)
        freeLoaded();
      if (mPhase == PHASE_OPEN)
        mVideo = -1, mPhase = PHASE_CLOSED;
      break;
    case ORDER_LOAD_WORLD:
    case ORDER_LOAD_MODEL: break;
    case ORDER_FREE:
      // A free of everything ends the video surface too, as a close does; the other bits take
      // nothing from the host.
      if (a & 1)
        freeLoaded(), mVideo = -1;
      break;
    case ORDER_LOAD_TEXTURE: mTextures[a] = {TEXTURE_LOADED, b, 0}; break;
    case ORDER_LOAD_PAL_TEXTURE: mTextures[a] = {TEXTURE_PALETTED, b, 0}; break;
    case ORDER_CREATE_TEXTURE:
      mTextures[a] = {TEXTURE_MADE, step.mC, b};
      giveTexels(a, b);
      break;
    case ORDER_UPLOAD_TEXTURE:
    case ORDER_UPDATE_TEXTURE: giveTexels(a, b); break;
    case ORDER_CREATE_VIDEO: mVideo = -2; break;
    case ORDER_UPDATE_VIDEO: mVideo = a; break;
    case ORDER_FREE_VIDEO: mVideo = -1; break;
    case ORDER_EFFECTOR: mEffectors[a] = b; break;
    case ORDER_ENTITY: mEntities[a] = b; break;
    case ORDER_NO_ENTITY: mEntities[a] = -1; break;
    case ORDER_LAMP: mLamps[a] = true; break;
    case ORDER_NO_LAMP: mLamps[a] = false; break;
    case ORDER_SET: mVariables[a] = b; break;
    case ORDER_STYLES: mStyles = a; break;
    case ORDER_CLOCK: mTime += kOrderClockSteps[a]; break;
    case ORDER_DRAW_2D:
    case ORDER_DRAW: break;
    case ORDER_FREE_EFFECTOR: freeEffector(a); break;
    case ORDER_STALE_TEXTURES: break;
    case ORDER_FOG: mFog = a; break;
    case ORDER_EDGE:
    {
      const SOrderEdgeCall& call = kOrderEdgeCalls[a];
      if (call.mEffect == EDGE_FREES_EFFECTOR)
        freeEffector(FirstEffector());
      if (call.mEffector)
        leave(call.mEffector);
      if (!strcmp(call.mName, "mfCopyEf then mfFreeEf of the copy"))
        leave(kOrderCopiedEffector);
      break;
    }
  }
  if (makes)
    mbStaleTexture = mbStaleEffector = false;
  // The loads and the texels given, in their order.
  switch (step.mCall)
  {
    case ORDER_LOAD_WORLD:
    case ORDER_LOAD_MODEL:
    case ORDER_LOAD_TEXTURE:
    case ORDER_LOAD_PAL_TEXTURE:
    case ORDER_CREATE_TEXTURE:
    case ORDER_UPLOAD_TEXTURE:
    case ORDER_UPDATE_TEXTURE:
    case ORDER_EFFECTOR:
      mLoads.push_back(step);
      break;
    default:
      break;
  }
}

int SOrderHost::World() const
{
  // A world that nothing answers leaves the current one current.
  for (auto load = mLoads.rbegin(); load != mLoads.rend(); ++load)
    if (load->mCall == ORDER_LOAD_WORLD && OrderNameAnswers(kOrderWorlds[load->mA]))
      return load->mA;
  return -1;
}

std::string SOrderHost::SceneKey(int shot, int second, int edge) const
{
  std::string key = kOrderShots[shot].mName;
  if (second >= 0)
    key += std::string("+") + kOrderShots[second].mName;
  if (edge)
    key += std::string("@") + kOrderViewEdges[edge].mName;
  for (const SOrderStep& load : mLoads)
    key += " " + OrderStepText(load);
  key += " v" + std::to_string(mVideo);
  for (int e : mEntities)
    key += " o" + std::to_string(e);
  for (bool l : mLamps)
    key += l ? " L" : " -";
  for (int v : mVariables)
    key += " " + std::to_string(v);
  if (mFog)
    key += std::string(" fog ") + kOrderFogs[mFog].mName;
  char time[32];
  snprintf(time, sizeof(time), " s%d t%.9g", mStyles, mTime);
  return key + time;
}

void OrderSecondViewport(int width, int height, int* viewport)
{
  // From the window's left edge: a view that starts further right has the border drawn around
  // it, over the whole window.
  viewport[0] = 0;
  viewport[1] = height / 2;
  viewport[2] = width / 2;
  viewport[3] = height - height / 2;
}

// ---- choosing steps ----

namespace
{
// A generator of our own over the standard engine, so that a seed gives the same order with every
// standard library.
class COrderRandom
{
public:
  explicit COrderRandom(uint32_t seed) : mEngine(seed) {}
  int Below(int n) { return n > 0 ? (int)(mEngine() % (uint32_t)n) : 0; }
  double Unit() { return (double)mEngine() / 4294967296.0; }

private:
  std::mt19937 mEngine;
};

struct SWeighted
{
  double mWeight;
  std::function<SOrderStep()> mpfnMake;
};

// A slot of `n` for which `take` holds, chosen at random; -1 when none does.
template <class F>
int AnySlot(COrderRandom& random, int n, F take)
{
  std::vector<int> slots;
  for (int i = 0; i < n; i++)
    if (take(i))
      slots.push_back(i);
  return slots.empty() ? -1 : slots[random.Below((int)slots.size())];
}
}  // namespace

TOrder RandomOrder(uint32_t seed, int length, bool lifetime)
{
  COrderRandom random(seed);
  SOrderHost host;
  TOrder order;
  while ((int)order.size() < length)
  {
    const bool open = host.mPhase == PHASE_OPEN;
    std::vector<SWeighted> choices;
    auto add = [&choices](double weight, std::function<SOrderStep()> make) {
      if (weight > 0)
        choices.push_back({weight, std::move(make)});
    };
    auto pick = [&random](int n) { return random.Below(n); };
    const int emptyTexture = AnySlot(random, kOrderTextureSlots, [&](int i) {
      return host.mTextures[i].mKind == TEXTURE_NONE;
    });
    const int madeTexture = AnySlot(random, kOrderTextureSlots, [&](int i) {
      return host.mTextures[i].mKind == TEXTURE_MADE;
    });
    const int emptyEffector = AnySlot(random, kOrderEffectorSlots,
                                      [&](int i) { return host.mEffectors[i] < 0; });
    const int emptySpot =
        AnySlot(random, kOrderSpots, [&](int i) { return host.mEntities[i] < 0; });
    const int takenSpot =
        AnySlot(random, kOrderSpots, [&](int i) { return host.mEntities[i] >= 0; });
    const int darkLamp = AnySlot(random, kOrderLamps, [&](int i) { return !host.mLamps[i]; });
    const int litLamp = AnySlot(random, kOrderLamps, [&](int i) { return host.mLamps[i]; });
    const int pictures = (int)std::size(kOrderPictures);
    // A place of a table whose last name nothing answers: that one now and then.
    auto name = [&random](int n) {
      return random.Unit() < 0.15 ? n - 1 : random.Below(n - 1);
    };

    add(open ? 0.2 : 6, [] { return order::mfOpen(); });
    add(open ? 3 : 0.2, [] { return order::mfClose(1); });
    add(host.mPhase == PHASE_NEVER_OPENED ? 0.3 : 1, [] { return order::mfClose(0); });
    add(host.World() < 0 ? 3 : 1.5,
        [&] { return SOrderStep{ORDER_LOAD_WORLD, name(kOrderWorldCount)}; });
    add(0.5, [&] { return SOrderStep{ORDER_LOAD_MODEL, name(kOrderModelCount)}; });
    add(1.5, [&] { return SOrderStep{ORDER_FREE, kOrderFreeFlags[pick(kOrderFreeFlagCount)]}; });
    // A procedure's picture moves from frame to frame, whoever shows it, and its sparks draw
    // from the generator the process shares: the host makes textures under its name, and loads
    // none of it.
    auto loadable = [&] {
      const int n = pick(kOrderSeededTextureNames - 1);
      return n >= kOrderProcedurePicture ? n + 1 : n;
    };
    if (emptyTexture >= 0)
    {
      add(1, [&] { return SOrderStep{ORDER_LOAD_TEXTURE, emptyTexture, loadable()}; });
      add(0.7, [&] { return SOrderStep{ORDER_LOAD_PAL_TEXTURE, emptyTexture, loadable()}; });
      // Most under the slot's own name; some under a name nothing answers, or a loaded one's.
      add(1, [&] {
        const int picture = pick(pictures);
        const int made = random.Unit() < 0.6 ? -1 : pick(kOrderSeededTextureNames);
        return SOrderStep{ORDER_CREATE_TEXTURE, emptyTexture, picture, made};
      });
    }
    if (madeTexture >= 0)
    {
      add(1.5, [&] { return SOrderStep{ORDER_UPLOAD_TEXTURE, madeTexture, pick(pictures)}; });
      add(1.5, [&] { return SOrderStep{ORDER_UPDATE_TEXTURE, madeTexture, pick(pictures)}; });
    }
    if (open && host.mVideo == -1)
      add(1, [] { return order::mfCreateVideoSurface(); });
    if (host.mVideo != -1)
    {
      add(2, [&] { return SOrderStep{ORDER_UPDATE_VIDEO, pick(pictures)}; });
      add(0.5, [] { return order::mfFreeVideoSurface(); });
    }
    // An effector of the first table or one the world and models draw through (not a
    // procedure's), or now and then the name nothing answers: the same draws of the generator
    // as a choice of the first table alone, so that a seed's other steps stay.
    if (emptyEffector >= 0)
      add(0.7, [&] {
        std::vector<int> named;
        for (int e = 0; e + 1 < kOrderEffectorCount; e++)
          named.push_back(e);
        for (int w = 0; w < kOrderWorldEffectorCount; w++)
          if (!kOrderWorldEffectors[w].mbProcedure)
            named.push_back(kOrderEffectorCount + w);
        const int effector = random.Unit() < 0.15 ? kOrderEffectorCount - 1
                                                  : named[random.Below((int)named.size())];
        return SOrderStep{ORDER_EFFECTOR, emptyEffector, effector};
      });
    if (emptySpot >= 0)
      add(1.2, [&] { return SOrderStep{ORDER_ENTITY, emptySpot, name(kOrderModelCount)}; });
    if (takenSpot >= 0)
      add(0.4, [&] { return order::NoEntity(takenSpot); });
    if (darkLamp >= 0)
      add(0.8, [&] { return order::Lamp(darkLamp); });
    if (litLamp >= 0)
      add(0.3, [&] { return order::NoLamp(litLamp); });
    // A variable the host may set now, to its other value: the window's while closed, and then
    // more often.
    const int variable = AnySlot(random, kOrderVariables,
                                 [&](int v) { return host.Plays({ORDER_SET, v}); });
    add(open ? 2 : 3, [&] { return SOrderStep{ORDER_SET, variable, 1 - host.mVariables[variable]}; });
    add(0.8, [&] { return SOrderStep{ORDER_STYLES, pick(kOrderStyleTables)}; });
    add(0.6, [&] { return SOrderStep{ORDER_CLOCK, pick(kOrderClockStepCount)}; });
    add(0.6, [] { return order::Draw2D(); });
    auto seen = [&] {
      return AnySlot(random, kOrderShotCount, [&](int i) { return host.Plays({ORDER_DRAW, i}); });
    };
    if (open)
      add(5, [&] {
        // A second view in some frames, and views at the edges in a few.
        const int shot = seen();
        const int edge = random.Unit() < 0.1 ? 1 + pick(kOrderViewEdgeCount - 1) : 0;
        return SOrderStep{ORDER_DRAW, shot, edge, random.Unit() < 0.25 ? seen() : -1};
      });
    // An edge call the host's state lets play, within a frame now and then.
    const int edge = AnySlot(random, kOrderEdgeCallCount, [&](int i) {
      return (lifetime || !(kOrderEdgeCalls[i].mNeeds & EDGE_LIFETIME)) &&
             host.Plays({ORDER_EDGE, i});
    });
    add(edge >= 0 ? 2 : 0, [&] {
      // Within a frame where the call may be.
      SOrderStep step{ORDER_EDGE, edge, open && random.Unit() < 0.3 ? seen() + 1 : 0};
      if (!host.Plays(step))
        step.mB = 0;
      return step;
    });

    double total = 0;
    for (const SWeighted& c : choices)
      total += c.mWeight;
    double at = random.Unit() * total;
    size_t chosen = 0;
    while (chosen + 1 < choices.size() && at >= choices[chosen].mWeight)
      at -= choices[chosen++].mWeight;
    const SOrderStep step = choices[chosen].mpfnMake();
    // A texture load of a name a let-go effector left loaded is chosen again.
    if (!host.Plays(step))
      continue;
    order.push_back(step);
    host.Apply(step);
    // A restart is a close and the open after it, most of the time; some change a window
    // variable between the two.
    if (step.mCall == ORDER_CLOSE && step.mA && open && random.Unit() < 0.7)
    {
      if (random.Unit() < 0.25)
      {
        const int v = AnySlot(random, kOrderVariables,
                              [](int i) { return kOrderVariableTable[i].mbWindow; });
        order.push_back({ORDER_SET, v, 1 - host.mVariables[v]});
        host.Apply(order.back());
      }
      order.push_back(order::mfOpen());
      host.Apply(order.back());
    }
  }
  return order;
}
