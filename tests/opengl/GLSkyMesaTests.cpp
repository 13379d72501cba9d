// Parvane's sky and sun flares on Mesa, drawn from the scenes that Quillax's tests draw too
// (tests/support/SkyParityCases.h): the faces each view shows, the border colour and the flash,
// plain and gradient cloud layers, and a flare on the sun.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/opengl/GLTestRenderer.h"
#include "tests/support/ImageCheck.h"
#include "tests/support/SkyParityCases.h"

namespace {

// Width and height of the Mesa window and the frame read back; Centre probes pixel (32, 32).
const int kSize = 64;
// Per-channel tolerance that PixelsNear allows at the probe.
const int kTolerance = 3;

class GLSkyMesa : public CGLRendererTest
{
protected:
  // Order matters: the window and extensions come first, then the renderer state, then the six
  // solid faces are uploaded and installed, and View clears the frame last.
  void SetUp() override
  {
    ASSERT_NO_FATAL_FAILURE(OpenMesaWindow("SkyTest", kSize, kSize));
    ASSERT_EQ(mpGL->mfCheckExtensions(), 1);
    gMaxTextureSize = 1024;
    gTexUploadFormat = GL_RGBA;
    mpGL->mTexMinFilter = mpGL->mTexMagFilter = GL_NEAREST;
    mpGL->mWidth = mpGL->mHeight = kSize;
    mpGL->mfSetDefaultState();
    mpGL->mDepthMin = 0;
    mpGL->mDepthMax = 1;
    // A process-wide setting; TearDown puts it back to 0 so later tests are unaffected.
    r_NoCull.mIntValue = 1;
    for (int i = 0; i < 6; i++)
    {
      int rgb[3];
      SkyFaceColour(i, rgb);
      mFaces[i] = Solid(("Sky/face" + std::to_string(i)).c_str(), rgb[0], rgb[1], rgb[2]);
      gEf.mSkyBox[i] = mFaces[i];
    }
    mpWhite = Solid("Sky/white", 255, 255, 255);
    gEf.mSkyBorderColor = SColorF(1, 1, 1, 1);
    gEf.mnSkySmoothLayers = 0;
    gEf.gpCurSkyZone = nullptr;
    gpSkyEffector = &mSky;
    gbSkyVisible = 1;
    gHostView.mFlags = 0;
    gObjTime = 10;
    View(kSkyViews[0]);
  }
  // The globals point into this fixture's members, so they are cleared here; each layer's
  // texture-layer array is freed before the layer array that holds it.
  void TearDown() override
  {
    for (int i = 0; i < mSky.mLayers.Num(); i++)
      mSky.mLayers[i].mTexLayers.Free();
    mSky.mLayers.Free();
    gpSkyEffector = nullptr;
    for (STexPic*& f : gEf.mSkyBox)
      f = nullptr;
    r_NoCull.mIntValue = 0;
    CloseMesaWindow();
  }

  // An opaque 2 x 2 texture without mip levels; the same colour at every texel lets the centre
  // probe be exact.
  STexPic* Solid(const char* name, int r, int g, int b)
  {
    uint8_t texels[16];
    for (int i = 0; i < 4; i++)
      texels[4 * i] = (uint8_t)r, texels[4 * i + 1] = (uint8_t)g, texels[4 * i + 2] = (uint8_t)b, texels[4 * i + 3] = 255;
    return GL_UploadTexture(name, 2, 2, FT_NOMIPS, texels, 0, 0, nullptr, 0);
  }

