// The render batch on the recording driver: batch start (layers, fog layers, vertex memory, light
// styles), batch end (arrays, layers, counters, passes, hardware passes), every render routine in
// every primitive mode with and without multitexture, the dynamic-light pass and the fog overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/Win32/Modules.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLBatchDraw.h"
#include "tests/opengl/GLTestRenderer.h"

namespace
{
const char* const kMultitexture = "GL_ARB_multitexture GL_EXT_compiled_vertex_array";
const char* const kPlain = "GL_EXT_compiled_vertex_array";
// The state every layer here draws with, and the one the driver is put in first, so that the
// render-state cache makes no call unless a routine applies another word.
const uint32_t kLayerState = 0x100;

std::string Active(GLenum unit) { return GLCallText("glActiveTextureARB", unit); }
std::string ClientActive(GLenum unit) { return GLCallText("glClientActiveTextureARB", unit); }
std::string Bind(int handle) { return GLCallText("glBindTexture", GL_TEXTURE_2D, (GLuint)handle); }
std::string ColorPtr(int stride) { return GLCallText("glColorPointer", 4, GL_UNSIGNED_BYTE, stride, (const void*)nullptr); }
std::string TexPtr(int stride) { return GLCallText("glTexCoordPointer", 2, GL_FLOAT, stride, (const void*)nullptr); }
std::string Elements(GLenum mode, int count, GLenum type = GL_UNSIGNED_INT)
{
  return GLCallText("glDrawElements", mode, count, type, (const void*)nullptr);
}
std::string Enable(GLenum cap) { return GLCallText("glEnable", cap); }
std::string Disable(GLenum cap) { return GLCallText("glDisable", cap); }
std::string EnableClient(GLenum a) { return GLCallText("glEnableClientState", a); }
std::string DisableClient(GLenum a) { return GLCallText("glDisableClientState", a); }

// Strings of a sequence, joined one a line, so that a difference reads as a listing.
std::string Listing(const std::vector<std::string>& calls)
{
  std::string out;
  for (const std::string& c : calls)
    out += c + "\n";
  return out;
}

// A light object that records the pages whose styles it was asked to update.
class CStyleLight : public CLight
{
public:
  void mfUploadBlock(unsigned char*) override {}
  void mfBeginUploadBlocks(CModel*) override {}
  void mfEndUploadBlocks() override {}
  int mfUpdateStyles(STexPic* page) override { mUpdated.push_back(page); return 1; }
  std::vector<STexPic*> mUpdated;
};

// An element that draws its batch itself and records the layers it was given.
class CSelfDrawn : public CRendElement
{
public:
  void mfDraw(SEffector* ef, SEfLayer* layer) override
  {
    mEf = ef;
    mLayers.push_back(layer);
  }
  SEffector* mEf = nullptr;
  std::vector<SEfLayer*> mLayers;
};

// Programs that record when they are switched.
std::vector<std::string> gSwitches;
class CTestVProgram : public CVProgram
{
public:
  int mfSet(int on) override
  {
    gSwitches.push_back(on ? "vp on" : "vp off");
    return 1;
  }
};
class CTestPShader : public CPShader
{
public:
  int mfSet(int on) override
  {
    gSwitches.push_back(on ? "ps on" : "ps off");
    return 1;
  }
};
}  // namespace

class RBDraw : public CGLRendererTest
{
protected:
  RBDraw()
  {
    ResetRecordingGL();
    RegisterRecordingGL("RecGL.dll");
    for (int i = 0; i < 4; i++)
    {
      mPics[i].mBind = 301 + i;
      mPics[i].mLightBlock = -1;
    }
    mpEf = RendNewTagged<SEffector>("new SEffector");
    snprintf(mpEf->mName, sizeof(mpEf->mName), "Test/Batch");
    mpEf->mCull = 2;
    mpEf->mpfnRender = &CRender3DOpenGL::mfRenderEffector;
  }
  ~RBDraw() override
  {
    mpGL->mbOpened = 0;
    RBReleaseTemporaries();
    gRenderBatch.mpLayers = nullptr;
    FreeEffector(mpEf);
    UnRegisterStandInModule("RecGL.dll");
  }
  void ClearLayers()
  {
    for (int l = 0; l < mpEf->mLayers.Num(); l++)
      mpEf->mLayers[l].mTexLayers.Free();
    mpEf->mLayers.Free();
  }
  static void FreeEffector(SEffector* ef)
  {
    for (int l = 0; l < ef->mLayers.Num(); l++)
      ef->mLayers[l].mTexLayers.Free();
    ef->mLayers.Free();
    for (int h = 0; h < ef->mHW.Num(); h++)
    {
      for (int l = 0; l < ef->mHW[h]->mShadeLayers.Num(); l++)
        ef->mHW[h]->mShadeLayers[l].mTexLayers.Free();
      ef->mHW[h]->mShadeLayers.Free();
      RendDestroy(ef->mHW[h]);
    }
    ef->mHW.Free();
    RendDelete(ef);
  }

  // Binds the recording driver offering `extensions`, with the capability bits given, and
  // allocates a batch of `verts` vertices; the caches start where every layer here leaves them.
  void Open(const char* extensions, int features, const char* verts = "64",
            std::initializer_list<const char*> missing = {})
  {
    RecordingGL().mExtensions = extensions;
    RecordingGL().mbKeepIndices = true;
    for (const char* m : missing)
      RecordingGL().mMissing.insert(m);
    BindDriver("OpenGL.RecGL");
    // Open as far as the batch is concerned: its end draws.
    mpGL->mbOpened = 1;
    mHost.mVariables.Set("gl_RB_Verts", verts);
    mHost.mVariables.Set("gl_RB_Tris", verts);
    mpGL->mFeatures = features;
    mpGL->mfAllocRenderBuffer();
    mpGL->mnCurTMU = 0;
    mpGL->mBoundTex[0] = mpGL->mBoundTex[1] = 0;
    mpGL->mTexStageMode[0] = mpGL->mTexStageMode[1] = 1;
    mpGL->mCurState = kLayerState;
    mpGL->mpWhiteTexture = &mPics[3];
    gCullMode = 2;
    Clear();
  }
  void Clear()
  {
    RecordingGL().mCalls.clear();
    RecordingGL().mDrawnIndices.clear();
    RecordingGL().mPointers.clear();
    mHost.mConsole.Clear();
  }
  std::vector<std::string>& Calls() { return RecordingGL().mCalls; }

  // Appends a layer of `entries` texture entries (textures 301, 302, ... in order).
  SEfLayer& AddLayer(int entries, SEffector* ef = nullptr)
  {
    ef = ef ? ef : mpEf;
    ef->mLayers.Grow(1);
    SEfLayer& l = ef->mLayers[ef->mLayers.Num() - 1];
    memset((void*)&l, 0, sizeof(l));
    l.mState = l.mPortalState = kLayerState;
    for (int i = 0; i < entries; i++)
      l.mTexLayers.AddElem(Entry(i));
    return l;
  }
  STexLayer* Entry(int i)
  {
    STexLayer* tl = &mEntries.emplace_back();
    tl->mpTexture = &mPics[i % 4];
    tl->mnColorOp = 1;
    return tl;
  }

  // Starts a batch of the effector and fills it with `quads` quads of unit squares side by side at
  // height 0 (vertices 4q .. 4q + 3, triangles (0,1,2), (2,1,3) of each), colour and coordinates
  // as the layout of the batch has them.
  void Fill(int quads, int fog = 0)
  {
    mpGL->mfRB_Begin(mpEf, fog);
    SRenderBatch& rb = gRenderBatch;
    for (int q = 0; q < quads; q++)
    {
      const float x = 2.0f * (float)q;
      const float pos[4][3] = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}, {x + 1, 1, 0}};
      for (int v = 0; v < 4; v++)
      {
        unsigned char* out = rb.mpVerts + (size_t)(4 * q + v) * rb.mnStride;
        memcpy(out, pos[v], 12);
        const unsigned char c[4] = {10, 20, 30, 255};
        memcpy(out + rb.mnColorOffset, c, 4);
        const float st[2] = {(float)(v & 1), (float)(v >> 1)};
        memcpy(out + rb.mnTexCoordOffset, st, 8);
      }
      const RBIndex tri[6] = {0, 1, 2, 2, 1, 3};
      for (int i = 0; i < 6; i++)
        rb.mpIndices[6 * q + i] = (RBIndex)(4 * q + tri[i]);
    }
    rb.mnVerts = 4 * quads;
    rb.mnIndices = 6 * quads;
  }

  // Where the pointer calls pointed, as offsets from the batch's vertices.
  std::vector<long> PointerOffsets() const
  {
    std::vector<long> out;
    for (const void* p : RecordingGL().mPointers)
      out.push_back((long)((const unsigned char*)p - gRenderBatch.mpVerts));
    return out;
  }

  SEffector* mpEf = nullptr;
  STexPic mPics[4]{};
  std::deque<STexLayer> mEntries;
};

