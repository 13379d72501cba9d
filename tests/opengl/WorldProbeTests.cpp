// Pixel probes of small written worlds drawn through the plug-in on Mesa: a box room whose walls
// are textures of one colour over lightmaps of known values, seen from fixed cameras. Each probe
// reads the pixel where a wall's centre (or a point a known distance from it) lands and compares
// it with the colour the rules give; a probe that fails saves the frame it read. The sample
// world's procedure surfaces are found by their pixels moving between frames, and the sample
// mesh by its skin colour where it projects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/HostServices.h"
#include "Shared/VecMath.h"
#include "tests/support/ImageCheck.h"
#include "tools/ModelWriter.h"
#include "tools/WorldWriter.h"

namespace {

const int kWidth = 96, kHeight = 72;
const int kTolerance = 3;

// The lightmap page's texel of a file texel: the map's two overbright bits on a display that
// gives none (a window), the colour scaled down as a whole where a channel passes 255.
void PageTexel(const uint8_t* in, int* out)
{
  int top = 255;
  for (int k = 0; k < 3; k++)
    top = std::max(top, in[k] << 2);
  for (int k = 0; k < 3; k++)
    out[k] = (in[k] << 2) * 255 / top;
}

// Texture times lightmap: the lightmap layer, then the texture blended (DST_COLOR, ZERO).
void Lit(const uint8_t* tex, const uint8_t* light, int* out)
{
  int page[3];
  PageTexel(light, page);
  for (int k = 0; k < 3; k++)
    out[k] = tex[k] * page[k] / 255;
}

// Cameras at the room's centre looking at the centre of each side, -x, +x, -y, +y, -z, +z.
const float kSideCameras[6][6] = {
  {0, 0, 128, 0, 180, 0}, {0, 0, 128, 0, 0, 0},   {0, 0, 128, 0, -90, 0},
  {0, 0, 128, 0, 90, 0},  {0, 0, 128, 90, 0, 0},  {0, 0, 128, -90, 0, 0},
};

class WorldProbe : public ::testing::Test
{
protected:
  WorldProbe()
  {
    char dir[] = "/tmp/yelvar-probe-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mHome = std::filesystem::current_path();
    std::filesystem::current_path(mDir);
    mOptions.mPlugin = YELVAR_PLUGIN_PATH;
    mOptions.mDataDir = YELVAR_DATA_DIR;
    mOptions.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
    mOptions.mDataRoot = "root";
    mOptions.mWorld = "root/Worlds/probe.ylv";
    mOptions.mWidth = kWidth;
    mOptions.mHeight = kHeight;
    mOptions.mbEcho = false;
  }
  ~WorldProbe() override
  {
    mpSession.reset();
    std::filesystem::current_path(mHome);
    if (!HasFailure())
      std::filesystem::remove_all(mDir);
  }

  // Writes the room and opens a session on it with the world loaded; without the pixel buffer
  // extension when `pbuffer` is false; `prepare` sets the host up before the renderer opens.
  void Start(const SBoxRoom& box, bool pbuffer = true,
             const std::function<void(CHostStandIn&)>& prepare = nullptr)
  {
    ASSERT_TRUE(WriteBoxRoom("root", "probe", box));
    mpSession.reset();
    mpSession.reset(new CDemoSession(mOptions));
    if (!pbuffer)
      mpSession->mpHost->mVariables.Define("GL_ARB_pbuffer", "0");
    if (prepare)
      prepare(*mpSession->mpHost);
    ASSERT_TRUE(mpSession->Open()) << mpSession->mError;
    ASSERT_NE(mpSession->LoadWorld(), nullptr) << mpSession->mError;
  }

  // One frame from a camera at a time, with the host's entities when given.
  std::vector<uint8_t> Frame(const float* camera, float time = 1.0f,
                             std::vector<CCObject*>* entities = nullptr)
  {
    SHostView view = mpSession->View(camera);
    if (entities)
    {
      view.mnEntities = (int)entities->size();
      view.mpEntities = entities->data();
    }
    std::vector<uint8_t> pixels;
    mpSession->Frame(view, time, &pixels);
    return pixels;
  }

  static SPixelProbe Probe(int x, int y, const int* rgb)
  {
    return {x, y, {rgb[0], rgb[1], rgb[2], -1}};
  }
  static std::vector<int> At(const std::vector<uint8_t>& image, int x, int y)
  {
    const uint8_t* p = &image[(size_t)(y * kWidth + x) * 4];
    return {p[0], p[1], p[2]};
  }

  std::string mDir;
  std::filesystem::path mHome;
  SDemoOptions mOptions;
  std::unique_ptr<CDemoSession> mpSession;
};

// Each wall's centre: its texture times its lightmap, channel by channel, with the overbright
// shift; the last wall's light passes 255 when shifted and keeps its hue.
TEST_F(WorldProbe, WallCentresAreTextureTimesLightmap)
{
  struct SWallCase
  {
    uint8_t mTex[3], mLight[3];
  };
  const SWallCase kWalls[6] = {
    {{200, 100, 50}, {32, 32, 32}},  {{255, 255, 255}, {48, 32, 16}},
    {{40, 200, 120}, {60, 60, 60}},  {{255, 128, 0}, {16, 40, 63}},
    {{128, 128, 255}, {24, 24, 24}}, {{250, 250, 250}, {80, 40, 20}},
  };
  SBoxRoom box;
  for (int i = 0; i < 6; i++)
  {
    std::copy(kWalls[i].mTex, kWalls[i].mTex + 3, box.mColors[i]);
    std::copy(kWalls[i].mLight, kWalls[i].mLight + 3, box.mLights[i]);
  }
  Start(box);
  for (int i = 0; i < 6; i++)
  {
    int want[3];
    Lit(kWalls[i].mTex, kWalls[i].mLight, want);
    const std::vector<uint8_t> image = Frame(kSideCameras[i]);
    EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {Probe(kWidth / 2, kHeight / 2, want)},
                           kTolerance, "side" + std::to_string(i)));
  }
}

