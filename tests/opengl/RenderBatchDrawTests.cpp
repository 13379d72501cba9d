// The render batch on the recording driver: batch start (layers, fog layers, vertex memory, light
// styles), batch end (arrays, layers, counters, passes, hardware passes), every render routine in
// every primitive mode with and without multitexture, the dynamic-light pass and the fog overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

#include "Platform/WGL/RecordingGL.h"
#include "Platform/Win32/Modules.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/HWShaders.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RenderBatch.h"
#include "RenderDll/Common/RenderView.h"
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
  void mfUpdateStyles(STexPic* page) override { mUpdated.push_back(page); }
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
    RBReleaseTemporaries();
    gRenderBatch.mpLayers = nullptr;
    FreeEffector(mpEf);
    UnRegisterStandInModule("RecGL.dll");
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
    for (const char* m : missing)
      RecordingGL().mMissing.insert(m);
    BindDriver("OpenGL.RecGL");
    mHost.mVariables.Set("gl_RB_Verts", verts);
    mHost.mVariables.Set("gl_RB_Tris", "64");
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
  {"general, three entries with dot3: the bump draw takes over", &CRender3DOpenGL::mfRenderEffector, 3, true,
   RFT_BUMP_DOT3, false, {ColorPtr(S3)}, {12}},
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
    mpEf->mLayers.Free();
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

// With the second unit current, the emitter sends both coordinate pairs to their units.
TEST_F(RBDraw, EmitterSendsBothPairsOnTheSecondUnit)
{
  AddLayer(2);
  Open(kMultitexture, RFT_MULTITEXTURE);
  Fill(1);
  float* st = (float*)(gRenderBatch.mpVerts + gRenderBatch.mnStride + gRenderBatch.mnTexCoordOffset);
  st[2] = 0.25f;
  st[3] = 0.75f;
  mpGL->mnCurTMU = 1;
  Clear();
  gfRB_EmitVertex(1);
  EXPECT_EQ(Listing(Calls()),
            Listing({GLCallText("glColor4ubv", (GLubyte)10, (GLubyte)20, (GLubyte)30, (GLubyte)255),
                     GLCallText("glMultiTexCoord2fARB", GL_TEXTURE0_ARB, 1.0f, 0.0f),
                     GLCallText("glMultiTexCoord2fARB", GL_TEXTURE1_ARB, 0.25f, 0.75f),
                     GLCallText("glVertex3fv", 1.0f, 0.0f, 0.0f)}));
}
