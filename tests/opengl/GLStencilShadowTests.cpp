// Stencil shadows: the silhouette tables on their own (closed and open meshes, the edge limit of
// a vertex, corners past the vertices in use), and on the recording driver the two counting
// passes (their cull modes in plain and mirrored views), the state they leave, the speed test's
// sample and the darkening overlay with what it restores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Win32/Clock.h"
#include "Platform/WGL/RecordingGL.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Passes/ShadowOverlay.h"
#include "RenderDll/Parvane_dll/GLShadowVolume.h"
#include "tests/opengl/GLTestRenderer.h"
#include "tests/support/BatchFixture.h"

namespace
{
// A mesh of positions and triangles, as a batch holds them (three floats at the start of each
// 32-byte vertex).
struct SMesh
{
  std::vector<float> mVerts;   // 8 floats a vertex
  std::vector<RBIndex> mIndices;

  void Vertex(float x, float y, float z)
  {
    mVerts.insert(mVerts.end(), {x, y, z, 0, 0, 0, 0, 0});
  }
  int NumVerts() const { return (int)mVerts.size() / 8; }
  const float* Pos(int v) const { return &mVerts[(size_t)v * 8]; }
};

// A closed box of half size 16 around `centre`, each triangle wound counter-clockwise seen
// from outside.
SMesh Cube(float cx = 0, float cy = 0, float cz = 0)
{
  SMesh m;
  for (int c = 0; c < 8; c++)
    m.Vertex(cx + (c & 1 ? 16.0f : -16.0f), cy + (c & 2 ? 16.0f : -16.0f), cz + (c & 4 ? 16.0f : -16.0f));
  const int quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  for (const auto& q : quads)
  {
    const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (const auto& t : tris)
    {
      const float* a = m.Pos(t[0]);
      const float* b = m.Pos(t[1]);
      const float* c = m.Pos(t[2]);
      const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const float ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      const float n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                          ab[0] * ac[1] - ab[1] * ac[0]};
      const float out = n[0] * (a[0] - cx) + n[1] * (a[1] - cy) + n[2] * (a[2] - cz);
      if (out > 0)
        m.mIndices.insert(m.mIndices.end(), {(RBIndex)t[0], (RBIndex)t[1], (RBIndex)t[2]});
      else
        m.mIndices.insert(m.mIndices.end(), {(RBIndex)t[0], (RBIndex)t[2], (RBIndex)t[1]});
    }
  }
  return m;
}

// The silhouette of a mesh for a light, through tables of the pass's size.
int Silhouette(const SMesh& m, const float* light, std::vector<SShadowVertexEdges>* keep = nullptr,
               int nVerts = -1)
{
  std::vector<SShadowVertexEdges> edges(SHADOW_MAX_VERTS);
  std::vector<int32_t> lit(SHADOW_MAX_INDICES / 3);
  SShadowTables t = {edges.data(), lit.data(), SHADOW_MAX_VERTS, SHADOW_MAX_INDICES / 3, 0};
  ShadowBuildEdges(t, (const unsigned char*)m.mVerts.data(), 32, m.mIndices.data(),
                   nVerts < 0 ? m.NumVerts() : nVerts, (int)m.mIndices.size(), light);
  const int n = ShadowSilhouette(t, [](int, int) {});
  if (keep)
    *keep = edges;
  return n;
}
}  // namespace

// Closed boxes lit from above and from a corner, a single triangle facing the light and away
// from it, and a light of no direction.
TEST(ShadowSilhouette, EdgesBetweenLitAndUnlitTrianglesOrOpen)
{
  struct SCase
  {
    const char* mName;
    bool mbCube;
    float mLight[3];
    int mnEdges;
  };
  const float third = 0.57735f;
  const SCase kCases[] = {
    {"box lit from above: the top's border", true, {0, 0, 1}, 4},
    {"box lit from a corner: a hexagon", true, {third, third, third}, 6},
    {"box, no light direction: nothing lit", true, {0, 0, 0}, 0},
    {"triangle facing the light: its open edges", false, {0, 0, 1}, 3},
    {"triangle facing away", false, {0, 0, -1}, 0},
  };
  SMesh tri;
  tri.Vertex(0, 0, 0);
  tri.Vertex(16, 0, 0);
  tri.Vertex(0, 16, 0);
  tri.mIndices = {0, 1, 2};
  const SMesh cube = Cube();
  for (const SCase& c : kCases)
    EXPECT_EQ(Silhouette(c.mbCube ? cube : tri, c.mLight), c.mnEdges) << c.mName;
}