// With vertex lighting the lightmap pages hold full light, not the file's: each wall's centre
// shows its texture's own colour, whatever its lightmap, where black pages would draw it black.
TEST_F(WorldProbe, VertexLightingShowsTheWallsLit)
{
  const uint8_t kTex[6][3] = {{200, 100, 50}, {255, 255, 255}, {40, 200, 120},
                              {255, 128, 0},  {128, 128, 255}, {250, 250, 250}};
  SBoxRoom box;
  for (int i = 0; i < 6; i++)
  {
    std::copy(kTex[i], kTex[i] + 3, box.mColors[i]);
    box.mLights[i][0] = box.mLights[i][1] = box.mLights[i][2] = (uint8_t)(8 * i);
  }
  Start(box, true, [](CHostStandIn& host) { host.mVariables.Define("r_VertexLight", "1"); });
  for (int i = 0; i < 6; i++)
  {
    const int want[3] = {kTex[i][0], kTex[i][1], kTex[i][2]};
    const std::vector<uint8_t> image = Frame(kSideCameras[i]);
    EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {Probe(kWidth / 2, kHeight / 2, want)},
                           kTolerance, "vertexlight_side" + std::to_string(i)));
  }
}

// Where a world point lands in a frame from `camera` (90-degree view, square pixels); false
// when it lies behind the eye.
bool ScreenOf(const float* camera, const float* point, int* x, int* y)
{
  float f[3], r[3], u[3];
  AnglesToAxes(camera + 3, f, r, u);
  const float d[3] = {point[0] - camera[0], point[1] - camera[1], point[2] - camera[2]};
  const float depth = VecDot(d, f);
  if (depth <= 0)
    return false;
  *x = (int)std::lround(kWidth / 2.0f + kWidth / 2.0f * VecDot(d, r) / depth - 0.5f);
  *y = (int)std::lround(kHeight / 2.0f - kWidth / 2.0f * VecDot(d, u) / depth - 0.5f);
  return true;
}

// A third layer adding the texture again (ONE, ONE) brightens the lit wall by the texture,
// up to white.
TEST_F(WorldProbe, AdditiveLayerBrightens)
{
  SBoxRoom box;
  const uint8_t tex[3] = {120, 60, 200}, light[3] = {20, 20, 20};
  std::copy(tex, tex + 3, box.mColors[1]);
  std::copy(light, light + 3, box.mLights[1]);
  box.mLayers[1] = "  Layer { Map = probe/side1 Blend (ONE ONE) }\n";
  Start(box);
  int want[3];
  Lit(tex, light, want);
  for (int k = 0; k < 3; k++)
    want[k] = std::min(255, want[k] + tex[k]);
  const std::vector<uint8_t> image = Frame(kSideCameras[1]);
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {Probe(kWidth / 2, kHeight / 2, want)},
                         kTolerance, "additive"));
}

// A texture of two halves scrolled by half its width a second: a second later the halves have
// changed places under the probes, and after two seconds they are back. The probes stand a
// quarter of the texture's width (16 units) to each side of the wall's centre, where a half
// begins.
TEST_F(WorldProbe, ScrollMovesTexelsByTheExpectedAmount)
{
  SBoxRoom box;
  const uint8_t a[3] = {255, 255, 255}, b[3] = {0, 0, 255}, light[3] = {63, 63, 63};
  std::copy(a, a + 3, box.mColors[1]);
  std::copy(b, b + 3, box.mColors2[1]);
  box.mbStripes[1] = true;
  std::copy(light, light + 3, box.mLights[1]);
  box.mTexLayer[1] = "tcMod { Scroll ( UScroll = 0.5 VScroll = 0 ) }";
  Start(box);
  int litA[3], litB[3];
  Lit(a, light, litA);
  Lit(b, light, litB);

  // 16 units at 128 units' distance, with a 90-degree view: a sixteenth of the width.
  const int left = kWidth / 2 - kWidth / 16, right = kWidth / 2 + kWidth / 16 - 1;
  const int row = kHeight / 2;
  const std::vector<uint8_t> t0 = Frame(kSideCameras[1], 10.0f);
  const std::vector<uint8_t> t1 = Frame(kSideCameras[1], 11.0f);
  const std::vector<uint8_t> t2 = Frame(kSideCameras[1], 12.0f);
  // One probe on each half, whichever way the coordinates run.
  const bool leftIsA = At(t0, left, row)[0] > 128;
  const int* first = leftIsA ? litA : litB;
  const int* second = leftIsA ? litB : litA;
  EXPECT_TRUE(PixelsNear(t0.data(), kWidth, kHeight,
                         {Probe(left, row, first), Probe(right, row, second)}, kTolerance, "t0"));
  EXPECT_TRUE(PixelsNear(t1.data(), kWidth, kHeight,
                         {Probe(left, row, second), Probe(right, row, first)}, kTolerance, "t1"));
  EXPECT_TRUE(PixelsNear(t2.data(), kWidth, kHeight,
                         {Probe(left, row, first), Probe(right, row, second)}, kTolerance, "t2"));
}

// In a fog volume that thickens below its top, a wall's colour moves toward the fog's colour the
// farther the eye stands.
TEST_F(WorldProbe, FogMovesAWallTowardTheFogColourWithDistance)
{
  SBoxRoom box;
  box.mMins[0] = -512;
  box.mMaxs[0] = 128;
  const uint8_t tex[3] = {255, 255, 255}, light[3] = {8, 8, 8};
  std::copy(tex, tex + 3, box.mColors[1]);
  std::copy(light, light + 3, box.mLights[1]);
  box.mbFog = true;
  box.mFogParams = "FogParms ( Color (Red) Density = 256 Axis = 1 )";
  Start(box);
  int lit[3];
  Lit(tex, light, lit);

  // Distances of 32, 256 and 600 units from the +x wall.
  const float nearCam[6] = {96, 0, 128, 0, 0, 0}, midCam[6] = {-128, 0, 128, 0, 0, 0},
              farCam[6] = {-472, 0, 128, 0, 0, 0};
  const std::vector<std::vector<uint8_t>> images = {Frame(nearCam), Frame(midCam), Frame(farCam)};
  // Red rises toward the fog's 255 as green and blue fall from the wall's grey toward 0.
  std::vector<std::vector<int>> seen;
  for (const std::vector<uint8_t>& image : images)
    seen.push_back(At(image, kWidth / 2, kHeight / 2));
  const bool toward = seen[0][1] > seen[1][1] + 8 && seen[1][1] > seen[2][1] + 8 &&
                      seen[0][0] - seen[0][1] < seen[2][0] - seen[2][1];
  EXPECT_TRUE(toward) << "near " << seen[0][0] << "," << seen[0][1] << "," << seen[0][2]
                      << " mid " << seen[1][0] << "," << seen[1][1] << "," << seen[1][2]
                      << " far " << seen[2][0] << "," << seen[2][1] << "," << seen[2][2]
                      << "; unfogged " << lit[0] << "," << lit[1] << "," << lit[2];
  for (int k = 1; k < 3; k++)
    EXPECT_LE(seen[0][k], lit[k] + kTolerance);
  if (!toward)
    for (size_t i = 0; i < images.size(); i++)
      SaveTestImage(images[i].data(), kWidth, kHeight, "fog" + std::to_string(i));
}

