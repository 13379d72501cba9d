// Parvane and Quillax render the same worlds from the same cameras, each through its plug-in on its
// own host, and the frames agree pixel by pixel within a small tolerance. A failing comparison
// saves both frames and their difference (four times the channel difference) in the test's
// directory.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/support/ImageCheck.h"
#include "tools/WorldWriter.h"

namespace
{
// Channel steps the two paths may differ by: the same rasteriser draws both, but the texture
// fillers and the vertex colour bytes round on their own.
const int kTolerance = 6;
// Pixels allowed past the tolerance: edges where the two projections' depths round apart.
const double kOutliers = 0.002;
// In the sample world more such edges: the terrain dips through the yard's floor, the pool's water
// lies in the gallery's floor and the trees' leaves are cut out by alpha, so the lines where
// surfaces cross and the leaves' rims round apart.
const double kSampleOutliers = 0.005;

struct SFrames
{
  std::string mError;
  std::vector<std::vector<unsigned char>> mFrames;  // RGBA rows from the top, one per camera
};

// One frame to compare: a camera (x, y, z, pitch, yaw, roll) and the dynamic lights in view.
struct SShot
{
  std::vector<float> mCamera;
  std::vector<SDynLight> mLights;
  const SHostFog* mpFog = nullptr;  // the host's fog set before this frame, kept for those after
};

// What a scene sets besides its world: console variables before the open, and whether the demo's
// models stand in the sample world's hall as the demo places them (the breathing box, the figure,
// and the low box whose shadow falls on the floor).
struct SScene
{
  std::vector<std::pair<std::string, std::string>> mVariables;
  bool mbDemoModels = false;
  const float* mpLightStyles = nullptr;  // the host's light-style table of every frame, or none
};

struct SPlacedModels
{
  CCObject mWorld{}, mMesh{}, mFigure{}, mShadowBox{};
  std::vector<CCObject*> mList;
};

void PlaceModel(CDemoSession& session, const char* name, const float* origin, CCObject& object,
                std::vector<CCObject*>& list)
{
  CModel* model = session.mpRenderer->mfLoadModel(name, 0);
  if (!model || !model->mbLoaded)
    return;
  object.mnModel = (unsigned char)model->mnRegistry;
  memcpy(object.mOrigin, origin, sizeof(object.mOrigin));
  for (int k = 0; k < 3; k++)
    object.mAxes[k][k] = 1;
  list.push_back(&object);
}

void PlaceDemoModels(CDemoSession& session, SPlacedModels& out)
{
  out.mList = {&out.mWorld};
  const float mesh[3] = {-48, 4, 80}, figure[3] = {-48, 56, 64}, shadowBox[3] = {-20, 60, 40};
  PlaceModel(session, "sample.ymm", mesh, out.mMesh, out.mList);
  PlaceModel(session, "sample.ymd", figure, out.mFigure, out.mList);
  out.mFigure.mAngles[0] = 90;  // stood up, as the demo does
  PlaceModel(session, "sample.ymm", shadowBox, out.mShadowBox, out.mList);
}

// The frames of the options' world from each shot through one plug-in.
SFrames FramesThrough(const char* plugin, SDemoOptions o, const std::vector<SShot>& shots,
                      const SScene& scene)
{
  SFrames out;
  o.mPlugin = plugin;
  o.mbEcho = false;
  // Both plug-ins see one timeline: procedures and sparks step by the machine's clock, which on a
  // loaded machine would give each plug-in's frames another moment.
  const float kStep = 0.05f;
  o.mFrameStep = kStep;
  CDemoSession session(o);
  session.ClockAt(0.0f);
  for (const auto& v : scene.mVariables)
    session.mpHost->mVariables.Define(v.first.c_str(), v.second.c_str());
  if (!session.Open() || !session.LoadWorld())
  {
    out.mError = std::string(plugin) + ": " + session.mError;
    return out;
  }
  SPlacedModels models;
  if (scene.mbDemoModels)
    PlaceDemoModels(session, models);
  for (const SShot& shot : shots)
  {
    session.ClockAt(1.0f + kStep * (float)out.mFrames.size());
    if (shot.mpFog)
    {
      SHostFog fog = *shot.mpFog;
      session.mpRenderer->mfSetFog(&fog);
    }
    SHostView view = session.View(shot.mCamera.data());
    view.mpLightStyles = scene.mpLightStyles;
    std::vector<SDynLight> lights = shot.mLights;
    view.mnDynLights = (int)lights.size();
    view.mpDynLights = lights.empty() ? nullptr : lights.data();
    if (scene.mbDemoModels)
    {
      view.mnEntities = (int)models.mList.size();
      view.mpEntities = models.mList.data();
    }
    std::vector<unsigned char> pixels;
    session.Frame(view, 1.0f, &pixels);
    out.mFrames.push_back(pixels);
  }
  return out;
}

// Both frames agree but for a few pixels; on failure both and their difference are saved.
::testing::AssertionResult FramesAgree(const std::vector<unsigned char>& gl,
                                       const std::vector<unsigned char>& d3d, int w, int h,
                                       const std::string& name, double outliers)
{
  if (gl.size() != d3d.size() || gl.size() != (size_t)w * h * 4)
    return ::testing::AssertionFailure() << name << ": frames of " << gl.size() << " and " << d3d.size()
                                         << " bytes";
  std::vector<unsigned char> diff(gl.size(), 255);
  int bad = 0, firstBad = -1;
  for (size_t p = 0; p < gl.size() / 4; p++)
  {
    int worst = 0;
    for (int c = 0; c < 3; c++)
    {
      const int d = abs(gl[p * 4 + c] - d3d[p * 4 + c]);
      worst = std::max(worst, d);
      diff[p * 4 + c] = (unsigned char)std::min(255, 4 * d);
    }
    if (worst > kTolerance && bad++ == 0)
      firstBad = (int)p;
  }
  printf("%s: %d pixels (%.2f%%) differ by more than %d\n", name.c_str(), bad, 100.0 * bad / (w * h),
         kTolerance);
  if (bad <= (int)(outliers * w * h))
    return ::testing::AssertionSuccess();
  const unsigned char* a = &gl[(size_t)firstBad * 4];
  const unsigned char* b = &d3d[(size_t)firstBad * 4];
  return ::testing::AssertionFailure()
         << name << ": " << bad << " pixels differ by more than " << kTolerance << ", the first at ("
         << firstBad % w << ", " << firstBad / w << "): Parvane " << (int)a[0] << " " << (int)a[1] << " "
         << (int)a[2] << ", Quillax " << (int)b[0] << " " << (int)b[1] << " " << (int)b[2]
         << "\n  Parvane: " << SaveTestImage(gl.data(), w, h, name + ".parvane")
         << "\n  Quillax: " << SaveTestImage(d3d.data(), w, h, name + ".quillax")
         << "\n  difference: " << SaveTestImage(diff.data(), w, h, name + ".difference");
}

class D3DParity : public ::testing::Test
{
protected:
  D3DParity()
  {
    char dir[] = "/tmp/yelvar-parity-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mHome = std::filesystem::current_path();
    std::filesystem::current_path(mDir);
    mOptions.mDataDir = YELVAR_DATA_DIR;
    mOptions.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
    mOptions.mWidth = 320;
    mOptions.mHeight = 240;
  }
  ~D3DParity() override
  {
    std::filesystem::current_path(mHome);
    if (!HasFailure())
      std::filesystem::remove_all(mDir);
  }