// A fan of 40 lit triangles around vertex 0: the vertex keeps its first 32 edges, so the spokes
// back to it from the later triangles find no way back and count as silhouette (40 rim edges, the
// first spoke, and 9 spokes where 1 would be).
TEST(ShadowSilhouette, AVertexKeepsItsFirst32Edges)
{
  SMesh fan;
  fan.Vertex(0, 0, 0);
  for (int i = 0; i <= 40; i++)
    fan.Vertex(100.0f * cosf(0.05f * (float)i), 100.0f * sinf(0.05f * (float)i), 0);
  for (int i = 0; i < 40; i++)
    fan.mIndices.insert(fan.mIndices.end(), {0, (RBIndex)(i + 1), (RBIndex)(i + 2)});
  const float up[3] = {0, 0, 1};
  std::vector<SShadowVertexEdges> edges;
  EXPECT_EQ(Silhouette(fan, up, &edges), 50);
  EXPECT_EQ(edges[0].mnEdges, SHADOW_MAX_EDGES);
  EXPECT_EQ(edges[0].mEdges[31].mnOther, 32);
}

// A triangle naming a vertex beyond those in use takes no part.
TEST(ShadowSilhouette, CornersPastTheVerticesInUseAreSkipped)
{
  SMesh m;
  for (int i = 0; i < 6; i++)
    m.Vertex((float)(i % 2) * 16, (float)(i / 2) * 16, 0);
  m.mIndices = {0, 1, 2, 3, 5, 4};
  const float up[3] = {0, 0, 1};
  EXPECT_EQ(Silhouette(m, up, nullptr, 4), 3) << "the second triangle reaches past vertex 3";
  EXPECT_EQ(Silhouette(m, up, nullptr, 6), 6);
}

class GLStencilShadows : public CGLRendererTest
{
protected:
  GLStencilShadows() : mBatch(64, 64, 0)
  {
    ResetRecordingGL();
    RegisterRecordingGL("RecGL.dll");
    BindDriver("OpenGL.RecGL");
    mpGL->mStencilBits = 8;
    r_Shadows.mIntValue = 1;
    gCullMode = 2;
    gnFrameID = 7;
    gObjLightDir[0] = gObjLightDir[1] = 0;
    gObjLightDir[2] = 1;
    Fill(Cube(0, 0, 64));
    RecordingGL().mCalls.clear();
  }

  void Fill(const SMesh& m)
  {
    SRenderBatch& rb = gRenderBatch;
    memcpy(rb.mpVerts, m.mVerts.data(), m.mVerts.size() * sizeof(float));
    std::copy(m.mIndices.begin(), m.mIndices.end(), rb.mpIndices);
    rb.mnVerts = m.NumVerts();
    rb.mnIndices = (int)m.mIndices.size();
  }
  std::vector<std::string>& Calls() { return RecordingGL().mCalls; }
  // Index of the first call after `from` that is `call`; -1 when none.
  int Find(const std::string& call, int from = 0)
  {
    for (int i = from; i < (int)Calls().size(); i++)
      if (Calls()[i] == call)
        return i;
    return -1;
  }
  int FindStarting(const std::string& prefix, int from = 0)
  {
    for (int i = from; i < (int)Calls().size(); i++)
      if (Calls()[i].compare(0, prefix.size(), prefix) == 0)
        return i;
    return -1;
  }
  int Count(const std::string& call)
  {
    return (int)std::count(Calls().begin(), Calls().end(), call);
  }

