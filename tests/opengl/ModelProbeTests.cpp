// Pixel probes of a mesh model placed as an entity in a written box room and drawn through the
// plug-in on Mesa: the model's skin colour where its centre projects, the wall's beside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/RendElements/CObject.h"
#include "RenderDll/Common/RenderView.h"
#include "tests/support/ImageCheck.h"
#include "tools/ModelWriter.h"
#include "tools/WorldWriter.h"

namespace {

const int kWidth = 96, kHeight = 72;
const int kTolerance = 3;

class ModelProbe : public ::testing::Test
{
protected:
  ModelProbe()
  {
    char dir[] = "/tmp/yelvar-model-probe-XXXXXX";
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
  ~ModelProbe() override
  {
    mpSession.reset();
    std::filesystem::current_path(mHome);
    if (!HasFailure())
      std::filesystem::remove_all(mDir);
  }

  std::string mDir;
  std::filesystem::path mHome;
  SDemoOptions mOptions;
  std::unique_ptr<CDemoSession> mpSession;
};

// The sample mesh (a box 32 units across in its first frame, skinned "Models/SampleMesh") in a
// room of blue walls, seen down +x from 160 units behind it: with a 90-degree view a point
// `left` units to the side lands 48 * left / 160 columns left of the centre, and its
// `up` units 48 * up / 160 rows above it.
TEST_F(ModelProbe, MeshPixelsAppearAtItsProjectedPositionInItsSkinColour)
{
  const uint8_t skin[3] = {255, 160, 0}, wallTex[3] = {0, 0, 255}, light[3] = {63, 63, 63};
  SBoxRoom box;
  for (int i = 0; i < 6; i++)
  {
    std::copy(wallTex, wallTex + 3, box.mColors[i]);
    std::copy(light, light + 3, box.mLights[i]);
  }
  ASSERT_TRUE(WriteBoxRoom("root", "probe", box));
  ASSERT_TRUE(WriteFlatTexture("root/Textures", "Models/SampleMesh", skin));
  CMeshWriter mesh;
  BuildSampleMesh(mesh);
  std::filesystem::create_directories("root/Models");
  ASSERT_TRUE(mesh.Write("root/Models/probe.ymm"));

  mpSession.reset(new CDemoSession(mOptions));
  ASSERT_TRUE(mpSession->Open()) << mpSession->mError;
  ASSERT_NE(mpSession->LoadWorld(), nullptr) << mpSession->mError;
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
  // and no sun, an ambient of 150 + 32 and no directed part.
  const int kAmbient = 182;
  const int skinRgb[3] = {skin[0] * kAmbient / 255, skin[1] * kAmbient / 255,
                          skin[2] * kAmbient / 255};
  // The walls' blue times a lightmap of 63, shifted by the two overbright bits: 252.
  const int wallRgb[3] = {0, 0, 252};
  for (const SPlacement& p : kPlacements)
  {
    object.mOrigin[0] = 64;
    object.mOrigin[1] = p.mLeft;
    object.mOrigin[2] = 128 + p.mUp;
    SHostView view = mpSession->View(camera);
    view.mnEntities = (int)entities.size();
    view.mpEntities = entities.data();
    std::vector<uint8_t> image;
    mpSession->Frame(view, 1.0f, &image);

    const int x = kWidth / 2 - (int)(48 * p.mLeft / 160), y = kHeight / 2 - (int)(48 * p.mUp / 160);
    const SPixelProbe onModel{x, y, {skinRgb[0], skinRgb[1], skinRgb[2], -1}};
    const SPixelProbe onWall{x + 20, y, {wallRgb[0], wallRgb[1], wallRgb[2], -1}};
    EXPECT_TRUE(PixelsNear(image.data(), kWidth, kHeight, {onModel, onWall}, kTolerance,
                           "model" + std::to_string((int)p.mLeft)));
  }
}

}  // namespace
