// The 2D layer and the portals drawn through the plug-in on Mesa: printed text against the glyphs
// of the generated fonts, screen polygons blended over the frame, a mirror and a camera portal in
// a box room written for the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "tests/support/EntityQuad.h"
#include "tests/support/ImageCheck.h"
#include "tools/Png.h"
#include "tools/WorldWriter.h"

namespace {

const int kWidth = 96, kHeight = 72;
const int kTolerance = 3;
// The full light of a side: 63 shifted by the overbright bits gives 252.
const uint8_t kFullLight[3] = {63, 63, 63};

int LitChannel(int tex) { return tex * 252 / 255; }

class PolyListMesa : public ::testing::Test
{
protected:
  PolyListMesa()
  {
    char dir[] = "/tmp/yelvar-polys-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    mDir = dir;
    mHome = std::filesystem::current_path();
    std::filesystem::current_path(mDir);
    mOptions.mPlugin = YELVAR_PLUGIN_PATH;
    mOptions.mDataDir = YELVAR_DATA_DIR;
    mOptions.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
    mOptions.mDataRoot = "root";
    mOptions.mWorld = "root/Worlds/room.ylv";
    mOptions.mWidth = kWidth;
    mOptions.mHeight = kHeight;
    mOptions.mbEcho = false;
    for (int s = 0; s < 6; s++)
      std::copy(kFullLight, kFullLight + 3, mBox.mLights[s]);
  }
  ~PolyListMesa() override
  {
    mpSession.reset();
    std::filesystem::current_path(mHome);
    if (!HasFailure())
      std::filesystem::remove_all(mDir);
  }

  // Writes mBox and opens a session on it with the console variables given.
  void Start(const std::vector<std::pair<const char*, const char*>>& vars = {})
  {
    ASSERT_TRUE(WriteBoxRoom("root", "room", mBox));
    mpSession.reset(new CDemoSession(mOptions));
    for (const auto& v : vars)
      mpSession->mpHost->mVariables.Define(v.first, v.second);
    ASSERT_TRUE(mpSession->Open()) << mpSession->mError;
    ASSERT_NE(mpSession->LoadWorld(), nullptr) << mpSession->mError;
  }

  std::vector<uint8_t> Frame(const float* camera, std::vector<CCObject*>* entities = nullptr)
  {
    SHostView view = mpSession->View(camera);
    if (entities)
    {
      view.mnEntities = (int)entities->size();
      view.mpEntities = entities->data();
    }
    std::vector<uint8_t> pixels;
    mpSession->Frame(view, 1.0f, &pixels);
    return pixels;
  }

  static std::vector<int> At(const std::vector<uint8_t>& image, int x, int y)
  {
    const uint8_t* p = &image[(size_t)(y * kWidth + x) * 4];
    return {p[0], p[1], p[2]};
  }

  CRender3D* Renderer() { return mpSession->mpRenderer; }

  // The room's entity square on `entity`, standing at `origin` unturned.
  void PlaceEntityQuad(CCObject* entity, const float* origin)
  {
    ::PlaceEntityQuad(Renderer(), mBox, entity, origin);
  }