  SBatchFixture mBatch;
};

// The volume's faces towards the eye count up with back faces culled, then those away count down
// with front faces culled; a mirrored view turns both cull faces round. Each pass draws the four
// strips of the box's top border, each strip an edge and its copy 512 units below.
TEST_F(GLStencilShadows, TwoPassesCountTheVolumeWithMirroredCullFaces)
{
  for (bool mirror : {false, true})
  {
    SCOPED_TRACE(mirror ? "mirrored" : "plain");
    gCurView.mFlags = mirror ? VIEW_MIRROR | VIEW_CLIP : 0;
    gCullMode = 2;
    Calls().clear();
    mpGL->mfDrawStencilShadows();
    const GLenum up = mirror ? GL_FRONT : GL_BACK, down = mirror ? GL_BACK : GL_FRONT;
    const int incr = Find(GLCallText("glStencilOp", GL_KEEP, GL_KEEP, GL_INCR));
    const int decr = Find(GLCallText("glStencilOp", GL_KEEP, GL_KEEP, GL_DECR));
    ASSERT_GE(incr, 0);
    ASSERT_GT(decr, incr);
    const int cullUp = Find(GLCallText("glCullFace", up));
    const int cullDown = Find(GLCallText("glCullFace", down), incr);
    EXPECT_TRUE(cullUp >= 0 && cullUp < incr);
    EXPECT_TRUE(cullDown > incr && cullDown < decr);
    EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLE_STRIP)), 8);
    EXPECT_LT(Find(GLCallText("glColorMask", 0, 0, 0, 0)), incr);
    EXPECT_LT(Find(GLCallText("glStencilFunc", GL_ALWAYS, 1, 255)), incr);
    EXPECT_EQ(gShadowFrame, 7);
  }
  // A strip's far corners lie 512 units from the light.
  EXPECT_NE(Find(GLCallText("glVertex3fv", -16.0, -16.0, 80.0 - 512)), -1);
}

// After the volumes, colour writes come back and the stencil test stays on with the second
// pass's decrement until the overlay: the model drawn next, which lies on its own volume's sides,
// takes back the count they gave its surface (a lit model is not darkened; see the probe of the
// sample mesh).
TEST_F(GLStencilShadows, VolumesLeaveTheStencilTestDecrementingUntilTheOverlay)
{
  mpGL->mfDrawStencilShadows();
  const int last = Find(GLCallText("glStencilOp", GL_KEEP, GL_KEEP, GL_DECR));
  ASSERT_GE(last, 0);
  EXPECT_GT(Find(GLCallText("glColorMask", 1, 1, 1, 1), last), last);
  EXPECT_EQ(FindStarting("glStencilOp(", last + 1), -1);
  EXPECT_EQ(Find(GLCallText("glDisable", GL_STENCIL_TEST), last), -1);

  // The overlay switches the test off.
  mpGL->mfShadowOverlay();
  const int quad = Find(GLCallText("glBegin", GL_QUADS));
  ASSERT_GT(quad, last);
  EXPECT_GT(Find(GLCallText("glDisable", GL_STENCIL_TEST), quad), quad);
}

// No volumes without shadows or with a stencil buffer under 4 bits; in a frame without volumes
// the overlay draws nothing.
TEST_F(GLStencilShadows, RefusalsDrawNothing)
{
  struct SCase
  {
    int mnShadows, mnStencil, mnTestState;
  };
  const SCase kCases[] = {{0, 8, 0}, {1, 3, 0}, {0, 8, 0x3}};
  for (const SCase& c : kCases)
  {
    r_Shadows.mIntValue = c.mnShadows;
    mpGL->mStencilBits = c.mnStencil;
    gStencilTestState = c.mnTestState;
    gShadowFrame = -1;
    Calls().clear();
    mpGL->mfDrawStencilShadows();
    mpGL->mfShadowOverlay();
    EXPECT_TRUE(Calls().empty()) << c.mnShadows << " " << c.mnStencil << " " << c.mnTestState;
    EXPECT_EQ(gShadowFrame, -1);
  }
}