// ---- the render routines ----

struct RoutineCase
{
  const char* mWhat;
  PFN_RenderRoutine mRoutine;
  int mEntries;
  bool mbMultitexture;
  int mFeatures;                     // besides multitexture
  bool mbArraysSet;
  std::vector<std::string> mCalls;
  std::vector<long> mPointers;       // offsets from the vertices (stride 32: colour 12, pairs 16, 24)
};

// The strides of the layouts of one, two and three coordinate pairs: a batch gets as many pairs
// as its layers have entries.
const int S1 = 24, S2 = 32, S3 = 40;
const RoutineCase kRoutines[] = {
  {"general, one entry, arrays pointed by the routine", &CRender3DOpenGL::mfRenderEffector, 1, false, 0, false,
   {ColorPtr(S1), TexPtr(S1), Bind(301), Elements(GL_TRIANGLES, 6)}, {12, 16}},
  {"general, one entry, arrays already pointed", &CRender3DOpenGL::mfRenderEffector, 1, true, 0, true,
   {Bind(301), Elements(GL_TRIANGLES, 6)}, {}},
  {"general, two entries with multitexture", &CRender3DOpenGL::mfRenderEffector, 2, true, 0, false,
   {ColorPtr(S2), Bind(302), TexPtr(S2), Active(GL_TEXTURE1_ARB), ClientActive(GL_TEXTURE1_ARB),
    Enable(GL_TEXTURE_2D), EnableClient(GL_TEXTURE_COORD_ARRAY), TexPtr(S2), Bind(301),
    Elements(GL_TRIANGLES, 6), Disable(GL_TEXTURE_2D), DisableClient(GL_TEXTURE_COORD_ARRAY),
    Active(GL_TEXTURE0_ARB), ClientActive(GL_TEXTURE0_ARB)},
   {12, 24, 16}},
  {"general, two entries without multitexture: the second alone", &CRender3DOpenGL::mfRenderEffector, 2, false, 0,
   false, {ColorPtr(S2), Bind(302), TexPtr(S2), Elements(GL_TRIANGLES, 6)}, {12, 24}},
  {"general, three entries without dot3: drawn as a plain layer", &CRender3DOpenGL::mfRenderEffector, 3, true, 0,
   false, {ColorPtr(S3), TexPtr(S3), Bind(301), Elements(GL_TRIANGLES, 6)}, {12, 16}},
  {"portal", &CRender3DOpenGL::mfRenderPortalEffector, 1, true, 0, true,
   {ColorPtr(S1), TexPtr(S1), Bind(301), Elements(GL_TRIANGLES, 6)}, {12, 16}},
  {"animated blend without the sequence bit: the whole batch", &CRender3DOpenGL::mfRenderAnimEffector, 1, true, 0,
   true, {ColorPtr(S1), TexPtr(S1), Bind(301), Elements(GL_TRIANGLES, 6)}, {12, 16}},
  {"hardware, two entries with multitexture", &CRender3DOpenGL::mfMTDrawMeshHW, 2, true, 0, true,
   {Active(GL_TEXTURE1_ARB), ClientActive(GL_TEXTURE1_ARB), Enable(GL_TEXTURE_2D), Active(GL_TEXTURE0_ARB),
    ClientActive(GL_TEXTURE0_ARB), Bind(301), EnableClient(GL_TEXTURE_COORD_ARRAY), TexPtr(S2),
    Active(GL_TEXTURE1_ARB), ClientActive(GL_TEXTURE1_ARB), Bind(302), EnableClient(GL_TEXTURE_COORD_ARRAY),
    TexPtr(S2), Elements(GL_TRIANGLES, 6), Disable(GL_TEXTURE_2D), DisableClient(GL_TEXTURE_COORD_ARRAY),
    Active(GL_TEXTURE0_ARB), ClientActive(GL_TEXTURE0_ARB)},
   {16, 24}},
  {"hardware, three entries: two units, the third entry is left out", &CRender3DOpenGL::mfMTDrawMeshHW, 3, true, 0,
   true,
   {Active(GL_TEXTURE1_ARB), ClientActive(GL_TEXTURE1_ARB), Enable(GL_TEXTURE_2D), Active(GL_TEXTURE0_ARB),
    ClientActive(GL_TEXTURE0_ARB), Bind(301), EnableClient(GL_TEXTURE_COORD_ARRAY), TexPtr(40),
    Active(GL_TEXTURE1_ARB), ClientActive(GL_TEXTURE1_ARB), Bind(302), EnableClient(GL_TEXTURE_COORD_ARRAY),
    TexPtr(40), Elements(GL_TRIANGLES, 6), Disable(GL_TEXTURE_2D), DisableClient(GL_TEXTURE_COORD_ARRAY),
    Active(GL_TEXTURE0_ARB), ClientActive(GL_TEXTURE0_ARB)},
   {16, 24}},
  {"hardware, two entries without multitexture: one unit", &CRender3DOpenGL::mfMTDrawMeshHW, 2, false, 0, true,
   {Bind(301), EnableClient(GL_TEXTURE_COORD_ARRAY), TexPtr(S2), Elements(GL_TRIANGLES, 6)}, {16}},
};

TEST_F(RBDraw, RenderRoutinesSendTheirLayerInOrder)
{
  for (const RoutineCase& c : kRoutines)
  {
    SCOPED_TRACE(c.mWhat);
    ClearLayers();
    AddLayer(c.mEntries);
    Open(c.mbMultitexture ? kMultitexture : kPlain, (c.mbMultitexture ? RFT_MULTITEXTURE : 0) | c.mFeatures);
    Fill(1);
    gRenderBatch.mbArraysSet = c.mbArraysSet;
    Clear();
    c.mRoutine(&mpEf->mLayers[0]);
    EXPECT_EQ(Listing(Calls()), Listing(c.mCalls));
    EXPECT_EQ(PointerOffsets(), c.mPointers);
    // Unit 0 is current again and the state is the layer's.
    EXPECT_EQ(mpGL->mnCurTMU, 0);
    EXPECT_EQ(mpGL->mCurState, kLayerState);
    mpGL->mfFreeRenderBuffer();
  }
}

// With a driver of four units the hardware routine puts every entry on its own unit, the ones
// past the second directly, and switches those off again after the draw.
TEST_F(RBDraw, HardwareRoutineBindsEachEntryOnItsOwnUnit)
{
  ClearLayers();
  AddLayer(4);
  Open(kMultitexture, RFT_MULTITEXTURE);
  Fill(1);
  gRenderBatch.mbArraysSet = 1;
  mpGL->mnTexUnits = 4;
  Clear();
  CRender3DOpenGL::mfMTDrawMeshHW(&mpEf->mLayers[0]);
  const std::vector<std::string> calls = Calls();
  for (int unit = 2; unit < 4; unit++)
  {
    SCOPED_TRACE(unit);
    const std::string on = Active(GL_TEXTURE0_ARB + unit);
    auto at = std::find(calls.begin(), calls.end(), on);
    ASSERT_NE(at, calls.end()) << Listing(calls);
    EXPECT_EQ(*(at + 2), Enable(GL_TEXTURE_2D));
    EXPECT_EQ(*(at + 3), Bind(301 + unit));
    // Switched off after the draw.
    auto draw = std::find(calls.begin(), calls.end(), Elements(GL_TRIANGLES, 6));
    ASSERT_NE(draw, calls.end());
    auto off = std::find(draw, calls.end(), on);
    ASSERT_NE(off, calls.end());
    EXPECT_EQ(*(off + 3), Disable(GL_TEXTURE_2D));
  }
  EXPECT_EQ(PointerOffsets(), (std::vector<long>{16, 24, 32, 40}));
  EXPECT_EQ(calls.back(), ClientActive(GL_TEXTURE0_ARB));
  EXPECT_EQ(mpGL->mnCurTMU, 0);
  mpGL->mfFreeRenderBuffer();
}

