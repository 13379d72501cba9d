// Quillax against Parvane for the same elements and camera: Parvane draws a tree and a particle
// spray placed in a box room of one wall colour through its plug-in; Quillax, in this process,
// draws the same bark, leaves and particles (copied from Parvane's memory, as their growth and
// emission draw random numbers) from the same camera over the wall colour; the frames agree pixel
// for pixel but for a few edge pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Host/DemoRun.h"
#include "Host/Host.h"
#include "Platform/EGL/MesaEGL.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "RenderDll/Common/RendElements/ProcTree/CRETree.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "tests/direct3d/D3DReadBack.h"
#include "tests/direct3d/D3DTestRenderer.h"
#include "tests/support/ImageCheck.h"
#include "tests/support/TreeScene.h"
#include "Shared/VecMath.h"

namespace {

const int kWidth = 96, kHeight = 72;
const int kTolerance = 3;
const float kTreeOrigin[3] = {64, 0, 72};
const float kSprayOrigin[3] = {0, 0, 150};
// Red particles that stand where they start, as points and as lines from the newest kept place;
// their layer's texture is white.
const char* const kSprayScript =
    ".StartScript\n"
    ".Effector 'probe/points'\n{\n  ClientEffect 'ParticleSpray'\n  {\n"
    "    Particle { Points Speed = 0 Life = 1000 StartSize = 1 EndSize = 1 StartColor (1 0 0 1) EndColor (1 0 0 1)\n"
    "      VarStartColor (0 0 0 0) VarEndColor (0 0 0 0) }\n"
    "    TotalParticles = 64 Emits = 40 VarStartPos (40 40 30)\n  }\n"
    "  Layer { Map = probe/white }\n}\n"
    ".EndScript\n";
const uint8_t kWhite[3] = {255, 255, 255};
const uint8_t kRed[3] = {255, 0, 0};
// From the room's far end, level with the middle of the crown.
const float kCamera[6] = {-124, 0, 160, 0, 0, 0};

template <class T>
std::vector<T> Copy(const TArray<T>& a)
{
  return std::vector<T>(a.mData, a.mData + a.Num());
}
template <class T>
void Fill(TArray<T>& a, const std::vector<T>& v)
{
  a.Free();
  if (a.Grow((int)v.size()))
    std::copy(v.begin(), v.end(), a.mData);
}

// A tree's bark and leaves as plain arrays, read from the renderer that grew them.
struct STreeArrays
{
  int mSides = 0, mnLeaves = 0;
  float mLeafSize = 0;
  std::vector<STreeVec3> mBarkPositions, mBarkNormals, mLeafPositions, mLeafNormals;
  std::vector<STreeVec2> mBarkST, mLeafST;
  std::vector<int> mStrips;
  std::vector<uint32_t> mLeafColors;
};

class D3DElementParity : public CD3DRendererTest
{
protected:
  // Parvane's frame comes first, in a directory of its own, while no other host is current: the
  // host stand-in is one per process at a time.
  static void SetUpTestSuite()
  {
    if (!MesaEGL())
      return;
    char dir[] = "/tmp/yelvar-parity-XXXXXX";
    if (!mkdtemp(dir))
      return;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ParvaneFrame(&sParvane, &sTree, &sView);
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
  }
  static void TearDownTestSuite()
  {
    sParvane.clear();
    sTree = STreeArrays();
    sSprayFrame.clear();
    sParticles.clear();
  }

