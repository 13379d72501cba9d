// Client polygons filling the render batch: fans of every size in every vertex kind, at the
// batch index width of the build this file is compiled into (32 bits, and 16 in the second suite).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "RenderDll/Common/RendElements/ClientPoly.h"
#include "RenderDll/Common/Render3D.h"
#include "tests/support/BatchFixture.h"
#include "tests/support/TestHost.h"
#include "tools/NullBackEnd/NullRender.h"

namespace {

// A renderer that counts the batches it is asked to draw.
class CEndCounter : public CRender3DNull
{
public:
  CEndCounter() : CRender3DNull(0, 0) {}
  void mfRB_End() override { mnEnds++; }
  int mnEnds = 0;
};

// The vertex kinds a batch may have (bits: 1 coordinates in the vertex, 2 colour in the vertex,
// 4 lightmap coordinates in the vertex, 8 coordinates apart, 16 lightmap coordinates apart; 0x20
// normals shown over the kind under them). Every kind is written whole: a part left out would
// draw with what the batch's previous element left there.
const int kKinds[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 16, 17, 0x22, 0x25};

// Where a polygon's parts go: coordinates, colour and lightmap coordinates in the vertex or apart.
struct SParts
{
  bool mbTexIn, mbTexApart, mbColorIn, mbColorApart, mbLmIn, mbLmApart;
};

// A world polygon's, as its kind says; a colour the vertex has no place for goes apart, and the
// lightmap coordinates are the polygon's own pair.
SParts WorldParts(int kind)
{
  kind &= ~0x20;
  return {(kind & 1) != 0, (kind & 8) != 0, (kind & 2) != 0, !(kind & 2), (kind & 4) != 0,
          (kind & 16) != 0};
}

// A screen polygon's: the screen layout always has its colour and one pair; apart as the kind
// says, lightmap coordinates (which the layout has no place for) apart too.
SParts ScreenParts(int kind)
{
  kind &= ~0x20;
  return {true, (kind & 8) != 0, true, !(kind & 2), false, (kind & (4 | 16)) != 0};
}

// The batch already holds this much when a polygon comes, so that its indices are offset.
const int kHeldVerts = 2, kHeldIndices = 6;

const uint8_t kColor[4] = {0x11, 0x22, 0x33, 0x44};

float St(int i, int k) { return 0.5f * (float)i + 0.25f * (float)k; }

void MakeWorldPoly(CREClientPoly& p, int n)
{
  p.mnVerts = (int16_t)n;
  p.mnIndices = (int16_t)ClientPolyFan(n, p.mIndices);
  for (int i = 0; i < n; i++)
  {
    for (int k = 0; k < 3; k++)
      p.mVerts[i].mPos[k] = (float)(10 * i + k);
    p.mVerts[i].mSt[0] = St(i, 0);
    p.mVerts[i].mSt[1] = St(i, 1);
    memcpy(p.mVerts[i].mColor, kColor, 4);
  }
}

void MakeScreenPoly(CREClientPoly2D& p, int n)
{
  p.mnVerts = (int16_t)n;
  p.mnIndices = (int16_t)ClientPolyFan(n, p.mIndices);
  for (int i = 0; i < n; i++)
  {
    p.mVerts[i].mPos[0] = (float)(10 * i);
    p.mVerts[i].mPos[1] = (float)(10 * i + 1);
    p.mVerts[i].mSt[0] = St(i, 0);
    p.mVerts[i].mSt[1] = St(i, 1);
    memcpy(p.mVerts[i].mColor, kColor, 4);
  }
}

class ClientPolyFill : public CTestHost
{
protected:
  void SetUp() override { gpRender = mpRender = new CEndCounter; }

  // A batch of room for 64 vertices that already holds kHeldVerts of them.
  static void Hold(SBatchFixture& b, int kind)
  {
    SRenderBatch& rb = gRenderBatch;
    rb.mnVertexKind = kind;
    rb.mnVerts = kHeldVerts;
    rb.mnIndices = kHeldIndices;
    rb.mpFillVerts = b.verts.data() + (size_t)kHeldVerts * rb.mnStride;
  }

