// Stencil shadows: the silhouette tables on their own (closed and open meshes, corners repeated at
// texture seams, the edge limit of a vertex, corners past the vertices in use) and the closed volume
// they give; on the recording driver the view's volumes kept until the overlay and counted there
// behind the view's surfaces (the cull modes in plain and mirrored views, each caster in its own
// space and depth slice, the state set once for them all), the speed test's sample and the
// darkening overlay with what it restores.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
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

// A closed box of half size 16 around `centre`, each triangle wound clockwise seen from outside
// (from its front, as the renderer's faces are); with `seams`, each face has corners of its own,
// as a mesh with texture seams repeats them.
SMesh Cube(float cx = 0, float cy = 0, float cz = 0, bool seams = false)
{
  SMesh m;
  const auto corner = [&](int c) {
    m.Vertex(cx + (c & 1 ? 16.0f : -16.0f), cy + (c & 2 ? 16.0f : -16.0f), cz + (c & 4 ? 16.0f : -16.0f));
    return (RBIndex)(m.NumVerts() - 1);
  };
  RBIndex shared[8] = {};
  if (!seams)
    for (int c = 0; c < 8; c++)
      shared[c] = corner(c);
  const int quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  for (const auto& q : quads)
  {
    RBIndex v[4];
    for (int k = 0; k < 4; k++)
      v[k] = seams ? corner(q[k]) : shared[q[k]];
    const RBIndex tris[2][3] = {{v[0], v[1], v[2]}, {v[0], v[2], v[3]}};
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
      if (out < 0)
        m.mIndices.insert(m.mIndices.end(), {t[0], t[1], t[2]});
      else
        m.mIndices.insert(m.mIndices.end(), {t[0], t[2], t[1]});
    }
  }
  return m;
}

// A triangle in the plane z = 0, clockwise seen from above: its front faces up.
SMesh UpTriangle()
{
  SMesh tri;
  tri.Vertex(0, 0, 0);
  tri.Vertex(0, 16, 0);
  tri.Vertex(16, 0, 0);
  tri.mIndices = {0, 1, 2};
  return tri;
}

// The tables of a mesh for a light, of the pass's size.
struct STables
{
  std::vector<SShadowVertexEdges> mEdges = std::vector<SShadowVertexEdges>(SHADOW_MAX_VERTS);
  std::vector<int32_t> mLit = std::vector<int32_t>(SHADOW_MAX_INDICES / 3);
  std::vector<int32_t> mWeld = std::vector<int32_t>(SHADOW_MAX_VERTS);
  std::vector<int32_t> mPlaces = std::vector<int32_t>(4 * SHADOW_MAX_VERTS);
  SShadowTables mT = {mEdges.data(), mLit.data(), mWeld.data(), mPlaces.data(), SHADOW_MAX_VERTS,
                      SHADOW_MAX_INDICES / 3, 0, 0};

  STables(const SMesh& m, const float* light, int nVerts = -1)
  {
    ShadowBuildEdges(mT, (const unsigned char*)m.mVerts.data(), 32, m.mIndices.data(),
                     nVerts < 0 ? m.NumVerts() : nVerts, (int)m.mIndices.size(), light);
  }
};

// The silhouette of a mesh for a light.
int Silhouette(const SMesh& m, const float* light, std::vector<SShadowVertexEdges>* keep = nullptr,
               int nVerts = -1)
{
  STables t(m, light, nVerts);
  const int n = ShadowSilhouette(t.mT, [](int, int) {});
  if (keep)
    *keep = t.mEdges;
  return n;
}
}  // namespace

