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

namespace
{
typedef std::array<float, 3> SPoint;
typedef std::array<SPoint, 3> STriangle;

// The volume of a mesh for a light: its sides, then its caps.
std::vector<STriangle> Volume(const SMesh& m, const float* light)
{
  STables t(m, light);
  std::vector<SRBNormal> far(m.NumVerts());
  ShadowExtrude((const unsigned char*)m.mVerts.data(), 32, m.NumVerts(), light, SHADOW_EXTRUDE, far.data());
  const auto place = [&](SShadowCorner k) {
    const float* p = k.mbFar ? &far[k.mnVertex].mX : m.Pos(k.mnVertex);
    return SPoint{p[0], p[1], p[2]};
  };
  std::vector<STriangle> out;
  const auto triangle = [&](SShadowCorner a, SShadowCorner b, SShadowCorner d) {
    out.push_back({place(a), place(b), place(d)});
  };
  ShadowSides(t.mT, triangle);
  ShadowCaps(t.mT, m.mIndices.data(), triangle);
  return out;
}

// Directed edges between two corners that are not crossed back as often: 0 for a closed solid.
int OpenEdges(const std::vector<STriangle>& tris)
{
  std::map<std::pair<SPoint, SPoint>, int> edges;
  for (const STriangle& p : tris)
    for (int k = 0; k < 3; k++)
      edges[{p[k], p[(k + 1) % 3]}]++;
  int open = 0;
  for (const auto& e : edges)
  {
    const auto back = edges.find({e.first.second, e.first.first});
    open += back == edges.end() || back->second != e.second;
  }
  return open;
}

double SignedVolume(const std::vector<STriangle>& tris)
{
  double volume = 0;
  for (const STriangle& p : tris)
    volume += ((double)p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
               (double)p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
               (double)p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) / 6.0;
  return volume;
}

// How many times the triangles wind about a point: the solid angle they span, over 4 pi. A point
// inside a volume wound clockwise from outside gives -1.
int Winding(const std::vector<STriangle>& tris, const double* q)
{
  double total = 0;
  for (const STriangle& t : tris)
  {
    double v[3][3], len[3];
    for (int k = 0; k < 3; k++)
    {
      for (int i = 0; i < 3; i++)
        v[k][i] = t[k][i] - q[i];
      len[k] = sqrt(v[k][0] * v[k][0] + v[k][1] * v[k][1] + v[k][2] * v[k][2]);
    }
    const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double cross[3] = {v[1][1] * v[2][2] - v[1][2] * v[2][1], v[1][2] * v[2][0] - v[1][0] * v[2][2],
                             v[1][0] * v[2][1] - v[1][1] * v[2][0]};
    total += 2 * atan2(dot(v[0], cross), len[0] * len[1] * len[2] + dot(v[0], v[1]) * len[2] +
                                             dot(v[0], v[2]) * len[1] + dot(v[1], v[2]) * len[0]);
  }
  return (int)lround(total / (4 * M_PI));
}
}  // namespace

// The volume's sides and caps enclose a solid: every edge between two of its corners is crossed
// once each way (a cap missing leaves the sides' ends open), and each triangle is clockwise seen
// from outside, so that its right-hand normal points in and the signed volume is minus the solid's:
// the box swept 512 units away from the light. Lit from above, its sides lie along the light and
// sweep nothing; lit along its y faces, it sweeps the shadow of its top and its +x side.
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
    {"box lit along its y faces", Cube(), {0.6f, 0, 0.8f}, 32.0 * 32 * (0.6 + 0.8) * 512},
    {"box lit from a corner", Cube(), {third, third, third}, 0},
    {"box with seams lit from a corner", Cube(0, 0, 0, true), {third, third, third}, 0},
    {"lone triangle", UpTriangle(), {0, 0, 1}, 128.0 * 512},
  };
  for (const SCase& c : kCases)
  {
    const std::vector<STriangle> volume = Volume(c.mMesh, c.mLight);
    EXPECT_EQ(OpenEdges(volume), 0) << c.mName;
    const double v = SignedVolume(volume);
    EXPECT_LT(v, 0) << c.mName;
    if (c.mVolume > 0)
    {
      EXPECT_NEAR(-v, c.mVolume, c.mVolume * 1e-4) << c.mName;
    }
  }
}