// The state words the routines apply besides the layer's own.
TEST_F(RBDraw, PortalAndStripRoutinesApplyTheirStateWords)
{
  SEfLayer& layer = AddLayer(1);
  layer.mPortalState = 0;
  Open(kMultitexture, RFT_MULTITEXTURE);
  Fill(1);
  CRender3DOpenGL::mfRenderPortalEffector(&layer);
  EXPECT_EQ(mpGL->mCurState, 0u);
  // A lightmap first entry is not drawn through a portal.
  layer.mTexLayers[0]->mbLightmap = 1;
  Clear();
  CRender3DOpenGL::mfRenderPortalEffector(&layer);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(RBDraw, StripRoutineWalksTheStripList)
{
  AddLayer(1);
  AddLayer(2);
  Open(kMultitexture, RFT_MULTITEXTURE);
  Fill(1);
  int16_t list[] = {4, 0, 1, 2, 3, -3, 0, 2, 3, 0};
  gRenderBatch.mbArraysSet = 1;
  // Without a strip list nothing is drawn.
  CRender3DOpenGL::mfRenderStripEffector(&mpEf->mLayers[0]);
  EXPECT_EQ(Listing(Calls()), Listing({Bind(301)}));
  gRenderBatch.mpStripList = list;
  Clear();
  CRender3DOpenGL::mfRenderStripEffector(&mpEf->mLayers[0]);
  EXPECT_EQ(Listing(Calls()), Listing({Elements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT),
                                       Elements(GL_TRIANGLE_FAN, 3, GL_UNSIGNED_SHORT)}));
  EXPECT_EQ(RecordingGL().mDrawnIndices, (std::vector<std::vector<unsigned>>{{0, 1, 2, 3}, {0, 2, 3}}));

  // Two entries: state 0x100, the second entry with the second pair on unit 0, the first with
  // the first pair on unit 1.
  mpGL->mCurState = 0x100;
  Clear();
  CRender3DOpenGL::mfRenderStripEffector(&mpEf->mLayers[1]);
  EXPECT_EQ(Listing(Calls()),
            Listing({Active(GL_TEXTURE1_ARB), ClientActive(GL_TEXTURE1_ARB), Enable(GL_TEXTURE_2D),
                     Active(GL_TEXTURE0_ARB), ClientActive(GL_TEXTURE0_ARB), Bind(302), TexPtr(S2),
                     Active(GL_TEXTURE1_ARB), ClientActive(GL_TEXTURE1_ARB), Bind(301),
                     EnableClient(GL_TEXTURE_COORD_ARRAY), TexPtr(S2),
                     Elements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT),
                     Elements(GL_TRIANGLE_FAN, 3, GL_UNSIGNED_SHORT), Disable(GL_TEXTURE_2D),
                     DisableClient(GL_TEXTURE_COORD_ARRAY), Active(GL_TEXTURE0_ARB),
                     ClientActive(GL_TEXTURE0_ARB)}));
  EXPECT_EQ(PointerOffsets(), (std::vector<long>{24, 16}));
}

// ---- primitive modes ----

struct PrimitiveCase
{
  const char* mMode;
  bool mbLock;                       // glLockArraysEXT bound
  std::vector<std::string> mDraw;
};

std::vector<std::string> Immediate(const std::vector<int>& strip, bool emitter)
{
  std::vector<std::string> out = {GLCallText("glBegin", GL_TRIANGLE_STRIP)};
  for (int v : strip)
  {
    if (!emitter)
    {
      out.push_back(GLCallText("glArrayElement", v));
      continue;
    }
    const float x = (float)(v & 1), y = (float)(v >> 1);
    out.push_back(GLCallText("glColor4ubv", (GLubyte)10, (GLubyte)20, (GLubyte)30, (GLubyte)255));
    out.push_back(GLCallText("glTexCoord2fv", x, y));
    out.push_back(GLCallText("glVertex3fv", x, y, 0.0f));
  }
  out.push_back("glEnd()");
  return out;
}

TEST_F(RBDraw, PrimitiveModesOfTheTriangles)
{
  const PrimitiveCase cases[] = {
    {"0", true, {Elements(GL_TRIANGLES, 6)}},
    {"0", false, Immediate({0, 1, 2, 3}, false)},
    {"1", true, Immediate({0, 1, 2, 3}, false)},
    {"2", false, {Elements(GL_TRIANGLES, 6)}},
    {"3", true, Immediate({0, 1, 2, 3}, true)},
    {"4", true, {}},
    {"-1", true, {}},
  };
  AddLayer(1);
  for (const PrimitiveCase& c : cases)
  {
    SCOPED_TRACE(std::string("gl_Primitives ") + c.mMode + (c.mbLock ? " with lock" : " without lock"));
    ResetRecordingGL();
    mHost.mVariables.Set("gl_Primitives", c.mMode);
    if (c.mbLock)
      Open(kPlain, 0);
    else
      Open(kPlain, 0, "64", {"glLockArraysEXT", "glUnlockArraysEXT"});
    Fill(1);
    gRenderBatch.mbArraysSet = 1;
    RBColorArray(true);   // as a pass switches the arrays on before its layers
    Clear();
    CRender3DOpenGL::mfRenderEffector(&mpEf->mLayers[0]);
    std::vector<std::string> expected = {Bind(301)};
    expected.insert(expected.end(), c.mDraw.begin(), c.mDraw.end());
    EXPECT_EQ(Listing(Calls()), Listing(expected));
    mpGL->mfFreeRenderBuffer();
  }
}