// Closed boxes lit from above and from a corner, one whose corners repeat at every face's seams,
// a single triangle facing the light and away from it, and a light of no direction.
TEST(ShadowSilhouette, EdgesBetweenLitAndUnlitTrianglesOrOpen)
{
  struct SCase
  {
    const char* mName;
    SMesh mMesh;
    float mLight[3];
    int mnEdges;
  };
  const float third = 0.57735f;
  const SCase kCases[] = {
    {"box lit from above: the top's border", Cube(), {0, 0, 1}, 4},
    {"box lit from a corner: a hexagon", Cube(), {third, third, third}, 6},
    {"box with seams, lit from a corner: the same hexagon", Cube(0, 0, 0, true), {third, third, third}, 6},
    {"box, no light direction: nothing lit", Cube(), {0, 0, 0}, 0},
    {"triangle facing the light: its open edges", UpTriangle(), {0, 0, 1}, 3},
    {"triangle facing away", UpTriangle(), {0, 0, -1}, 0},
  };
  for (const SCase& c : kCases)
    EXPECT_EQ(Silhouette(c.mMesh, c.mLight), c.mnEdges) << c.mName;
}

// A fan of 40 triangles facing the light around vertex 0: the vertex keeps its first 32 edges, so
// the spokes back to it from the later triangles find no way back and count as silhouette (40 rim
// edges, the first spoke, and 9 spokes where 1 would be).
TEST(ShadowSilhouette, AVertexKeepsItsFirst32Edges)
{
  SMesh fan;
  fan.Vertex(0, 0, 0);
  for (int i = 0; i <= 40; i++)
    fan.Vertex(100.0f * cosf(0.05f * (float)i), 100.0f * sinf(0.05f * (float)i), 0);
  for (int i = 0; i < 40; i++)
    fan.mIndices.insert(fan.mIndices.end(), {0, (RBIndex)(i + 1), (RBIndex)(i + 2)});
  const float down[3] = {0, 0, -1};  // the fan is counter-clockwise seen from above
  std::vector<SShadowVertexEdges> edges;
  EXPECT_EQ(Silhouette(fan, down, &edges), 50);
  EXPECT_EQ(edges[0].mnEdges, SHADOW_MAX_EDGES);
  EXPECT_EQ(edges[0].mEdges[31].mnOther, 32);
}

// A triangle naming a vertex beyond those in use takes no part.
TEST(ShadowSilhouette, CornersPastTheVerticesInUseAreSkipped)
{
  SMesh m;
  for (int i = 0; i < 6; i++)
    m.Vertex((float)(i % 2) * 16, (float)(i / 2) * 16, 0);
  m.mIndices = {0, 2, 1, 3, 4, 5};
  const float up[3] = {0, 0, 1};
  EXPECT_EQ(Silhouette(m, up, nullptr, 4), 3) << "the second triangle reaches past vertex 3";
  EXPECT_EQ(Silhouette(m, up, nullptr, 6), 6);
}

// The volume's sides and caps enclose a solid: every edge between two of its corners is crossed
// once each way (a cap missing leaves the sides' ends open), and each triangle is clockwise seen
// from outside, so that its right-hand normal points in and the signed volume is minus the solid's.
// The box lit from above sweeps its top 512 units down; a lone triangle sweeps itself.
TEST(ShadowSilhouette, VolumeIsClosedAndWoundClockwiseFromOutside)
{
  struct SCase
  {
    const char* mName;
    SMesh mMesh;
    float mLight[3];
    double mVolume;  // 0 when only its sign is checked
  };
  const float third = 0.57735f;
  const SCase kCases[] = {
    {"box lit from above", Cube(), {0, 0, 1}, 32.0 * 32 * 512},
    {"box lit from a corner", Cube(), {third, third, third}, 0},
    {"box with seams lit from a corner", Cube(0, 0, 0, true), {third, third, third}, 0},
    {"lone triangle", UpTriangle(), {0, 0, 1}, 128.0 * 512},
  };
  for (const SCase& c : kCases)
  {
    STables t(c.mMesh, c.mLight);
    std::vector<SRBNormal> far(c.mMesh.NumVerts());
    ShadowExtrude((const unsigned char*)c.mMesh.mVerts.data(), 32, c.mMesh.NumVerts(), c.mLight, far.data());
    typedef std::array<float, 3> SPoint;
    const auto place = [&](SShadowCorner k) {
      const float* p = k.mbFar ? &far[k.mnVertex].mX : c.mMesh.Pos(k.mnVertex);
      return SPoint{p[0], p[1], p[2]};
    };
    std::map<std::pair<SPoint, SPoint>, int> edges;
    double volume = 0;
    const auto triangle = [&](SShadowCorner a, SShadowCorner b, SShadowCorner d) {
      const SPoint p[3] = {place(a), place(b), place(d)};
      for (int k = 0; k < 3; k++)
        edges[{p[k], p[(k + 1) % 3]}]++;
      volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                 p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                 p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) / 6.0;
    };
    ShadowSides(t.mT, triangle);
    ShadowCaps(t.mT, c.mMesh.mIndices.data(), triangle);
    int open = 0;
    for (const auto& e : edges)
    {
      const auto back = edges.find({e.first.second, e.first.first});
      open += back == edges.end() || back->second != e.second;
    }
    EXPECT_EQ(open, 0) << c.mName;
    EXPECT_LT(volume, 0) << c.mName;
    if (c.mVolume > 0)
    {
      EXPECT_NEAR(-volume, c.mVolume, c.mVolume * 1e-4) << c.mName;
    }
  }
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

