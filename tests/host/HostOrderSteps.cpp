// The steps of host orders, the tables they name, the host's state they lead to, and the orders
// a seed gives (tests/host/HostOrder.h).
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "tests/host/HostOrder.h"

// ---- the tables the steps name ----

const char* const kOrderWorlds[kOrderWorldCount] = {"sample.ylv", "second.ylv"};
const char* const kOrderModels[kOrderModelCount] = {"sample.ymm", "sample.ymd"};
// Loose images of the build's data (the sample world's brick, and a picture with alpha that
// neither world draws with), and a name nothing answers (the default picture).
const char* const kOrderTextureNames[kOrderTextureNameCount] = {"Walls/brick", "Effects/smoke",
                                                                "Order/missing"};
const char* const kOrderEffectors[kOrderEffectorCount] = {"Walls/Brick", "Ceilings/Plaster"};
// Pictures whose channels and corners tell apart.
const char* const kOrderPictures[kOrderPictureCount] = {"quarters", "red", "green", "blue"};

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
const float kOrderPlaces[kOrderSpots][3] = {{-48, 4, 80}, {-48, 56, 64}, {-20, 60, 40}};
const SOrderLamp kOrderLampLights[kOrderLamps] = {
    {{-60, 40, 100}, {1.0f, 0.8f, 0.5f}, 160},
    {{-20, 0, 90}, {0.5f, 0.7f, 1.0f}, 120},
    {{-40, 80, 70}, {1.0f, 0.3f, 0.3f}, 100},
    {{0, 40, 120}, {0.4f, 1.0f, 0.4f}, 140},
};

// Console variables that a frame reads (not a load or an open): the default first.
const SOrderVariable kOrderVariableTable[kOrderVariables] = {
    {"r_SkyAlways", {"0", "1"}},      {"r_DetailTextures", {"0", "1"}},
    {"r_Shadows", {"0", "1"}},        {"r_ZNear", {"4", "12"}},
    {"r_ZFar", {"8192", "500"}},      {"r_SkyFlat", {"0", "1"}},
    {"r_SkyColor", {"Black", "Red"}}, {"r_NoPortals", {"0", "1"}},
    {"r_Coronas", {"1", "0"}},        {"r_SunFlares", {"1", "0"}},
    {"r_NoLightStyles", {"0", "1"}},  {"r_DrawObjects", {"1", "0"}},
    {"r_DrawWorld", {"1", "0"}},      {"r_AmbientLightScale", {"0.5", "1"}},
    {"r_Curves", {"1", "0"}},         {"r_DetailScale", {"8", "2"}},
};