  // The fan's indices after the held ones, and the counts.
  static void ExpectFan(const SBatchFixture& b, int n, const std::string& where)
  {
    ASSERT_EQ(gRenderBatch.mnIndices, kHeldIndices + 3 * n - 6) << where;
    ASSERT_EQ(gRenderBatch.mnVerts, kHeldVerts + n) << where;
    for (int j = 0; j + 2 < n; j++)
    {
      const RBIndex* t = &b.indices[(size_t)kHeldIndices + 3 * j];
      EXPECT_EQ(t[0], (RBIndex)kHeldVerts) << where;
      EXPECT_EQ(t[1], (RBIndex)(kHeldVerts + j + 1)) << where;
      EXPECT_EQ(t[2], (RBIndex)(kHeldVerts + j + 2)) << where;
    }
    EXPECT_EQ(b.indices[(size_t)kHeldIndices + 3 * n - 6], (RBIndex)0xEEEEEEEE) << where;
  }

  // Texture coordinates, colour and lightmap coordinates of vertex i where the kind puts them,
  // and nothing where it does not.
  static void ExpectParts(const SBatchFixture& b, const SParts& k, int i, int colourAt, int stAt,
                          const std::string& where)
  {
    const unsigned char* v = b.verts.data() + 32 * (kHeldVerts + i);
    const int at = kHeldVerts + i;
    float st[2], lm[2];
    memcpy(st, v + stAt, sizeof(st));
    memcpy(lm, v + stAt + 8, sizeof(lm));
    if (k.mbTexIn)
    {
      EXPECT_TRUE(st[0] == St(i, 0) && st[1] == St(i, 1)) << where;
    }
    if (k.mbLmIn)
    {
      EXPECT_TRUE(lm[0] == St(i, 0) && lm[1] == St(i, 1)) << where;
    }
    const bool texApart = b.tex[2 * at] == St(i, 0) && b.tex[2 * at + 1] == St(i, 1);
    EXPECT_EQ(texApart, k.mbTexApart) << where;
    const bool lmApart = b.lm[2 * at] == St(i, 0) && b.lm[2 * at + 1] == St(i, 1);
    EXPECT_EQ(lmApart, k.mbLmApart) << where;
    EXPECT_EQ(memcmp(v + colourAt, kColor, 4) == 0, k.mbColorIn) << where;
    if (!k.mbColorIn)
    {
      EXPECT_EQ(v[colourAt], 0xEE) << where;
    }
    uint32_t apart;
    memcpy(&apart, kColor, 4);
    EXPECT_EQ(b.colours[at], k.mbColorApart ? apart : 0u) << where;
  }