// Triangles that continue a strip join it, with the winding alternating; others start a new one.
TEST_F(RBDraw, ImmediateStripsJoinContinuingTriangles)
{
  struct StripCase
  {
    std::vector<RBIndex> mTris;
    std::vector<std::vector<int>> mStrips;
  };
  const StripCase cases[] = {
    {{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}, {{0, 1, 2, 3, 4, 5}}},
    {{0, 1, 2, 5, 6, 7}, {{0, 1, 2}, {5, 6, 7}}},
    // An odd step must continue from (p0, p2): (2, 1, 3) then (1, 3, 4) does not.
    {{0, 1, 2, 2, 1, 3, 1, 3, 4}, {{0, 1, 2, 3}, {1, 3, 4}}},
    {{0, 1}, {}},
  };
  Open(kPlain, 0);
  for (const StripCase& c : cases)
  {
    Clear();
    gfRB_DrawImmediate((int)c.mTris.size(), c.mTris.data(), [](int n) { glArrayElement(n); });
    std::vector<std::string> expected;
    for (const std::vector<int>& s : c.mStrips)
    {
      std::vector<std::string> one = Immediate(s, false);
      expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(Listing(Calls()), Listing(expected));
  }
}

// The immediate emitter sends each unit the coordinate pair its texture is drawn with: a merged
// layer draws its second entry (the lightmap) on unit 0 with the second pair and its first on
// unit 1 with the first pair, and "gl_Primitives" 3 must not swap them.
TEST_F(RBDraw, EmitterSendsEachUnitItsOwnPair)
{
  AddLayer(2);
  mHost.mVariables.Set("gl_Primitives", "3");
  Open(kMultitexture, RFT_MULTITEXTURE);
  Fill(1);
  for (int v = 0; v < 4; v++)
  {
    float* st = (float*)(gRenderBatch.mpVerts + v * gRenderBatch.mnStride + gRenderBatch.mnTexCoordOffset);
    st[2] = 0.25f + v, st[3] = 0.75f;
  }
  gRenderBatch.mbArraysSet = 0;
  Clear();
  CRender3DOpenGL::mfMTDrawMesh(&mpEf->mLayers[0]);
  std::vector<std::string> sent;
  for (const std::string& c : Calls())
    if (c.compare(0, 20, "glMultiTexCoord2fARB") == 0 || c.compare(0, 13, "glTexCoord2fv") == 0)
      sent.push_back(c);
  // Triangles (0, 1, 2), (2, 1, 3) as one strip 0, 1, 2, 3.
  std::vector<std::string> expected;
  for (int v : {0, 1, 2, 3})
  {
    expected.push_back(GLCallText("glMultiTexCoord2fARB", GL_TEXTURE0_ARB, 0.25f + v, 0.75f));
    expected.push_back(GLCallText("glMultiTexCoord2fARB", GL_TEXTURE1_ARB, (float)(v & 1), (float)(v >> 1)));
  }
  EXPECT_EQ(Listing(sent), Listing(expected));

  // With one unit, the one texture it draws takes its own pair too.
  mpGL->mfFreeRenderBuffer();
  Open(kPlain, 0);
  Fill(1);
  for (int v = 0; v < 4; v++)
  {
    float* st = (float*)(gRenderBatch.mpVerts + v * gRenderBatch.mnStride + gRenderBatch.mnTexCoordOffset);
    st[2] = 0.25f + v, st[3] = 0.75f;
  }
  Clear();
  CRender3DOpenGL::mfMTDrawMesh(&mpEf->mLayers[0]);
  sent.clear(), expected.clear();
  for (const std::string& c : Calls())
    if (c.compare(0, 13, "glTexCoord2fv") == 0)
      sent.push_back(c);
  for (int v : {0, 1, 2, 3})
    expected.push_back(GLCallText("glTexCoord2fv", 0.25f + v, 0.75f));
  EXPECT_EQ(Listing(sent), Listing(expected));
  mHost.mVariables.Set("gl_Primitives", "0");
}

// "gl_Primitives" 3 sends what the arrays hold: a pass's own colours and coordinates once the
// arrays point at them (the dynamic light's spot), the batch's again once they point back, and no
// colour while the colour array is off, where an array draw keeps the current colour.
TEST_F(RBDraw, EmitterSendsWhatTheArraysHold)
{
  AddLayer(1);
  mHost.mVariables.Set("gl_Primitives", "3");
  Open(kPlain, 0);
  Fill(1);
  const unsigned char own[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  const float ownSt[4][2] = {{0.5f, 1}, {1.5f, 2}, {2.5f, 3}, {3.5f, 4}};
  struct SArraysCase
  {
    const char* mWhat;
    bool mbOwn, mbColors;
  };
  const SArraysCase kCases[] = {{"own arrays", true, true},
                                {"the batch's again", false, true},
                                {"colour array off", false, false}};
  for (const SArraysCase& c : kCases)
  {
    SCOPED_TRACE(c.mWhat);
    if (c.mbOwn)
      RBPointOwnColors(&own[0][0]), RBPointOwnTexCoords(&ownSt[0][0]);
    else
      RBPointColors(), RBPointTexCoords(0);
    RBColorArray(c.mbColors);
    Clear();
    RBDrawTriangles();
    std::vector<std::string> expected = {GLCallText("glBegin", GL_TRIANGLE_STRIP)};
    for (int v = 0; v < 4; v++)
    {
      const float x = (float)(v & 1), y = (float)(v >> 1);
      if (c.mbColors && c.mbOwn)
        expected.push_back(GLCallText("glColor4ubv", own[v][0], own[v][1], own[v][2], own[v][3]));
      else if (c.mbColors)
        expected.push_back(GLCallText("glColor4ubv", (GLubyte)10, (GLubyte)20, (GLubyte)30, (GLubyte)255));
      expected.push_back(c.mbOwn ? GLCallText("glTexCoord2fv", ownSt[v][0], ownSt[v][1])
                                 : GLCallText("glTexCoord2fv", x, y));
      expected.push_back(GLCallText("glVertex3fv", x, y, 0.0f));
    }
    expected.push_back("glEnd()");
    EXPECT_EQ(Listing(Calls()), Listing(expected));
  }
  RBColorArray(true);
  mpGL->mfFreeRenderBuffer();
  mHost.mVariables.Set("gl_Primitives", "0");
}

// Through the batch end with fog passes (r_FogNoTess 0): a layer that folds the fog into its own
// colours keeps the appended fog layers, evaluated after it, from fogging it again. A first
// layer's fold is the batch start's to answer (it leaves the last fog layer out); the skip drops
// nothing more then.
TEST_F(RBDraw, AFoldingLayerKeepsTheFogLayersOffThroughTheBatchEnd)
{
  struct SCase
  {
    const char* mWhat;
    int mFolds;            // the layer that folds the fog in, -1 none
    const char* mTwoPart;
    int mDraws;
  };
  const SCase kCases[] = {
    {"no layer folds: the fog layer draws", -1, "0", 3},
    {"the second layer folds: the fog layer does not", 1, "0", 2},
    {"the second layer folds: neither two-part layer", 1, "1", 2},
    {"the first folds: the start left the fog layer out", 0, "0", 2},
    {"the first folds, two-part: the start left the second out, the first draws", 0, "1", 3},
  };
  CModelBsp world;
  world.mFogVolumes.Grow(2);
  memset((void*)&world.mFogVolumes[0], 0, 2 * sizeof(SBspFogVolume));
  gpWorld = &world;
  mHost.mVariables.Set("r_FogNoTess", "0");
  Open(kMultitexture, RFT_MULTITEXTURE);
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.mWhat);
    ClearLayers();
    AddLayer(1);
    AddLayer(1);
    for (int l = 0; l < 2; l++)
    {
      mpEf->mLayers[l].mState = l ? 0x65 : kLayerState;
      mpEf->mLayers[l].mCloudsDepth.i = 0;
    }
    if (c.mFolds >= 0)
    {
      mpEf->mLayers[c.mFolds].mState = 0x65;
      mpEf->mLayers[c.mFolds].mCloudsDepth.i = 1;
    }
    mHost.mVariables.Set("r_TwoPartFog", c.mTwoPart);
    Fill(1, 1);
    Clear();
    mpGL->mfRB_End();
    int draws = 0;
    for (const std::string& call : Calls())
      draws += call.compare(0, 15, "glDrawElements(") == 0;
    EXPECT_EQ(draws, c.mDraws);
  }
  mpGL->mfRB_Begin(mpEf, 0);
  gpWorld = nullptr;
}

// ---- animated poly blends ----

// Writes the run record of the quad at vertex v: 4 vertices, its six indices, the next quad.
static void WriteRun(int v, int next)
{
  SRBNormal* n = gRenderBatch.mpNormals;
  n[v].mSpare = 4;
  n[v + 1].mSpare = 6 * (v / 4);
  n[v + 2].mSpare = 6;
  n[v + 3].mSpare = next;
}

TEST_F(RBDraw, AnimatedBlendDrawsContiguousRunsTogether)
{
  for (int l = 0; l < 5; l++)
    AddLayer(1).mState = kLayerState | LS_ANIMSEQUENCE;
  Open(kPlain, 0);
  mpGL->mCurState = kLayerState | LS_ANIMSEQUENCE;
  Fill(5);
  SRenderBatch& rb = gRenderBatch;
  // Texture A: quads 0, 1 and 3 (two stretches); B: no chain; C: quad 2, whose next word points
  // back at itself; D: quad 4 whose chain leaves the batch.
  STexPic a{}, b{}, c{}, d{};
  a.mBind = 401, b.mBind = 402, c.mBind = 403, d.mBind = 404;
  WriteRun(0, 4), WriteRun(4, 12), WriteRun(12, 0), WriteRun(8, 8), WriteRun(16, 60);
  a.mRunList = &rb.mpNormals[0];
  c.mRunList = &rb.mpNormals[8];
  d.mRunList = &rb.mpNormals[16];
  STexPic* row[] = {&a, &b, &c, &d, nullptr, &a};
  std::copy(std::begin(row), std::end(row), gAnimPolyTextures[1]);
  std::copy(std::begin(row), std::end(row), gAnimPolyTextures[3]);
  CRender3DOpenGL::mfRenderAnimEffector(&rb.mpLayers[1]);
  EXPECT_EQ(Listing(Calls()),
            Listing({ColorPtr(S1), TexPtr(S1), Bind(401), Elements(GL_TRIANGLES, 12), Elements(GL_TRIANGLES, 6),
                     Bind(403), Elements(GL_TRIANGLES, 6), Bind(404), Elements(GL_TRIANGLES, 6)}));
  EXPECT_EQ(RecordingGL().mDrawnIndices,
            (std::vector<std::vector<unsigned>>{{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7},
                                                {12, 13, 14, 14, 13, 15},
                                                {8, 9, 10, 10, 9, 11},
                                                {16, 17, 18, 18, 17, 19}}));
  // The layer's first entry shows the last texture drawn.
  EXPECT_EQ(rb.mpLayers[1].mTexLayers[0]->mpTexture, &d);
  // The blends keep rows for four layers: a fifth layer has none.
  Clear();
  CRender3DOpenGL::mfRenderAnimEffector(&rb.mpLayers[4]);
  EXPECT_EQ(Listing(Calls()), Listing({ColorPtr(S1), TexPtr(S1)}));
}

// ---- batch start ----

struct FogLayerCase
{
  const char* mWhat;
  int mLayers;
  const char* mTwoPart;
  const char* mNoTess;
  bool mbFolds;             // the first layer blends and folds the fog in
  int mDrawn;               // layers drawn
  int mAppended;            // fog layers after the effector's own
  bool mbOverflow;
};