  // Renders through both plug-ins and compares camera by camera; Quillax's frames, and
  // Parvane's into `parvane` when it is given.
  std::vector<std::vector<unsigned char>> Compare(const std::vector<SShot>& cameras,
                                                  const std::string& name,
                                                  double outliers = kOutliers,
                                                  const SScene& scene = SScene(),
                                                  std::vector<std::vector<unsigned char>>* parvane = nullptr)
  {
    const SFrames gl = FramesThrough(YELVAR_PARVANE_PATH, mOptions, cameras, scene);
    const SFrames d3d = FramesThrough(YELVAR_PLUGIN_PATH, mOptions, cameras, scene);
    EXPECT_EQ(gl.mError, "");
    EXPECT_EQ(d3d.mError, "");
    if (gl.mFrames.size() != cameras.size() || d3d.mFrames.size() != cameras.size())
    {
      ADD_FAILURE() << name << ": not every frame was drawn";
      return {};
    }
    for (size_t i = 0; i < cameras.size(); i++)
      EXPECT_TRUE(FramesAgree(gl.mFrames[i], d3d.mFrames[i], mOptions.mWidth, mOptions.mHeight,
                              name + std::to_string(i), outliers));
    if (parvane)
      *parvane = gl.mFrames;
    return d3d.mFrames;
  }