// An entity behind the wall the eye looks at: hidden by the wall, but drawn over it when it
// carries the depth hack (the view model's flag).
TEST_F(WorldProbe, DepthHackEntityDrawsOverANearerWall)
{
  SBoxRoom box;
  const uint8_t wall[3] = {0, 0, 255}, light[3] = {63, 63, 63}, entity[3] = {255, 255, 0};
  std::copy(wall, wall + 3, box.mColors[1]);
  std::copy(light, light + 3, box.mLights[1]);
  box.mbEntityQuad = true;
  std::copy(entity, entity + 3, box.mEntityColor);
  Start(box);

  // The world's surface 6 as a brush model, placed 72 units behind the +x wall.
  CModel* model = mpSession->mpRenderer->mfLoadModel("*1", 0);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->mType, MODEL_BRUSH);
  CModelBrush* brush = static_cast<CModelBrush*>(model);
  brush->mnFirstSurface = 6;
  brush->mnSurfaces = 1;
  const float mins[3] = {-1, -32, -32}, maxs[3] = {1, 32, 32};
  std::copy(mins, mins + 3, brush->mMins);
  std::copy(maxs, maxs + 3, brush->mMaxs);
  brush->mRadius = 46;
  CCObject world{}, object{};
  object.mnModel = (unsigned char)model->mnRegistry;
  object.mOrigin[0] = 200;
  object.mOrigin[2] = 128;
  for (int k = 0; k < 3; k++)
    object.mAxes[k][k] = 1;
  std::vector<CCObject*> entities = {&world, &object};

  int litWall[3], wantEntity[3] = {entity[0], entity[1], entity[2]};
  Lit(wall, light, litWall);
  const float camera[6] = {-64, 0, 128, 0, 0, 0};
  const int x = kWidth / 2, y = kHeight / 2;
  std::vector<uint8_t> image = Frame(camera, 1.0f, &entities);
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {Probe(x, y, litWall)}, kTolerance,
                         "behind"));
  object.mFlags = FOB_VIEW_MODEL;
  image = Frame(camera, 1.0f, &entities);
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {Probe(x, y, wantEntity)}, kTolerance,
                         "depth_hack"));
  // A pixel off the entity stays the wall's.
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {Probe(x - 15, y, litWall)}, kTolerance,
                         "depth_hack_wall"));
}

// A wall whose effector also declares a hardware section (a vertex program and a shade layer with
// a pixel shader). Mesa reports no hardware level, so no hardware scripts load and the section is
// set aside with its message: the wall draws its ordinary layers, texture times lightmap, frame
// after frame, and nothing tries the missing combiners.
TEST_F(WorldProbe, HardwareSectionOnMesaLeavesTheOtherLayersDrawn)
{
  SBoxRoom box;
  const uint8_t tex[3] = {200, 120, 40}, light[3] = {40, 40, 40};
  std::copy(tex, tex + 3, box.mColors[1]);
  std::copy(light, light + 3, box.mLights[1]);
  box.mLayers[1] = "  HW { VProgram = Diffuse\n"
                   "       ShadeLayer { Layer { Map = probe/side1 } PShader = Modulate } }\n";
  Start(box);
  int want[3];
  Lit(tex, light, want);
  for (int frame = 0; frame < 3; frame++)
  {
    const std::vector<uint8_t> image = Frame(kSideCameras[1], 1.0f + frame);
    EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {Probe(kWidth / 2, kHeight / 2, want)},
                           kTolerance, "hw_section" + std::to_string(frame)));
  }
  int refused = 0;
  for (const SConsoleMessage& m : mpSession->mpHost->mConsole.mMessages)
  {
    EXPECT_EQ(m.mText.find("Unable to initialize"), std::string::npos) << m.mText;
    EXPECT_EQ(m.mText.find("OpenGL Error"), std::string::npos) << m.mText;
    refused += m.mText.find("Hardware section not allowed for Effector 'probe/side1'") !=
               std::string::npos;
  }
  EXPECT_EQ(refused, 1);
}

// Light style 1 adds a patch of one colour to the +x wall's black lightmap: at full, half and
// no brightness the wall shows the patch times the style, through the pixel buffer's re-blend
// and through the software one.
TEST_F(WorldProbe, LightStyleLevelScalesALitWall)
{
  SBoxRoom box;
  const uint8_t tex[3] = {255, 255, 255}, patch[3] = {200, 160, 120};
  std::copy(tex, tex + 3, box.mColors[1]);
  box.mStyleSide = 1;
  std::copy(patch, patch + 3, box.mStyleLight);
  for (bool pbuffer : {true, false})
  {
    SCOPED_TRACE(pbuffer ? "pixel buffer" : "software");
    Start(box, pbuffer);
    std::vector<float> styles(MAX_LIGHT_STYLES * 4, 1.0f);
    for (float level : {1.0f, 0.5f, 0.0f, 1.0f})
    {
      for (int c = 0; c < 3; c++)
        styles[4 + c] = level;
      SHostView view = mpSession->View(kSideCameras[1]);
      view.mpLightStyles = styles.data();
      std::vector<uint8_t> image;
      mpSession->Frame(view, 1.0f, &image);
      const int want[3] = {(int)std::lround(patch[0] * level), (int)std::lround(patch[1] * level),
                           (int)std::lround(patch[2] * level)};
      EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight,
                             {Probe(kWidth / 2, kHeight / 2, want)}, kTolerance,
                             std::string(pbuffer ? "style_pbuffer_" : "style_software_") +
                                 std::to_string((int)(level * 100))))
          << "level " << level;
    }
  }
}

