// Wave forms and the per-vertex evaluators against their closed forms, on a batch carved from a
// block of the test's own (no device).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/View/CObject.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Parvane_dll/GLRenderBatch.h"
#include "tests/support/TestHost.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

namespace {

const int kMaxVerts = 4096;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---- closed forms ----

double Sine(int d) { return sin(d * 2.0 * M_PI / 1023.0); }
double Hill(int d) { return sin(d * M_PI / 1023.0); }
double Triangle(int d)
{
  if (d < 256)
    return d / 256.0;
  if (d < 512)
    return 1.0 - (d - 256) / 256.0;
  return 1.0 - Triangle(d - 512);
}
double WaveEntry(int type, int d)
{
  switch (type)
  {
    case 1: return Sine(d);
    case 2: return d < 512 ? 1.0 : -1.0;
    case 3: return Triangle(d);
    case 4: return d / 1024.0;
    case 5: return 1.0 - d / 1024.0;
    case 6: return Hill(d);
    case 7: return 1.0 - Hill(d);
  }
  return 0;
}
// x periods: x x 1024 rounded to nearest even, the period repeated; NaN and infinity at 0.
int Index(float x)
{
  if (!std::isfinite(x))
    return 0;
  const double y = fmod((double)x * 1024.0, 1024.0);
  return (int)((long)nearbyint(y) & 1023);
}

SWaveForm Wave(int type, float level, float amp, float phase, float freq, int clamp = 0)
{
  SWaveForm w;
  w.mType = type;
  w.mLevel = level;
  w.mAmp = amp;
  w.mPhase = phase;
  w.mFreq = freq;
  w.mbClamp = clamp;
  return w;
}

double Len(const double* v) { return sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

class CBatchEval : public CTestHost
{
protected:
  void SetUp() override
  {
    ASSERT_NE(PackageRenderConstructor(0, 0, &mHost.mServices), nullptr);
    mErrorsBefore = mHost.mConsole.Texts(SConsoleMessage::Error).size();
    MAX_RENDVERTS = kMaxVerts;
    MAX_RENDTRIS = 64;
    mLayout = RBLayoutFor(kMaxVerts, 64, false);
    mBlock.assign(mLayout.mnBytes, 0);
    RBCarveBlock(gRenderBatch, mBlock.data(), mLayout, false);
    RBFillTables();
    memcpy(gRBEvalFuncs, RBEvalFuncsDefault, sizeof(gRBEvalFuncs));
    r_Shininess.mFloatValue = 2.0f;
    for (int i = 0; i < SHININESS_TABLE_SIZE; i++)
      gShininessTable[i] = powf(i / 16384.0f, 2.0f);
    r_WaveScale.mFloatValue = 1.0f;
    r_FogNoTess.mIntValue = 0;
    gpRender->mfInvOverbright = 1.0f;
    strcpy(mEf.mName, "test/eval");
    gRenderBatch.mpEffector = &mEf;
    gRenderBatch.mpFogVolume = nullptr;
    gRenderBatch.mpLayers = nullptr;
    gTime = gObjTime = 0;
    gpCurObject = nullptr;
    gbSwapRB = 0;
    gnDynLights = 0;
    gCurView = SRenderView{};
    memset(gObjViewPos, 0, sizeof(gObjViewPos));
    memset(gObjLightDir, 0, sizeof(gObjLightDir));
    memset(gObjOrigin, 0, sizeof(gObjOrigin));
    memset(gModelView, 0, sizeof(gModelView));
    for (int k = 0; k < 3; k++)
      for (int j = 0; j < 3; j++)
        gObjAxes[k][j] = k == j ? 1.0f : 0.0f;
    UseFormat(1);
  }
  void TearDown() override
  {
    mEf.mDeforms.Free();
    mLayer.mTexLayers.Free();
    for (STexLayer& t : mTex)
      t.mTexMods.Free();
    RBCarveBlock(gRenderBatch, nullptr, mLayout, false);
    gRenderBatch.mpEffector = nullptr;
    gRenderBatch.mpFogVolume = nullptr;
    gRenderBatch.mnVerts = 0;
    gRenderBatch.mbFogInLayer = 0;
    gpCurObject = nullptr;
    gnDynLights = 0;
    delete gpRender;
    gpRender = nullptr;
  }

  void UseFormat(int f)
  {
    gRenderBatch.mnStride = gRBVertexFormats[f].mnStride;
    gRenderBatch.mnColorOffset = gRBVertexFormats[f].mnColorOffset;
    gRenderBatch.mnTexCoordOffset = gRBVertexFormats[f].mnTexCoordOffset;
  }
  // A vertex with its position, normal and both separate coordinate pairs.
  void SetVert(int i, float x, float y, float z, float nx = 0, float ny = 0, float nz = 1)
  {
    float* p = Pos(i);
    p[0] = x;
    p[1] = y;
    p[2] = z;
    gRenderBatch.mpNormals[i] = SRBNormal{nx, ny, nz, 0};
    gRenderBatch.mpTexCoords[2 * i] = 0.1f * (float)i;
    gRenderBatch.mpTexCoords[2 * i + 1] = 0.2f;
    gRenderBatch.mpLMTexCoords[2 * i] = 0.7f;
    gRenderBatch.mpLMTexCoords[2 * i + 1] = 0.05f * (float)i;
    if (gRenderBatch.mnVerts <= i)
      gRenderBatch.mnVerts = i + 1;
  }
  float* Pos(int i) { return (float*)(gRenderBatch.mpVerts + (size_t)i * gRenderBatch.mnStride); }
  unsigned char* Color(int i) { return (unsigned char*)Pos(i) + gRenderBatch.mnColorOffset; }
  float* Coords(int i, int set)
  {
    return (float*)((unsigned char*)Pos(i) + gRenderBatch.mnTexCoordOffset + 8 * set);
  }
  void FillColors(uint32_t rgba)
  {
    for (int i = 0; i < gRenderBatch.mnVerts; i++)
      memcpy(Color(i), &rgba, 4);
  }
  // Texture layer k of mLayer with a texture and the generator.
  STexLayer* AddTexLayer(int gen)
  {
    STexLayer* t = &mTex[mLayer.mTexLayers.Num()];
    t->mpTexture = reinterpret_cast<STexPic*>(&mEf);  // never bound here, only tested for null
    t->mnTexGen = (uint8_t)gen;
    mLayer.mTexLayers.AddElem(t);
    return t;
  }
  // What the evaluators printed: a renderer made again in one process asserts on its tables.
  std::string Errors() { return mHost.mConsole.Texts(SConsoleMessage::Error).substr(mErrorsBefore); }
  size_t mErrorsBefore = 0;

  SRBLayout mLayout{};
  std::vector<unsigned char> mBlock;
  SEffector mEf{};
  SEfLayer mLayer{};
  STexLayer mTex[4]{};
};

TEST_F(CBatchEval, EverySlotOfTheTableHoldsAFunction)
{
  for (int i = 0; i < RB_NUM_EVAL_FUNCS; i++)
    EXPECT_NE(RBEvalFuncsDefault[i], nullptr) << i;
}

// ---- waves ----

struct WaveCase { int type; float level, amp, phase, freq, time; };
const WaveCase kWaves[] = {
  {1, 0, 1, 0.25f, 0, 0},            // sine[256], slightly below 1
  {1, 0.5f, 2, 0.1f, 3, 1.7f},
  {2, 0, 1, 0.3f, 1, 0.4f},          // square, second half
  {2, 1, 3, 0.1f, 0.5f, 0.2f},
  {3, 0, 1, 0.5f, 0, 0},             // triangle: 1 at a half period
  {3, 0, 1, 0.75f, 0, 0},            // and 0 at three quarters
  {3, 2, -1, 0.1f, 2, 0.33f},
  {4, 1, 0.5f, 0, 0.5f, 0.5f},
  {4, 0, 1, 0.5f / 1024, 0, 0},      // a tie rounds to the even entry 0
  {4, 0, 1, 1.5f / 1024, 0, 0},      // and here to 2
  {5, 0, 1, -0.3f, 1, 0.1f},         // negative phases wrap
  {6, 0, 1, 0.2f, 1, 0.05f},
  {7, 0.5f, 1, 0.2f, 1, 0.05f},      // inverted hill
  {1, 0, 1, 0.25f, 1, 2097152.0f},   // x x 1024 past the integers: entry 256 all the same
  {1, 0, 1, 0.1f, 1, 3.0e7f},
  {1, 0, 1, 0, 1e30f, 1e8f},
  {1, 0.25f, 1, kNaN, 1, 1},         // no number: entry 0
  {1, 0.25f, 1, kInf, 1, 1},
  {6, 0.25f, 1, -kInf, 0, 0},
};

TEST_F(CBatchEval, WaveFormsMatchTheirClosedFormsAtEveryPhaseAndTime)
{
  for (const WaveCase& c : kWaves)
  {
    SCOPED_TRACE(testing::Message() << c.type << " phase " << c.phase << " time " << c.time);
    const SWaveForm w = Wave(c.type, c.level, c.amp, c.phase, c.freq);
    gTime = c.time;
    const float x = c.time * c.freq + c.phase;
    const double expect = c.level + c.amp * WaveEntry(c.type, Index(x));
    EXPECT_NEAR(EvalWaveForm(&w), expect, 1e-5);
    // Without clamp the second form is the first at any time.
    EXPECT_NEAR(EvalWaveForm2(&w, c.time), expect, 1e-5);
  }
  EXPECT_EQ(Errors(), "");
}

TEST_F(CBatchEval, AClampedWaveStaysAtItsEndsInsteadOfRepeating)
{
  struct ClampCase { float t; int clamp; int index; };
  const ClampCase kCases[] = {
    {5.0f, 1, 1023}, {5.25f, 0, 256}, {-3.0f, 1, 0}, {0.5f, 1, 512}, {kNaN, 1, 0}, {kInf, 1, 1023},
  };
  for (const ClampCase& c : kCases)
  {
    const SWaveForm w = Wave(4, 0, 1, 0, 1, c.clamp);
    EXPECT_NEAR(EvalWaveForm2(&w, c.t), c.index / 1024.0, 1e-6) << c.t;
  }
}

TEST_F(CBatchEval, WavesWithoutAKnownTypeGiveOneAndNameTheEffector)
{
  const SWaveForm none = Wave(0, 5, 5, 0, 0), bad = Wave(9, 5, 5, 0, 0);
  EXPECT_EQ(EvalWaveForm(&none), 1.0f);
  EXPECT_EQ(EvalWaveForm(&bad), 1.0f);
  EXPECT_EQ(EvalWaveForm2(&none, 1), 1.0f);
  EXPECT_EQ(EvalWaveForm2(&bad, 1), 1.0f);
  EXPECT_EQ(Errors(),
            "EvalWaveForm called with 'EWF_None' in Effector 'test/eval'\n"
            "EvalWaveForm: bad EWF '9' in Effector 'test/eval'\n"
            "EvalWaveForm2 called with 'EWF_None' in Effector 'test/eval'\n"
            "EvalWaveForm2: bad EWF '9' in Effector 'test/eval'\n");
}

// ---- texture coordinates ----

TEST_F(CBatchEval, GeneratorsCopyOrComputeEachSetFromNormalsAndView)
{
  SetVert(0, 10, 0, 0, 0, 0, 1);
  SetVert(1, 0, 20, -5, 0.6f, 0, 0.8f);
  SetVert(2, -3, 4, 12, 0, 1, 0);
  gObjViewPos[0] = 1;
  gObjViewPos[1] = 2;
  gObjViewPos[2] = 30;
  for (int k = 0; k < 16; k++)
    gModelView[k] = 0.1f * (float)(k + 1);

  struct GenCase { int gen; bool object; };
  for (GenCase c : {GenCase{1, false}, GenCase{2, false}, GenCase{3, false}, GenCase{4, false},
                    GenCase{5, true}})
  {
    SCOPED_TRACE(c.gen);
    CCObject obj{};
    const float axes[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    memcpy(obj.mAxes, axes, sizeof(axes));
    gpCurObject = c.object ? &obj : nullptr;
    mLayer.mTexLayers.Free();
    AddTexLayer(0);   // set 0 left alone
    AddTexLayer(c.gen);
    for (int i = 0; i < 3; i++)
      Coords(i, 0)[0] = Coords(i, 0)[1] = Coords(i, 1)[0] = Coords(i, 1)[1] = -9;
    gpRender->mfEvalTexCoords(&mLayer);
    for (int i = 0; i < 3; i++)
    {
      const float* p = Pos(i);
      const SRBNormal& n = gRenderBatch.mpNormals[i];
      double e[2];
      if (c.gen == 1 || c.gen == 2)
      {
        const float* from = c.gen == 1 ? gRenderBatch.mpLMTexCoords : gRenderBatch.mpTexCoords;
        e[0] = from[2 * i];
        e[1] = from[2 * i + 1];
      }
      else if (c.gen == 3)
      {
        double v[3] = {gObjViewPos[0] - p[0], gObjViewPos[1] - p[1], gObjViewPos[2] - p[2]};
        const double l = Len(v);
        for (double& x : v)
          x /= l;
        const double d = v[0] * n.mX + v[1] * n.mY + v[2] * n.mZ;
        e[0] = (2 * d * n.mY - v[1] + 1) / 2;
        e[1] = 0.5 - (2 * d * n.mZ - v[2]) / 2;
      }
      else if (c.gen == 4)
      {
        const float* m = gModelView;
        e[0] = (n.mX * m[0] + n.mY * m[4] + n.mZ * m[8] + 1) / 2;
        e[1] = (1 - (n.mX * m[1] + n.mY * m[5] + n.mZ * m[9])) / 2;
      }
      else
      {
        const float* a = &obj.mAxes[0][0];
        e[0] = (n.mX * a[0] + n.mY * a[3] + n.mZ * a[6] + 1) / 2;
        e[1] = (n.mX * a[1] + n.mY * a[4] + n.mZ * a[7] + 1) / 2;
      }
      EXPECT_NEAR(Coords(i, 1)[0], e[0], 5e-3) << i;
      EXPECT_NEAR(Coords(i, 1)[1], e[1], 5e-3) << i;
      EXPECT_EQ(Coords(i, 0)[0], -9);
    }
  }
  EXPECT_EQ(Errors(), "");
}

TEST_F(CBatchEval, GeneratorsWithoutWhatTheyNeedLeaveTheCoordinatesAlone)
{
  // Sphere-map environment without an object; generator 7 complains; generators from 8 on skip
  // their modifiers; a set past the vertex format's room is not written (format 0 holds one).
  UseFormat(0);
  SetVert(0, 1, 2, 3);
  SetVert(1, 4, 5, 6);
  STexEvalUV scale{};
  scale.mnKind = TM_SCALE;
  scale.mU = scale.mV = 2;
  STexLayer* a = AddTexLayer(5);
  AddTexLayer(7);
  for (STexLayer* t : {a})
    t->mTexMods.AddElem(&scale);
  Coords(0, 0)[0] = 0.25f;
  gpRender->mfEvalTexCoords(&mLayer);
  EXPECT_EQ(Coords(0, 0)[0], 0.5f);   // the modifier ran; the generator did nothing
  EXPECT_EQ(Errors(), "");            // generator 7 sits on a set the format has no room for
  // Format 0's second set would be the next vertex's position.
  EXPECT_EQ(Pos(1)[0], 4.0f);

  UseFormat(1);
  mLayer.mTexLayers.Free();
  mTex[0].mTexMods.Free();
  STexLayer* skip = AddTexLayer(8);
  skip->mTexMods.AddElem(&scale);
  AddTexLayer(7);
  Coords(0, 0)[0] = 0.25f;
  gpRender->mfEvalTexCoords(&mLayer);
  EXPECT_EQ(Coords(0, 0)[0], 0.25f);
  EXPECT_EQ(Errors(), "ERROR: invalid eGenTC '7' specified for Effector\n");
}

TEST_F(CBatchEval, ModifiersChangeTheSetByTheirClosedForms)
{
  SetVert(0, 100, 300, 50);
  gTime = 0.75f;
  const float u = 0.3f, v = 0.8f;

  STexEvalUV scale{}, scroll{}, constScroll{};
  scale.mnKind = TM_SCALE, scale.mU = 2, scale.mV = 3;
  scroll.mnKind = TM_SCROLL, scroll.mU = 0.5f, scroll.mV = -1.2f;
  constScroll.mnKind = TM_CONSTSCROLL, constScroll.mU = 0.1f, constScroll.mV = 0.2f;
  STexEvalTransform xf{};
  xf.mnKind = TM_TRANSFORM;
  const float vu[3] = {1, 2, 9}, vv[3] = {3, 4, 9};
  memcpy(xf.mVecsU, vu, sizeof(vu));
  memcpy(xf.mVecsV, vv, sizeof(vv));
  STexEvalRotate rot{}, quarter{};
  rot.mnKind = quarter.mnKind = TM_ROTATE;
  rot.mAngle = 37;
  quarter.mAngle = 120;   // 90 degrees at gTime 0.75
  STexEvalWave stretch{}, still{}, turb{};
  stretch.mnKind = still.mnKind = TM_STRETCH;
  stretch.mWave = Wave(4, 2, 0, 0, 0);   // value 2: half the size
  still.mWave = Wave(1, 0, 0, 0, 0);     // value 0
  turb.mnKind = TM_TURBULENCE;
  turb.mWave = Wave(1, 9, 0.1f, 0.2f, 0.5f);
  STexEval unknown{9};

  auto rotated = [&](float angle, double* e) {
    const int n = (int)((long)std::trunc(gTime * angle * -1024.0f / 360.0f) & 1023);
    const double s = Sine(n), c = Sine((n + 256) & 1023);
    e[0] = c * u - s * v + 0.5 + s / 2 - c / 2;
    e[1] = s * u + c * v + 0.5 - s / 2 - c / 2;
  };
  double r[2], q[2];
  rotated(37, r);
  rotated(120, q);
  const float d = gTime * 0.5f + 0.2f;
  struct ModCase { const STexEval* mod; double u, v; };
  const ModCase kMods[] = {
    {&scale, 0.6, 2.4},
    {&scroll, u + (0.375 - 1), v + (-0.9 - 0)},
    {&constScroll, 0.4, 1.0},
    {&xf, 1 * u + 3 * v, 2 * u + 4 * v},
    {&rot, r[0], r[1]},
    {&quarter, q[0], q[1]},
    {&stretch, 0.4, 0.65},
    {&still, u, v},                  // no division by the zero wave
    {&turb, u + 0.1 * Sine(Index((100 + 50) / 1024.0f + d)), v + 0.1 * Sine(Index(300 / 1024.0f + d))},
    {&unknown, u, v},
  };
  // A quarter turn maps (u, v) to (v, 1 - u) about the centre, within the table's step.
  EXPECT_NEAR(q[0], v, 1e-4);
  EXPECT_NEAR(q[1], 1 - u, 1e-4);
  AddTexLayer(0);
  for (const ModCase& c : kMods)
  {
    SCOPED_TRACE(c.mod->mnKind);
    mTex[0].mTexMods.Free();
    mTex[0].mTexMods.AddElem(const_cast<STexEval*>(c.mod));
    Coords(0, 0)[0] = u;
    Coords(0, 0)[1] = v;
    gpRender->mfEvalTexCoords(&mLayer);
    EXPECT_NEAR(Coords(0, 0)[0], c.u, 1e-5);
    EXPECT_NEAR(Coords(0, 0)[1], c.v, 1e-5);
  }
  EXPECT_EQ(Errors(), "ERROR: unknown TexEval '9' in Effector 'test/eval'\n");
}

// ---- colours ----

struct ColorCase
{
  int rgb, alpha;
  float scale;
  int swap;
  bool object;
  unsigned char expect[4];
};
// Vertex colours start at 11 22 33 44; the client colour is 10 100 200 50; the object 9 8 7 6; the
// layer's fixed colour 1 2 3 4; the lighting 10 20 30 ambient and 100 directed.
const ColorCase kColors[] = {
  {0, 0, 1, 0, false, {255, 255, 255, 255}},
  {11, 0, 1, 0, false, {1, 2, 3, 4}},          // the fixed alpha stays
  {11, 12, 1, 0, false, {1, 2, 3, 4}},
  {0, 12, 1, 0, false, {255, 255, 255, 4}},
  {7, 0, 1, 0, true, {110, 120, 130, 255}},    // lighting sets alpha 255
  {7, 1, 1, 0, true, {110, 120, 130, 255}},
  {13, 1, 1, 0, false, {10, 20, 30, 255}},     // no object: light along x, the normal faces away
  {4, 1, 1, 0, false, {10, 100, 200, 50}},
  {4, 4, 0.5f, 0, false, {5, 50, 100, 50}},
  {4, 1, 1, 1, false, {200, 100, 10, 50}},
  {5, 1, 1, 0, false, {245, 155, 55, 44}},
  {5, 1, 0.5f, 1, false, {27, 77, 122, 44}},
  {1, 4, 1, 0, false, {11, 22, 33, 50}},
  {2, 2, 1, 0, true, {9, 8, 7, 6}},
  {2, 2, 1, 1, true, {7, 8, 9, 6}},
  {3, 3, 1, 0, true, {246, 247, 248, 249}},
  {2, 2, 1, 0, false, {11, 22, 33, 44}},       // nothing without an object
  {3, 3, 1, 0, false, {11, 22, 33, 44}},
  {6, 7, 1, 0, false, {127, 127, 127, 63}},    // waves 0.5 and 0.25
  {6, 7, 0.5f, 0, false, {63, 63, 63, 63}},
  {1, 5, 1, 0, false, {11, 22, 33, 44}},
};

TEST_F(CBatchEval, ColourAndAlphaGeneratorsFillEveryVertex)
{
  SWaveForm rgbWave = Wave(1, 0.5f, 0, 0, 0), alphaWave = Wave(4, 0.25f, 0, 0, 0);
  for (const ColorCase& c : kColors)
  {
    SCOPED_TRACE(testing::Message() << c.rgb << "/" << c.alpha << " scale " << c.scale);
    SetVert(0, 1, 2, 3, 0, 0, 1);
    SetVert(1, 4, 5, 6, -1, 0, 0);
    const unsigned char client[4] = {10, 100, 200, 50};
    for (int i = 0; i < 2; i++)
      memcpy(&gRenderBatch.mpColors[i], client, 4);
    FillColors(0x2C21160Bu);  // bytes 11 22 33 44
    CCObject obj{};
    const unsigned char oc[4] = {9, 8, 7, 6};
    memcpy(obj.mColor, oc, 4);
    obj.mObjLightDir[2] = 1;
    gpCurObject = c.object ? &obj : nullptr;
    const float amb[3] = {10, 20, 30}, dir[3] = {100, 100, 100};
    memcpy(gEntityAmbient, amb, sizeof(amb));
    memcpy(gEntityDirected, dir, sizeof(dir));
    gEntityAmbientPacked = 0xFF1E140Au;
    gpRender->mfInvOverbright = c.scale;
    gbSwapRB = c.swap;
    mLayer.mnRgbGen = c.rgb;
    mLayer.mnAlphaGen = c.alpha;
    mLayer.mpRgbWave = &rgbWave;
    mLayer.mpAlphaWave = &alphaWave;
    const unsigned char fixed[4] = {1, 2, 3, 4};
    memcpy(mLayer.mColor, fixed, 4);
    gpRender->mfEvalColors(&mLayer);
    // The second vertex shows the same except for the lighting, whose normal faces away.
    const int vertex = c.rgb == 13 ? 1 : 0;
    EXPECT_EQ(std::vector<int>(Color(vertex), Color(vertex) + 4),
              std::vector<int>(c.expect, c.expect + 4));
  }
  mLayer.mpRgbWave = mLayer.mpAlphaWave = nullptr;
}

TEST_F(CBatchEval, SpecularAlphaGoesToTheFormatsColourByte)
{
  // Format 3 keeps its colour at byte 24: byte 15 is part of the normal.
  UseFormat(3);
  SetVert(0, 0, 0, 0, 0, 0, 1);
  SetVert(1, 10, 0, 0, 0, 0, 1);
  for (int i = 0; i < 2; i++)
    memset(Pos(i) + 3, 0x5A, 12);
  FillColors(0);
  gObjViewPos[2] = 100;
  const float l[3] = {0.6f, 0, 0.8f};
  memcpy(gObjLightDir, l, sizeof(l));
  mLayer.mnRgbGen = 1;
  mLayer.mnAlphaGen = 6;
  gpRender->mfEvalColors(&mLayer);
  for (int i = 0; i < 2; i++)
  {
    const float* p = Pos(i);
    double v[3] = {0 - p[0], 0 - p[1], 100 - p[2]};
    const double len = Len(v);
    for (double& x : v)
      x /= len;
    // R = 2 (N.L) N - L with N = z.
    const double rr[3] = {-0.6, 0, 2 * 0.8 - 0.8};
    const double x = rr[0] * v[0] + rr[1] * v[1] + rr[2] * v[2];
    const double spec = gShininessTable[(int)(x * 16383)];
    EXPECT_NEAR(Color(i)[3], std::lround(255 * spec), 1) << i;
    EXPECT_EQ(((unsigned char*)Pos(i))[15], 0x5A);
  }
}

TEST_F(CBatchEval, DynamicSpecularAddsLightsWithinTheirRadius)
{
  SetVert(0, 0, 0, 0, 0, 0, 1);
  gObjViewPos[2] = 100;
  gObjLightDir[0] = 1;   // the directional highlight is 0
  FillColors(0);
  mLayer.mnRgbGen = 1;
  mLayer.mnAlphaGen = 13;
  // A light straight above at half its radius, one of radius 0 on the vertex, one that is only
  // the detail light, one out of reach.
  gnDynLights = 4;
  gDynLights[0] = SDynLight{};
  gDynLights[0].mObjOrigin[2] = 50;
  gDynLights[0].mRadius = 100;
  gDynLights[1] = SDynLight{};
  gDynLights[2] = gDynLights[0];
  gDynLights[2].mFlags = 1;
  gDynLights[3] = gDynLights[0];
  gDynLights[3].mObjOrigin[2] = 150;
  gpRender->mfEvalColors(&mLayer);
  const int expect = (int)(255.0f * gShininessTable[16383] * 0.5f);
  EXPECT_NEAR(Color(0)[3], expect, 1);

  gCurView.mFlags = 0x1000;
  gpRender->mfEvalColors(&mLayer);
  EXPECT_EQ(Color(0)[3], 0);
}

TEST_F(CBatchEval, VertexDecayFadesDownFromTheTopVertex)
{
  for (int i = 0; i < 3; i++)
    SetVert(i, 0, 0, 5.0f * (float)i);
  mLayer.mnRgbGen = 1;
  mLayer.mnAlphaGen = 14;
  mLayer.mDecayStart = 200;
  mLayer.mDecayEnd = 10;
  struct DecayCase { int n; int expect[3]; };
  // A decay of no length is a step at the top.
  for (DecayCase c : {DecayCase{10, {10, 105, 200}}, DecayCase{0, {10, 10, 200}}})
  {
    mLayer.mnDecay = (int16_t)c.n;
    gpRender->mfEvalColors(&mLayer);
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(Color(i)[3], c.expect[i]) << c.n << " " << i;
  }
}

// ---- deforms ----

TEST_F(CBatchEval, DeformsMoveAlongNormalsByTheirClosedForms)
{
  // The last x puts the triangle case at entry 512 (1) when the phase is added last, and at
  // 511 (1/256) when time and phase are summed first.
  const float kX[4] = {0, 10, 20, 0x1.febffcp+1f};
  for (int i = 0; i < 4; i++)
    SetVert(i, kX[i], 3, -7, 0, 0.6f, 0.8f);
  gRenderBatch.mpNormals[2].mSpare = 1;   // an edge
  mEf.mFlags = EF_NODEFORMEDGES;
  gTime = 0.3f;
  r_WaveScale.mFloatValue = 2;

  struct DeformCase { int type; SWaveForm wave; float invDiv; };
  const DeformCase kDeforms[] = {
    {1, Wave(1, 0.5f, 3, 0.1f, 2), 0.01f},
    {1, Wave(3, 0, 1, 0.2f, 1), 0.05f},
    {1, Wave(2, 1, 4, 0, 1), 0},               // square: one amount, index truncated
    {1, Wave(1, 2, 3, 0.3f, 0), 0},            // still: by the value at the phase
    {2, Wave(0, 0.5f, 2, 0.4f, 1.5f), 0.1f},   // bulge
    {3, Wave(4, 1, 2, 0.1f, 1), 0},            // squeeze
  };
  for (const DeformCase& c : kDeforms)
  {
    SCOPED_TRACE(testing::Message() << c.type << " wave " << c.wave.mType);
    for (int i = 0; i < 4; i++)
      SetVert(i, kX[i], 3, -7, 0, 0.6f, 0.8f);
    gRenderBatch.mpNormals[2].mSpare = 1;
    const float& g = gTime;
    // The square deform's phase lands where rounding and truncation part.
    if (c.wave.mType == 2)
      gTime = 511.7f / 1024;
    SDeform d{};
    d.mType = c.type;
    d.mWave = c.wave;
    d.mInvDiv = c.invDiv;
    mEf.mDeforms.Free();
    mEf.mDeforms.AddElem(d);
    gpRender->mfEvalDeforms();
    for (int i = 0; i < 4; i++)
    {
      const SWaveForm& w = c.wave;
      const float x = g * w.mFreq + w.mPhase;
      const float t = g * w.mFreq;   // the per-vertex sums add the phase last
      const float sum = kX[i] + 3.0f + -7.0f;
      double move;
      if (c.type == 3)
        move = w.mLevel + w.mAmp * WaveEntry(4, Index(x));
      else if (c.type == 2)
      {
        const float all = gRenderBatch.mpTexCoords[2 * i] + gRenderBatch.mpTexCoords[2 * i + 1] +
                          kX[i] + 3.0f + -7.0f;
        move = Sine(Index(all * c.invDiv + t + w.mPhase)) * w.mAmp * 2 + w.mLevel;
      }
      else if (w.mFreq == 0)
        move = 2 * w.mAmp * (Sine((int)(w.mPhase * 1024) & 1023) + w.mLevel);
      else if (w.mType == 2)
        move = 2 * ((int)(x * 1024) < 512 ? 1 : -1) * w.mAmp + w.mLevel;
      else
        move = 2 * WaveEntry(w.mType, Index(sum * c.invDiv + t + w.mPhase)) * w.mAmp + w.mLevel;
      if (i == 2)
        move = 0;
      if (i == 3 && c.type == 1 && w.mType == 3)
      {
        EXPECT_EQ(move, 2.0);
      }
      EXPECT_NEAR(Pos(i)[0], kX[i], 1e-4) << i;
      EXPECT_NEAR(Pos(i)[1], 3 + 0.6 * move, 1e-4) << i;
      EXPECT_NEAR(Pos(i)[2], -7 + 0.8 * move, 1e-4) << i;
    }
    gTime = 0.3f;
  }
  EXPECT_EQ(Errors(), "");
}

TEST_F(CBatchEval, FromCentreDeformPushesAwayFromTheBoneOnTheObjectsClock)
{
  SetVert(0, 3, 4, 0);
  SetVert(1, 0, 0, 2);
  gRenderBatch.mpNormals[1].mSpare = 1;   // edges move all the same here
  mEf.mFlags = EF_NODEFORMEDGES;
  gBoneCentre[0] = gBoneCentre[1] = gBoneCentre[2] = 0;
  SDeform d{};
  d.mType = 4;
  d.mWave = Wave(4, 0, 2, 0, 1, 1);
  mEf.mDeforms.AddElem(d);
  gpRender->mfEvalDeforms();   // no object: nothing
  EXPECT_EQ(Pos(0)[0], 3.0f);

  CCObject obj{};
  obj.mStartTime = 1.0f;
  gpCurObject = &obj;
  gObjTime = 1.25f;
  gpRender->mfEvalDeforms();
  const double f = 2 * 256 / 1024.0;
  EXPECT_NEAR(Pos(0)[0], 3 + f * 0.6, 1e-3);
  EXPECT_NEAR(Pos(0)[1], 4 + f * 0.8, 1e-3);
  EXPECT_NEAR(Pos(1)[2], 2 + f, 1e-3);
}

TEST_F(CBatchEval, UnknownDeformsAndWaveFunctionsAreReportedAndSkipped)
{
  SetVert(0, 1, 2, 3);
  SDeform bad{}, badWave{}, squeeze{};
  bad.mType = 9;
  badWave.mType = 1;
  badWave.mWave = Wave(5, 1, 1, 0, 1);
  squeeze.mType = 3;
  squeeze.mWave = Wave(4, 1, 0, 0, 0);
  for (const SDeform& d : {bad, badWave, squeeze})
    mEf.mDeforms.AddElem(d);
  gpRender->mfEvalDeforms();
  EXPECT_EQ(Errors(),
            "Unknown deform type 9 in Effector 'test/eval'\n"
            "ERROR: fWaveDeform_C called with invalid function '5' in Effector 'test/eval'\n");
  EXPECT_FLOAT_EQ(Pos(0)[2], 4.0f);   // the squeeze after them still ran
}

// ---- fog ----

class CBatchFog : public CBatchEval
{
protected:
  void SetUp() override
  {
    CBatchEval::SetUp();
    mFog = SBspFogVolume{};
    mFog.mColor = 0xFF1E140Au;   // 10 20 30 255
    mFog.mFogValues[0] = 1.0f;
    mFog.mFogValues[1] = 0.5f;
    mFog.mFogValues[2] = 0.0f;
    SetAxis(1);
    // The fog fills z below 100.
    mFog.mPlaneNormal[2] = -1;
    mFog.mPlaneDist = -100;
    mFog.mTexScale = 0.001f;
    gRenderBatch.mpFogVolume = &mFog;
  }
  void SetAxis(int axis) { memcpy(&mFog.mFogValues[4], &axis, 4); }
  SBspFogVolume mFog;
};

TEST_F(CBatchFog, FogFactorsGrowWithDepthAndDistance)
{
  SetVert(0, 3, 4, 50);
  SetVert(1, 0, 0, 90);
  SetVert(2, 0, 0, 120);   // above the fog
  SetVert(3, 300, 400, 50);
  struct ViewCase { float z; float expect[4]; };
  // Inside: z x (r + p) / 2; outside: z x r / (r - p) x r / 2; both limited to 1.
  const ViewCase kViews[] = {
    {50, {5 * (0.05f + 0.05f) / 2, 1, 0, 1}},
    {150, {1, 60 * (0.01f / 0.06f) * 0.01f / 2, 0, 1}},
  };
  for (const ViewCase& c : kViews)
  {
    gObjViewPos[2] = c.z;
    gpRender->mfEvalFog();   // not a fog pass: nothing
    EXPECT_EQ(gRenderBatch.mpFogFactors[0], 0.0f);
    gRenderBatch.mpLayers = gRBLayerCopy;
    gpRender->mfEvalFog();
    gRenderBatch.mpLayers = nullptr;
    for (int i = 0; i < 4; i++)
      EXPECT_NEAR(gRenderBatch.mpFogFactors[i], c.expect[i], 2e-3 * c.expect[i] + 1e-6) << c.z << " " << i;
    for (int i = 0; i < 4; i++)
      gRenderBatch.mpFogFactors[i] = 0;
  }

  // A density wave sets the scale: 2 / s^2 with a fog plane, 1 / s without.
  const SWaveForm w = Wave(4, 4, 0, 0, 0);
  memcpy(&mFog.mFogValues[6], &w, sizeof(w));
  gRBEvalFuncs[RBE_FOG](nullptr, 0);
  EXPECT_FLOAT_EQ(mFog.mTexScale, 2.0f / 16);
  SetAxis(0);
  gRBEvalFuncs[RBE_FOG](nullptr, 0);
  EXPECT_FLOAT_EQ(mFog.mTexScale, 1.0f / 4);
}

TEST_F(CBatchFog, FogColoursComeFromTheVolumeAndTheFactors)
{
  SetVert(0, 0, 0, 0);
  gRenderBatch.mpFogFactors[0] = 0.5f;
  struct FogColorCase { int gen; unsigned char expect[4]; };
  for (FogColorCase c : {FogColorCase{8, {10, 20, 30, 127}}, FogColorCase{10, {127, 63, 0, 255}},
                         FogColorCase{9, {127, 127, 127, 255}}})
  {
    mLayer.mnRgbGen = c.gen;
    mLayer.mnAlphaGen = 1;
    gpRender->mfEvalColors(&mLayer);
    EXPECT_EQ(std::vector<int>(Color(0), Color(0) + 4), std::vector<int>(c.expect, c.expect + 4))
        << c.gen;
  }
}

TEST_F(CBatchFog, FogCoordinatesOfAVolumeWithoutAPlaneReadNoPlane)
{
  // The plane words hold garbage when the volume has no plane.
  SetAxis(0);
  mFog.mPlaneNormal[0] = mFog.mPlaneNormal[1] = mFog.mPlaneNormal[2] = kNaN;
  mFog.mPlaneDist = kNaN;
  gModelView[10] = 1;
  gCurView.mAxes[0][0] = 1;
  gObjOrigin[0] = 8;
  for (int i = 0; i < 3; i++)
    SetVert(i, 0, 0, -10.0f * (float)i);
  float st[3][2];
  fFogTexGen_C(&st[0][0], 8);
  for (int i = 0; i < 3; i++)
  {
    EXPECT_FLOAT_EQ(st[i][0], 0.001f * 8 + 1.0f / 512 + 0.001f * 10 * i);
    EXPECT_EQ(st[i][1], 0.96875f);
  }

  // With the plane, a viewer above it sees the fog's surface fade in.
  SetAxis(1);
  mFog.mPlaneNormal[0] = mFog.mPlaneNormal[1] = 0;
  mFog.mPlaneNormal[2] = -1;
  mFog.mPlaneDist = -100;
  gObjViewPos[2] = 150;
  SetVert(0, 0, 0, 90);    // 10 deep: g = 10, p = -50
  SetVert(1, 0, 0, 99.5f); // less than 1 deep
  SetVert(2, 0, 0, 120);
  fFogTexGen_C(&st[0][0], 8);
  EXPECT_FLOAT_EQ(st[0][1], 10 * 0.96875f / 60 + 0.03125f);
  EXPECT_EQ(st[1][1], 0.03125f);
  EXPECT_EQ(st[2][1], 0.03125f);
}

// A volume without a fog plane is fog throughout. The fog passes (r_FogNoTess 0) read its
// factors, which must thicken with the distance along the view as the untessellated path's fog
// ramp does at that path's doubled density: both paths show the same fog, not none.
TEST_F(CBatchFog, AVolumeWithoutAPlaneFogsByDistanceOnBothPaths)
{
  SetAxis(0);
  mFog.mPlaneNormal[2] = 0;
  mFog.mPlaneDist = 0;
  const float density = 4;
  memcpy(&mFog.mFogValues[5], &density, 4);
  gModelView[10] = 1;
  gCurView.mAxes[0][0] = 1;
  const int n = 40;
  for (int i = 0; i < n; i++)
    SetVert(i, 0, 0, -0.25f * (float)i);
  gRenderBatch.mnVerts = n;
  r_FogNoTess.mIntValue = 0;
  gRenderBatch.mpLayers = gRBLayerCopy;
  gpRender->mfEvalFog();
  gRenderBatch.mpLayers = nullptr;

  // The untessellated path: its texture scale 1 / (8 x the doubled density), the ramp's share.
  mFog.mTexScale = 1.0f / (8 * 2 * density);
  std::vector<float> st(2 * n);
  fFogTexGen_C(st.data(), 8);
  for (int i = 0; i < n; i++)
  {
    const float e = st[2 * i] - 1.0f / 512;
    const float a = e > 0 ? gWaveTables.mFogCurve[(int)(fminf(8 * e, 1) * 255)] : 0;
    EXPECT_NEAR(gRenderBatch.mpFogFactors[i], a, 1e-6f) << i;
  }
  EXPECT_EQ(gRenderBatch.mpFogFactors[0], 0.0f);
  EXPECT_GT(gRenderBatch.mpFogFactors[n / 4], 0.5f);
  EXPECT_EQ(gRenderBatch.mpFogFactors[n - 1], 1.0f);
}

TEST_F(CBatchFog, LayerFogFadesTheLayersColoursOnBatchesOfAnySize)
{
  // Tessellated fog: the share comes from the fog coordinates, here growing with depth along
  // the view, for more vertices than one block of coordinates.
  SetAxis(0);
  r_FogNoTess.mIntValue = 1;
  gModelView[10] = 1;
  gCurView.mAxes[0][0] = 1;
  mFog.mTexScale = 0.05f;
  const int n = 3000;
  for (int i = 0; i < n; i++)
    SetVert(i, 0, 0, -0.01f * (float)i);
  std::vector<float> st(2 * n);
  fFogTexGen_C(st.data(), 8);
  FillColors(0xC8C8C8C8u);
  mLayer.mnRgbGen = mLayer.mnAlphaGen = 1;
  mLayer.mCloudsDepth.i = 1;
  gpRender->mfEvalColors(&mLayer);
  EXPECT_EQ(gRenderBatch.mbFogInLayer, 1);
  int faded = 0;
  for (int i = 0; i < n; i++)
  {
    const float e = st[2 * i] - 1.0f / 512;
    const float a = e > 0 ? gWaveTables.mFogCurve[(int)(fminf(8 * e, 1) * 255)] : 0;
    const int expect = (int)(200 * (1 - a));
    ASSERT_EQ(Color(i)[0], expect) << i;
    ASSERT_EQ(Color(i)[3], 200) << i;
    faded += expect < 200;
  }
  EXPECT_GT(faded, n / 2);
  EXPECT_EQ(Color(n - 1)[0], 0);

  // Untessellated: the fog factors; kind 2 fades all four, kind 3 the alpha; kind 0 none.
  r_FogNoTess.mIntValue = 0;
  gRenderBatch.mnVerts = 1;
  gRenderBatch.mpFogFactors[0] = 0.25f;
  struct KindCase { int kind; int fogInLayer; unsigned char expect[4]; };
  for (KindCase c : {KindCase{2, 1, {150, 150, 150, 150}}, KindCase{3, 1, {200, 200, 200, 150}},
                     KindCase{0, 0, {200, 200, 200, 200}}})
  {
    gRenderBatch.mbFogInLayer = 0;   // as the batch end leaves it before the layers
    FillColors(0xC8C8C8C8u);
    mLayer.mCloudsDepth.i = c.kind;
    gpRender->mfEvalColors(&mLayer);
    EXPECT_EQ(gRenderBatch.mbFogInLayer, c.fogInLayer);
    EXPECT_EQ(std::vector<int>(Color(0), Color(0) + 4), std::vector<int>(c.expect, c.expect + 4))
        << c.kind;
  }
}

}  // namespace