// A face along the light, or turned from it by less than SHADOW_ALONG_LIGHT, faces it: lit along
// its y faces, and with the light leaning a little either way across them, the box counts both
// faces as lit (a face counted unlit has the volume's side in its plane and shows stripes); leaning
// further, the face turned away is unlit.
TEST(ShadowSilhouette, FacesAlongTheLightCountAsLit)
{
  struct SCase
  {
    float mY;                  // the light's y, with x 0.6 and z 0.8
    bool mbPlusLit, mbMinusLit;
  };
  const float lean = SHADOW_ALONG_LIGHT / 2, beyond = SHADOW_ALONG_LIGHT * 4;
  const SCase kCases[] = {{0, true, true}, {lean, true, true}, {-lean, true, true},
                          {beyond, true, false}, {-beyond, false, true}};
  const SMesh box = Cube();
  for (const SCase& c : kCases)
  {
    float light[3] = {0.6f, c.mY, 0.8f};
    VecNormalize(light);
    STables t(box, light);
    int lit[2] = {}, faces[2] = {};
    for (int tri = 0; tri < t.mT.mnTris; tri++)
    {
      const RBIndex* k = &box.mIndices[(size_t)tri * 3];
      const float y = box.Pos(k[0])[1];
      if (y != box.Pos(k[1])[1] || y != box.Pos(k[2])[1])
        continue;
      faces[y > 0]++;
      lit[y > 0] += t.mT.mpLit[tri];
    }
    ASSERT_EQ(faces[0], 2);
    ASSERT_EQ(faces[1], 2);
    EXPECT_EQ(lit[1], c.mbPlusLit ? 2 : 0) << "light y " << c.mY;
    EXPECT_EQ(lit[0], c.mbMinusLit ? 2 : 0) << "light y " << c.mY;
  }
}

// The far plane of a caster's space: the depth of a point is minus its eye z, the eye maps to the
// eye's origin, and the faces go a little before the plane (more so where near is small against
// far, as the rounding of clip coordinates there grows). A matrix without an inverse, or planes
// without room between them, lay nothing down.
TEST(ShadowFarPlane, DepthEyeAndMargin)
{
  const float turn[16] = {0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, 10, -20, -300, 1};
  SShadowFarPlane plane;
  ASSERT_TRUE(ShadowFarPlane(turn, 4, 8192, &plane));
  const float p[3] = {5, 7, -9};
  const float eyeZ = turn[2] * p[0] + turn[6] * p[1] + turn[10] * p[2] + turn[14];
  EXPECT_FLOAT_EQ(plane.mDepth[0] * p[0] + plane.mDepth[1] * p[1] + plane.mDepth[2] * p[2] + plane.mDepth[3], -eyeZ);
  for (int r = 0; r < 3; r++)
    EXPECT_NEAR(turn[r] * plane.mEye[0] + turn[4 + r] * plane.mEye[1] + turn[8 + r] * plane.mEye[2] + turn[12 + r],
                0.0f, 1e-3f);
  EXPECT_LT(plane.mFar, 8192 - 4);
  EXPECT_GT(plane.mFar, 8192 - 16);
  ASSERT_TRUE(ShadowFarPlane(turn, 0.25f, 8192, &plane));
  EXPECT_LT(plane.mFar, 8192 - 100);

  const float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_FALSE(ShadowFarPlane(flat, 4, 8192, &plane));
  EXPECT_FALSE(ShadowFarPlane(turn, 4, 4, &plane));
  EXPECT_FALSE(ShadowFarPlane(turn, 0, 8192, &plane));
}