// A dynamic light low by the +x wall brightens the wall's lower half (the light is spread over the
// faces' corners, and the lower ones lie within its reach), and leaves the far -x wall as it was.
// The spot fades to black at its rim: the probe lies halfway out from its centre.
TEST_F(WorldProbe, DynamicLightBrightensTheNearestWall)
{
  SBoxRoom box;
  const uint8_t tex[3] = {255, 255, 255}, light[3] = {16, 16, 16};
  for (int i = 0; i < 2; i++)
  {
    std::copy(tex, tex + 3, box.mColors[i]);
    std::copy(light, light + 3, box.mLights[i]);
  }
  Start(box);
  SDynLight lamp{};
  lamp.mOrigin[0] = 112;
  lamp.mOrigin[2] = 16;
  lamp.mColor[0] = lamp.mColor[1] = lamp.mColor[2] = 1.0f;
  lamp.mRadius = 120;
  int lit[3];
  Lit(tex, light, lit);

  const int x = kWidth / 2, y = kHeight * 3 / 4;
  for (int side : {0, 1})
  {
    SCOPED_TRACE(side);
    SHostView dark = mpSession->View(kSideCameras[side]);
    std::vector<uint8_t> before;
    mpSession->Frame(dark, 1.0f, &before);
    SHostView lampView = mpSession->View(kSideCameras[side]);
    lampView.mnDynLights = 1;
    lampView.mpDynLights = &lamp;
    std::vector<uint8_t> after;
    mpSession->Frame(lampView, 1.0f, &after);
    EXPECT_TRUE(PixelsNear(before.data(), kWidth, kHeight, {Probe(x, y, lit)}, kTolerance,
                           "dyn_before" + std::to_string(side)));
    if (side == 0)
    {
      EXPECT_TRUE(PixelsNear(after.data(), kWidth, kHeight, {Probe(x, y, lit)}, kTolerance,
                             "dyn_far"));
      continue;
    }
    const std::vector<int> seen = At(after, x, y);
    // Brighter as a whole, and no channel darker.
    const bool brighter = seen[0] + seen[1] + seen[2] > lit[0] + lit[1] + lit[2] + 30 &&
                          seen[0] >= lit[0] - kTolerance && seen[1] >= lit[1] - kTolerance &&
                          seen[2] >= lit[2] - kTolerance;
    EXPECT_TRUE(brighter) << seen[0] << "," << seen[1] << "," << seen[2] << " against " << lit[0];
    if (!brighter)
      SaveTestImage(after.data(), kWidth, kHeight, "dyn_near");
  }
}

// The box room's curved wall, bowed 48 units toward the eye at its middle, seen face on: its
// texture times its lightmap at its centre, and still at a row above the centre that a flat wall
// between its ends would not reach; above its top edge, the +x wall behind it.
TEST_F(WorldProbe, CurvedWallIsTextureTimesLightmapWhereItProjects)
{
  SBoxRoom box;
  box.mMins[1] = -512, box.mMaxs[1] = 512, box.mMaxs[2] = 512;
  const uint8_t tex[3] = {255, 200, 40}, light[3] = {48, 48, 48};
  const uint8_t wall[3] = {40, 80, 255}, wallLight[3] = {40, 40, 40};
  box.mbPatch = true;
  std::copy(tex, tex + 3, box.mPatchColor);
  std::copy(light, light + 3, box.mPatchLight);
  std::copy(wall, wall + 3, box.mColors[1]);
  std::copy(wallLight, wallLight + 3, box.mLights[1]);
  Start(box);
  int lit[3], litWall[3];
  Lit(tex, light, lit);
  Lit(wall, wallLight, litWall);

  // The wall's middle stands at (16, -96, 64), 144 units ahead; its top edge, 64 units up, lies
  // 21 rows above the centre there, where a flat wall's would lie 16 rows above.
  const float camera[6] = {-128, -96, 64, 0, 0, 0};
  const int x = kWidth / 2, y = kHeight / 2;
  const std::vector<uint8_t> image = Frame(camera);
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight,
                         {Probe(x, y, lit), Probe(x, y - 19, lit), Probe(x, y - 26, litWall)},
                         kTolerance, "curved"));
}

// The sample world's procedure surfaces, in its last room (x 256 to 512): the water on the floor,
// the sparks before the end wall and the glass pane on the -y wall, each seen face on from a fixed
// camera at two times. Where the surface lands, pixels change from one frame to the next; the
// plain wall beside it stays as it was.
TEST_F(WorldProbe, SampleWorldProcedureSurfacesMoveBetweenFrames)
{
  mOptions.mDataRoot.clear();
  mOptions.mWorld.clear();
  mpSession.reset(new CDemoSession(mOptions));
  ASSERT_TRUE(mpSession->Open()) << mpSession->mError;
  ASSERT_NE(mpSession->LoadWorld(), nullptr) << mpSession->mError;

  struct SSurfaceCase
  {
    const char* mName;
    float mCamera[6];
    bool mbWallBeside;  // the eye row's ends show a plain wall
    int mnMoving;       // pixels that change, at least, in the middle 60 x 60 pixels
  };
  const SSurfaceCase kCases[] = {
    // The water rises and falls where its drops fall, and the sparks are a few points.
    {"pool", {384, 0, 96, 90, 0, 0}, false, 12},
    {"sparks", {400, 0, 96, 0, 0, 0}, true, 12},
    // The glass pans its whole texture.
    {"pane", {384, 0, 96, 0, -90, 0}, true, 400},
  };
  const int half = 30, cx = kWidth / 2, cy = kHeight / 2;
  for (const SSurfaceCase& c : kCases)
  {
    const std::vector<uint8_t> a = Frame(c.mCamera, 1.0f), b = Frame(c.mCamera, 1.5f);
    int changed = 0;
    for (int y = std::max(0, cy - half); y < std::min(kHeight, cy + half); y++)
      for (int x = cx - half; x < cx + half; x++)
      {
        const std::vector<int> pa = At(a, x, y), pb = At(b, x, y);
        for (int k = 0; k < 3; k++)
          if (std::abs(pa[k] - pb[k]) > kTolerance)
          {
            changed++;
            break;
          }
      }
    EXPECT_GE(changed, c.mnMoving)
        << c.mName << " " << SaveTestImage(a.data(), kWidth, kHeight, std::string(c.mName) + "_a")
        << " " << SaveTestImage(b.data(), kWidth, kHeight, std::string(c.mName) + "_b");
    if (c.mbWallBeside)
      for (int x : {2, kWidth - 3})
      {
        const std::vector<int> wall = At(a, x, cy);
        EXPECT_TRUE(PixelsNear(b.data(), kWidth, kHeight, {Probe(x, cy, wall.data())}, kTolerance,
                               std::string(c.mName) + "_wall"));
      }
  }
}