  std::string mDir;
  std::filesystem::path mHome;
  SDemoOptions mOptions;
  SBoxRoom mBox;
  std::unique_ptr<CDemoSession> mpSession;
};

// The room's walls are black, so that the 2D layer is seen over black.
const float kLookX[6] = {0, 0, 128, 0, 0, 0};

// Text in each of the four fonts, two glyphs in red and one in green: every pixel of a glyph's
// cell is its colour times the glyph texel's coverage, and the screen outside the cells stays
// black.
TEST_F(PolyListMesa, PrintedTextCoversTheGlyphCellsOfEachFont)
{
  Start();
  for (int f = 0; f < 4; f++)
  {
    const SFontInfo& font = Renderer()->mFonts[f];
    ASSERT_GT(font.mnGlyphs, 40) << f;
    int atlasW = 0, atlasH = 0;
    std::vector<unsigned char> atlas;
    ASSERT_TRUE(ReadPNG(std::string(YELVAR_DATA_DIR) + "/Textures/Fonts/" + font.mName + ".png",
                        atlasW, atlasH, atlas));

    mpSession->mOverlay = [&] {
      Renderer()->mfSetFont(f);
      mpSession->mpHost->mTextX = 4;
      mpSession->mpHost->mTextY = 6;
      Renderer()->mfPrintText("\\b255/0/0|AB\\b0/255/0|C", 0, -1, 1);
    };
    const std::vector<uint8_t> image = Frame(kLookX);
    mpSession->mOverlay = nullptr;

    // The expected image: the glyph cells in a row from (4, 6).
    std::vector<int> want((size_t)kWidth * kHeight * 3, 0);
    int x = 4;
    const char* text = "ABC";
    for (int i = 0; i < 3; i++)
    {
      const SFontGlyph& g = font.mGlyphs[text[i] - 33];
      const int colour[3] = {i < 2 ? 255 : 0, i < 2 ? 0 : 255, 0};
      for (int v = 0; v < g.mHeight; v++)
        for (int u = 0; u < g.mWidth; u++)
        {
          const int px = x + u, py = 6 + v;
          if (px < 0 || px >= kWidth || py < 0 || py >= kHeight)
            continue;
          const int a = atlas[((size_t)(g.mY + v) * atlasW + g.mX + u) * 4 + 3];
          for (int k = 0; k < 3; k++)
            want[((size_t)py * kWidth + px) * 3 + k] = colour[k] * a / 255;
        }
      x += g.mWidth + font.mnCharSpacing;
    }
    int bad = 0, lit = 0;
    for (size_t p = 0; p < want.size(); p++)
    {
      const int got = image[p / 3 * 4 + p % 3];
      bad += std::abs(got - want[p]) > 8;
      lit += want[p] > 128;
    }
    EXPECT_GT(lit, 20) << font.mName;
    EXPECT_EQ(bad, 0) << font.mName << ": " << SaveTestImage(image.data(), kWidth, kHeight,
                                                              font.mName);
  }
}

// A screen polygon of an effector that adds its texture: where two overlap, the sum; elsewhere
// each one's colour over the black frame.
TEST_F(PolyListMesa, ScreenPolygonsBlendWithTheirEffector)
{
  // Two textures drawn additively by effectors of the test's own.
  std::filesystem::create_directories("root/Effectors");
  std::filesystem::create_directories("root/Textures/add");
  const uint8_t red[3] = {120, 0, 0}, blue[3] = {0, 0, 160};
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "add/red", red));
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "add/blue", blue));
  FILE* f = fopen("root/Effectors/add.yes", "w");
  ASSERT_NE(f, nullptr);
  fputs(".StartScript\nVersion = 1.0\n\n"
        ".Effector 'Add/Red'\n{\n  Layer { Map = add/red Blend (ONE ONE) }\n}\n\n"
        ".Effector 'Add/Blue'\n{\n  Layer { Map = add/blue Blend (ONE ONE) }\n}\n.EndScript\n",
        f);
  fclose(f);
  Start();

  mpSession->mOverlay = [&] {
    Renderer()->mfDrawEfForName("Add/Red", 10, 10, 40, 30, nullptr);
    Renderer()->mfDrawEfForName("Add/Blue", 30, 20, 40, 30, nullptr);
    Renderer()->mfFlush2D(0);
  };
  const std::vector<uint8_t> image = Frame(kLookX);
  const std::vector<SPixelProbe> probes = {
    {15, 15, {120, 0, 0, -1}}, {60, 45, {0, 0, 160, -1}}, {40, 30, {120, 0, 160, -1}},
    {80, 5, {0, 0, 0, -1}},    {5, 60, {0, 0, 0, -1}}};
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, probes, kTolerance, "blend"));
}

// A mirror on the +x wall shows the -x wall, whose texture is two stripes: its halves appear the
// other way round than when the eye looks at that wall itself.
TEST_F(PolyListMesa, AMirrorShowsTheRoomReflected)
{
  mBox.mMins[0] = -64;
  mBox.mMaxs[0] = 64;
  const uint8_t white[3] = {255, 255, 255}, a[3] = {255, 40, 0}, b[3] = {0, 80, 255};
  std::copy(white, white + 3, mBox.mColors[1]);
  mBox.mParams[1] = "Portal";
  std::copy(a, a + 3, mBox.mColors[0]);
  std::copy(b, b + 3, mBox.mColors2[0]);
  mBox.mbStripes[0] = true;
  Start();
  const int cx = kWidth / 2, cy = kHeight / 2;

  // Looking at the -x wall from 64 units: the stripe at y = +16 lands 12 pixels right of centre.
  const float back[6] = {0, 0, 128, 0, 180, 0};
  const std::vector<uint8_t> direct = Frame(back);
  const std::vector<int> plus = At(direct, cx + 12, cy), minus = At(direct, cx - 13, cy);
  ASSERT_NE(plus, minus);

  // In the mirror the wall is 192 units away, y = +16 lands 4 pixels left of centre.
  const float front[6] = {0, 0, 128, 0, 0, 0};
  const std::vector<uint8_t> mirrored = Frame(front);
  EXPECT_TRUE(PixelsNear(mirrored.data(), kWidth, kHeight,
                         {{cx - 5, cy, {plus[0], plus[1], plus[2], -1}},
                          {cx + 4, cy, {minus[0], minus[1], minus[2], -1}}},
                         kTolerance, "mirror"));
  EXPECT_EQ(Renderer()->mnPortalViews, 1);
}