  std::string mDir;
  std::filesystem::path mHome;
  SDemoOptions mOptions;
};
}  // namespace

// Rooms of six single-colour walls (red and blue apart on every wall, so that a channel swap
// shows) under white lightmaps: plain, with an additive layer on one wall, inside a fog volume and
// lit by a dynamic light; seen from the centre in several directions and from a corner. The
// lightmaps are white so that a wrong colour shows as itself; the sample world's test below has
// textures times lightmaps.
TEST_F(D3DParity, BoxRoomsOfSingleColourWalls)
{
  struct SRoomCase
  {
    const char* mName;
    void (*mpfnSetUp)(SBoxRoom& box);
    std::vector<SShot> mShots;
    SScene mScene;
  };
  // A low lamp whose spot (a square of 100 units, drawn on the floor below it) ends inside the
  // floor: the triangles that reach past the spot's edge show how its coordinates are taken there.
  SDynLight lamp{};
  lamp.mOrigin[0] = 100;
  lamp.mOrigin[2] = 20;
  lamp.mColor[0] = 0.9f;
  lamp.mColor[1] = 0.5f;
  lamp.mColor[2] = 0.2f;
  lamp.mRadius = 50;

  const SRoomCase kRooms[] = {
    {"walls", [](SBoxRoom&) {},
     {{{0, 0, 128, 0, 0, 0}, {}}, {{0, 0, 128, 0, 90, 0}, {}}, {{0, 0, 128, 20, 180, 0}, {}},
      {{0, 0, 128, -30, 270, 0}, {}}, {{-100, -100, 40, -20, 45, 10}, {}}},
     {}},
    {"additive",
     [](SBoxRoom& box) { box.mLayers[1] = "  Layer { Map = parity/side1 Blend (ONE ONE) }\n"; },
     {{{0, 0, 128, 0, 0, 0}, {}}, {{-100, 60, 60, 10, -20, 0}, {}}},
     {}},
    {"fog",
     [](SBoxRoom& box) {
       box.mMins[0] = -512;
       box.mbFog = true;
       box.mFogParams = "FogParms ( Color (Red) Density = 256 Axis = 1 )";
     },
     {{{96, 0, 128, 0, 0, 0}, {}}, {{-128, 0, 128, 0, 0, 0}, {}}, {{-472, 0, 128, 0, 0, 0}, {}}},
     {}},
    // The sample world's kind of mirror (a white image multiplied in, on a face without a
    // lightmap) standing before a wall, seen straight and from aside.
    {"mirror",
     [](SBoxRoom& box) {
       box.mMirrorSide = 1;
       box.mMirrorLo[0] = -64, box.mMirrorLo[1] = 64;
       box.mMirrorHi[0] = 64, box.mMirrorHi[1] = 192;
     },
     {{{0, 0, 128, 0, 0, 0}, {}}, {{-80, -90, 100, 0, 30, 0}, {}}},
     {}},
    {"light", [](SBoxRoom&) {},
     {{{0, 0, 60, 30, 0, 0}, {}}, {{0, 0, 60, 30, 0, 0}, {lamp}}, {{0, 0, 128, 0, 0, 0}, {lamp}}},
     {}},
  };
  const uint8_t colours[6][3] = {{200, 40, 90}, {30, 100, 160}, {240, 200, 10},
                                 {90, 20, 180}, {150, 110, 60}, {20, 160, 120}};
  for (const SRoomCase& room : kRooms)
  {
    SCOPED_TRACE(room.mName);
    SBoxRoom box;
    for (int s = 0; s < 6; s++)
      for (int c = 0; c < 3; c++)
      {
        box.mColors[s][c] = colours[s][c];
        box.mLights[s][c] = 255;
      }
    room.mpfnSetUp(box);
    const std::string root = std::string("root_") + room.mName;
    ASSERT_TRUE(WriteBoxRoom(root, "parity", box));
    mOptions.mDataRoot = root;
    mOptions.mWorld = root + "/Worlds/parity.ylv";
    const std::vector<std::vector<unsigned char>> frames =
        Compare(room.mShots, room.mName, kOutliers, room.mScene);
    // The lamp brightens the floor below it: its pass drew.
    if (std::string(room.mName) == "light" && frames.size() == 3)
    {
      const size_t centre = ((size_t)mOptions.mHeight / 2 * mOptions.mWidth + mOptions.mWidth / 2) * 4;
      EXPECT_GT(frames[1][centre], frames[0][centre] + 20);
    }
  }
}