  CEndCounter* mpRender = nullptr;
};

// Fans of 3 to 16 vertices of a world polygon in each vertex kind: its indices after the batch's
// vertices, its positions, coordinates and colour where the kind puts them.
TEST_F(ClientPolyFill, WorldFansOfEverySizeInEveryKind)
{
  for (const int kind : kKinds)
    for (int n = 3; n <= MAX_CLIENTPOLY_VERTS; n++)
    {
      const std::string where = "kind " + std::to_string(kind) + ", " + std::to_string(n);
      SBatchFixture b(64, 64, kind);
      Hold(b, kind);
      static CREClientPoly poly;
      MakeWorldPoly(poly, n);
      poly.mfFillRB();
      ExpectFan(b, n, where);
      for (int i = 0; i < n; i++)
      {
        const float* pos = b.Vert(kHeldVerts + i);
        EXPECT_TRUE(pos[0] == 10.0f * i && pos[1] == 10.0f * i + 1 && pos[2] == 10.0f * i + 2)
            << where;
        ExpectParts(b, WorldParts(kind), i, 12, 16, where);
      }
      EXPECT_EQ(gRenderBatch.mpFillVerts, b.verts.data() + 32 * (kHeldVerts + n)) << where;
    }
  EXPECT_EQ(mpRender->mnEnds, 0);
}

// The same for screen polygons, each vertex in the screen layout: x, y, 0, 1, the colour at byte
// 16, s and t at 24.
TEST_F(ClientPolyFill, ScreenFansOfEverySizeInEveryKind)
{
  for (const int kind : kKinds)
    for (int n = 3; n <= MAX_CLIENTPOLY_VERTS; n++)
    {
      const std::string where = "kind " + std::to_string(kind) + ", " + std::to_string(n);
      SBatchFixture b(64, 64, kind);
      Hold(b, kind);
      static CREClientPoly2D poly;
      MakeScreenPoly(poly, n);
      poly.mfFillRB();
      ExpectFan(b, n, where);
      for (int i = 0; i < n; i++)
      {
        const float* pos = b.Vert(kHeldVerts + i);
        EXPECT_TRUE(pos[0] == 10.0f * i && pos[1] == 10.0f * i + 1 && pos[2] == 0.0f &&
                    pos[3] == 1.0f)
            << where;
        ExpectParts(b, ScreenParts(kind), i, 16, 24, where);
      }
    }
}

// A world polygon whose batch kind carries normals (an effector lit by them, or the normals shown)
// gets its plane's normal at every vertex, pointing to the side from which its fan turns clockwise,
// as a world face's plane normal points to the side that draws it; a polygon of no area gets the
// zero normal. A kind without normals leaves the batch's normals as they were.
TEST_F(ClientPolyFill, WorldPolygonsCarryTheirPlanesNormal)
{
  struct SNormalCase
  {
    const char* mName;
    std::vector<std::array<float, 3>> mPos;
    float mNormal[3];
  };
  const SNormalCase kCases[] = {
    // Clockwise seen from above.
    {"floor", {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}, {0, 0, 1}},
    {"ceiling", {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, {0, 0, -1}},
    // (b - a) x (c - a) is (0, 3, 4).
    {"tilted", {{0, 0, 0}, {1, 0, 0}, {0, 4, -3}}, {0, -0.6f, -0.8f}},
    // The first three in a line: the plane of the whole polygon.
    {"collinear start", {{0, 0, 5}, {5, 0, 5}, {10, 0, 5}, {10, 10, 5}, {0, 10, 5}}, {0, 0, -1}},
    {"no area", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 0, 0}},
  };
  for (const int kind : {0x20, 0x22, 0x2A})
    for (const SNormalCase& c : kCases)
    {
      const std::string where = std::string(c.mName) + ", kind " + std::to_string(kind);
      SBatchFixture b(64, 64, kind);
      Hold(b, kind);
      static CREClientPoly poly;
      const int n = (int)c.mPos.size();
      MakeWorldPoly(poly, n);
      for (int i = 0; i < n; i++)
        memcpy(poly.mVerts[i].mPos, c.mPos[(size_t)i].data(), sizeof(float[3]));
      poly.mfFillRB();
      for (int i = 0; i < n; i++)
      {
        const SRBNormal& got = b.normals[(size_t)kHeldVerts + i];
        EXPECT_NEAR(got.mX, c.mNormal[0], 1e-6f) << where << ", vertex " << i;
        EXPECT_NEAR(got.mY, c.mNormal[1], 1e-6f) << where << ", vertex " << i;
        EXPECT_NEAR(got.mZ, c.mNormal[2], 1e-6f) << where << ", vertex " << i;
      }
    }

  SBatchFixture b(64, 64, 3);
  for (SRBNormal& n : b.normals)
    n.mX = n.mY = n.mZ = 7.0f;
  static CREClientPoly poly;
  MakeWorldPoly(poly, 3);
  poly.mfFillRB();
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(b.normals[(size_t)i].mX == 7.0f && b.normals[(size_t)i].mZ == 7.0f) << i;
}

// Where the back-end reads vertex colours as 0xAARRGGBB words, a colour in the vertex has red
// and blue exchanged; one kept apart does not.
TEST_F(ClientPolyFill, ExchangedColoursOnlyInTheVertex)
{
  gbSwapRB = 1;
  const uint8_t swapped[4] = {0x33, 0x22, 0x11, 0x44};
  for (int kind : {3, 8})
  {
    SBatchFixture b(64, 64, kind);
    static CREClientPoly poly;
    MakeWorldPoly(poly, 3);
    poly.mfFillRB();
    static CREClientPoly2D poly2;
    MakeScreenPoly(poly2, 3);
    poly2.mfFillRB();
    if (kind == 3)
    {
      // In the world vertex at byte 12; in the screen vertex at byte 16.
      uint32_t word;
      memcpy(&word, b.verts.data() + 12, 4);
      EXPECT_EQ(word, 0x44112233u);
      EXPECT_EQ(memcmp(b.verts.data() + 32 * 3 + 16, swapped, 4), 0);
    }
    else
    {
      for (int at : {0, 3})
        EXPECT_EQ(memcmp(&b.colours[at], kColor, 4), 0) << at;
    }
  }
}

// A batch that would reach its limit with the polygon is drawn first ("at least", not "more
// than"), and the polygon starts the next one.
TEST_F(ClientPolyFill, AFullBatchIsDrawnBeforeThePolygon)
{
  struct SRoomCase { int held; int ends; };
  const SRoomCase kCases[] = {{12, 0}, {13, 1}};   // 13 + 3 reaches 16
  for (const SRoomCase& c : kCases)
  {
    mpRender->mnEnds = 0;
    SBatchFixture b(16, 16, 0);
    gRenderBatch.mnVerts = c.held;
    gRenderBatch.mpFillVerts = b.verts.data() + 32 * c.held;
    static CREClientPoly poly;
    MakeWorldPoly(poly, 3);
    poly.mfFillRB();
    EXPECT_EQ(mpRender->mnEnds, c.ends) << c.held;
    EXPECT_EQ(gRenderBatch.mnVerts, (c.ends ? 0 : c.held) + 3) << c.held;
    EXPECT_EQ(b.indices[0], (RBIndex)(c.ends ? 0 : c.held)) << c.held;
  }
}

// A batch too small for the polygon at all: the fill says so and writes nothing past the batch.
TEST_F(ClientPolyFill, APolygonNoBatchHoldsIsReportedAndNotWritten)
{
  for (bool screen : {false, true})
  {
    SBatchFixture b(8, 8, 3);
    static CREClientPoly poly;
    static CREClientPoly2D poly2;
    MakeWorldPoly(poly, 12);
    MakeScreenPoly(poly2, 12);
    if (screen)
      poly2.mfFillRB();
    else
      poly.mfFillRB();
    EXPECT_EQ(gRenderBatch.mnVerts, 0) << screen;
    EXPECT_EQ(gRenderBatch.mnIndices, 0) << screen;
    EXPECT_EQ(b.verts[0], 0xEE) << screen;
  }
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "gfRB_CheckOverflow: numVerts > MAX (12 > 8)\n"
            "gfRB_CheckOverflow: numIndices > MAX (30 > 24)\n"
            "gfRB_CheckOverflow: numVerts > MAX (12 > 8)\n"
            "gfRB_CheckOverflow: numIndices > MAX (30 > 24)\n");
}