TEST_F(RBDraw, FogLayersAreAppendedWhenThereIsRoom)
{
  const FogLayerCase cases[] = {
    {"one layer, one-part fog", 1, "0", "0", false, 2, 1, false},
    {"one layer, two-part fog", 1, "1", "0", false, 3, 2, false},
    {"untessellated fog appends nothing", 1, "0", "1", false, 1, 0, false},
    {"a folding first layer leaves the last fog layer undrawn", 2, "0", "0", true, 2, 1, false},
    {"30 layers, one-part", 30, "0", "0", false, 31, 1, false},
    {"30 layers, two-part: no room", 30, "1", "0", false, 30, 0, true},
    {"31 layers: no room", 31, "0", "0", false, 31, 0, true},
    // Nothing was appended, so no layer of the effector's own is dropped.
    {"31 layers, folding: no room and nothing dropped", 31, "0", "0", true, 31, 0, true},
    // More layers than the copy holds are never copied.
    {"40 layers", 40, "0", "0", false, 40, 0, true},
  };
  CModelBsp world;
  world.mFogVolumes.Grow(3);
  memset((void*)&world.mFogVolumes[0], 0, 3 * sizeof(SBspFogVolume));
  gpWorld = &world;
  Open(kPlain, 0);
  for (const FogLayerCase& c : cases)
  {
    SCOPED_TRACE(c.mWhat);
    ClearLayers();
    for (int l = 0; l < c.mLayers; l++)
      AddLayer(1);
    if (c.mbFolds)
    {
      mpEf->mLayers[0].mState = 0x65;
      mpEf->mLayers[0].mCloudsDepth.i = 2;
    }
    mHost.mVariables.Set("r_TwoPartFog", c.mTwoPart);
    mHost.mVariables.Set("r_FogNoTess", c.mNoTess);
    mHost.mConsole.Clear();
    const int own = mHost.mMemory.LiveBlocks();
    mpGL->mfRB_Begin(mpEf, 2);
    const SRenderBatch& rb = gRenderBatch;
    EXPECT_EQ(rb.mnFog, 2);
    EXPECT_EQ(rb.mpFogVolume, &world.mFogVolumes[2]);
    EXPECT_EQ(rb.mnLayers, c.mDrawn);
    EXPECT_EQ(rb.mpLayers == gRBLayerCopy, c.mAppended > 0);
    EXPECT_EQ(Printed(3), c.mbOverflow ? "overflowed Effector layer in Effector 'Test/Batch'\n" : "");
    for (int i = 0; i < c.mAppended; i++)
    {
      const SEfLayer& f = gRBLayerCopy[c.mLayers + i];
      EXPECT_TRUE(f.mbTemporary);
      ASSERT_EQ(f.mTexLayers.Num(), 1);
      EXPECT_EQ(f.mTexLayers[0]->mpTexture, mpGL->mpWhiteTexture);
      EXPECT_EQ(f.mTexLayers[0]->mnColorOp, 1);
      const bool two = c.mAppended == 2;
      EXPECT_EQ(f.mnRgbGen, two ? 9 + i : 8);
      EXPECT_EQ(f.mnAlphaGen, two ? 10 + i : 9);
      EXPECT_EQ(f.mState, two ? (i ? 0x22u : 0x13u) : 0x65u);
    }
    // The next start frees every fog layer appended, whatever count was drawn.
    mpGL->mfRB_Begin(mpEf, 0);
    EXPECT_EQ(mHost.mMemory.LiveBlocks(), own);
    for (const SEfLayer& l : gRBLayerCopy)
      EXPECT_FALSE(l.mbTemporary);
  }
  // Without fog, with "r_NoFog", or with a volume the world lacks, the batch is not fogged.
  for (int fog : {0, 2, 7})
  {
    mHost.mVariables.Set("r_NoFog", fog == 2 ? "1" : "0");
    mpGL->mfRB_Begin(mpEf, fog);
    EXPECT_EQ(gRenderBatch.mnFog, 0);
    EXPECT_EQ(gRenderBatch.mpFogVolume, nullptr);
    EXPECT_EQ(gRenderBatch.mpLayers, &mpEf->mLayers[0]);
  }
  gpWorld = nullptr;
}

// Dynamic batches take the ring slots in turn, waiting on a slot's fence once every slot has been
// used; a static batch goes back to system memory.
TEST_F(RBDraw, DynamicBatchesRotateThroughTheFencedRing)
{
  AddLayer(1);
  Open(kPlain, 0);
  SRenderBatch& rb = gRenderBatch;
  unsigned char slots[RB_MAX_FENCES + 1][8];
  rb.mnFences = RB_MAX_FENCES;
  for (int i = 1; i <= RB_MAX_FENCES; i++)
  {
    rb.mSlots[i].mFence = 700 + i;
    rb.mSlots[i].mpVerts = slots[i];
  }
  unsigned char* system = rb.mSlots[0].mpVerts;
  mpEf->mFlags2 = 0x1;
  for (int n = 1; n <= RB_MAX_FENCES + 1; n++)
  {
    Clear();
    mpGL->mfRB_Begin(mpEf, 0);
    const int slot = (n - 1) % RB_MAX_FENCES + 1;
    EXPECT_EQ(rb.mnSlot, slot);
    EXPECT_EQ(rb.mpVerts, slots[slot]);
    EXPECT_EQ(rb.mpFillVerts, rb.mpVerts);
    std::vector<std::string> expected;
    if (n == 1)
      expected.push_back(EnableClient(GL_VERTEX_ARRAY_RANGE_NV));
    if (n == RB_MAX_FENCES + 1)  // the driver answers "not finished": the batch waits
      expected = {GLCallText("glTestFenceNV", 701u), GLCallText("glFinishFenceNV", 701u)};
    EXPECT_EQ(Listing(Calls()), Listing(expected)) << n;
  }
  EXPECT_EQ(mpGL->mnFenceUses, RB_MAX_FENCES + 1);      // uses
  EXPECT_EQ(mpGL->mnStalledFences, 1);               // stalls
  // Ring after ring, the slots keep their turn and each is waited on before its reuse.
  for (int n = RB_MAX_FENCES + 2; n <= 5 * RB_MAX_FENCES; n++)
  {
    Clear();
    mpGL->mfRB_Begin(mpEf, 0);
    EXPECT_EQ(rb.mnSlot, (n - 1) % RB_MAX_FENCES + 1) << n;
    ASSERT_EQ(Calls().size(), 2u) << n;
    EXPECT_LT(rb.mnSlotUses, 2 * RB_MAX_FENCES) << n;
  }
  // A static batch: system memory, the range switched off once.
  mpEf->mFlags2 = 0;
  Clear();
  mpGL->mfRB_Begin(mpEf, 0);
  mpGL->mfRB_Begin(mpEf, 0);
  EXPECT_EQ(Listing(Calls()), Listing({DisableClient(GL_VERTEX_ARRAY_RANGE_NV)}));
  EXPECT_EQ(rb.mnSlot, 0);
  EXPECT_EQ(rb.mpVerts, system);
  rb.mnFences = 0;
}

// The layout follows the coordinate pairs the layers read; a screen batch always has the screen
// layout. Vertex kinds gain 0x20 while normals are shown.
TEST_F(RBDraw, VertexLayoutOfTheBatch)
{
  Open(kPlain, 0);
  struct LayoutCase
  {
    int mEntries, mKind;
    const char* mShowNormals;
    int mStride, mColour, mCoords, mVertexKind;
  };
  const LayoutCase cases[] = {
    {1, 0, "0", 24, 12, 16, 0},  {1, 4, "0", 32, 12, 16, 4},  {2, 0, "0", 32, 12, 16, 0},
    {3, 1, "1", 40, 12, 16, 33}, {1, 33, "1", 24, 12, 16, 33},
  };
  for (const LayoutCase& c : cases)
  {
    ClearLayers();
    AddLayer(c.mEntries);
    mpEf->mVertexFormat = c.mKind;
    mHost.mVariables.Set("r_ShowNormals", c.mShowNormals);
    mpGL->mfRB_Begin(mpEf, 0);
    const SRenderBatch& rb = gRenderBatch;
    EXPECT_EQ(rb.mnStride, c.mStride);
    EXPECT_EQ(rb.mnColorOffset, c.mColour);
    EXPECT_EQ(rb.mnTexCoordOffset, c.mCoords);
    EXPECT_EQ(rb.mnVertexKind, c.mVertexKind);
    mpGL->mfRB_Reset(mpEf);
    EXPECT_EQ(rb.mnStride, 32);
    EXPECT_EQ(rb.mnColorOffset, 16);
    EXPECT_EQ(rb.mnTexCoordOffset, 24);
  }
}

// A lightmap whose styles changed is re-blended once, by the first batch that draws it.
TEST_F(RBDraw, BatchStartUpdatesTheStylesOfItsLightmaps)
{
  CStyleLight light;
  CLight* const kept = gpLight;
  gpLight = &light;
  SEfLayer& layer = AddLayer(2);
  layer.mTexLayers[1]->mbLightmap = 1;
  mPics[1].mLightBlock = 3;
  mPics[0].mLightBlock = 5;       // not drawn as a lightmap
  SSurface* dirty = reinterpret_cast<SSurface*>(&light);
  gDirtyLightmapLists[3] = dirty;
  gDirtyLightmapLists[5] = dirty;
  Open(kPlain, 0);
  mpGL->mfRB_Begin(mpEf, 0);
  mpGL->mfRB_Begin(mpEf, 0);
  EXPECT_EQ(light.mUpdated, std::vector<STexPic*>{&mPics[1]});
  EXPECT_EQ(gDirtyLightmapLists[3], nullptr);
  EXPECT_EQ(gDirtyLightmapLists[5], dirty);
  // A screen batch leaves the styles alone.
  gDirtyLightmapLists[3] = dirty;
  mpGL->mfRB_Reset(mpEf);
  EXPECT_EQ(light.mUpdated.size(), 1u);
  gDirtyLightmapLists[3] = gDirtyLightmapLists[5] = nullptr;
  gpLight = kept;
}

// ---- batch end ----