  // The eye at the origin along the case's axes, 90 degrees each way, on a black frame.
  void View(const SSkyViewCase& c)
  {
    // Column-major modelview: eye x is -left, y is up, z is -forward, so the eye looks down -z
    // along the case's forward axis; no translation is needed with the origin at 0.
    float m[16] = {};
    for (int k = 0; k < 3; k++)
    {
      gCurView.mOrigin[k] = 0;
      gCurView.mAxes[0][k] = c.mForward[k];
      gCurView.mAxes[1][k] = c.mLeft[k];
      gCurView.mAxes[2][k] = c.mUp[k];
      m[k * 4 + 0] = -c.mLeft[k];
      m[k * 4 + 1] = c.mUp[k];
      m[k * 4 + 2] = -c.mForward[k];
    }
    m[15] = 1;
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Half-width 4 at near distance 4 gives 45 degrees each side; far 8192 keeps the sky geometry
    // inside the frustum.
    glFrustum(-4, 4, -4, 4, 4, 8192);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  ::testing::AssertionResult Centre(const int* rgb, const std::string& name)
  {
    std::vector<unsigned char> pixels(kSize * kSize * 4);
    mpGL->mfReadPixels(pixels.data());
    // Alpha -1 leaves the alpha channel unchecked; only the centre pixel is compared.
    return PixelsNear(pixels.data(), kSize, kSize, {{kSize / 2, kSize / 2, {rgb[0], rgb[1], rgb[2], -1}}},
                      kTolerance, name);
  }

  // Only one layer is supported: Grow(1) and a memset of element 0, so any earlier layers must be
  // freed first.
  void Layer(STexPic* pic)
  {
    mCloud.mpTexture = pic;
    mSky.mLayers.Grow(1);
    SEfLayer& l = mSky.mLayers[0];
    memset((void*)&l, 0, sizeof(l));
    l.mTexLayers.AddElem(&mCloud);
    l.mCloudsSize = 1;
    l.mCloudsDepth.f = 1600;
    l.mState = 0x100;
  }

  SEffector mSky{};
  STexPic* mFaces[6] = {};
  STexPic* mpWhite = nullptr;
  STexLayer mCloud{};
};

TEST_F(GLSkyMesa, FacesBorderAndFlashAsTheOtherBackEndDrawsThem)
{
  for (const SSkyViewCase& c : kSkyViews)
  {
    View(c);
    mpGL->mfDrawSky();
    int rgb[3];
    SkyFaceColour(c.mnTexture, rgb);
    EXPECT_TRUE(Centre(rgb, std::string("glskyface_") + c.mName)) << c.mName;
  }
  View(kSkyViews[0]);
  // Face 0 becomes white so the centre colour comes from the border colours the script sets, not
  // from a face texture.
  gEf.mSkyBox[0] = mpWhite;
  CompileSkyColours(kSkyBorderScript);
  mpGL->mfDrawSky();
  EXPECT_TRUE(Centre(kSkyBorderSeen, "glskyborder"));
  gHostView.mFlags = HOSTVIEW_FLASH;
  mpGL->mfDrawSky();
  EXPECT_TRUE(Centre(kSkyFlashSeen, "glskyflash"));
}

TEST_F(GLSkyMesa, CloudLayersPlainAndGradientAsTheOtherBackEndDrawsThem)
{
  View(kSkyUp);
  Layer(mFaces[3]);
  mpGL->mfDrawSky();
  int rgb[3];
  SkyFaceColour(3, rgb);
  EXPECT_TRUE(Centre(rgb, "glskyplain"));

  // Freed here because Layer zeroes element 0 and would otherwise lose the old texture-layer
  // array.
  mSky.mLayers[0].mTexLayers.Free();
  mSky.mLayers.Free();
  Layer(mpWhite);
  // One smooth layer around a tess point at the origin, zones 256 and 512, coloured by the point
  // script.
  gEf.mnSkySmoothLayers = 1;
  gEf.mSkyTessPoint[0] = gEf.mSkyTessPoint[1] = 0;
  gEf.mSkySmoothZone0 = 256;
  gEf.mSkySmoothZone1 = 512;
  CompileSkyColours(kSkyPointScript);
  // View clears the frame again so the plain layer's colour does not linger.
  View(kSkyUp);
  mpGL->mfDrawSky();
  EXPECT_TRUE(Centre(kSkyPointSeen, "glskygradient"));
}

TEST_F(GLSkyMesa, FlareAddsItsColourOnTheSunAsTheOtherBackEndDrawsIt)
{
  // One flare of location 1 and scale 0.1 on a white texture, so its drawn colour is the flare
  // colour; the sun lies along +x.
  SSunFlare flare{};
  flare.mLocation = 1;
  flare.mScale = 0.1f;
  const float* c = kSunFlareColour;
  flare.mColor = SColorF(c[0], c[1], c[2], c[3]);
  flare.mpTexture = mpWhite;
  SSunFlares set{};
  set.mnFlares = 1;
  set.mpFlares = &flare;
  gSunDir[0] = 1;
  gSunDir[1] = gSunDir[2] = 0;
  mpGL->mfDrawSunFlares(&set);
  EXPECT_TRUE(Centre(kSunFlareSeen, "glsunflare"));
}
}  // namespace