// A caster's batch only keeps its volume; the overlay counts the view's volumes first, where they
// lie behind the view's surfaces: the faces turned away from the eye (front faces culled in GL's
// terms, as the volume is wound clockwise from outside) up, then those towards it down; a mirrored
// view turns both cull faces round. Each pass draws the box's volume: the four sides of its top's
// border (two triangles each), the top and its copy 512 units below (two triangles each). Then
// colour writes come back and the stencil test goes off before the darkening quad, so that what
// the view drew after the caster counted nothing.
TEST_F(GLStencilShadows, TheOverlayCountsTheVolumesBehindTheViewsSurfaces)
{
  for (bool mirror : {false, true})
  {
    SCOPED_TRACE(mirror ? "mirrored" : "plain");
    gCurView.mFlags = mirror ? VIEW_MIRROR | VIEW_CLIP : 0;
    gCullMode = 2;
    Calls().clear();
    mpGL->mfDrawStencilShadows();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(gShadowFrame, 7);
    mpGL->mfShadowOverlay();
    const GLenum away = mirror ? GL_BACK : GL_FRONT, towards = mirror ? GL_FRONT : GL_BACK;
    const int incr = Find(GLCallText("glStencilOp", GL_KEEP, GL_INCR, GL_KEEP));
    const int decr = Find(GLCallText("glStencilOp", GL_KEEP, GL_DECR, GL_KEEP));
    const int quad = Find(GLCallText("glBegin", GL_QUADS));
    ASSERT_GE(incr, 0);
    ASSERT_GT(decr, incr);
    ASSERT_GT(quad, decr);
    const int cullAway = Find(GLCallText("glCullFace", towards));
    const int cullTowards = Find(GLCallText("glCullFace", away), incr);
    EXPECT_TRUE(cullAway >= 0 && cullAway < incr);
    EXPECT_TRUE(cullTowards > incr && cullTowards < decr);
    EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLES)), 4);
    EXPECT_NE(Find(GLCallText("glVertex3fv", -16.0, -16.0, 80.0 - 512)), -1);
    EXPECT_LT(Find(GLCallText("glColorMask", 0, 0, 0, 0)), incr);
    EXPECT_LT(Find(GLCallText("glStencilFunc", GL_ALWAYS, 1, 255)), incr);
    EXPECT_LT(Find(GLCallText("glDisable", GL_CLIP_PLANE0)), incr);
    const int colour = Find(GLCallText("glColorMask", 1, 1, 1, 1), decr);
    const int off = Find(GLCallText("glDisable", GL_STENCIL_TEST), decr);
    EXPECT_TRUE(colour > decr && colour < quad);
    EXPECT_TRUE(off > decr && off < quad);
    int vertices = 0;
    for (const std::string& call : Calls())
      vertices += call.compare(0, 12, "glVertex3fv(") == 0;
    EXPECT_EQ(vertices, 2 * 3 * (8 + 4));
  }
}