std::vector<std::string> kSingleLayerEnd(int stride, int verts)
{
  return {EnableClient(GL_TEXTURE_COORD_ARRAY), EnableClient(GL_COLOR_ARRAY), ColorPtr(stride), TexPtr(stride),
          GLCallText("glVertexPointer", 3, GL_FLOAT, stride, (const void*)nullptr),
          GLCallText("glLockArraysEXT", 0, verts), Bind(301), Elements(GL_TRIANGLES, 6 * verts / 4),
          "glUnlockArraysEXT()", DisableClient(GL_TEXTURE_COORD_ARRAY), DisableClient(GL_COLOR_ARRAY)};
}

TEST_F(RBDraw, BatchEndPointsTheArraysOnceForOneLayer)
{
  AddLayer(1);
  Open(kPlain, 0);
  Fill(2);
  mpGL->mfRB_End();
  EXPECT_EQ(Listing(Calls()), Listing(kSingleLayerEnd(S1, 8)));
  EXPECT_EQ(gRenderBatch.mbArraysSet, 1);
  EXPECT_EQ(PointerOffsets(), (std::vector<long>{12, 16, 0}));
  EXPECT_EQ(mpGL->mnRendEffectors, 1);
  EXPECT_EQ(mpGL->mnRendVerts, 8);
  EXPECT_EQ(mpGL->mnRendIndices, 12);
  EXPECT_EQ(mpGL->mnRendPassIndices, 12);
}

TEST_F(RBDraw, BatchEndWithTwoLayersLeavesTheArraysToTheRoutines)
{
  AddLayer(1);
  AddLayer(1).mTexLayers[0]->mpTexture = &mPics[1];
  Open(kPlain, 0);
  Fill(1);
  mpGL->mfRB_End();
  EXPECT_EQ(Listing(Calls()),
            Listing({DisableClient(GL_TEXTURE_COORD_ARRAY), DisableClient(GL_COLOR_ARRAY),
                     GLCallText("glVertexPointer", 3, GL_FLOAT, S1, (const void*)nullptr),
                     GLCallText("glLockArraysEXT", 0, 4), EnableClient(GL_TEXTURE_COORD_ARRAY),
                     EnableClient(GL_COLOR_ARRAY), ColorPtr(S1), TexPtr(S1), Bind(301),
                     Elements(GL_TRIANGLES, 6), ColorPtr(S1), TexPtr(S1), Bind(302), Elements(GL_TRIANGLES, 6),
                     "glUnlockArraysEXT()", DisableClient(GL_TEXTURE_COORD_ARRAY),
                     DisableClient(GL_COLOR_ARRAY)}));
  EXPECT_EQ(gRenderBatch.mbArraysSet, 0);
  EXPECT_EQ(mpGL->mnRendIndices, 6);
  EXPECT_EQ(mpGL->mnRendPassIndices, 12);
}

// What the batch end does around the layers: decal offset, ring fence, limits, nothing to draw.
TEST_F(RBDraw, BatchEndAroundTheLayers)
{
  AddLayer(1);
  Open(kPlain, 0);

  // A decal is drawn with the polygon offset of the variables, switched off after.
  mpEf->mFlags = EF_POLYGONOFFSET;
  Fill(1);
  mpGL->mfRB_End();
  std::vector<std::string> expected = {Enable(GL_POLYGON_OFFSET_FILL), GLCallText("glPolygonOffset", -1.0f, -2.0f)};
  for (const std::string& c : kSingleLayerEnd(S1, 4))
    expected.push_back(c);
  expected.push_back(Disable(GL_POLYGON_OFFSET_FILL));
  EXPECT_EQ(Listing(Calls()), Listing(expected));
  mpEf->mFlags = 0;

  // A batch in a ring slot sets the slot's fence after its last draw.
  Fill(1);
  gRenderBatch.mnSlot = 2;
  gRenderBatch.mSlots[2].mFence = 77;
  Clear();
  mpGL->mfRB_End();
  EXPECT_EQ(Calls().back(), GLCallText("glSetFenceNV", 77u, GL_ALL_COMPLETED_NV));
  gRenderBatch.mnSlot = 0;

  // The limits are reported and the batch is drawn all the same.
  Fill(1);
  gRenderBatch.mnIndices = 3 * MAX_RENDTRIS;
  gRenderBatch.mnVerts = MAX_RENDVERTS;
  Clear();
  mpGL->mfRB_End();
  std::string errors;
  for (const SConsoleMessage& m : mHost.mConsole.mMessages)
    if (m.mKind == SConsoleMessage::Error)
      errors += m.mText;
  EXPECT_EQ(errors, "CRender3DOpenGL::mfRB_End: Effector MAX_RENDTRIS hit\n"
                    "CRender3DOpenGL::mRB_End: Effector MAX_RENDVERTS hit\n");
  EXPECT_NE(std::find(Calls().begin(), Calls().end(), Elements(GL_TRIANGLES, 3 * MAX_RENDTRIS)), Calls().end());

  // Nothing to draw: no indices; a fog-only effector outside fog; "r_NoDraw" (counted, not drawn).
  mpGL->mnRendEffectors = 0;
  Fill(0);
  Clear();
  mpGL->mfRB_End();
  mpEf->mFlags = EF_FOGONLY;
  Fill(1);
  mpGL->mfRB_End();
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(mpGL->mnRendEffectors, 0);
  mpEf->mFlags = 0;
  mHost.mVariables.Set("r_NoDraw", "1");
  Fill(1);
  mpGL->mfRB_End();
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(mpGL->mnRendEffectors, 1);
}

