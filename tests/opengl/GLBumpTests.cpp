// DOT3 bump mapping on the recording driver (Mesa has no register combiners): the passes of a
// bump layer for one to four lights, with and without the specular ones; the tangent-space
// vectors they feed to unit 1; the combiner set-ups of each mode and their assertion on a device
// without DOT3; and a three-entry layer drawn plainly when the batch has no vector arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLBump.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "tests/opengl/GLShaderTestSupport.h"
#include "tests/support/BatchFixture.h"

namespace
{
// A square of side 16 in the plane z = 0 facing +z, its texture's s along x and t along y.
const float kQuad[4][5] = {{0, 0, 0, 0, 0}, {16, 0, 0, 1, 0}, {16, 16, 0, 1, 1}, {0, 16, 0, 0, 1}};
}  // namespace

class GLBump : public CGLShaderTest
{
protected:
  GLBump() : mBatch(16, 16, 0), mArrays(BUMP_ARRAYS, std::vector<SRBNormal>(18))
  {
    mpGL->mFeatures |= RFT_BUMP_DOT3 | RFT_MULTITEXTURE;
    mpGL->mAlphaBits = 8;
    SRenderBatch& rb = gRenderBatch;
    for (int v = 0; v < 4; v++)
    {
      float* p = (float*)(rb.mpVerts + 32 * v);
      p[0] = kQuad[v][0], p[1] = kQuad[v][1], p[2] = kQuad[v][2];
      p[4] = kQuad[v][3], p[5] = kQuad[v][4];
      rb.mpNormals[v] = {0, 0, 1, 0};
    }
    const RBIndex indices[6] = {0, 1, 2, 0, 2, 3};
    std::copy(indices, indices + 6, rb.mpIndices);
    rb.mnVerts = 4;
    rb.mnIndices = 6;
    for (int i = 0; i < BUMP_ARRAYS; i++)
      rb.mpBumpArrays[i] = mArrays[i].data();
    rb.mpEffector = &mEffector;

    // The layer: base, bump and a third entry that this back-end does not read.
    mLayer.mfAddTexLayers(3);
    for (int i = 0; i < 3; i++)
    {
      mPics[i].mBind = 300 + i;
      mLayer.mTexLayers[i]->mpTexture = &mPics[i];
      mLayer.mTexLayers[i]->mnColorOp = 1;
    }
    mLayer.mState = 0x100;

    // The sun overhead, the eye above the square.
    gSunDir[0] = gSunDir[1] = 0;
    gSunDir[2] = 1;
    gCurView.mOrigin[2] = gHostView.mOrigin[2] = 100;
    gl_BumpMode.mIntValue = 1;
    gl_BumpShadowing.mIntValue = 0;
    gnDynLights = 0;
    Clear();
  }
  ~GLBump() override
  {
    for (int i = 0; i < 3; i++)
      TexLayerDelete(mLayer.mTexLayers[i]);
    mLayer.mTexLayers.Free();
  }

  // A dynamic light touching the batch.
  void AddLight(float x, float y, float z, int flags = 0)
  {
    SDynLight& l = gDynLights[gnDynLights];
    l = SDynLight{};
    l.mOrigin[0] = x, l.mOrigin[1] = y, l.mOrigin[2] = z;
    l.mFlags = flags;
    gRenderBatch.mDynLightMask |= 1u << gnDynLights;
    gnDynLights++;
  }
  int Count(const std::string& call) const
  {
    return (int)std::count(RecordingGL().mCalls.begin(), RecordingGL().mCalls.end(), call);
  }
  void ExpectVector(const SRBNormal& n, float x, float y, float z, const char* what)
  {
    EXPECT_NEAR(n.mX, x, 0.01f) << what;
    EXPECT_NEAR(n.mY, y, 0.01f) << what;
    EXPECT_NEAR(n.mZ, z, 0.01f) << what;
  }

  SBatchFixture mBatch;
  std::vector<std::vector<SRBNormal>> mArrays;
  SEffector mEffector{};
  STexPic mPics[3]{};
  SEfLayer mLayer{};
};