// A lamp in the middle of a room that reaches no wall: all it adds is its glow disc, drawn by the
// view after the draw-all loop, which leaves culling on. The disc shows through both plug-ins, at
// each one's own strength (a fifth of the lamp's colour at the centre in Parvane, the whole colour
// in Quillax), so the frames are not compared with each other.
TEST_F(D3DParity, GlowDiscOfALampShowsThroughTheView)
{
  SBoxRoom box;
  for (int s = 0; s < 6; s++)
    for (int c = 0; c < 3; c++)
    {
      box.mColors[s][c] = (uint8_t)(c == 2 ? 160 : 40);
      box.mLights[s][c] = 255;
    }
  ASSERT_TRUE(WriteBoxRoom("root_glow", "parity", box));
  mOptions.mDataRoot = "root_glow";
  mOptions.mWorld = "root_glow/Worlds/parity.ylv";
  SDynLight glow{};
  glow.mOrigin[0] = 60;
  glow.mOrigin[2] = 128;
  glow.mColor[0] = 0.9f;
  glow.mColor[1] = 0.5f;
  glow.mColor[2] = 0.2f;
  glow.mRadius = 60;
  const std::vector<SShot> shots = {{{0, 0, 128, 0, 0, 0}, {}}, {{0, 0, 128, 0, 0, 0}, {glow}}};
  SScene scene;
  scene.mVariables = {{"r_SmoothDlights", "1"}};
  const size_t centre = ((size_t)mOptions.mHeight / 2 * mOptions.mWidth + mOptions.mWidth / 2) * 4;
  for (const char* plugin : {YELVAR_PARVANE_PATH, YELVAR_PLUGIN_PATH})
  {
    SCOPED_TRACE(plugin);
    const SFrames f = FramesThrough(plugin, mOptions, shots, scene);
    ASSERT_EQ(f.mError, "");
    ASSERT_EQ(f.mFrames.size(), 2u);
    EXPECT_GT(f.mFrames[1][centre], f.mFrames[0][centre] + 8)
        << SaveTestImage(f.mFrames[1].data(), mOptions.mWidth, mOptions.mHeight, "glow");
  }
}

// The demo's lamp at `time` seconds: circling 96 units around the camera, 32 above it.
SDynLight DemoLamp(const std::vector<float>& camera, float time)
{
  SDynLight lamp{};
  lamp.mOrigin[0] = camera[0] + 96.0f * cosf(time * 2.0f);
  lamp.mOrigin[1] = camera[1] + 96.0f * sinf(time * 2.0f);
  lamp.mOrigin[2] = camera[2] + 32.0f;
  lamp.mColor[0] = 1.0f, lamp.mColor[1] = 0.8f, lamp.mColor[2] = 0.5f;
  lamp.mRadius = 160.0f;
  return lamp;
}