// The sample mesh (a box 32 units across in its first frame, skinned "Models/SampleMesh") in a
// room of blue walls, seen down +x from 160 units behind it: with a 90-degree view a point
// `left` units to the side lands 48 * left / 160 columns left of the centre, and its
// `up` units 48 * up / 160 rows above it.
TEST_F(WorldProbe, MeshPixelsAppearAtItsProjectedPositionInItsSkinColour)
{
  const uint8_t skin[3] = {255, 160, 0}, wallTex[3] = {0, 0, 255}, light[3] = {63, 63, 63};
  SBoxRoom box;
  for (int i = 0; i < 6; i++)
  {
    std::copy(wallTex, wallTex + 3, box.mColors[i]);
    std::copy(light, light + 3, box.mLights[i]);
  }
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "Models/SampleMesh", skin));
  CMeshWriter mesh;
  BuildSampleMesh(mesh);
  std::filesystem::create_directories("root/Models");
  ASSERT_TRUE(mesh.Write("root/Models/probe.ymm"));

  Start(box);
  CModel* model = mpSession->mpRenderer->mfLoadModel("probe.ymm", 0);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->mType, MODEL_MESH);
  ASSERT_TRUE(model->mbLoaded);

  const float camera[6] = {-96, 0, 128, 0, 0, 0};
  CCObject world{}, object{};
  object.mnModel = (unsigned char)model->mnRegistry;
  for (int k = 0; k < 3; k++)
    object.mAxes[k][k] = 1;
  std::vector<CCObject*> entities = {&world, &object};

  // Placements: straight ahead, then to the left and up; each probes the model's centre and a
  // point of the wall 20 columns to its right, where the model is not.
  struct SPlacement
  {
    float mLeft, mUp;
  };
  const SPlacement kPlacements[] = {{0, 0}, {40, 20}};
  // The model's default effector lights it by the entity light: in a world without a light grid
  // and no sun entity, an ambient of 150 + 32 and a directed 150 from the sun's default direction
  // (0.44, 0.57, 0.69). The box's face towards the eye (-x) has its corners' normals along the
  // diagonals: its (-x, +y, +z) corner takes 182 + 150 x 0.47 = 253, the others turn from the sun
  // and take the ambient alone. Its middle lies between, in the skin's hue.
  const int kAmbient = 182, kLitCorner = 253;
  // The walls' blue times a lightmap of 63, shifted by the two overbright bits: 252.
  const int wallRgb[3] = {0, 0, 252};
  for (const SPlacement& p : kPlacements)
  {
    object.mOrigin[0] = 64;
    object.mOrigin[1] = p.mLeft;
    object.mOrigin[2] = 128 + p.mUp;
    const std::vector<uint8_t> image = Frame(camera, 1.0f, &entities);

    const int x = kWidth / 2 - (int)(48 * p.mLeft / 160), y = kHeight / 2 - (int)(48 * p.mUp / 160);
    const std::vector<int> model = At(image, x, y);
    const bool lit = model[0] > skin[0] * kAmbient / 255 + kTolerance &&
                     model[0] < skin[0] * kLitCorner / 255 - kTolerance &&
                     std::abs(model[1] - model[0] * skin[1] / skin[0]) <= kTolerance && model[2] == 0;
    EXPECT_TRUE(lit) << model[0] << " " << model[1] << " " << model[2] << " at " << x << ", " << y << ": "
                     << SaveTestImage(image.data(), kWidth, kHeight, "model" + std::to_string((int)p.mLeft));
    const SPixelProbe onWall{x + 20, y, {wallRgb[0], wallRgb[1], wallRgb[2], -1}};
    EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {onWall}, kTolerance,
                           "model" + std::to_string((int)p.mLeft)));
  }
}

// A hall of 1200 x 1200 units whose ceiling opens on a sky box of one colour a face, seen from
// near the floor: looking up shows the top face; looking 30 degrees up along each axis, the sky
// beyond the ceiling shows that side's face ("rt" on +x, "lf" on -x, "bk" on +y, "ft" on -y).
TEST_F(WorldProbe, SkyBoxFacesShowThroughAnOpenCeiling)
{
  SBoxRoom box;
  box.mMins[0] = box.mMins[1] = -600;
  box.mMaxs[0] = box.mMaxs[1] = 600;
  box.mSkySide = 5;
  box.mSkyBody = "  Params { SkyBox = probe/sky }";
  const char* const suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
  const uint8_t colours[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                 {255, 255, 0}, {255, 0, 255}, {0, 255, 255}};
  for (int i = 0; i < 6; i++)
    ASSERT_TRUE(WriteFlatTexture("root/Textures", std::string("probe/sky_") + suffixes[i], colours[i]));
  Start(box);
  struct SFaceCase
  {
    float mCamera[6];
    int mnTexture;  // index into the suffixes
  };
  const SFaceCase kCases[] = {{{0, 0, 4, -30, 0, 0}, 0},  {{0, 0, 4, -30, 180, 0}, 2},
                              {{0, 0, 4, -30, 90, 0}, 1}, {{0, 0, 4, -30, -90, 0}, 3},
                              {{0, 0, 4, -90, 0, 0}, 4}};
  for (const SFaceCase& c : kCases)
  {
    const uint8_t* rgb = colours[c.mnTexture];
    const int want[3] = {rgb[0], rgb[1], rgb[2]};
    const std::vector<uint8_t> image = Frame(c.mCamera);
    EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {Probe(kWidth / 2, kHeight / 2, want)},
                           kTolerance, std::string("sky_") + suffixes[c.mnTexture]));
  }
}