// Base and diffuse passes always; one specular pass a light (the sun and up to three dynamic
// lights, a fourth ignored, the detail light never) when the bump mode asks and the frame buffer
// keeps alpha, each reading that light's half vectors.
TEST_F(GLBump, PassesForOneToFourLightsWithAndWithoutSpecular)
{
  struct SCase
  {
    int mnDynLights;
    bool mbDetailLight;  // a further light with the detail flag, ahead of the others
    int mnAlphaBits, mnBumpMode;
    int mnSpecular;      // specular passes expected
  };
  const SCase kCases[] = {
    {0, false, 8, 1, 1}, {1, false, 8, 1, 2}, {2, true, 8, 1, 3}, {4, false, 8, 1, 4},
    {2, false, 0, 1, 0}, {2, false, 8, 0, 0},
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.mnDynLights << " lights, alpha " << c.mnAlphaBits
                                    << ", mode " << c.mnBumpMode);
    gnDynLights = 0;
    gRenderBatch.mDynLightMask = 0;
    if (c.mbDetailLight)
      AddLight(0, 0, 50, 0x1);
    for (int i = 0; i < c.mnDynLights; i++)
      AddLight(100.0f * (float)i, 0, 50);
    mpGL->mAlphaBits = c.mnAlphaBits;
    gl_BumpMode.mIntValue = c.mnBumpMode;
    Clear();
    RecordingGL().mPointers.clear();
    mpGL->mfMTDrawMeshBump(&mLayer);

    EXPECT_EQ(Count(Call("glDrawElements", GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr)),
              2 + c.mnSpecular);
    EXPECT_EQ(Count(Call("glBlendFunc", GL_DST_COLOR, GL_ZERO)), 1);
    EXPECT_EQ(Count(Call("glBlendFunc", GL_DST_ALPHA, GL_ONE)), c.mnSpecular);
    EXPECT_EQ(Count(Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 2)), c.mnSpecular);
    EXPECT_EQ(Count(Call("glEnable", GL_REGISTER_COMBINERS_NV)), 1 + c.mnSpecular);
    // Unit 1 reads the sun's light vectors for the diffuse pass, then each light's half vectors.
    const std::vector<const void*>& p = RecordingGL().mPointers;
    std::vector<const void*> unit1;
    for (const void* ptr : p)
      if (ptr != gRenderBatch.mpVerts + gRenderBatch.mnTexCoordOffset)
        unit1.push_back(ptr);
    std::vector<const void*> want = {mArrays[0].data()};
    for (int j = 0; j < c.mnSpecular; j++)
      want.push_back(mArrays[BUMP_MAX_LIGHTS + j].data());
    EXPECT_EQ(unit1, want);
    // Left behind: depth test back to less-or-equal, blending and combiners off.
    const std::vector<std::string>& calls = RecordingGL().mCalls;
    EXPECT_EQ(calls[calls.size() - 2], Call("glEnableClientState", GL_COLOR_ARRAY));
    EXPECT_NE(std::find(calls.begin(), calls.end(), Call("glDepthFunc", GL_LEQUAL)), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), Call("glDisable", GL_REGISTER_COMBINERS_NV)),
              calls.end());
  }
}

// The vectors in tangent space, where the normal is z: the sun overhead lies along z at every
// corner, and a light far out along x lies along the binormal (the tangent runs along the
// triangle's t direction here). The half vector between the overhead sun and eye is z too.
TEST_F(GLBump, LightAndHalfVectorsAreInTangentSpace)
{
  AddLight(10000, 0, 0);
  mpGL->mfMTDrawMeshBump(&mLayer);
  ExpectVector(mArrays[0][0], 0, 0, 1, "sun at corner 0");
  ExpectVector(mArrays[0][2], 0, 0, 1, "sun at corner 2");
  ExpectVector(mArrays[1][1], 0, 1, 0, "light along x at corner 1");
  ExpectVector(mArrays[BUMP_MAX_LIGHTS][0], 0, 0, 1, "half vector of the sun at corner 0");
}