// Pixels of a frame's rows from `top` to `bottom` that show a cloud: light in every channel,
// where the sky box's sides are no lighter than 200 in red. Without clouds the yard's view has a
// few dozen such pixels at the sun, with them some thousand.
int CloudPixels(const std::vector<unsigned char>& rgba, int w, int top, int bottom)
{
  int n = 0;
  for (int y = top; y < bottom; y++)
    for (int x = 0; x < w; x++)
    {
      const unsigned char* p = &rgba[((size_t)y * w + x) * 4];
      n += p[0] >= 220 && p[1] >= 220 && p[2] >= 220;
    }
  return n;
}

// The demo's sample world (textures times lightmaps, light styles, fog, trees, the sky, the
// gallery's mirror with the grove reflected behind the grove itself, the terrain of the yard, the
// camera portal in the hall) with the demo's models and its lamp, from cameras in every room: the
// two pictures agree, sky and mirror included. What only Parvane draws is switched off in both:
// shadow volumes (Quillax draws none) and coronas (Quillax reads depth for them only from a
// lockable 16-bit depth buffer, and with 8 stencil bits its buffer is D24S8). Looking level from
// the yard, the sky shows its clouds ahead through both plug-ins: the box's sides are clear above
// the line where the cloud layers meet them.
TEST_F(D3DParity, SampleWorldWithTheDemosModelsAndLamp)
{
  const std::vector<std::vector<float>> cameras = {
      {-200, 0, 96, 0, 0, 0},       // the hall, down the rooms, the models ahead
      {-120, -40, 110, 25, 40, 0},  // the models from above
      {-100, 0, 96, 0, 180, 0},     // the hall's end wall and its joints
      {-90.7f, 0, 96, 0, -16, 0},   // the camera portal close up
      {-40, 0, 96, 0, 180, 0},      // the hall's end wall from farther
      {-200, -60, 96, 0, 0, 0},     // the hall, along its side
      {100, 0, 96, 0, 0, 0},        // the misty room toward the gallery
      {128, -120, 80, 30, 30, 0},   // the misty room, down toward the gallery
      {128, 0, 96, 10, 180, 0},     // the misty room, back toward the hall, its lamp and models
      {384, -60, 96, 30, 90, 0},    // the gallery, facing the mirror
      {320, 0, 96, 30, 60, 0},      // the mirror from aside
      {380, 60, 60, -10, 90, 0},    // the mirror at the grove, the trees reflected
      {384, 0, 96, -60, 0, 0},      // the gallery, up at the sky
      {384, -60, 96, 0, 90, 0},     // the yard, level: the clouds ahead
      {600, -150, 60, 5, 45, 0},    // the terrain's silhouettes against the yard's walls
  };
  const size_t kYardLevel = 13;
  std::vector<SShot> shots;
  for (size_t i = 0; i < cameras.size(); i++)
    shots.push_back({cameras[i], {DemoLamp(cameras[i], 0.4f * (float)i)}});
  SScene scene;
  scene.mVariables = {{"r_Shadows", "0"}, {"r_Coronas", "0"}, {"vid_stencildepth", "8"}};
  scene.mbDemoModels = true;
  std::vector<std::vector<unsigned char>> parvane;
  const std::vector<std::vector<unsigned char>> quillax = Compare(shots, "sample", kSampleOutliers, scene, &parvane);
  ASSERT_EQ(quillax.size(), cameras.size());
  ASSERT_EQ(parvane.size(), cameras.size());
  const int w = mOptions.mWidth, h = mOptions.mHeight;
  const std::pair<const char*, const std::vector<unsigned char>*> yards[] = {
      {"yard.parvane", &parvane[kYardLevel]}, {"yard.quillax", &quillax[kYardLevel]}};
  for (const auto& yard : yards)
    EXPECT_GT(CloudPixels(*yard.second, w, 0, h / 4), w * h / 4 / 100)
        << SaveTestImage(yard.second->data(), w, h, yard.first);
}

