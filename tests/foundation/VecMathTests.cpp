/*
 * Tests the shared math helpers against hand-worked values. It covers the CRC-32 and vertex-normal
 * tables, the fast square root, nearest-normal lookup checked against a comparison with every
 * normal, plane projection, perpendiculars, rotation, 3x3 and 4x4 products and 4x4 inversion. It
 * also covers box-against-plane sides, plane types and sign bits, power-of-two rounding, angles to
 * axes, matrix decomposition and float colour arithmetic. Two helpers compare three- and
 * sixteen-float arrays within a tolerance and name the failing case or element.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Shared/ColorF.h"
#include "Shared/MathTables.h"
#include "Shared/VecMath.h"

static void ExpectVec(const float* got, float x, float y, float z, const char* what)
{
  EXPECT_NEAR(got[0], x, 1e-5f) << what;
  EXPECT_NEAR(got[1], y, 1e-5f) << what;
  EXPECT_NEAR(got[2], z, 1e-5f) << what;
}

static void ExpectMat4(const float* got, const float* expect, float tolerance, const char* what)
{
  for (int i = 0; i < 16; i++)
    EXPECT_NEAR(got[i], expect[i], tolerance) << what << " element " << i;
}

TEST(MathTables, Crc32OfTheCheckText)
{
  // A reflected, table-driven CRC-32 with all-ones start and final xor; 0xCBF43926 is the standard
  // check value for "123456789".
  uint32_t crc = 0xFFFFFFFFu;
  for (const char* p = "123456789"; *p; p++)
    crc = (crc >> 8) ^ gCrc32Table[(crc ^ (uint8_t)*p) & 0xFF];
  EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(MathTables, VertexNormalsAreUnitAndEachIsItsOwnNearest)
{
  // All 162 table normals are of unit length, and each one's nearest normal is itself.
  for (int i = 0; i < 162; i++)
  {
    EXPECT_NEAR(VecDot(gVertexNormals[i], gVertexNormals[i]), 1.0f, 2e-6f) << i;
    EXPECT_EQ(VecNearestNormalIndex(gVertexNormals[i]), i);
  }
}

TEST(MathTables, FastSquareRootOfExactSquares)
{
  // The table has to be built before FastSqrt is called; exact squares must then come out exact.
  FastSqrtTableInit();
  EXPECT_EQ(FastSqrt(4.0f), 2.0f);
  EXPECT_EQ(FastSqrt(0.25f), 0.5f);
  EXPECT_EQ(FastSqrt(0.0f), 0.0f);
}

TEST(VecMath, NearestNormal)
{
  struct SCase { float v[3]; int expect; };
  const SCase cases[] = {
      {{0, 0, 1}, 5}, {{0, 0, 0}, 0}, {{0, 0, -3}, 84}, {{2, 0, 0}, 52}, {{0, -1, 0}, 104},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(VecNearestNormalIndex(c.v), c.expect) << c.v[0] << " " << c.v[1] << " " << c.v[2];
  // A null vector gives index 0, just as the zero vector does.
  EXPECT_EQ(VecNearestNormalIndex(nullptr), 0);
}

// The lookup through cells of directions against a comparison with every normal, on random
// directions of every length, on directions halfway between two normals (ties keep the lower
// index) and on ones with zero, huge, tiny or non-finite components.
TEST(VecMath, NearestNormalIsTheOneAComparisonWithEveryNormalFinds)
{
  // Brute force: best starts at 0 and only a strictly larger dot product replaces it, so ties keep
  // the lower index and a vector with no positive dot product (zero or NaN) gives 0.
  auto everyNormal = [](const float* v) {
    float best = 0;
    int index = 0;
    for (int i = 0; i < 162; i++)
    {
      const float d = v[0] * gVertexNormals[i][0] + v[1] * gVertexNormals[i][1] + v[2] * gVertexNormals[i][2];
      if (d > best)
        best = d, index = i;
    }
    return index;
  };
  uint32_t seed = 99;
  // A linear congruential step; 16 bits of the seed map to [-1, 1], so 0 gives -1 and 65535 gives
  // 1.
  auto unit = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (float)((seed >> 8) & 0xFFFF) / 65535.0f * 2 - 1;
  };
  // Applied in turn by i % 5, so vector lengths run from about 3e-31 to 2e30 around unit ones.
  const float scales[] = {1, 1e-20f, 3e-31f, 5e25f, 2e30f};
  for (int i = 0; i < 200000; i++)
  {
    float v[3] = {unit(), unit(), unit()};
    // Every seventh vector has one component set to zero, and which component rotates with i.
    if (i % 7 == 0)
      v[i % 3] = 0;
    for (float& c : v)
      c *= scales[i % 5];
    ASSERT_EQ(VecNearestNormalIndex(v), everyNormal(v)) << v[0] << " " << v[1] << " " << v[2];
  }
  // The sum of two normals lies halfway between them, which is where ties arise; i == j gives
  // twice a normal.
  for (int i = 0; i < 162; i++)
    for (int j = 0; j < 162; j++)
    {
      float v[3];
      for (int k = 0; k < 3; k++)
        v[k] = gVertexNormals[i][k] + gVertexNormals[j][k];
      ASSERT_EQ(VecNearestNormalIndex(v), everyNormal(v)) << i << " " << j;
    }
  const float odd[][3] = {{NAN, 1, 0}, {1, NAN, 0}, {INFINITY, 1, 1}, {-INFINITY, 0, 0}, {1, 1, INFINITY},
                          {1e-40f, 0, 0}, {0, 0, 0}, {3e38f, 3e38f, 3e38f}, {1, 1, 1}, {-1, -1, -1}};
  for (const auto& v : odd)
    EXPECT_EQ(VecNearestNormalIndex(v), everyNormal(v)) << v[0] << " " << v[1] << " " << v[2];
}

TEST(VecMath, ProjectOnPlaneDividesByTheNormalOnce)
{
  const float p[3] = {1, 2, 3};
  const float longNormal[3] = {0, 0, 2};
  const float zero[3] = {0, 0, 0};
  float out[3];
  // dot(p, n) = 6 and |n|^2 = 4, so p - n * 6 / 4 = (1, 2, 3) - (0, 0, 3) = (1, 2, 0); dividing by
  // |n| twice would leave a different z.
  VecProjectOnPlane(out, p, longNormal);
  ExpectVec(out, 1, 2, 0, "normal of length 2");
  // A zero normal leaves the point unchanged.
  VecProjectOnPlane(out, p, zero);
  ExpectVec(out, 1, 2, 3, "zero normal");
}

TEST(VecMath, PerpendicularIsUnitAndOrthogonal)
{
  const float dirs[][3] = {{0, 0, 1}, {1, 0, 0}, {1, 1, 1}, {0.3f, -2, 5}, {2, 2, 2}};
  for (const float* d : dirs)
  {
    float out[3];
    VecPerpendicular(out, d);
    EXPECT_NEAR(VecDot(out, out), 1.0f, 1e-5f);
    EXPECT_NEAR(VecDot(out, d), 0.0f, 1e-5f);
  }
}

TEST(VecMath, RotateAroundAxis)
{
  struct SCase { float axis[3], point[3], degrees, expect[3]; };
  // The angle is in degrees, and positive turns run counter-clockwise seen from the tip of the
  // axis: x turns into y about z.
  const SCase cases[] = {
      {{0, 0, 1}, {1, 0, 0}, 90, {0, 1, 0}},
      {{0, 0, 1}, {1, 0, 0}, 180, {-1, 0, 0}},
      {{1, 0, 0}, {0, 1, 0}, 90, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 5}, 90, {0, 1, 5}},  // the part along the axis stays
  };
  for (const SCase& c : cases)
  {
    float out[3];
    VecRotateAroundAxis(out, c.axis, c.point, c.degrees);
    ExpectVec(out, c.expect[0], c.expect[1], c.expect[2], "rotation");
  }
}

TEST(VecMath, MatrixProductsKeepTheirArgumentOrders)
{
  const float a3[9] = {1, 2, 0, 0, 1, 0, 0, 0, 1};
  const float b3[9] = {1, 0, 0, 3, 1, 0, 0, 0, 2};
  const float ab3[9] = {7, 2, 0, 3, 1, 0, 0, 0, 2};
  float out3[9];
  // Row-major a times b: the first row is (1*1 + 2*3, 2*1, 0) = (7, 2, 0).
  Mat3Multiply(a3, b3, out3);
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(out3[i], ab3[i]) << i;

  // Mat4Multiply(a, b) is b times a: scale (b) then translate (a) for row vectors.
  const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  const float scaleThenTranslate[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  float out[16];
  // The result's last row is (1, 2, 3, 1) and its upper block is scaled by 2, which is scale
  // followed by translation.
  Mat4Multiply(translate, scale, out);
  ExpectMat4(out, scaleThenTranslate, 0, "b * a");
  float inPlace[16];
  memcpy(inPlace, translate, sizeof(inPlace));
  // The output may be the first argument itself.
  Mat4Multiply(inPlace, scale, inPlace);
  ExpectMat4(inPlace, scaleThenTranslate, 0, "in place");
}

TEST(VecMath, Mat4Invert)
{
  struct SCase
  {
    const char* what;
    float m[16];
    int result;
  };
  const SCase cases[] = {
      {"affine rotation and translation", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}, 1},
      {"affine scale", {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 1, 1, 1, 1}, 1},
      {"perspective", {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.01f, -1, 0, 0, -2.01f, 0}, 1},
      {"general, singular upper-left block", {0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0}, 1},
      {"general, random", {2, 1, 0, 1, 0, 3, 1, 0, 1, 0, 2, 1, 1, 1, 1, 3}, 1},
      {"affine, zero block", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 1}, 0},
      {"general, singular", {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 1, 2}, 0},
  };
  for (const SCase& c : cases)
  {
    float inv[16];
    EXPECT_EQ(Mat4Invert(c.m, inv), c.result) << c.what;
    // A singular matrix returns 0 and must leave exactly the identity in the output.
    if (c.result)
    {
      float product[16];
      Mat4Multiply(c.m, inv, product);
      ExpectMat4(product, gIdentityMatrix4, 1e-5f, c.what);
    }
    else
      ExpectMat4(inv, gIdentityMatrix4, 0, c.what);
  }

  // A hand-worked one: the inverse of translate (1, 2, 3) after scale 2.
  const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  const float expect[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -0.5f, -1, -1.5f, 1};
  float inv[16];
  // Inverse scale 0.5, and translation -(1, 2, 3) * 0.5 = (-0.5, -1, -1.5).
  Mat4Invert(m, inv);
  ExpectMat4(inv, expect, 1e-6f, "hand-worked");
}

TEST(VecMath, BoxPlaneSide)
{
  // Fills in the type and sign bits, which BoxPlaneSide reads alongside the normal and distance.
  auto plane = [](float x, float y, float z, float d) {
    SPlane p = {{x, y, z}, d, 0, 0, 0, 0};
    p.mType = (unsigned char)PlaneAxialType(p.mNormal);
    PlaneSignMask(&p);
    return p;
  };
  struct SCase { SPlane plane; float mins[3], maxs[3]; int expect; };
  // 1 means in front, 2 behind and 3 crossing; the slanted and negated normals are not axial, so
  // they exercise the general path.
  const SCase cases[] = {
      {plane(1, 0, 0, 5), {6, 0, 0}, {8, 1, 1}, 1},
      {plane(1, 0, 0, 5), {0, 0, 0}, {4, 1, 1}, 2},
      {plane(1, 0, 0, 5), {4, 0, 0}, {6, 1, 1}, 3},
      {plane(1, 0, 0, 5), {5, 0, 0}, {6, 1, 1}, 1},  // touching counts as in front
      {plane(0.6f, 0.8f, 0, 0), {1, 1, 1}, {2, 2, 2}, 1},
      {plane(0.6f, 0.8f, 0, 0), {-2, -2, -2}, {-1, -1, -1}, 2},
      {plane(0.6f, 0.8f, 0, 0), {-1, -1, -1}, {1, 1, 1}, 3},
      {plane(-0.6f, -0.8f, 0, 0), {1, 1, 1}, {2, 2, 2}, 2},
      {plane(-0.6f, 0.8f, 0, 0), {-2, 1, 0}, {-1, 2, 1}, 1},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(BoxPlaneSide(c.mins, c.maxs, &c.plane), c.expect)
        << c.plane.mNormal[0] << " " << c.plane.mNormal[1] << " mins " << c.mins[0];
}

TEST(VecMath, PlaneTypesSignsAndPowersOfTwo)
{
  const float normals[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0.6f, 0.8f, 0}};
  // 0, 1 and 2 are the positive x, y and z axes; a negative axis counts as non-axial (3), as any
  // other normal does.
  const int types[] = {0, 1, 2, 3, 3};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(PlaneAxialType(normals[i]), types[i]) << i;

  SPlane p = {{-1, 0.5f, -0.1f}, 0, 3, 0, 0, 0};
  // x and z are negative, so bits 0 and 2 are set: 1 + 4 = 5.
  PlaneSignMask(&p);
  EXPECT_EQ(p.mSignBits, 5);

  struct SPow { int n, expect; };
  // Zero and negative inputs give 0, and so does anything above 1 << 30, since the next power
  // doesn't fit a positive int.
  const SPow pows[] = {{1, 1}, {5, 8}, {64, 64}, {65, 128}, {0, 0}, {-3, 0}, {1 << 30, 1 << 30},
                       {(1 << 30) + 1, 0}};
  for (const SPow& c : pows)
    EXPECT_EQ(RoundUpPow2(c.n), c.expect) << c.n;
}

TEST(VecMath, AnglesToAxes)
{
  struct SCase { float angles[3], forward[3], right[3], up[3]; };
  const SCase cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
      {{0, 90, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{90, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},
      {{0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
  };
  for (const SCase& c : cases)
  {
    float f[3], r[3], u[3];
    AnglesToAxes(c.angles, f, r, u);
    ExpectVec(f, c.forward[0], c.forward[1], c.forward[2], "forward");
    ExpectVec(r, c.right[0], c.right[1], c.right[2], "right");
    ExpectVec(u, c.up[0], c.up[1], c.up[2], "up");
  }
  float f[3];
  // Right and up may be null when only forward is wanted.
  AnglesToAxes(cases[1].angles, f, nullptr, nullptr);
  ExpectVec(f, 0, 1, 0, "forward alone");
}

TEST(VecMath, MatrixDecompose)
{
  struct SCase
  {
    const char* what;
    float m[16];
    float t[3], s[3], angles[3], q[4];
  };
  const float h = 0.70710678f;
  // The quaternion's first element is the one that is 1 for no rotation. The mirrored case has a
  // negative determinant, so all three scales are negated and the first angle becomes -pi.
  const SCase cases[] = {
      {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0, 0}},
      {"yaw 90, scale 2, moved",
       {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1},
       {5, 6, 7}, {2, 2, 2}, {0, 0, 1.5707963f}, {h, 0, 0, h}},
      {"gimbal lock", {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
       {0, 0, 0}, {1, 1, 1}, {0, 1.570795f, 0}, {h, 0, h, 0}},
      {"mirrored", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
       {0, 0, 0}, {-1, -1, -1}, {-3.1415927f, 0, 0}, {0, 1, 0, 0}},  // axes negated, zeros too
  };
  for (const SCase& c : cases)
  {
    float t[3], s[3], q[4], a[3];
    ASSERT_EQ(MatrixDecomposeXYZ(c.m, t, s, q, a), 1);
    ExpectVec(t, c.t[0], c.t[1], c.t[2], c.what);
    ExpectVec(s, c.s[0], c.s[1], c.s[2], c.what);
    ExpectVec(a, c.angles[0], c.angles[1], c.angles[2], c.what);
    for (int i = 0; i < 4; i++)
      EXPECT_NEAR(q[i], c.q[i], 1e-5f) << c.what << " quaternion " << i;
  }
  // Null arguments are refused with 0.
  EXPECT_EQ(MatrixDecomposeXYZ(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(VecMath, MatrixDecomposeOfDegenerateRowsStaysFinite)
{
  const float cases[][16] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1},
      {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      // an axis a rounding step past unit length along z
      {0, 0, -1.0000001f, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
  };
  for (const float* m : cases)
  {
    SMatrixParts parts;
    MatrixDecompose(m, &parts, "xyz");
    const float* all = parts.mTranslation;
    // Walks every float of the parts as one array that starts at mTranslation.
    for (size_t i = 0; i < sizeof(parts) / sizeof(float); i++)
      EXPECT_TRUE(std::isfinite(all[i])) << i;
  }
}

TEST(Colors, ClampAndArithmetic)
{
  // NaN clamps to the lower bound.
  EXPECT_EQ(ClampFloat(NAN, 0, 1), 0.0f);
  EXPECT_EQ(ClampFloat(-1, 0, 1), 0.0f);
  EXPECT_EQ(ClampFloat(2, 0, 1), 1.0f);
  EXPECT_EQ(ClampFloat(0.25f, 0, 1), 0.25f);

  // (2, 2, 4, 4) / 2 = (1, 1, 2, 2); adding -3 to alpha gives (1, 1, 2, -1), and clamping to [0.5,
  // 1.5] gives (1, 1, 1.5, 0.5).
  SColorF c = (SColorF(1, 2, 3, 4) + SColorF(1, 0, 1, 0)) / 2;
  c += SColorF(0, 0, 0, -3);
  c.Clamp(0.5f, 1.5f);
  EXPECT_EQ(c.r, 1.0f);
  EXPECT_EQ(c.g, 1.0f);
  EXPECT_EQ(c.b, 1.5f);
  EXPECT_EQ(c.a, 0.5f);
}