// The host's trace as an engine's, through the brushes the world writer puts behind a box room's
// sides (the +z side open on the sky) and the second world's pool of water: a point or a box
// stops 1/32 unit before the first brush of the mask, on the plane it meets, with that side's
// surface (the sky's flag where the room opens on the sky) and the brush's contents; a mask
// without the brush's contents runs the whole way; a start inside a brush is marked.
TEST_F(WorldProbe, TheHostsTraceStopsOnTheWorldsBrushes)
{
  struct STraceCase
  {
    const char* mWhat;
    float mStart[3], mEnd[3];
    float mHalf;            // the box's half size, 0 for a point
    int mMask;
    float mFraction;
    float mNormal[3];
    const char* mSurface;   // null: none
    int mFlags, mContents;
    bool mbStartSolid, mbAllSolid;
  };
  const float e = 1.0f / 32;
  const STraceCase kRoom[] = {
    {"up to the sky", {0, 0, 128}, {0, 0, 1128}, 0, 0x119, (128 - e) / 1000, {0, 0, -1}, "probe/sky", 0x4, 1, false, false},
    {"to the +x wall", {0, 0, 128}, {1000, 0, 128}, 0, 0x119, (128 - e) / 1000, {-1, 0, 0}, "probe/side1", 0, 1, false, false},
    {"down to the floor", {0, 64, 128}, {0, 64, -872}, 0, 1, (128 - e) / 1000, {0, 0, 1}, "probe/side4", 0, 1, false, false},
    {"a box to the -y wall", {0, 0, 128}, {0, -1000, 128}, 16, 0x119, (112 - e) / 1000, {0, 1, 0}, "probe/side2", 0, 1, false, false},
    {"liquids only", {0, 0, 128}, {1000, 0, 128}, 0, kLiquidContents, 1, {0, 0, 0}, nullptr, 0, 0, false, false},
    {"out of the wall", {130, 0, 128}, {0, 0, 128}, 0, 0x119, 1, {0, 0, 0}, nullptr, 0, 0, true, false},
    {"inside the wall", {130, 0, 128}, {134, 0, 100}, 0, 0x119, 0, {0, 0, 0}, nullptr, 0, 1, true, true},
  };
  const STraceCase kPool[] = {
    {"into the water", {-200, 0, 100}, {-200, 0, -100}, 0, kLiquidContents, (52 - e) / 200, {0, 0, 1}, "Second/Water", 0, kSecondLiquidContents, false, false},
    {"a box into the water", {-200, 0, 100}, {-200, 0, -100}, 8, kLiquidContents, (44 - e) / 200, {0, 0, 1}, "Second/Water", 0, kSecondLiquidContents, false, false},
    {"through it to the floor", {-200, 0, 100}, {-200, 0, -100}, 0, 1, (100 - e) / 200, {0, 0, 1}, "Second/Floor", 0, 1, false, false},
  };
  const auto check = [&](const STraceCase& c) {
    SCOPED_TRACE(c.mWhat);
    const float mins[3] = {-c.mHalf, -c.mHalf, -c.mHalf}, maxs[3] = {c.mHalf, c.mHalf, c.mHalf};
    STraceResult r;
    mpSession->mpHost->mServices.pfnTrace(&r, c.mStart, mins, maxs, c.mEnd, nullptr, c.mMask);
    EXPECT_NEAR(r.mFraction, c.mFraction, 1e-5f);
    for (int k = 0; k < 3; k++)
    {
      EXPECT_NEAR(r.mEndPos[k], c.mStart[k] + c.mFraction * (c.mEnd[k] - c.mStart[k]), 1e-3f);
      EXPECT_EQ(r.mNormal[k], c.mNormal[k]);
    }
    ASSERT_EQ(r.mpSurface != nullptr, c.mSurface != nullptr);
    if (c.mSurface)
    {
      EXPECT_STRCASEEQ(r.mpSurface->mName, c.mSurface);
      EXPECT_EQ(r.mpSurface->mFlags & 0x4, c.mFlags);
      EXPECT_NE(r.mpSurface->mpEffector, nullptr);
    }
    EXPECT_EQ(r.mContents, c.mContents);
    EXPECT_EQ(r.mbStartSolid != 0, c.mbStartSolid);
    EXPECT_EQ(r.mbAllSolid != 0, c.mbAllSolid);
  };

  SBoxRoom box;
  box.mSkySide = 5;
  box.mSkyBody = "  Params { SkyBox = probe/sky }";
  Start(box);
  for (const STraceCase& c : kRoom)
    check(c);
  const float inWall[3] = {130, 0, 128}, inRoom[3] = {0, 0, 128};
  EXPECT_EQ(mpSession->mpHost->ContentsAt(inWall), 1);
  EXPECT_EQ(mpSession->mpHost->ContentsAt(inRoom), 0);

  const std::string root = std::string(YELVAR_DATA_DIR) + "/Second";
  mOptions.mDataRoot = root;
  mOptions.mWorld = root + "/Worlds/second.ylv";
  mpSession.reset();
  mpSession.reset(new CDemoSession(mOptions));
  ASSERT_TRUE(mpSession->Open()) << mpSession->mError;
  ASSERT_NE(mpSession->LoadWorld(), nullptr) << mpSession->mError;
  for (const STraceCase& c : kPool)
    check(c);
  const float inWater[3] = {-200, 0, 24};
  EXPECT_EQ(mpSession->mpHost->ContentsAt(inWater), kSecondLiquidContents);
}

// A cloud layer of two halves scrolling at 10 times the base rate (half its texture a second)
// seen straight up: the half under the centre changes every second and is back after two.
TEST_F(WorldProbe, CloudLayerScrollsBetweenFrames)
{
  SBoxRoom box;
  box.mMins[0] = box.mMins[1] = -600;
  box.mMaxs[0] = box.mMaxs[1] = 600;
  box.mSkySide = 5;
  box.mSkyBody = "  Params { SkyBox = probe/sky }\n"
                 "  Layer { Map = probe/clouds CloudsDepth = 1024 CloudsSize = 1 CloudsSpeed = 10 }";
  const uint8_t face[3] = {40, 40, 40}, a[3] = {255, 255, 255}, b[3] = {255, 0, 0};
  for (const char* suffix : {"rt", "bk", "lf", "ft", "up", "dn"})
    ASSERT_TRUE(WriteFlatTexture("root/Textures", std::string("probe/sky_") + suffix, face));
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "probe/clouds", a, b));
  Start(box);
  const float up[6] = {0, 0, 4, -90, 0, 0};
  // Scroll fractions 0.25, 0.75 and 1.25: the middle of the first half, of the second, of the first.
  const int wantA[3] = {a[0], a[1], a[2]}, wantB[3] = {b[0], b[1], b[2]};
  const float times[3] = {0.5f, 1.5f, 2.5f};
  const int* wants[3] = {wantA, wantB, wantA};
  for (int i = 0; i < 3; i++)
  {
    const std::vector<uint8_t> image = Frame(up, times[i]);
    EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {Probe(kWidth / 2, kHeight / 2, wants[i])},
                           kTolerance, "clouds" + std::to_string(i)));
  }
}