  // Parvane's frames of the tree and of the spray in the room, the tree it grew and the particles
  // it emitted.
  static void ParvaneFrame(std::vector<uint8_t>* image, STreeArrays* tree, SHostView* view)
  {
    ASSERT_TRUE(WriteTreeScene("root"));
    ASSERT_TRUE(WriteFlatTexture("root/Textures", "probe/white", kWhite));
    std::ofstream("root/Effectors/sprays.yes", std::ios::binary) << kSprayScript;
    SDemoOptions o;
    o.mPlugin = YELVAR_PARVANE_PATH;
    o.mDataDir = YELVAR_DATA_DIR;
    o.mScriptsDir = std::string(YELVAR_SCRIPTS_DIR) + "/";
    o.mDataRoot = "root";
    o.mWorld = "root/Worlds/probe.ylv";
    o.mWidth = kWidth;
    o.mHeight = kHeight;
    o.mbEcho = false;
    CDemoSession session(o);
    ASSERT_TRUE(session.Open()) << session.mError;
    ASSERT_NE(session.LoadWorld(), nullptr) << session.mError;
    CCObject world{}, obj{};
    obj.mEffector = session.mpRenderer->mfEfForName("probe/tree", -1, 0, 0);
    ASSERT_TRUE(obj.mEffector && obj.mEffector->mpClientEffect);
    memcpy(obj.mOrigin, kTreeOrigin, sizeof(obj.mOrigin));
    for (int k = 0; k < 3; k++)
      obj.mAxes[k][k] = 1;
    *view = session.View(kCamera);
    SHostView frameView = *view;
    std::vector<CCObject*> entities = {&world, &obj};
    frameView.mnEntities = (int)entities.size();
    frameView.mpEntities = entities.data();
    session.Frame(frameView, 1.0f, image);

    // The tree's arrays as the other renderer's memory holds them.
    const CRETree* t = static_cast<const CRETree*>(obj.mEffector->mpClientEffect);
    ASSERT_TRUE(t->mpBranches && t->mpLeaves);
    tree->mSides = t->mpBranches->mnSides;
    tree->mBarkPositions = Copy(t->mpBranches->mPositions);
    tree->mBarkNormals = Copy(t->mpBranches->mNormals);
    tree->mBarkST = Copy(t->mpBranches->mTexCoords);
    tree->mStrips = Copy(t->mpBranches->mIndices);
    tree->mnLeaves = t->mpLeaves->mnLeaves;
    tree->mLeafSize = t->mpLeaves->mLeafSize;
    tree->mLeafPositions = Copy(t->mpLeaves->mPositions);
    tree->mLeafNormals = Copy(t->mpLeaves->mNormals);
    tree->mLeafST = Copy(t->mpLeaves->mTexCoords);
    tree->mLeafColors = Copy(t->mpLeaves->mColors);

    // The spray's frame: it emits when its entity is seen; its live particles, unlinked.
    CCObject spray{};
    spray.mEffector = session.mpRenderer->mfEfForName("probe/points", -1, 0, 0);
    ASSERT_TRUE(spray.mEffector && spray.mEffector->mpClientEffect);
    memcpy(spray.mOrigin, kSprayOrigin, sizeof(spray.mOrigin));
    for (int k = 0; k < 3; k++)
      spray.mAxes[k][k] = 1;
    frameView = *view;
    entities = {&world, &spray};
    frameView.mnEntities = (int)entities.size();
    frameView.mpEntities = entities.data();
    session.Frame(frameView, 2.0f, &sSprayFrame);
    const CREParticleSpray* ps = static_cast<const CREParticleSpray*>(spray.mEffector->mpClientEffect);
    for (const SParticle* p = ps->mLive; p; p = p->mpNext)
      sParticles.push_back(*p);
  }

  // Quillax's frame of the same particles, drawn by the spray's batch as points or lines.
  void QuillaxSprayFrame(const SHostView& view, int kind, std::vector<uint8_t>* image)
  {
    ASSERT_NO_FATAL_FAILURE(Start(view, kSprayOrigin));
    SEffector ef{};
    STexLayer tl{};
    ASSERT_NO_FATAL_FAILURE(Effector(ef, tl, "parity/white", kWhite));
    CREParticleSpray spray;
    std::vector<SParticle> live = sParticles;
    for (size_t i = 0; i < live.size(); i++)
      live[i].mpNext = i + 1 < live.size() ? &live[i + 1] : nullptr;
    spray.mLive = live.empty() ? nullptr : live.data();
    spray.mParticle.mKind = kind;
    mpR->mfRB_Reset(&ef);
    spray.mfFillRB();
    mpR->mfRB_End();
    spray.mLive = nullptr;
    *image = D3DFrameRGBA(mpR->mpDevice);
    ef.mLayers[0].mTexLayers.Free();
    ef.mLayers.Free();
    mpR->mfRB_Free();
    mpR->mfUnSetRes();
  }