// The host's fog at the edges of its range draws as its limit, alike through both plug-ins, in
// the renderer's first frame (whose light-style copies are drawn under it) and the next, and
// leaves nothing behind once it is off: a range of 0, below 0 or not a number, and an endless
// linear one, draw no fog; a linear fog that ends at its start and an endless exponential one
// turn every surface, near or far, to the fog's colour. A fog that shows lies between them.
// Shadows and coronas are off in both, as above.
TEST_F(D3DParity, FogsAtTheEdgesOfTheirRangeDrawAsTheirLimits)
{
  const float kNaN = NAN, kEndless = INFINITY;
  // Down the hall's rooms (surfaces from a few units to the far end), and the misty room, whose
  // fog volume the host's fog lies over.
  const std::vector<float> hall = {-200, 0, 96, 0, 0, 0}, misty = {128, -120, 80, 30, 30, 0};
  const SHostFog none = {"None", {0, 0, 0}, 0}, linear0 = {"Linear", {0, 1, 0}, 0},
                 linearNaN = {"Linear", {kNaN, kEndless, -kEndless}, kNaN},
                 linearEndless = {"Linear", {0, 1, 0}, kEndless},
                 linearAtStart = {"Linear", {0, 1, 0}, 0.0001f},
                 linearShows = {"Linear", {0, 1, 0}, 0.06f}, expNaN = {"Exp", {0, 0, 1}, kNaN},
                 expEndless = {"Exp", {0, 0, 1}, kEndless}, exp2Below = {"Exp2", {1, 0, 1}, -1},
                 exp2Endless = {"Exp2", {1, 0, 1}, kEndless};
  enum EWant { NO_FOG, WHOLE, SHOWS };
  struct SFogShot
  {
    SShot mShot;
    int mWant;
    const unsigned char* mpColour;  // the fog's, for WHOLE
  };
  const unsigned char green[3] = {0, 255, 0}, blue[3] = {0, 0, 255}, magenta[3] = {255, 0, 255};
  const SFogShot kShots[] = {
      {{hall, {}, &linear0}, NO_FOG, nullptr},
      {{hall, {}}, NO_FOG, nullptr},
      {{misty, {}, &exp2Below}, NO_FOG, nullptr},
      {{hall, {}, &linearNaN}, NO_FOG, nullptr},
      {{misty, {}, &expNaN}, NO_FOG, nullptr},
      {{hall, {}, &linearEndless}, NO_FOG, nullptr},
      {{hall, {}, &linearAtStart}, WHOLE, green},
      {{misty, {}}, WHOLE, green},
      {{hall, {}, &expEndless}, WHOLE, blue},
      {{misty, {}, &exp2Endless}, WHOLE, magenta},
      {{hall, {}, &linearShows}, SHOWS, nullptr},
      {{hall, {}, &none}, NO_FOG, nullptr},
      {{misty, {}}, NO_FOG, nullptr},
  };
  const size_t kHallNone = 11, kMistyNone = 12;
  std::vector<SShot> shots;
  for (const SFogShot& f : kShots)
    shots.push_back(f.mShot);
  // Every style lit, so that the first frame draws the styled lightmaps' copies.
  const std::vector<float> styles(MAX_LIGHT_STYLES * 4, 1.0f);
  SScene scene;
  scene.mVariables = {{"r_Shadows", "0"}, {"r_Coronas", "0"}, {"vid_stencildepth", "8"}};
  scene.mpLightStyles = styles.data();
  std::vector<std::vector<unsigned char>> parvane;
  const std::vector<std::vector<unsigned char>> quillax = Compare(shots, "fog", kSampleOutliers, scene, &parvane);
  ASSERT_EQ(quillax.size(), shots.size());
  ASSERT_EQ(parvane.size(), shots.size());
  const int w = mOptions.mWidth, h = mOptions.mHeight;
  // Pixels of `a` whose colour differs from `b`'s, or from `colour` when it is given.
  auto differing = [w, h](const std::vector<unsigned char>& a, const std::vector<unsigned char>* b,
                          const unsigned char* colour) {
    int n = 0;
    for (size_t p = 0; p < (size_t)w * h; p++)
      for (int c = 0; c < 3; c++)
        if (abs(a[p * 4 + c] - (b ? (*b)[p * 4 + c] : colour[c])) > kTolerance)
        {
          n++;
          break;
        }
    return n;
  };
  const int outliers = (int)(kSampleOutliers * w * h);
  const std::pair<const char*, const std::vector<std::vector<unsigned char>>*> plugins[] = {
      {"parvane", &parvane}, {"quillax", &quillax}};
  for (const auto& frames : plugins)
    for (size_t i = 0; i < shots.size(); i++)
    {
      const std::vector<unsigned char>& f = (*frames.second)[i];
      const std::vector<unsigned char>& bare = (*frames.second)[shots[i].mCamera == hall ? kHallNone : kMistyNone];
      const std::string name = std::string("fog") + std::to_string(i) + "." + frames.first;
      if (kShots[i].mWant == NO_FOG)
        EXPECT_LE(differing(f, &bare, nullptr), outliers) << SaveTestImage(f.data(), w, h, name);
      else if (kShots[i].mWant == WHOLE)
        EXPECT_LE(differing(f, nullptr, kShots[i].mpColour), outliers) << SaveTestImage(f.data(), w, h, name);
      else
        EXPECT_GT(differing(f, &bare, nullptr), w * h / 2) << SaveTestImage(f.data(), w, h, name);
    }
}