// A volume laid onto the far plane: whatever of it lies past the plane goes onto the plane along
// the lines from the eye, and the rest stays. It stays closed (the triangles on either side of an
// edge cut it at one point), lies wholly before the plane, and winds about every point before the
// plane as the whole volume does, and about none past it: the counting sees the shadow the volume
// casts before the plane. Planes through the volume, through the caster itself, before all of it
// and past all of it; the box seen straight and turned.
TEST(ShadowFarPlane, ALaidVolumeKeepsItsWindingBeforeThePlane)
{
  struct SCase
  {
    const char* mName;
    float mLight[3];
    bool mbTurned;
    float mFar;
  };
  const float third = 0.57735f;
  const SCase kCases[] = {
    {"lit from above, plane through the volume", {0, 0, 1}, false, 500},
    {"lit from a corner, plane through the volume", {third, third, third}, false, 400},
    {"lit from a corner, plane through the box", {third, third, third}, false, 300},
    {"lit from a corner and turned, plane through the volume", {third, third, third}, true, 450},
    {"lit from a corner and turned, plane through the box", {third, third, third}, true, 305},
    {"plane before all of it", {third, third, third}, false, 50},
    {"plane past all of it", {third, third, third}, true, 2000},
  };
  // The box 300 units ahead of the eye, straight or turned about y and x.
  const float straight[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -300, 1};
  const float turned[16] = {0.8f, 0.36f, -0.48f, 0, 0, 0.8f, 0.6f, 0, 0.6f, -0.48f, 0.64f, 0, 0, 0, -300, 1};
  const SMesh box = Cube();
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.mName);
    const float* modelView = c.mbTurned ? turned : straight;
    SShadowFarPlane plane;
    ASSERT_TRUE(ShadowFarPlane(modelView, 4, 8192, &plane));
    plane.mFar = c.mFar;
    const auto depth = [&plane](const double* p) {
      return plane.mDepth[0] * p[0] + plane.mDepth[1] * p[1] + plane.mDepth[2] * p[2] + plane.mDepth[3];
    };

    const std::vector<STriangle> whole = Volume(box, c.mLight);
    std::vector<STriangle> laid;
    for (const STriangle& t : whole)
      ShadowLayOntoFar(plane, t[0].data(), t[1].data(), t[2].data(), [&laid](const float* a, const float* b, const float* d) {
        laid.push_back({SPoint{a[0], a[1], a[2]}, SPoint{b[0], b[1], b[2]}, SPoint{d[0], d[1], d[2]}});
      });
    EXPECT_EQ(OpenEdges(laid), 0);
    double deepest = 0;
    for (const STriangle& t : laid)
      for (const SPoint& p : t)
      {
        const double at[3] = {p[0], p[1], p[2]};
        deepest = std::max(deepest, depth(at));
      }
    EXPECT_LE(deepest, c.mFar * (1 + 1e-5));

    // Points through the volume's bounds, off any plane of it.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const STriangle& t : whole)
      for (const SPoint& p : t)
        for (int k = 0; k < 3; k++)
          lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    int inside = 0, wrong = 0;
    const int steps = 9;
    for (int i = 0; i < steps; i++)
      for (int j = 0; j < steps; j++)
        for (int k = 0; k < steps; k++)
        {
          const double q[3] = {lo[0] + (hi[0] - lo[0]) * (i + 0.437) / steps,
                               lo[1] + (hi[1] - lo[1]) * (j + 0.291) / steps,
                               lo[2] + (hi[2] - lo[2]) * (k + 0.613) / steps};
          const double d = depth(q);
          if (fabs(d - c.mFar) < 1)
            continue;
          const int want = d < c.mFar ? Winding(whole, q) : 0;
          inside += want != 0;
          wrong += Winding(laid, q) != want;
        }
    EXPECT_EQ(wrong, 0);
    if (c.mFar > 300 - 16)
    {
      EXPECT_GT(inside, 0);
    }
  }
}