// Two casters in different spaces and depth slices are counted together: each pass sets the
// stencil state once (a state change for every volume made Mesa hold megabytes for a frame of many
// casters) and draws each volume in its own model-view and slice, then the scene pass's own slice
// comes back.
TEST_F(GLStencilShadows, TheViewsCastersAreCountedTogetherEachInItsSpace)
{
  float first[16] = {}, second[16] = {};
  for (int i = 0; i < 4; i++)
    first[i * 5] = second[i * 5] = 1;
  second[12] = 100;
  mpGL->mDepthMin = 0.5f, mpGL->mDepthMax = 1;
  memcpy(gModelView, first, sizeof(first));
  mpGL->mfDrawStencilShadows();
  mpGL->mDepthMin = 0;
  memcpy(gModelView, second, sizeof(second));
  mpGL->mfDrawStencilShadows();
  EXPECT_TRUE(Calls().empty());
  mpGL->mDepthMin = 0.25f, mpGL->mDepthMax = 0.75f;
  mpGL->mfShadowOverlay();

  EXPECT_EQ(Count(GLCallText("glStencilOp", GL_KEEP, GL_INCR, GL_KEEP)), 1);
  EXPECT_EQ(Count(GLCallText("glStencilOp", GL_KEEP, GL_DECR, GL_KEEP)), 1);
  EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLES)), 8);
  const std::string matrices[2] = {
    GLCallText("glLoadMatrixf", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
    GLCallText("glLoadMatrixf", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1)};
  const int a = Find(matrices[0]), b = Find(matrices[1]);
  ASSERT_GE(a, 0);
  ASSERT_GT(b, a);
  EXPECT_LT(Find(GLCallText("glDepthRange", 0.5, 1.0)), a);
  const int slice = Find(GLCallText("glDepthRange", 0.0, 1.0), a);
  EXPECT_TRUE(slice > a && slice < b);
  EXPECT_EQ(Find(GLCallText("glBegin", GL_TRIANGLES), a), a + 1);
  EXPECT_EQ(Find(GLCallText("glBegin", GL_TRIANGLES), b), b + 1);
  int lastSlice = -1;
  for (int i = 0; i < Find(GLCallText("glBegin", GL_QUADS)); i++)
    if (Calls()[i].compare(0, 13, "glDepthRange(") == 0)
      lastSlice = i;
  ASSERT_GE(lastSlice, 0);
  EXPECT_EQ(Calls()[lastSlice], GLCallText("glDepthRange", 0.25, 0.75));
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

// With the speed test armed, a volume of more than 4 strips takes the sample when it is counted
// (the whole volume is drawn all the same); a triangle's 3 strips do not.
TEST_F(GLStencilShadows, SpeedTestSamplesAVolumeOfMoreThanFourStrips)
{
  gStencilTestState = 0x1;
  Fill(UpTriangle());
  mpGL->mfDrawStencilShadows();
  mpGL->mfShadowOverlay();
  EXPECT_EQ(gStencilTestState, 0x1);
  // The box lit from a corner: a hexagon of 6 strips.
  Fill(Cube(0, 0, 64));
  gObjLightDir[0] = gObjLightDir[1] = gObjLightDir[2] = 0.57735f;
  mpGL->mfDrawStencilShadows();
  EXPECT_EQ(gStencilTestState, 0x1);
  Calls().clear();
  mpGL->mfShadowOverlay();
  EXPECT_EQ(gStencilTestState, 0x3);
  const int drawn = Count(GLCallText("glBegin", GL_TRIANGLES));
  EXPECT_EQ(drawn, 4);

  // While the sample waits for the next frame's lock, the frame's later volumes are drawn whole
  // (the frame looks as it does without the test) and do not move the sample's time.
  const float sampled = gStencilTestTime;
  static uint64_t sLater;
  sLater = ReadTimeStamp() + 5000000000ull;   // five seconds on
  ClockSetSource([] { return sLater; });
  Calls().clear();
  mpGL->mfDrawStencilShadows();
  mpGL->mfShadowOverlay();
  ClockSetSource(nullptr);
  EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLES)), drawn);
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