// The set-up of each mode: its general-combiner count and the calls that tell it apart; mode 0
// switches the combiners off and rebinds the base texture.
TEST_F(GLBump, CombinerSetUpsOfEachMode)
{
  struct SCase
  {
    int mnMode;
    std::vector<std::string> mCalls;  // present, in this order
  };
  const GLenum C1 = GL_COMBINER0_NV + 1;
  const SCase kCases[] = {
    {1,
     {Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 1),
      Call("glCombinerOutputNV", GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
           GL_NONE, GL_NONE, 1, 0, 0),
      Call("glCombinerOutputNV", GL_COMBINER0_NV, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV,
           GL_SPARE0_NV, GL_SCALE_BY_FOUR_NV, GL_NONE, 0, 0, 0),
      Call("glFinalCombinerInputNV", GL_VARIABLE_B_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB),
      Call("glEnable", GL_REGISTER_COMBINERS_NV)}},
    {2,
     {Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 1),
      Call("glCombinerParameterfvNV", GL_CONSTANT_COLOR1_NV, 0.3, 0.3, 0.3, 0.3),
      Call("glFinalCombinerInputNV", GL_VARIABLE_B_NV, GL_E_TIMES_F_NV, GL_UNSIGNED_IDENTITY_NV,
           GL_RGB),
      Call("glEnable", GL_REGISTER_COMBINERS_NV)}},
    {4,
     {Call("glCombinerParameteriNV", GL_NUM_GENERAL_COMBINERS_NV, 2),
      Call("glCombinerInputNV", C1, GL_RGB, GL_VARIABLE_D_NV, GL_SPARE0_NV, GL_SIGNED_IDENTITY_NV,
           GL_RGB),
      Call("glCombinerOutputNV", C1, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE,
           GL_NONE, 0, 0, 1),
      Call("glFinalCombinerInputNV", GL_VARIABLE_A_NV, GL_E_TIMES_F_NV, GL_UNSIGNED_IDENTITY_NV,
           GL_RGB),
      Call("glEnable", GL_REGISTER_COMBINERS_NV)}},
    {5,
     {Call("glCombinerInputNV", GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_PRIMARY_COLOR_NV,
           GL_EXPAND_NORMAL_NV, GL_RGB),
      Call("glCombinerOutputNV", C1, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV, GL_NONE,
           GL_NONE, 0, 0, 0),
      Call("glEnable", GL_REGISTER_COMBINERS_NV)}},
    {0,
     {Call("glDisable", GL_REGISTER_COMBINERS_NV), Call("glDisable", GL_TEXTURE_CUBE_MAP_EXT),
      Call("glBindTexture", GL_TEXTURE_2D, 300)}},
  };
  for (const SCase& c : kCases)
  {
    Clear();
    mpGL->mfSetBumpCombiners(c.mnMode, &mLayer);
    const std::vector<std::string>& calls = RecordingGL().mCalls;
    auto at = calls.begin();
    for (const std::string& want : c.mCalls)
    {
      at = std::find(at, calls.end(), want);
      EXPECT_NE(at, calls.end()) << "mode " << c.mnMode << ": " << want;
    }
    const bool cube = c.mnMode >= 1 && c.mnMode <= 4;
    EXPECT_EQ(Count(Call("glBindTexture", GL_TEXTURE_CUBE_MAP_EXT, 0x80)), cube ? 1 : 0) << c.mnMode;
    EXPECT_EQ(Count(Call("glEnable", GL_REGISTER_COMBINERS_NV)), c.mnMode == 0 ? 0 : 1) << c.mnMode;
  }
}

// Without DOT3 the dot-product set-ups say so through the error print, naming the module and
// line, and go on.
TEST_F(GLBump, SetUpWithoutDot3Asserts)
{
  mpGL->mFeatures &= ~RFT_BUMP_DOT3;
  for (int mode : {1, 4})
  {
    mHost.mConsole.Clear();
    mpGL->mfSetBumpCombiners(mode, &mLayer);
    std::string errors;
    for (const SConsoleMessage& m : mHost.mConsole.mMessages)
      errors += m.mText;
    EXPECT_NE(errors.find("mfGetFeatures() & RFT_BUMP_DOT3"), std::string::npos) << errors;
    EXPECT_NE(errors.find("GLRegCombine"), std::string::npos) << errors;
    EXPECT_NE(errors.find(mode == 1 ? "108" : "210"), std::string::npos) << errors;
  }
}

// A three-entry layer reaches the bump draw only with DOT3 and the batch's vector arrays; else
// the render routine draws its first entry plainly, and no combiner is touched.
TEST_F(GLBump, ThreeEntriesWithoutTheVectorArraysDrawPlainly)
{
  struct SCase
  {
    bool mbDot3, mbArrays, mbBump;
  };
  const SCase kCases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const SCase& c : kCases)
  {
    mpGL->mFeatures = c.mbDot3 ? (mpGL->mFeatures | RFT_BUMP_DOT3) : (mpGL->mFeatures & ~RFT_BUMP_DOT3);
    for (int i = 0; i < BUMP_ARRAYS; i++)
      gRenderBatch.mpBumpArrays[i] = c.mbArrays ? mArrays[i].data() : nullptr;
    mpGL->mBoundTex[0] = mpGL->mBoundTex[1] = -1;
    Clear();
    CRender3DOpenGL::mfRenderEffector(&mLayer);
    EXPECT_EQ(Count(Call("glEnable", GL_REGISTER_COMBINERS_NV)) > 0, c.mbBump)
        << c.mbDot3 << " " << c.mbArrays;
    EXPECT_EQ(Count(Call("glBindTexture", GL_TEXTURE_2D, 300)), 1) << "the base texture";
  }
}