// A polygon that alone reaches a limit is reported, and still written: the arrays hold the limit.
TEST_F(ClientPolyFill, APolygonThatReachesALimitAloneIsReportedAndWritten)
{
  struct Case { int maxVerts, maxTris, verts; const char* error; };
  const Case kCases[] = {
    {8, 8, 8, "gfRB_CheckOverflow: numVerts > MAX (8 > 8)\n"},
    {16, 6, 8, "gfRB_CheckOverflow: numIndices > MAX (18 > 18)\n"},
    {16, 8, 8, ""},
  };
  for (const Case& c : kCases)
  {
    mHost.mConsole.Clear();
    SBatchFixture b(c.maxVerts, c.maxTris, 3);
    static CREClientPoly poly;
    MakeWorldPoly(poly, c.verts);
    poly.mfFillRB();
    EXPECT_EQ(gRenderBatch.mnVerts, c.verts) << c.maxVerts << " " << c.maxTris;
    EXPECT_EQ(gRenderBatch.mnIndices, 3 * (c.verts - 2)) << c.maxVerts << " " << c.maxTris;
    EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error), c.error) << c.maxVerts << " " << c.maxTris;
  }
}

// The counters of the status report count what the world polygons filled; a copy is a polygon of
// the same contents.
// The host's float colours become bytes through a clamp: huge to 255, NaN and below 0 to 0.
TEST(ClientPolyColour, FloatsAreClampedBeforeTheyBecomeBytes)
{
  const float rgba[4] = {1e10f, std::nanf(""), -2.0f, 0.5f};
  const uint32_t packed = ClientPolyPackColor(rgba);
  EXPECT_EQ(packed, 0x7F0000FFu);
}

TEST_F(ClientPolyFill, CountersAndClones)
{
  SBatchFixture b(64, 64, 0);
  static CREClientPoly poly;
  MakeWorldPoly(poly, 5);
  poly.mfFillRB();
  poly.mfFillRB();
  EXPECT_EQ(gnClientPolysRendered, 2);
  EXPECT_EQ(gnClientPolyVerts, 10);
  EXPECT_EQ(gnClientPolyIndices, 18);

  CRendElement* copy = poly.mfClone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mType, RE_CLIENTPOLY);
  const CREClientPoly* c = static_cast<CREClientPoly*>(copy);
  EXPECT_EQ(c->mnVerts, 5);
  EXPECT_EQ(memcmp(c->mVerts, poly.mVerts, sizeof(poly.mVerts)), 0);
  RendElementDelete(copy);
}

}  // namespace