// A mirror standing before the blue +x wall, a third of its width, of the sample world's kind
// (a white image multiplied in, on a face without a lightmap), with a yellow square standing
// between it and the eye: the mirror shows the green -x wall, the wall beside it stays blue, and
// the square before it stays in front of the mirror's picture.
TEST_F(PolyListMesa, AMirrorBeforeAWallShowsTheRoomAndWhatStandsBeforeIt)
{
  const uint8_t green[3] = {0, 255, 0}, blue[3] = {0, 0, 255}, yellow[3] = {255, 255, 0};
  std::copy(green, green + 3, mBox.mColors[0]);
  std::copy(blue, blue + 3, mBox.mColors[1]);
  mBox.mMirrorSide = 1;
  mBox.mMirrorGap = 16;
  mBox.mMirrorLo[0] = -48, mBox.mMirrorLo[1] = 80;
  mBox.mMirrorHi[0] = 48, mBox.mMirrorHi[1] = 176;
  mBox.mbEntityQuad = true;
  mBox.mEntityHalf = 8;
  std::copy(yellow, yellow + 3, mBox.mEntityColor);
  Start();
  CCObject world{}, square{};
  const float at[3] = {64, 0, 128};
  PlaceEntityQuad(&square, at);
  std::vector<CCObject*> entities = {&world, &square};

  // The mirror, 112 units ahead, spans 20 pixels either side of the centre; the square, 64
  // units ahead, 6; the mirror shows the square again, 160 units behind it, 2 either side.
  const float camera[6] = {0, 0, 128, 0, 0, 0};
  const std::vector<uint8_t> image = Frame(camera, &entities);
  const int cx = kWidth / 2, cy = kHeight / 2, lit = LitChannel(255);
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight,
                         {{cx, cy, {yellow[0], yellow[1], yellow[2], -1}},
                          {cx - 12, cy, {0, lit, 0, -1}},
                          {cx + 12, cy, {0, lit, 0, -1}},
                          {cx + 32, cy, {0, 0, lit, -1}},
                          {cx - 32, cy, {0, 0, lit, -1}}},
                         kTolerance, "mirror_before_wall"));
  EXPECT_EQ(Renderer()->mnPortalViews, 1);
}

// Two mirrors facing each other with portals in portal views allowed: the views nest three
// levels deep, and the frame ends. The mirror ahead shows the one behind the eye, which shows the
// first again, one view a level: a fourth view would be a fourth level. The mirror behind the eye
// is grouped in the main view too, and shows nothing: none of it is on the screen.
TEST_F(PolyListMesa, FacingMirrorsNestThreeLevels)
{
  for (int side : {0, 1})
  {
    mBox.mParams[side] = "Portal";
    std::fill(mBox.mColors[side], mBox.mColors[side] + 3, 255);
  }
  Start({{"r_PortalsRecursive", "1"}});
  Frame(kLookX);
  EXPECT_EQ(Renderer()->mnPortalViews, 3);
  EXPECT_EQ(Renderer()->mnPortalGroups, 4);
  EXPECT_EQ(Renderer()->mnPortalDepth, 0);
}

// A portal on an entity whose camera looks at the green -y wall: the portal's face shows green,
// where the entity's own texture is white and the wall behind it blue.
TEST_F(PolyListMesa, ACameraPortalShowsItsCamerasView)
{
  const uint8_t white[3] = {255, 255, 255}, blue[3] = {0, 0, 255}, green[3] = {0, 255, 0};
  std::copy(blue, blue + 3, mBox.mColors[1]);
  std::copy(green, green + 3, mBox.mColors[2]);
  mBox.mbEntityQuad = true;
  std::copy(white, white + 3, mBox.mEntityColor);
  mBox.mEntityEffector = "  Params { Portal }\n"
                         "  Layer { Map = room/entity Blend (DST_COLOR ZERO) }";
  Start();

  // The world's surface 6 as a brush model, standing 28 units before the +x wall.
  CCObject world{}, portal{};
  const float at[3] = {100, 0, 128};
  PlaceEntityQuad(&portal, at);
  portal.mCameraPos[2] = 128;
  portal.mCameraAngles[1] = -90;
  std::vector<CCObject*> entities = {&world, &portal};

  const float camera[6] = {-64, 0, 128, 0, 0, 0};
  const int want[3] = {0, LitChannel(255), 0};
  std::vector<uint8_t> image = Frame(camera, &entities);
  EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight,
                         {{kWidth / 2, kHeight / 2, {want[0], want[1], want[2], -1}}}, kTolerance,
                         "portal"));
  EXPECT_EQ(Renderer()->mnPortalViews, 1);
}

}  // namespace