// Surfaces whose vertices carry one coordinate pair (single-layer effectors without a lightmap:
// the glass pane, the pool, the pyramid) take the detail light as lightmapped ones do, drawn alike
// through both plug-ins: with a grey detail darker than the detail steps' vertex grey, each
// darkens under the eye's spot, where without detail textures it does not.
TEST_F(D3DParity, DetailTexturesDrawAlikeOnSurfacesOfOneCoordinatePair)
{
  const uint8_t grey[3] = {96, 96, 96};
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "Detail/dirty", grey));
  mOptions.mDataRoot = "root";
  const std::vector<SShot> shots = {{{400, -140, 96, 0, -90, 0}, {}},   // the glass pane
                                    {{380, -20, 60, 60, 0, 0}, {}},     // the pool
                                    {{340, -50, 40, 15, 45, 0}, {}}};   // the pyramid
  SScene scene;
  scene.mVariables = {{"r_DetailTextures", "1"}, {"r_Shadows", "0"}, {"r_Coronas", "0"}};
  std::vector<std::vector<unsigned char>> parvane;
  const std::vector<std::vector<unsigned char>> quillax = Compare(shots, "detail", kOutliers, scene, &parvane);
  scene.mVariables[0].second = "0";
  const SFrames bare = FramesThrough(YELVAR_PARVANE_PATH, mOptions, shots, scene);
  ASSERT_EQ(bare.mError, "");
  ASSERT_EQ(parvane.size(), shots.size());
  ASSERT_EQ(bare.mFrames.size(), shots.size());
  const int w = mOptions.mWidth, h = mOptions.mHeight;
  for (size_t i = 0; i < shots.size(); i++)
  {
    int darker = 0;
    for (size_t p = 0; p + 3 < parvane[i].size() && parvane[i].size() == bare.mFrames[i].size(); p += 4)
      darker += parvane[i][p] + 8 < bare.mFrames[i][p] && parvane[i][p + 1] + 8 < bare.mFrames[i][p + 1];
    EXPECT_GT(darker, w * h / 200) << SaveTestImage(parvane[i].data(), w, h, "detail" + std::to_string(i))
                                  << ", " << SaveTestImage(bare.mFrames[i].data(), w, h, "bare" + std::to_string(i));
  }
}

// The yard's land is cut in sectors of 32 cells, and each sector shows the whole cover texture:
// the cover repeats from sector to sector. Both plug-ins filter across the edge where two sectors
// meet as they filter inside a sector, so no line marks it (nor the land's rim), and the frames
// agree as closely as a plain scene's: from the yard's corner across the hill, and from above the
// line between the sectors, down onto the point where four of them meet.
TEST_F(D3DParity, TheYardsLandShowsNoLineWhereItsSectorsMeet)
{
  const std::vector<SShot> shots = {{{600, -150, 60, 5, 45, 0}, {}}, {{704, -170, 140, 45, 90, 0}, {}}};
  SScene scene;
  scene.mVariables = {{"r_Shadows", "0"}, {"r_Coronas", "0"}, {"vid_stencildepth", "8"}};
  Compare(shots, "yard", kOutliers, scene);
}