namespace
{
// The host's trace when a wall stands between the eye and the sun, and when nothing does (the
// room's own +x wall, which carries the sun, would stop it).
void BlockedTrace(STraceResult* result, const float*, const float*, const float*, const float* end,
                  void*, int)
{
  *result = STraceResult{};
  result->mFraction = 0.5f;
  std::copy(end, end + 3, result->mEndPos);
}
void OpenTrace(STraceResult* result, const float*, const float*, const float*, const float* end,
               void*, int)
{
  *result = STraceResult{};
  result->mFraction = 1.0f;
  std::copy(end, end + 3, result->mEndPos);
}
}  // namespace

// The +x wall carries the sun (its effector names the current flare set), so the sun lies towards
// the wall's centre. Three flares of one colour each land where their locations put them on the
// line from the view's centre through the sun's screen point, over the black room, while the
// host's trace reaches the sun; when it meets a wall on the way, none is drawn.
TEST_F(WorldProbe, SunFlaresLieOnTheLineThroughTheSunAndHideBehindAWall)
{
  SBoxRoom box;
  box.mLayers[1] = "  SunFlares 'Probe'\n  {\n"
                   "    Flare { Name = probe/flare Location = 0.9 Scale = 0.05 Color (1 0 0) }\n"
                   "    Flare { Name = probe/flare Location = 0.45 Scale = 0.05 Color (0 1 0) }\n"
                   "    Flare { Name = probe/flare Location = -0.4 Scale = 0.05 Color (0 0 1) }\n"
                   "  }\n  CurFlare = Probe\n";
  const uint8_t white[3] = {255, 255, 255};
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "probe/flare", white));

  // The sun towards the wall's centre (128, 0, 128); the eye 40 degrees to its left, so that the
  // sun is in front but not close enough to the view's centre for a glare.
  const float camera[6] = {0, 0, 96, 0, 40, 0};
  float sun[3] = {128 - camera[0], 0 - camera[1], 128 - camera[2]};
  VecNormalize(sun);
  float f[3], r[3], u[3];
  AnglesToAxes(camera + 3, f, r, u);
  const float c = VecDot(sun, f);
  ASSERT_TRUE(c > 0.2f && c < 0.75f) << c;
  const float locations[3] = {0.9f, 0.45f, -0.4f};
  const int colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, kBlack[3] = {0, 0, 0};
  std::vector<SPixelProbe> flares, dark;
  for (int i = 0; i < 3; i++)
  {
    float p[3];
    for (int k = 0; k < 3; k++)
    {
      const float centre = camera[k] + f[k] * 5, onSun = camera[k] + sun[k] * (5 / c);
      p[k] = centre + (onSun - centre) * locations[i];
    }
    int x = 0, y = 0;
    ASSERT_TRUE(ScreenOf(camera, p, &x, &y));
    flares.push_back(Probe(x, y, colours[i]));
    dark.push_back(Probe(x, y, kBlack));
  }

  for (bool blocked : {false, true})
  {
    Start(box, true, [blocked](CHostStandIn& host) {
      host.mServices.pfnTrace = blocked ? BlockedTrace : OpenTrace;
    });
    const std::vector<uint8_t> image = Frame(camera);
    EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, blocked ? dark : flares, kTolerance,
                           blocked ? "flares_hidden" : "flares"));
  }
}

// The shadow scenes: the sample mesh, a box 32 units across, hangs 48 to 80 units above a floor
// lit grey, the sun (the default direction, with no sun surface in view) high to the +x, +y side.
class ShadowProbe : public WorldProbe
{
protected:
  void SetUp() override
  {
    std::copy(kFloorTex, kFloorTex + 3, mBox.mColors[4]);
    std::copy(kLight, kLight + 3, mBox.mLights[4]);
    ASSERT_TRUE(WriteFlatTexture("root/Textures", "Models/SampleMesh", kSkin));
    CMeshWriter mesh;
    BuildSampleMesh(mesh);
    std::filesystem::create_directories("root/Models");
    ASSERT_TRUE(mesh.Write("root/Models/probe.ymm"));
    Start(mBox, true, [](CHostStandIn& host) {
      host.mVariables.Define("r_Shadows", "1");
      host.mVariables.Define("vid_stencildepth", "8");
    });
    CModel* model = mpSession->mpRenderer->mfLoadModel("probe.ymm", 0);
    ASSERT_NE(model, nullptr);
    mObject.mnModel = (unsigned char)model->mnRegistry;
    mObject.mOrigin[2] = 64;
    for (int k = 0; k < 3; k++)
      mObject.mAxes[k][k] = 1;
    mEntities = {&mWorld, &mObject};
    Lit(kFloorTex, kLight, mFloorRgb);
    for (int k = 0; k < 3; k++)
      mDarkRgb[k] = (int)std::lround(mFloorRgb[k] * 0.6);
  }

  // A frame from `camera` with shadows on or off.
  std::vector<uint8_t> ShadowFrame(const float* camera, bool shadows, float time = 1.0f)
  {
    mpSession->mpHost->mVariables.Set("r_Shadows", shadows ? "1" : "0");
    return Frame(camera, time, &mEntities);
  }
  // Where a world point lands, asserted to be in the frame.
  static void Screen(const float* camera, const float* p, int* x, int* y)
  {
    ASSERT_TRUE(ScreenOf(camera, p, x, y));
    ASSERT_TRUE(*x >= 0 && *x < kWidth && *y >= 0 && *y < kHeight) << *x << ", " << *y;
  }
  // The floor point under `p` along the sun.
  static void FloorShadowOf(const float* p, float* out)
  {
    for (int k = 0; k < 3; k++)
      out[k] = p[k] - kSun[k] / kSun[2] * p[2];
  }