// How far a volume needs to reach to cover a box (the view's visible leaves): the 32-unit box at
// the origin, moved into the world by a translation, pulled along lights straight down, along x and
// slanting, against boxes below and beside it, one it never meets (0), one too far for the longest
// volume (its whole length) and a light that is not a number (0: it lights nothing). Past that
// length every point of the volume is outside the box, and at the length its last corner has just
// left the slab that all its corners leave soonest.
TEST(ShadowReach, EndsWhereTheVolumeLeavesTheBox)
{
  struct SCase
  {
    const char* mName;
    float mLight[3];
    float mMove[3];
    float mMins[3], mMaxs[3];
    float mReach;
  };
  const float nan = NAN;
  const SCase kCases[] = {
    {"down to a floor 100 below", {0, 0, 1}, {0, 0, 0}, {-300, -300, -100}, {300, 300, 300}, 116},
    {"down, moved up 50", {0, 0, 1}, {0, 0, 50}, {-300, -300, -100}, {300, 300, 300}, 166},
    {"along -x to a wall at -50", {1, 0, 0}, {0, 0, 0}, {-50, -300, -300}, {300, 300, 300}, 66},
    {"slanting: the wall before the floor", {0.6f, 0, 0.8f}, {0, 0, 0}, {-50, -300, -100}, {300, 300, 300}, 110},
    {"slanting: the floor before the wall", {0.6f, 0, 0.8f}, {0, 0, 0}, {-500, -300, -100}, {300, 300, 300}, 145},
    {"a box above, never met", {0, 0, 1}, {0, 0, 0}, {-300, -300, 100}, {300, 300, 300}, 0},
    {"a box beyond the longest volume", {0, 0, 1}, {0, 0, 0}, {-3000, -3000, -3000}, {3000, 3000, 3000}, SHADOW_EXTRUDE},
    {"a light that is not a number", {nan, 0, 1}, {0, 0, 0}, {-300, -300, -100}, {300, 300, 300}, 0},
  };
  const SMesh box = Cube();
  for (const SCase& c : kCases)
  {
    const float toWorld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.mMove[0], c.mMove[1], c.mMove[2], 1};
    const float reach = ShadowReach((const unsigned char*)box.mVerts.data(), 32, box.NumVerts(), c.mLight, toWorld,
                                    c.mMins, c.mMaxs);
    EXPECT_NEAR(reach, c.mReach, 1e-3f) << c.mName;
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
    mpGL->mbStencilWrap = 1;
    r_Shadows.mIntValue = 1;
    gCullMode = 2;
    gnFrameID = 7;
    // A view without a world: no box of visible leaves to end the volumes at.
    for (int k = 0; k < 3; k++)
      gCurView.mMins[k] = 99999, gCurView.mMaxs[k] = -99999;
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
// terms, as the volume is wound clockwise from outside) up, then those towards it down, both
// wrapping past 255 and 0, every face moved away from the eye alike; a mirrored view turns both
// cull faces round. Each pass draws the box's volume: lit from straight above, its top and its four
// sides (which lie along the light) where they are and 512 units below (two triangles each), and
// the four sides pulled down from its bottom's border (two triangles each), with colour writes and
// texturing off. Then both come back and the stencil test goes off before the darkening quad, so that what the view drew after
// the caster counted nothing.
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
    const int incr = Find(GLCallText("glStencilOp", GL_KEEP, GL_INCR_WRAP, GL_KEEP));
    const int decr = Find(GLCallText("glStencilOp", GL_KEEP, GL_DECR_WRAP, GL_KEEP));
    const int quad = Find(GLCallText("glBegin", GL_QUADS));
    ASSERT_GE(incr, 0);
    ASSERT_GT(decr, incr);
    ASSERT_GT(quad, decr);
    const int cullAway = Find(GLCallText("glCullFace", towards));
    const int cullTowards = Find(GLCallText("glCullFace", away), incr);
    EXPECT_TRUE(cullAway >= 0 && cullAway < incr);
    EXPECT_TRUE(cullTowards > incr && cullTowards < decr);
    EXPECT_EQ(Count(GLCallText("glPolygonOffset", 0.5, 2.0)), 1);
    EXPECT_LT(Find(GLCallText("glPolygonOffset", 0.5, 2.0)), incr);
    EXPECT_EQ(Count(GLCallText("glEnable", GL_POLYGON_OFFSET_FILL)), 2);
    EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLES)), 2);
    EXPECT_NE(Find(GLCallText("glVertex3fv", -16.0, -16.0, 80.0 - 512)), -1);
    EXPECT_LT(Find(GLCallText("glColorMask", 0, 0, 0, 0)), incr);
    EXPECT_LT(Find(GLCallText("glStencilFunc", GL_ALWAYS, 1, 255)), incr);
    EXPECT_LT(Find(GLCallText("glDisable", GL_CLIP_PLANE0)), incr);
    // Nothing is coloured while counting, so no texture is sampled; it comes back for the quad.
    const int untextured = Find(GLCallText("glDisable", GL_TEXTURE_2D));
    const int textured = Find(GLCallText("glEnable", GL_TEXTURE_2D), decr);
    EXPECT_TRUE(untextured >= 0 && untextured < incr);
    EXPECT_TRUE(textured > decr && textured < quad);
    const int colour = Find(GLCallText("glColorMask", 1, 1, 1, 1), decr);
    const int off = Find(GLCallText("glDisable", GL_STENCIL_TEST), decr);
    EXPECT_TRUE(colour > decr && colour < quad);
    EXPECT_TRUE(off > decr && off < quad);
    int vertices = 0;
    for (const std::string& call : Calls())
      vertices += call.compare(0, 12, "glVertex3fv(") == 0;
    EXPECT_EQ(vertices, 2 * 3 * (8 + 2 * 10));
  }
}