TEST_F(RBDraw, BatchEndLogsTheBatch)
{
  AddLayer(1);
  mpEf->mId = 12;
  mpEf->mnLightmap = 3;
  Open(kPlain, 0);
  Fill(1);
  mpGL->mLogFile = fopen("batch.log", "w");
  ASSERT_NE(mpGL->mLogFile, nullptr);
  mpGL->mfRB_End();
  fclose(mpGL->mLogFile);
  mpGL->mLogFile = nullptr;
  std::ifstream in("batch.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), " RendEffector 'Test/Batch', ID: 12, LM: 3, Obj: 0x0, Fog: 0 (4 verts, 6 inds)\n");
}

// A batch an element draws itself goes to the element layer by layer, arrays untouched and not
// counted.
TEST_F(RBDraw, SelfDrawnBatchGoesToItsElement)
{
  AddLayer(1);
  AddLayer(1);
  Open(kPlain, 0);
  Fill(1);
  CSelfDrawn element;
  gRenderBatch.mpSelfDraw = &element;
  mpEf->mCull = 1;
  mpGL->mfRB_End();
  EXPECT_EQ(element.mEf, mpEf);
  EXPECT_EQ(element.mLayers, (std::vector<SEfLayer*>{&mpEf->mLayers[0], &mpEf->mLayers[1]}));
  EXPECT_EQ(Listing(Calls()), Listing({Enable(GL_CULL_FACE), GLCallText("glCullFace", GL_BACK)}));
  EXPECT_EQ(mpGL->mnRendEffectors, 0);
}

// Animated entries show the frame of the shader time; a sequence without frames or frame time
// never changes its entry.
TEST_F(RBDraw, BatchEndPicksTheFramesOfSequences)
{
  SEfLayer& layer = AddLayer(3);
  Open(kPlain, 0);
  mpEf->mFlags2 = EF2_SEQUENCE;
  STexPic frames[3]{};
  STexSequence seq{};
  for (STexPic& f : frames)
    seq.mFrames.AddElem(&f);
  seq.mTime = 0.5f;
  STexSequence empty{};
  empty.mTime = 0.5f;
  STexSequence still{};
  still.mFrames.AddElem(&frames[0]);
  layer.mTexLayers[0]->mpSequence = &seq;
  layer.mTexLayers[1]->mpSequence = &empty;
  layer.mTexLayers[2]->mpSequence = &still;
  struct PickCase { float mTime; int mFrame; };
  for (PickCase c : {PickCase{0.0f, 0}, PickCase{0.6f, 1}, PickCase{2.2f, 1}, PickCase{1.4f, 2}})
  {
    gTime = c.mTime;
    Fill(1);
    mpGL->mfRB_End();
    EXPECT_EQ(layer.mTexLayers[0]->mpTexture, &frames[c.mFrame]) << c.mTime;
    EXPECT_EQ(layer.mTexLayers[1]->mpTexture, &mPics[1]);
    EXPECT_EQ(layer.mTexLayers[2]->mpTexture, &mPics[2]);
  }
  layer.mTexLayers[0]->mpSequence = layer.mTexLayers[1]->mpSequence = layer.mTexLayers[2]->mpSequence = nullptr;
  seq.mFrames.Free();
  still.mFrames.Free();
}

// Anything but a thrown text that leaves a render routine names the batch end and the effector.
TEST_F(RBDraw, FailureInsideTheBatchEndNamesTheEffector)
{
  AddLayer(1);
  Open(kPlain, 0);
  Fill(1);
  mpEf->mpfnRender = [](SEfLayer*) { throw 7; };
  EXPECT_THROW(mpGL->mfRB_End(), int);
  std::string stack;
  for (const SConsoleMessage& m : mHost.mConsole.mMessages)
    if (m.mKind == SConsoleMessage::CallStack)
      stack += m.mText + "|";
  EXPECT_EQ(stack, "CRender3DOpenGL::mfRB_End|(Effector: 'Test/Batch')|");
}

// Hardware passes: each pass's program around its layers, each layer's shader around its draw.
TEST_F(RBDraw, HardwarePassesDrawTheirOwnLayers)
{
  Open(kMultitexture, RFT_MULTITEXTURE);
  AddLayer(1);
  CTestVProgram programs[2]{};
  CTestPShader shader{};
  for (int p = 0; p < 2; p++)
  {
    SEfHW* hw = RendNewTagged<SEfHW>("new SEfHW");
    hw->mpVProgram = &programs[p];
    hw->mShadeLayers.Grow(p + 1);
    for (int l = 0; l <= p; l++)
    {
      SEfShadeLayer& sl = hw->mShadeLayers[l];
      memset((void*)&sl, 0, sizeof(sl));
      sl.mState = kLayerState;
      sl.mTexLayers.AddElem(Entry(l + 1));
      sl.mpPShader = l == 0 ? &shader : nullptr;
    }
    mpEf->mHW.AddElem(hw);
  }
  mpEf->mpfnRender = &CRender3DOpenGL::mfMTDrawMeshHW;
  gSwitches.clear();
  Fill(1);
  mpGL->mfRB_End();
  EXPECT_EQ(gSwitches, (std::vector<std::string>{"vp on", "ps on", "ps off", "vp off", "vp on", "ps on",
                                                 "ps off", "vp off"}));
  // Draws: pass 1 its one layer, pass 2 its two layers (the first texture still bound).
  std::vector<std::string> binds;
  for (const std::string& c : Calls())
    if (c.rfind("glBindTexture", 0) == 0 || c.rfind("glDrawElements", 0) == 0)
      binds.push_back(c);
  EXPECT_EQ(Listing(binds), Listing({Bind(302), Elements(GL_TRIANGLES, 6), Elements(GL_TRIANGLES, 6),
                                     Bind(303), Elements(GL_TRIANGLES, 6)}));
  EXPECT_EQ(mpGL->mnRendEffectors, 1);

  // A self-drawn hardware batch: the first pass's program around the element's layers.
  CSelfDrawn element;
  Fill(1);
  gRenderBatch.mpSelfDraw = &element;
  gSwitches.clear();
  mpGL->mfRB_End();
  EXPECT_EQ(gSwitches, (std::vector<std::string>{"vp on", "vp off"}));
  EXPECT_EQ(element.mLayers.size(), 1u);
}

// ---- dynamic lights ----

// The calls without those of the names given (state and environment calls a test checks apart).
static std::vector<std::string> Without(const std::vector<std::string>& calls,
                                        std::initializer_list<const char*> names)
{
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (std::none_of(names.begin(), names.end(),
                     [&](const char* n) { return c.compare(0, strlen(n) + 1, std::string(n) + "(") == 0; }))
      out.push_back(c);
  return out;
}

class RBDynLight : public RBDraw
{
protected:
  // A quad of side 10 at height 0 (vertices 0 to 3) and a triangle 100 units away (4 to 6).
  void FillLit(int lights = 1)
  {
    mpGL->mfRB_Begin(mpEf, 0);
    SRenderBatch& rb = gRenderBatch;
    const float pos[7][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}, {100, 0, 0}, {110, 0, 0}, {100, 10, 0}};
    for (int v = 0; v < 7; v++)
    {
      unsigned char* out = rb.mpVerts + (size_t)v * rb.mnStride;
      memcpy(out, pos[v], 12);
      const float st[2] = {(float)(v & 1), (float)((v >> 1) & 1)};
      memcpy(out + rb.mnTexCoordOffset, st, 8);
    }
    const RBIndex tris[9] = {0, 1, 2, 2, 1, 3, 4, 5, 6};
    memcpy(rb.mpIndices, tris, sizeof(tris));
    rb.mnVerts = 7;
    rb.mnIndices = 9;
    rb.mDynLightMask = (1u << lights) - 1;
  }
  SDynLight& Light(int i, float x, float y, float z, float radius)
  {
    SDynLight& l = gDynLights[i];
    l = SDynLight{};
    l.mObjOrigin[0] = x, l.mObjOrigin[1] = y, l.mObjOrigin[2] = z;
    l.mRadius = radius;
    l.mColor[0] = 1.0f, l.mColor[1] = 0.5f, l.mColor[2] = 0.2f;
    gnDynLights = std::max(gnDynLights, i + 1);
    return l;
  }
  // The colour the pass gave vertex k, from the array of the pointer call `call`.
  std::vector<int> ColourOf(int k, int call = 1) const
  {
    const unsigned char* c = (const unsigned char*)RecordingGL().mPointers.at(call) + 4 * k;
    return {c[0], c[1], c[2], c[3]};
  }
};

struct SpotCase
{
  const char* mWhat;
  float mX, mZ, mRadius;
  std::vector<unsigned> mDrawn;     // empty: nothing drawn
  std::vector<int> mColour0;        // of vertex 0
};

TEST_F(RBDynLight, PlainSpotsLightTheTrianglesTheyReach)
{
  const SpotCase cases[] = {
    {"within half a radius in depth: full light", 5, 5, 20, {0, 1, 2, 2, 1, 3}, {255, 128, 51, 255}},
    {"three quarters of a radius: half", 5, 15, 20, {0, 1, 2, 2, 1, 3}, {128, 64, 26, 255}},
    {"beyond the radius: dark, still drawn", 5, 25, 20, {0, 1, 2, 2, 1, 3}, {0, 0, 0, 255}},
    // s = 0 exactly at x = 0 is on the border, inside; the triangle beyond is dropped.
    {"vertices on the border stay in", -10, 0, 20, {0, 1, 2, 2, 1, 3}, {255, 128, 51, 255}},
    {"every vertex beyond one border: nothing", -20.5f, 0, 20, {}, {}},
    {"a light without radius lights nothing", 5, 0, 0, {}, {}},
  };
  AddLayer(1);
  Open(kPlain, 0);
  mpGL->mpFlareDotTexture = &mPics[2];
  for (const SpotCase& c : cases)
  {
    SCOPED_TRACE(c.mWhat);
    Light(0, c.mX, 5, c.mZ, c.mRadius);
    FillLit();
    mpGL->mBoundTex[0] = 0;
    mpGL->mCurState = 0x100023;
    Clear();
    mpGL->mfRB_DynLM();
    std::vector<std::string> expected;
    if (!c.mDrawn.empty())
      expected = {TexPtr(0), ColorPtr(0), Bind(303), Elements(GL_TRIANGLES, (int)c.mDrawn.size())};
    EXPECT_EQ(Listing(Calls()), Listing(expected));
    if (c.mDrawn.empty())
      continue;
    EXPECT_EQ(RecordingGL().mDrawnIndices, std::vector<std::vector<unsigned>>{c.mDrawn});
    EXPECT_EQ(ColourOf(0), c.mColour0);
  }
  // Channels beyond 1 (an overbright light) or NaN from the host clamp, not wrap.
  SDynLight& bright = Light(0, 5, 5, 5, 20);
  bright.mColor[0] = 1.5f, bright.mColor[1] = NAN, bright.mColor[2] = -2.0f;
  FillLit();
  Clear();
  mpGL->mfRB_DynLM();
  EXPECT_EQ(ColourOf(0), (std::vector<int>{255, 0, 0, 255}));
  // Only the lights of the batch's mask.
  Light(0, 5, 5, 0, 20);
  Light(1, 5, 5, 0, 20);
  FillLit();
  gRenderBatch.mDynLightMask = 2;
  Clear();
  mpGL->mfRB_DynLM();
  EXPECT_EQ(RecordingGL().mDrawnIndices.size(), 1u);
}

// Batches above the old 1024-vertex arrays: every vertex is lit, none written past an array.
TEST_F(RBDynLight, SpotsCoverEveryVertexOfLargeBatches)
{
  AddLayer(1);
  Open(kPlain, 0, "2048");
  mpGL->mpFlareDotTexture = &mPics[2];
  Fill(400);
  Light(0, 720.5f, 0.5f, 0, 4);
  gRenderBatch.mDynLightMask = 1;
  mpGL->mfRB_DynLM();
  ASSERT_EQ(RecordingGL().mDrawnIndices.size(), 1u);
  const std::vector<unsigned>& drawn = RecordingGL().mDrawnIndices[0];
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), 4u * 360), drawn.end());
  EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [](unsigned i) { return i >= 4 * 358 && i < 4 * 363; }));
}