namespace
{
template <size_t N>
int IndexOf(const char* const (&table)[N], const char* name)
{
  for (size_t i = 0; i < N; i++)
    if (!strcmp(table[i], name))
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
SOrderStep mfFreeResources(int flags) { return {ORDER_FREE, flags & 3}; }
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
SOrderStep mfEfForName(int slot, const char* effector)
{
  return {ORDER_EFFECTOR, slot, IndexOf(kOrderEffectors, effector)};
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
SOrderStep Draw(const char* shot)
{
  for (size_t i = 0; i < std::size(kOrderShots); i++)
    if (!strcmp(kOrderShots[i].mName, shot))
      return {ORDER_DRAW, (int)i};
  ADD_FAILURE() << "no shot " << shot;
  return {ORDER_DRAW};
}
}  // namespace order

std::string OrderStepText(const SOrderStep& step)
{
  const int a = step.mA, b = step.mB;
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
    case ORDER_FREE: return "mfFreeResources(" + std::to_string(a) + ")";
    case ORDER_LOAD_TEXTURE: return slotted("mfLoadTexture", kOrderTextureNames[b]);
    case ORDER_LOAD_PAL_TEXTURE: return slotted("mfLoadPalTexture", kOrderTextureNames[b]);
    case ORDER_CREATE_TEXTURE: return slotted("mfCreateTexture", kOrderPictures[b]);
    case ORDER_UPLOAD_TEXTURE: return slotted("mfUploadTexture", kOrderPictures[b]);
    case ORDER_UPDATE_TEXTURE: return slotted("mfUpdateTexture", kOrderPictures[b]);
    case ORDER_CREATE_VIDEO: return "mfCreateVideoSurface()";
    case ORDER_UPDATE_VIDEO: return "mfUpdateVideoSurface(" + quoted(kOrderPictures[a]) + ")";
    case ORDER_FREE_VIDEO: return "mfFreeVideoSurface()";
    case ORDER_EFFECTOR: return slotted("mfEfForName", kOrderEffectors[b]);
    case ORDER_ENTITY: return slotted("Entity", kOrderModels[b]);
    case ORDER_NO_ENTITY: return "NoEntity(" + std::to_string(a) + ")";
    case ORDER_LAMP: return "Lamp(" + std::to_string(a) + ")";
    case ORDER_NO_LAMP: return "NoLamp(" + std::to_string(a) + ")";
    case ORDER_SET:
      return "Set(" + quoted(kOrderVariableTable[a].mName) + ", " +
             quoted(kOrderVariableTable[a].mValues[b]) + ")";
    case ORDER_DRAW: return "Draw(" + quoted(kOrderShots[a].mName) + ")";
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

// ---- what the host has given ----

bool SOrderHost::Plays(const SOrderStep& step) const
{
  const int a = step.mA;
  switch (step.mCall)
  {
    case ORDER_LOAD_TEXTURE:
    case ORDER_LOAD_PAL_TEXTURE:
    case ORDER_CREATE_TEXTURE:
      // A made texture's name is its slot's: a slot takes a texture once until it is freed.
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
    case ORDER_DRAW:
      // A camera of the current world, or any without one.
      return mPhase == PHASE_OPEN && (World() < 0 || World() == kOrderShots[a].mWorld);
    default:
      return true;
  }
}

void SOrderHost::Apply(const SOrderStep& step)
{
  const int a = step.mA, b = step.mB;
  // What a full free or a full close takes from the host: everything loaded, and the handles.
  auto freeLoaded = [this] {
    mLoads.clear();
    std::fill(std::begin(mTextures), std::end(mTextures), SOrderTexture());
    std::fill(std::begin(mEffectors), std::end(mEffectors), -1);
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
      // A free of everything ends the video surface too, as a close does.
      if (a & 1)
        freeLoaded(), mVideo = -1;
      break;
    case ORDER_LOAD_TEXTURE: mTextures[a] = {TEXTURE_LOADED, b, 0}; break;
    case ORDER_LOAD_PAL_TEXTURE: mTextures[a] = {TEXTURE_PALETTED, b, 0}; break;
    case ORDER_CREATE_TEXTURE:
    case ORDER_UPLOAD_TEXTURE:
    case ORDER_UPDATE_TEXTURE: mTextures[a] = {TEXTURE_MADE, 0, b}; break;
    case ORDER_CREATE_VIDEO: mVideo = -2; break;
    case ORDER_UPDATE_VIDEO: mVideo = a; break;
    case ORDER_FREE_VIDEO: mVideo = -1; break;
    case ORDER_EFFECTOR: mEffectors[a] = b; break;
    case ORDER_ENTITY: mEntities[a] = b; break;
    case ORDER_NO_ENTITY: mEntities[a] = -1; break;
    case ORDER_LAMP: mLamps[a] = true; break;
    case ORDER_NO_LAMP: mLamps[a] = false; break;
    case ORDER_SET: mVariables[a] = b; break;
    case ORDER_DRAW: break;
  }
  // The loads in their order; texels given to a made texture are those it is made with.
  switch (step.mCall)
  {
    case ORDER_LOAD_WORLD:
    case ORDER_LOAD_MODEL:
    case ORDER_LOAD_TEXTURE:
    case ORDER_LOAD_PAL_TEXTURE:
    case ORDER_CREATE_TEXTURE:
    case ORDER_EFFECTOR:
      mLoads.push_back(step);
      break;
    case ORDER_UPLOAD_TEXTURE:
    case ORDER_UPDATE_TEXTURE:
      for (SOrderStep& load : mLoads)
        if (load.mCall == ORDER_CREATE_TEXTURE && load.mA == a)
          load.mB = b;
      break;
    default:
      break;
  }
}

int SOrderHost::World() const
{
  for (auto load = mLoads.rbegin(); load != mLoads.rend(); ++load)
    if (load->mCall == ORDER_LOAD_WORLD)
      return load->mA;
  return -1;
}

std::string SOrderHost::SceneKey(int shot) const
{
  std::string key = kOrderShots[shot].mName;
  for (const SOrderStep& load : mLoads)
    key += " " + OrderStepText(load);
  key += " v" + std::to_string(mVideo);
  for (int e : mEntities)
    key += " o" + std::to_string(e);
  for (bool l : mLamps)
    key += l ? " L" : " -";
  for (int v : mVariables)
    key += " " + std::to_string(v);
  return key;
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

TOrder RandomOrder(uint32_t seed, int length)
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

    add(open ? 0.2 : 6, [] { return order::mfOpen(); });
    add(open ? 3 : 0.2, [] { return order::mfClose(1); });
    add(host.mPhase == PHASE_NEVER_OPENED ? 0.3 : 1, [] { return order::mfClose(0); });
    add(host.World() < 0 ? 3 : 1.5, [&] { return SOrderStep{ORDER_LOAD_WORLD, pick(2)}; });
    add(0.5, [&] { return SOrderStep{ORDER_LOAD_MODEL, pick(2)}; });
    add(1.5, [&] { return SOrderStep{ORDER_FREE, pick(4)}; });
    if (emptyTexture >= 0)
    {
      add(1, [&] { return SOrderStep{ORDER_LOAD_TEXTURE, emptyTexture, pick(3)}; });
      add(0.7, [&] { return SOrderStep{ORDER_LOAD_PAL_TEXTURE, emptyTexture, pick(2)}; });
      add(1, [&] { return SOrderStep{ORDER_CREATE_TEXTURE, emptyTexture, pick(pictures)}; });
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
    if (emptyEffector >= 0)
      add(0.7, [&] { return SOrderStep{ORDER_EFFECTOR, emptyEffector, pick(2)}; });
    if (emptySpot >= 0)
      add(1.2, [&] { return SOrderStep{ORDER_ENTITY, emptySpot, pick(2)}; });
    if (takenSpot >= 0)
      add(0.4, [&] { return order::NoEntity(takenSpot); });
    if (darkLamp >= 0)
      add(0.8, [&] { return order::Lamp(darkLamp); });
    if (litLamp >= 0)
      add(0.3, [&] { return order::NoLamp(litLamp); });
    add(2, [&] {
      const int v = pick(kOrderVariables);
      return SOrderStep{ORDER_SET, v, 1 - host.mVariables[v]};
    });
    if (open)
      add(5, [&] {
        const int shot = AnySlot(random, (int)std::size(kOrderShots), [&](int i) {
          return host.Plays({ORDER_DRAW, i});
        });
        return SOrderStep{ORDER_DRAW, shot};
      });

    double total = 0;
    for (const SWeighted& c : choices)
      total += c.mWeight;
    double at = random.Unit() * total;
    size_t chosen = 0;
    while (chosen + 1 < choices.size() && at >= choices[chosen].mWeight)
      at -= choices[chosen++].mWeight;
    const SOrderStep step = choices[chosen].mpfnMake();
    order.push_back(step);
    host.Apply(step);
    // A restart is a close and the open after it, most of the time.
    if (step.mCall == ORDER_CLOSE && step.mA && open && random.Unit() < 0.7)
    {
      order.push_back(order::mfOpen());
      host.Apply(order.back());
    }
  }
  return order;
}