// Two casters in different spaces and depth slices are counted together: each pass sets the
// stencil state once (Mesa holds a copy for every state change, megabytes for a frame of many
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

  EXPECT_EQ(Count(GLCallText("glStencilOp", GL_KEEP, GL_INCR_WRAP, GL_KEEP)), 1);
  EXPECT_EQ(Count(GLCallText("glStencilOp", GL_KEEP, GL_DECR_WRAP, GL_KEEP)), 1);
  EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLES)), 4);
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

// Where the driver cannot wrap a count, each volume is counted up and down by itself before the
// next: a count then never passes what the volumes before it leave plus one volume's faces (a
// crowd's faces behind a floor pass 255 all together, and a count stuck there takes the shadow
// away). Where it can, the view's volumes are counted together, wrapping.
TEST_F(GLStencilShadows, EachVolumeIsCountedByItselfWhereCountsCannotWrap)
{
  const std::string up = GLCallText("glStencilOp", GL_KEEP, GL_INCR, GL_KEEP),
                    down = GLCallText("glStencilOp", GL_KEEP, GL_DECR, GL_KEEP),
                    upWrap = GLCallText("glStencilOp", GL_KEEP, GL_INCR_WRAP, GL_KEEP),
                    downWrap = GLCallText("glStencilOp", GL_KEEP, GL_DECR_WRAP, GL_KEEP),
                    draw = GLCallText("glBegin", GL_TRIANGLES);
  struct SCase
  {
    int mbWrap;
    std::vector<std::string> mSteps;
  };
  const SCase kCases[] = {{1, {upWrap, draw, draw, downWrap, draw, draw}},
                          {0, {up, draw, down, draw, up, draw, down, draw}}};
  for (const SCase& c : kCases)
  {
    mpGL->mbStencilWrap = c.mbWrap;
    Calls().clear();
    mpGL->mfDrawStencilShadows();
    gModelView[12] = 100;
    mpGL->mfDrawStencilShadows();
    gModelView[12] = 0;
    mpGL->mfShadowOverlay();
    std::vector<std::string> steps;
    for (const std::string& call : Calls())
      if (call == up || call == down || call == upWrap || call == downWrap || call == draw)
        steps.push_back(call);
    EXPECT_EQ(steps, c.mSteps) << "wrapping " << c.mbWrap;
  }
}

