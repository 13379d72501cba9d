// Parvane and Quillax render the same worlds from the same cameras, each through its plug-in on its
// own host, and the frames agree pixel by pixel within a small tolerance. A failing comparison
// saves both frames and their difference (four times the channel difference) in the test's
// directory.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/RenderView.h"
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
const double kSampleOutliers = 0.008;
// The same with the gallery's mirror in view: see SampleWorldFromTheDemosRooms.
const double kMirrorOutliers = 0.025;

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
};

// The frames of the options' world from each shot through one plug-in.
SFrames FramesThrough(const char* plugin, SDemoOptions o, const std::vector<SShot>& shots)
{
  SFrames out;
  o.mPlugin = plugin;
  o.mbEcho = false;
  CDemoSession session(o);
  if (!session.Open() || !session.LoadWorld())
  {
    out.mError = std::string(plugin) + ": " + session.mError;
    return out;
  }
  for (const SShot& shot : shots)
  {
    SHostView view = session.View(shot.mCamera.data());
    std::vector<SDynLight> lights = shot.mLights;
    view.mnDynLights = (int)lights.size();
    view.mpDynLights = lights.empty() ? nullptr : lights.data();
    std::vector<unsigned char> pixels;
    session.Frame(view, 1.0f, &pixels);
    for (size_t i = 3; i < pixels.size(); i += 4)
      pixels[i] = 255;  // alpha is not compared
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

  // Renders through both plug-ins and compares camera by camera; Quillax's frames.
  std::vector<std::vector<unsigned char>> Compare(const std::vector<SShot>& cameras,
                                                  const std::string& name,
                                                  double outliers = kOutliers)
  {
    const SFrames gl = FramesThrough(YELVAR_PARVANE_PATH, mOptions, cameras);
    const SFrames d3d = FramesThrough(YELVAR_PLUGIN_PATH, mOptions, cameras);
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
  };
  // The lamp's spot covers every wall whole: Quillax clamps the spot's coordinates where Parvane
  // repeats them, which shows only on triangles reaching past the spot's edge.
  SDynLight lamp{};
  lamp.mOrigin[0] = 64;
  lamp.mOrigin[2] = 128;
  lamp.mColor[0] = 0.9f;
  lamp.mColor[1] = 0.5f;
  lamp.mColor[2] = 0.2f;
  lamp.mRadius = 600;
  const SRoomCase kRooms[] = {
    {"walls", [](SBoxRoom&) {},
     {{{0, 0, 128, 0, 0, 0}, {}}, {{0, 0, 128, 0, 90, 0}, {}}, {{0, 0, 128, 20, 180, 0}, {}},
      {{0, 0, 128, -30, 270, 0}, {}}, {{-100, -100, 40, -20, 45, 10}, {}}}},
    {"additive",
     [](SBoxRoom& box) { box.mLayers[1] = "  Layer { Map = parity/side1 Blend (ONE ONE) }\n"; },
     {{{0, 0, 128, 0, 0, 0}, {}}, {{-100, 60, 60, 10, -20, 0}, {}}}},
    {"fog",
     [](SBoxRoom& box) {
       box.mMins[0] = -512;
       box.mbFog = true;
       box.mFogParams = "FogParms ( Color (Red) Density = 256 Axis = 1 )";
     },
     {{{96, 0, 128, 0, 0, 0}, {}}, {{-128, 0, 128, 0, 0, 0}, {}}, {{-472, 0, 128, 0, 0, 0}, {}}}},
    // The sample world's kind of mirror (a white image multiplied in, on a face without a
    // lightmap) standing before a wall, seen straight and from aside.
    {"mirror",
     [](SBoxRoom& box) {
       box.mMirrorSide = 1;
       box.mMirrorLo[0] = -64, box.mMirrorLo[1] = 64;
       box.mMirrorHi[0] = 64, box.mMirrorHi[1] = 192;
     },
     {{{0, 0, 128, 0, 0, 0}, {}}, {{-80, -90, 100, 0, 30, 0}, {}}}},
    {"light", [](SBoxRoom&) {},
     {{{0, 0, 128, 0, 0, 0}, {}}, {{0, 0, 128, 0, 0, 0}, {lamp}}, {{0, 0, 60, 30, 20, 0}, {lamp}}}},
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
    const std::vector<std::vector<unsigned char>> frames = Compare(room.mShots, room.mName);
    // The lamp brightens the wall it faces: its pass drew.
    if (std::string(room.mName) == "light" && frames.size() == 3)
    {
      const size_t centre = ((size_t)mOptions.mHeight / 2 * mOptions.mWidth + mOptions.mWidth / 2) * 4;
      EXPECT_GT(frames[1][centre], frames[0][centre] + 20);
    }
  }
}

// The demo's sample world (textures times lightmaps, light styles, fog, trees, the gallery's
// mirror with the grove reflected behind the grove itself) from cameras in the demo's rooms, each
// held below the open sky of the gallery and the yard: Parvane draws the sky's cloud layers as
// their colour gradient alone where Quillax shows the cloud texture under it. That the mirror
// shows the reflection, and not the wall behind it, each plug-in's demo probes check
// (DemoPortalsShowTheirViews); here the two pictures agree.
TEST_F(D3DParity, SampleWorldFromTheDemosRooms)
{
  Compare({{{-200, 0, 96, 0, 0, 0}, {}}}, "sample", kSampleOutliers);  // the hall, down the rooms
  // With a portal in view the main view and the portal's view each keep half of the depth buffer,
  // and the grove's leaves, crossing at nearly one depth, resolve apart in more places.
  const std::vector<SShot> mirrored = {
      {{128, -120, 80, 30, 30, 0}, {}},  // the misty room toward the gallery
      {{384, -60, 96, 30, 90, 0}, {}},   // the gallery, facing the mirror
      {{320, 0, 96, 30, 60, 0}, {}},     // the mirror from aside
  };
  Compare(mirrored, "sample_mirror", kMirrorOutliers);
}