// With the speed test armed, a volume of more than 4 strips takes the sample (the whole volume
// is drawn all the same); a triangle's 3 strips do not.
TEST_F(GLStencilShadows, SpeedTestSamplesAVolumeOfMoreThanFourStrips)
{
  gStencilTestState = 0x1;
  SMesh tri;
  tri.Vertex(0, 0, 0);
  tri.Vertex(16, 0, 0);
  tri.Vertex(0, 16, 0);
  tri.mIndices = {0, 1, 2};
  Fill(tri);
  mpGL->mfDrawStencilShadows();
  EXPECT_EQ(gStencilTestState, 0x1);
  // The box lit from a corner: a hexagon of 6 strips.
  Fill(Cube(0, 0, 64));
  gObjLightDir[0] = gObjLightDir[1] = gObjLightDir[2] = 0.57735f;
  Calls().clear();
  mpGL->mfDrawStencilShadows();
  EXPECT_EQ(gStencilTestState, 0x3);
  EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLE_STRIP)), 12);

  // While the sample waits for the next frame's lock, the frame's later volumes are drawn whole
  // (the frame looks as it does without the test) and do not move the sample's time.
  const float sampled = gStencilTestTime;
  static uint64_t sLater;
  sLater = ReadTimeStamp() + 5000000000ull;   // five seconds on
  ClockSetSource([] { return sLater; });
  Calls().clear();
  mpGL->mfDrawStencilShadows();
  ClockSetSource(nullptr);
  EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLE_STRIP)), 12);
  EXPECT_EQ(gStencilTestState, 0x3);
  EXPECT_EQ(gStencilTestTime, sampled);
}

// The overlay multiplies where a count is left, then gives back the matrix, the depth writes
// and (in a clipped view) the clip plane that it changed.
TEST_F(GLStencilShadows, OverlayDarkensAndRestoresWhatItChanged)
{
  gShadowFrame = gnFrameID;
  gCurView.mFlags = VIEW_CLIP;
  mpGL->mCurState = 0;  // depth writes off
  mpGL->mfShadowOverlay();
  const int func = Find(GLCallText("glStencilFunc", GL_NOTEQUAL, 0, 255));
  const int quad = Find(GLCallText("glBegin", GL_QUADS));
  ASSERT_GE(func, 0);
  ASSERT_GT(quad, func);
  // The counts it darkens by go back to 0: a later view of the frame starts from none.
  EXPECT_LT(Find(GLCallText("glStencilOp", GL_KEEP, GL_ZERO, GL_ZERO)), quad);
  EXPECT_GT(Find(GLCallText("glStencilOp", GL_KEEP, GL_KEEP, GL_KEEP), quad), quad);
  EXPECT_LT(Find("glLoadIdentity()"), quad);
  EXPECT_LT(Find(GLCallText("glColor3f", 0.6, 0.6, 0.6)), quad);
  EXPECT_LT(Find(GLCallText("glBlendFunc", GL_DST_COLOR, GL_ZERO)), quad);
  EXPECT_LT(Find(GLCallText("glDepthMask", 1)), quad);
  EXPECT_LT(Find(GLCallText("glDisable", GL_CLIP_PLANE0)), quad);
  EXPECT_GT(FindStarting("glLoadMatrixf(", quad), quad);
  const std::vector<std::string> restored = {GLCallText("glDepthMask", 0),
                                             GLCallText("glEnable", GL_CLIP_PLANE0)};
  for (const std::string& call : restored)
    EXPECT_GT(Find(call, quad), quad) << call;
  EXPECT_EQ(mpGL->mCurState, 0u);

  // Not in the next frame.
  gnFrameID++;
  Calls().clear();
  mpGL->mfShadowOverlay();
  EXPECT_TRUE(Calls().empty());
}