  // An effector drawing a flat texture of `rgb`, both faces, as the script's.
  void Effector(SEffector& ef, STexLayer& tl, const char* name, const uint8_t* rgb)
  {
    std::vector<uint8_t> bgra(8 * 8 * 4);
    for (size_t i = 0; i < bgra.size(); i += 4)
      bgra[i] = rgb[2], bgra[i + 1] = rgb[1], bgra[i + 2] = rgb[0], bgra[i + 3] = 255;
    tl.mpTexture = D3D_CreateTextureFromData(name, 8, 8, FT_NOGAMMA, bgra.data(), 0);
    ASSERT_NE(tl.mpTexture, nullptr);
    tl.mnColorOp = 1;
    ef.mCull = 2;
    ef.mLayers.Grow(1);
    memset((void*)&ef.mLayers[0], 0, sizeof(SEfLayer));
    ef.mLayers[0].mState = 0x100;
    ef.mLayers[0].mTexLayers.AddElem(&tl);
  }

  // The device on a window of the frame's size, the host's camera as the frame sets it up, an
  // entity placed at `origin`, the projection, and the wall colour cleared.
  void Start(const SHostView& view, const float* origin)
  {
    UseTreeData();
    Display(kWidth, kHeight, 0, 32);
    ASSERT_EQ(SetRes(), 1) << Printed();
    mpR->mfAllocRenderBuffer();
    mpR->mfLoadDefaultTextures();
    memcpy(&gHostView, &view, sizeof(gHostView));
    SRenderView main;
    memset(&main, 0, sizeof(main));
    float right[3];
    AnglesToAxes(gHostView.mAngles, main.mAxes[0], right, main.mAxes[2]);
    for (int i = 0; i < 3; i++)
    {
      main.mOrigin[i] = gHostView.mOrigin[i];
      main.mAxes[1][i] = 0.0f - right[i];
    }
    memcpy(&gCurView, &main, sizeof(gCurView));
    mpR->mfSetWorldTransform();
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mpR->mfSetObjectTransform(origin, axes);
    mpR->mfSetViewport();
    mpR->mfSetProjection();
    D3DMATRIX m;
    memcpy(m.m, gModelView, sizeof(m.m));
    mpR->mpDevice->SetTransform(D3DTS_VIEW, &m);
    mpR->mfClearColor(3, kTreeWallRgb[0] / 255.0f, kTreeWallRgb[1] / 255.0f, kTreeWallRgb[2] / 255.0f, 1);
  }

  // Quillax's frame of the same bark and leaves from the host's view, over the wall colour.
  void QuillaxFrame(const STreeArrays& tree, const SHostView& view, std::vector<uint8_t>* image)
  {
    ASSERT_NO_FATAL_FAILURE(Start(view, kTreeOrigin));
    ASSERT_NO_FATAL_FAILURE(Effector(mBark, mBarkLayer, "parity/bark", kTreeBark));
    ASSERT_NO_FATAL_FAILURE(Effector(mLeaves, mLeafLayer, "parity/leaves", kTreeLeaves));

    // The elements from the other renderer's arrays, through their effectors' batches.
    CREBranches b(&mBark, tree.mSides);
    Fill(b.mPositions, tree.mBarkPositions);
    Fill(b.mNormals, tree.mBarkNormals);
    Fill(b.mTexCoords, tree.mBarkST);
    Fill(b.mIndices, tree.mStrips);
    CRELeaves l(&mLeaves, 7, tree.mLeafSize);
    l.mnLeaves = tree.mnLeaves;
    Fill(l.mPositions, tree.mLeafPositions);
    Fill(l.mNormals, tree.mLeafNormals);
    Fill(l.mTexCoords, tree.mLeafST);
    Fill(l.mColors, tree.mLeafColors);
    b.mfBuildGeometry();
    l.mfBuildGeometry();
    for (std::pair<SEffector*, CRendElement*> draw : {std::pair<SEffector*, CRendElement*>{&mLeaves, &l},
                                                       std::pair<SEffector*, CRendElement*>{&mBark, &b}})
    {
      mpR->mfRB_Reset(draw.first);
      draw.second->mfFillRB();
      mpR->mfRB_End();
    }
    *image = D3DFrameRGBA(mpR->mpDevice);
    for (SEffector* ef : {&mBark, &mLeaves})
    {
      ef->mLayers[0].mTexLayers.Free();
      ef->mLayers.Free();
    }
    mpR->mfRB_Free();
    mpR->mfUnSetRes();
  }