  static constexpr uint8_t kFloorTex[3] = {200, 180, 160}, kLight[3] = {40, 40, 40}, kSkin[3] = {255, 160, 0};
  static constexpr float kSun[3] = {0.441835f, 0.568070f, 0.694313f};
  SBoxRoom mBox;
  CCObject mWorld{}, mObject{};
  std::vector<CCObject*> mEntities;
  int mFloorRgb[3], mDarkRgb[3];
};

// Seen from above, the floor inside the box's shadow is the lit floor times 0.6, frame after frame
// while the stencil speed test runs, and with a near plane beyond the overlay's old depth too; the
// floor on the other side is the lit floor.
TEST_F(ShadowProbe, StencilShadowDarkensTheFloorUnderTheBox)
{
  float shadow[3];
  FloorShadowOf(mObject.mOrigin, shadow);
  const float lit[3] = {60, 60, 0};
  const float camera[6] = {0, 0, 200, 90, 0, 0};
  int sx, sy, lx, ly;
  ASSERT_NO_FATAL_FAILURE(Screen(camera, shadow, &sx, &sy));
  ASSERT_NO_FATAL_FAILURE(Screen(camera, lit, &lx, &ly));
  for (const char* zNear : {"4", "16"})
  {
    mpSession->mpHost->mVariables.Set("r_ZNear", zNear);
    for (int frame = 0; frame < 3; frame++)
    {
      const std::vector<uint8_t> image = ShadowFrame(camera, true, 1.0f + frame);
      EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {Probe(sx, sy, mDarkRgb), Probe(lx, ly, mFloorRgb)},
                             kTolerance, "shadow" + std::string(zNear) + "_" + std::to_string(frame)));
    }
  }
  for (const SConsoleMessage& m : mpSession->mpHost->mConsole.mMessages)
    EXPECT_EQ(m.mText.find("Stencil shadows is disabled"), std::string::npos) << m.mText;
}

// A glow (a blended quad drawn after the box) between the eye and the shadow leaves the shadow
// under it: the glowing floor is darkened as the bare floor is.
TEST_F(ShadowProbe, AGlowOverTheShadowKeepsIt)
{
  float shadow[3];
  FloorShadowOf(mObject.mOrigin, shadow);
  CCObject glow{};
  glow.mEffector = mpSession->mpRenderer->mfEfForName("Effects/Glow", -1, 2, 0);
  ASSERT_NE(glow.mEffector, nullptr);
  glow.mFlags = FOB_CLIENT_EFFECT;
  memcpy(glow.mOrigin, shadow, sizeof(shadow));
  glow.mOrigin[2] = 24;
  const unsigned char colour[4] = {255, 190, 110, 255};
  memcpy(glow.mColor, colour, sizeof(colour));
  for (int k = 0; k < 3; k++)
    glow.mAxes[k][k] = 1;
  mEntities.push_back(&glow);
  const float camera[6] = {0, 0, 200, 90, 0, 0};
  int sx, sy;
  ASSERT_NO_FATAL_FAILURE(Screen(camera, shadow, &sx, &sy));

  const std::vector<uint8_t> bare = ShadowFrame(camera, false), shaded = ShadowFrame(camera, true);
  const std::vector<int> lit = At(bare, sx, sy), dark = At(shaded, sx, sy);
  EXPECT_GT(lit[0], mFloorRgb[0] + 40) << "no glow over the shadow: " << SaveTestImage(bare.data(), kWidth, kHeight, "glow_bare");
  const int want[3] = {(int)std::lround(lit[0] * 0.6), (int)std::lround(lit[1] * 0.6), (int)std::lround(lit[2] * 0.6)};
  EXPECT_TRUE(PixelsNear(shaded.data(), kWidth, kHeight, {Probe(sx, sy, want)}, kTolerance, "glow_shadow"))
      << SaveTestImage(bare.data(), kWidth, kHeight, "glow_bare");
}

// An eye inside the box's shadow volume, below the box and out of sight of it, sees the floor under
// it in the shadow as an eye outside does, and the floor beside the shadow lit.
TEST_F(ShadowProbe, AnEyeInsideTheShadowSeesIt)
{
  const float eye[3] = {-28, -36, 20};  // on the sun's line through the box
  const float below[3] = {eye[0], eye[1], 0}, beside[3] = {eye[0], eye[1] + 16, 0};
  const float camera[6] = {eye[0], eye[1], eye[2], 90, 0, 0};
  int bx, by, lx, ly;
  ASSERT_NO_FATAL_FAILURE(Screen(camera, below, &bx, &by));
  ASSERT_NO_FATAL_FAILURE(Screen(camera, beside, &lx, &ly));
  const std::vector<uint8_t> image = ShadowFrame(camera, true);
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {Probe(bx, by, mDarkRgb), Probe(lx, ly, mFloorRgb)},
                         kTolerance, "inside"));
}

// The box's faces turned to the sun keep their colour; those turned away lie in its own shadow,
// all of them alike, as the floor behind it does.
TEST_F(ShadowProbe, ACastersLitFacesKeepTheirColourAndItsDarkSideIsInItsShadow)
{
  const float camera[6] = {60, -80, 64, 0, 126.87f, 0};  // level with the box, seeing +x and -y
  const std::vector<uint8_t> bare = ShadowFrame(camera, false), shaded = ShadowFrame(camera, true);
  std::vector<SPixelProbe> probes;
  for (float along : {-10.0f, 0.0f, 10.0f})
    for (float up : {-10.0f, 0.0f, 10.0f})
    {
      const float litFace[3] = {16, along, 64 + up}, darkFace[3] = {along, -16, 64 + up};
      int x, y;
      ASSERT_NO_FATAL_FAILURE(Screen(camera, litFace, &x, &y));
      const std::vector<int> lit = At(bare, x, y);
      probes.push_back({x, y, {lit[0], lit[1], lit[2], -1}});
      ASSERT_NO_FATAL_FAILURE(Screen(camera, darkFace, &x, &y));
      const std::vector<int> dark = At(bare, x, y);
      probes.push_back({x, y, {(int)std::lround(dark[0] * 0.6), (int)std::lround(dark[1] * 0.6),
                               (int)std::lround(dark[2] * 0.6), -1}});
    }
  EXPECT_TRUE(PixelsNear(shaded.data(), kWidth, kHeight, probes, kTolerance, "caster"))
      << SaveTestImage(bare.data(), kWidth, kHeight, "caster_bare");
}

}  // namespace