// In a view of a world, each volume ends where it leaves the box of the leaves the view can see,
// 16 units past it: the box 16 units each way about (0, 0, 64), lit from straight above, above a
// floor at 0, reaches down to -16 with its top's corners (and so to -48 with its bottom's), not
// 512 units; a volume that never meets the box (a box above it) is left out.
TEST_F(GLStencilShadows, AVolumeEndsWhereItLeavesTheViewsBox)
{
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  memcpy(gCurView.mModelView, identity, sizeof(identity));
  memcpy(gModelView, identity, sizeof(identity));
  struct SCase
  {
    float mFloor, mCeiling;
    int mnDraws;
    float mLowest;
  };
  const SCase kCases[] = {{0, 200, 2, -48}, {100, 200, 0, 0}};
  for (const SCase& c : kCases)
  {
    for (int k = 0; k < 3; k++)
      gCurView.mMins[k] = -200, gCurView.mMaxs[k] = 200;
    gCurView.mMins[2] = c.mFloor, gCurView.mMaxs[2] = c.mCeiling;
    Calls().clear();
    mpGL->mfDrawStencilShadows();
    mpGL->mfShadowOverlay();
    EXPECT_EQ(Count(GLCallText("glBegin", GL_TRIANGLES)), c.mnDraws) << "floor " << c.mFloor;
    float lowest = 0;
    for (const std::string& call : Calls())
    {
      float x, y, z;
      if (sscanf(call.c_str(), "glVertex3fv(%f, %f, %f)", &x, &y, &z) == 3)
        lowest = std::min(lowest, z);
    }
    EXPECT_FLOAT_EQ(lowest, c.mLowest) << "floor " << c.mFloor;
    if (c.mnDraws)
    {
      EXPECT_NE(Find(GLCallText("glVertex3fv", -16.0, -16.0, -16.0)), -1);
    }
  }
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
  EXPECT_EQ(drawn, 2);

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

// The overlay multiplies where a count is left, without testing depth (its quad lies a little past
// the near plane, and the surfaces before it are as much in shadow as the others) or writing it
// (which would hide the shadowed pixels from what the view adds afterwards), then gives back the
// matrix, the depth test and writes and (in a clipped view) the clip plane that it changed.
TEST_F(GLStencilShadows, OverlayDarkensAndRestoresWhatItChanged)
{
  gShadowFrame = gnFrameID;
  gCurView.mFlags = VIEW_CLIP;
  mpGL->mCurState = 0x100;  // depth writes on, as the view's surfaces leave them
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
  EXPECT_LT(Find(GLCallText("glDepthMask", 0)), quad);
  EXPECT_LT(Find(GLCallText("glDisable", GL_DEPTH_TEST)), quad);
  EXPECT_EQ(Find(GLCallText("glDepthMask", 1)), Find(GLCallText("glDepthMask", 1), quad));
  EXPECT_LT(Find(GLCallText("glDisable", GL_CLIP_PLANE0)), quad);
  EXPECT_GT(FindStarting("glLoadMatrixf(", quad), quad);
  const std::vector<std::string> restored = {GLCallText("glDepthMask", 1), GLCallText("glEnable", GL_DEPTH_TEST),
                                             GLCallText("glEnable", GL_CLIP_PLANE0)};
  for (const std::string& call : restored)
    EXPECT_GT(Find(call, quad), quad) << call;
  EXPECT_EQ(mpGL->mCurState, 0x100u);

  // Not in the next frame.
  gnFrameID++;
  Calls().clear();
  mpGL->mfShadowOverlay();
  EXPECT_TRUE(Calls().empty());
}