  // Pixels whose colour differs by more than the tolerance.
  static int Differ(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
  {
    int n = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
      for (int c = 0; c < 3; c++)
        if (std::abs(a[i + c] - b[i + c]) > kTolerance)
        {
          n++;
          break;
        }
    return n;
  }

  static int Count(const std::vector<uint8_t>& image, const uint8_t* rgb)
  {
    return CountColour(image, rgb, kTolerance);
  }

  static std::vector<uint8_t> sParvane, sSprayFrame;
  static STreeArrays sTree;
  static SHostView sView;
  static std::vector<SParticle> sParticles;
  SEffector mBark{}, mLeaves{};
  STexLayer mBarkLayer{}, mLeafLayer{};
};

std::vector<uint8_t> D3DElementParity::sParvane, D3DElementParity::sSprayFrame;
STreeArrays D3DElementParity::sTree;
SHostView D3DElementParity::sView;
std::vector<SParticle> D3DElementParity::sParticles;

TEST_F(D3DElementParity, TreeFromTheSameCameraGivesParvanesPixels)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  const std::vector<uint8_t>& parvane = sParvane;
  ASSERT_EQ(parvane.size(), (size_t)kWidth * kHeight * 4) << "Parvane's frame was not made";
  std::vector<uint8_t> quillax;
  ASSERT_NO_FATAL_FAILURE(QuillaxFrame(sTree, sView, &quillax));
  ASSERT_EQ(parvane.size(), quillax.size());

  // Both show the tree, and the pixels that differ lie on its edges only.
  EXPECT_GT(Count(parvane, kTreeBark), 40) << SaveTestImage(parvane.data(), kWidth, kHeight, "parvane");
  EXPECT_GT(Count(parvane, kTreeLeaves), 40) << SaveTestImage(parvane.data(), kWidth, kHeight, "parvane");
  EXPECT_GT(Count(quillax, kTreeBark), 40) << SaveTestImage(quillax.data(), kWidth, kHeight, "quillax");
  EXPECT_GT(Count(quillax, kTreeLeaves), 40) << SaveTestImage(quillax.data(), kWidth, kHeight, "quillax");
  const int differ = Differ(parvane, quillax);
  EXPECT_LE(differ, kWidth * kHeight / 100) << SaveTestImage(parvane.data(), kWidth, kHeight, "parvane") << " "
                                            << SaveTestImage(quillax.data(), kWidth, kHeight, "quillax");
}

// The spray's live particles, drawn by Quillax as points from the same camera, light the same
// pixels red as Parvane's.
TEST_F(D3DElementParity, ParticlesFromTheSameCameraGiveParvanesPixels)
{
  if (!MesaEGL())
    GTEST_SKIP() << MesaEGLError();
  ASSERT_EQ(sSprayFrame.size(), (size_t)kWidth * kHeight * 4) << "Parvane's frame was not made";
  ASSERT_GE(sParticles.size(), 20u);
  std::vector<uint8_t> quillax;
  ASSERT_NO_FATAL_FAILURE(QuillaxSprayFrame(sView, PART_POINTS, &quillax));
  const int red = Count(sSprayFrame, kRed);
  EXPECT_GE(red, 20) << SaveTestImage(sSprayFrame.data(), kWidth, kHeight, "parvane");
  EXPECT_EQ(Count(quillax, kRed), red) << SaveTestImage(quillax.data(), kWidth, kHeight, "quillax");
  EXPECT_LE(Differ(sSprayFrame, quillax), 2) << SaveTestImage(sSprayFrame.data(), kWidth, kHeight, "parvane")
                                              << " " << SaveTestImage(quillax.data(), kWidth, kHeight, "quillax");
}

}  // namespace