TEST_F(RBDynLight, DetailLightsDrawTheDetailTextureThroughTheSpot)
{
  AddLayer(1);
  Open(kMultitexture, RFT_MULTITEXTURE);
  // The detail steps weigh the detail by their grey spot (bound 303), not the plain spots' dot.
  mpGL->mpFlareDotTexture = &mPics[0];
  mpGL->mpDetailSpotTexture = &mPics[2];
  mHost.mVariables.Set("r_DetailNums", "1");
  Light(0, 5, 5, 0, 20).mFlags = 1;
  // Without a detail texture, nothing.
  FillLit();
  Clear();
  mpGL->mfRB_DynLM();
  EXPECT_TRUE(Calls().empty());

  mpEf->mpDetail = &mPics[1];
  FillLit();
  mpGL->mCurState = 0x100033;
  Clear();
  mpGL->mfRB_DynLM();
  EXPECT_EQ(Listing(Without(Calls(), {"glTexEnvf"})),
            Listing({ColorPtr(0), Bind(302), TexPtr(0), Active(GL_TEXTURE1_ARB), ClientActive(GL_TEXTURE1_ARB),
                     Enable(GL_TEXTURE_2D), EnableClient(GL_TEXTURE_COORD_ARRAY), Bind(303), TexPtr(0),
                     Elements(GL_TRIANGLES, 6), Disable(GL_TEXTURE_2D), DisableClient(GL_TEXTURE_COORD_ARRAY),
                     Active(GL_TEXTURE0_ARB), ClientActive(GL_TEXTURE0_ARB)}));
  // The combiner mode for the draw, modulation again after it.
  const std::vector<std::string> env = Without(Calls(), {"glColorPointer", "glBindTexture", "glTexCoordPointer",
                                                        "glActiveTextureARB", "glClientActiveTextureARB", "glEnable",
                                                        "glEnableClientState", "glDrawElements", "glDisable",
                                                        "glDisableClientState"});
  ASSERT_EQ(env.size(), 11u);
  EXPECT_EQ(env.front(), GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (float)GL_COMBINE4_NV));
  EXPECT_EQ(env.back(), GLCallText("glTexEnvf", GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (float)GL_MODULATE));
  // Grey, no alpha; the detail coordinates are the base ones scaled.
  EXPECT_EQ(ColourOf(3, 0), (std::vector<int>{0x7F, 0x7F, 0x7F, 0}));
  const float* detail = (const float*)RecordingGL().mPointers.at(1);
  EXPECT_EQ(detail[2 * 3], 8.0f);
  EXPECT_EQ(detail[2 * 3 + 1], 8.0f);

  // On a dot3 renderer a plain light takes the detail path too, and without a detail texture it
  // draws nothing.
  mpGL->mFeatures |= RFT_BUMP_DOT3;
  gDynLights[0].mFlags = 0;
  mpEf->mpDetail = nullptr;
  FillLit();
  Clear();
  mpGL->mfRB_DynLM();
  EXPECT_TRUE(Calls().empty());
}

// ---- fog overlay and debug overlays ----

TEST_F(RBDraw, FogOverlayDrawsTheFogColourThroughTheFogRamp)
{
  CModelBsp world;
  world.mFogVolumes.Grow(2);
  memset((void*)&world.mFogVolumes[0], 0, 2 * sizeof(SBspFogVolume));
  world.mFogVolumes[1].mColor = 0xFF302010;
  world.mFogVolumes[1].mTexScale = 1.0f;
  gpWorld = &world;
  AddLayer(1);
  Open(kPlain, 0);
  mpGL->mpFogTexture = &mPics[2];
  mHost.mVariables.Set("r_FogNoTess", "1");
  for (uint32_t flags2 : {0x0u, 0x8u, 0x10u})
  {
    mpEf->mFlags2 = flags2;
    Fill(1, 1);
    mpGL->mCurState = kLayerState;
    Clear();
    mpGL->mfRB_End();
    const std::vector<std::string> calls = Without(Calls(), {"glDepthMask", "glEnable", "glBlendFunc", "glDepthFunc"});
    const std::vector<std::string> overlay = {EnableClient(GL_COLOR_ARRAY), EnableClient(GL_TEXTURE_COORD_ARRAY),
                                              ColorPtr(S1), TexPtr(S1), Bind(303), Elements(GL_TRIANGLES, 6)};
    const bool drawn = std::search(calls.begin(), calls.end(), overlay.begin(), overlay.end()) != calls.end();
    EXPECT_EQ(drawn, flags2 != 0) << flags2;
    if (!flags2)
      continue;
    EXPECT_EQ(mpGL->mCurState, flags2 == 0x10 ? 0x65u : 0x100065u);
    const unsigned char* c = gRenderBatch.mpVerts + 3 * gRenderBatch.mnStride + gRenderBatch.mnColorOffset;
    EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{0x10, 0x20, 0x30, 0xFF}));
  }
  gpWorld = nullptr;
}

TEST_F(RBDraw, WireFrameAndNormalOverlays)
{
  AddLayer(1);
  Open(kPlain, 0);
  mHost.mVariables.Set("r_ShowLines", "1");
  Fill(1);
  mpGL->mfRB_End();
  // After the batch: white, lines, arrays off, the triangles again.
  std::vector<std::string> calls = Without(Calls(), {"glDepthMask", "glPolygonMode", "glDisable", "glEnable"});
  const std::vector<std::string> lines = {
    "glUnlockArraysEXT()", DisableClient(GL_TEXTURE_COORD_ARRAY), DisableClient(GL_COLOR_ARRAY), Bind(304),
    GLCallText("glColor3f", 1.0f, 1.0f, 1.0f), DisableClient(GL_COLOR_ARRAY), DisableClient(GL_TEXTURE_COORD_ARRAY),
    GLCallText("glVertexPointer", 3, GL_FLOAT, S1, (const void*)nullptr), GLCallText("glLockArraysEXT", 0, 4),
    Elements(GL_TRIANGLES, 6), "glUnlockArraysEXT()"};
  EXPECT_EQ(Listing(std::vector<std::string>(calls.end() - (long)lines.size(), calls.end())), Listing(lines));
  EXPECT_EQ(mpGL->mCurState, 0x11000u);

  mHost.mVariables.Set("r_ShowLines", "0");
  mHost.mVariables.Set("r_ShowNormals", "1");
  mHost.mVariables.Set("r_NormalsLength", "2");
  Fill(1);
  for (int k = 0; k < 4; k++)
    gRenderBatch.mpNormals[k] = SRBNormal{0, 0, 1, 0};
  mpGL->mCurState = kLayerState;
  Clear();
  mpGL->mfRB_End();
  calls = Without(Calls(), {"glDepthMask", "glPolygonMode", "glDisable", "glEnable"});
  std::vector<std::string> normals = {GLCallText("glBegin", GL_LINES)};
  for (int k = 0; k < 4; k++)
  {
    const float x = (float)(k & 1), y = (float)(k >> 1);
    normals.push_back(GLCallText("glVertex3fv", x, y, 0.0f));
    normals.push_back(GLCallText("glVertex3fv", x, y, 2.0f));
  }
  normals.push_back("glEnd()");
  EXPECT_EQ(Listing(std::vector<std::string>(calls.end() - (long)normals.size(), calls.end())), Listing(normals));
}

// An appended fog layer is skipped by every routine of kinds 0 to 5 once the layer before folded
// the fog into its colours; the hardware routine has no such layers and draws.
TEST_F(RBDraw, FogLayerIsSkippedWhenTheFogWasFoldedIn)
{
  SEfLayer& layer = AddLayer(1);
  layer.mbTemporary = 1;
  Open(kPlain, 0);
  Fill(1);
  gRenderBatch.mbArraysSet = 1;
  gRenderBatch.mbFogInLayer = 1;
  for (PFN_RenderRoutine r : {&CRender3DOpenGL::mfRenderEffector, &CRender3DOpenGL::mfRenderPortalEffector,
                              &CRender3DOpenGL::mfRenderStripEffector, &CRender3DOpenGL::mfRenderAnimEffector})
  {
    r(&mpEf->mLayers[0]);
    EXPECT_TRUE(Calls().empty());
  }
  CRender3DOpenGL::mfMTDrawMeshHW(&mpEf->mLayers[0]);
  EXPECT_FALSE(Calls().empty());
  // Not folded: drawn.
  gRenderBatch.mbFogInLayer = 0;
  Clear();
  CRender3DOpenGL::mfRenderEffector(&mpEf->mLayers[0]);
  EXPECT_EQ(Calls().back(), Elements(GL_TRIANGLES, 6));
  mpEf->mLayers[0].mbTemporary = 0;
}
