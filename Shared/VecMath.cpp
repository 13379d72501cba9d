#include "Shared/VecMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Shared/ColorF.h"
#include "Shared/MathTables.h"

const float gIdentityMatrix4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

float VecNormalize(float* v)
{
  float length = sqrtf(VecDot(v, v));
  if (length > 0.0f)
  {
    float inv = 1.0f / length;
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
  }
  return length;
}

namespace
{
// The normals that can be the nearest to some direction in each cell of a cube about the origin
// (the face of the largest component, then 16 x 16 cells of the other two over it), in table
// order: a direction compares only those. A normal is left out of a cell only when, for every
// direction in the cell, it lies a hundredth of a radian further than one that is kept, far more
// than a float product's rounding can make up.
const int kNormalCellsPerSide = 16;
const int kNormalCells = 6 * kNormalCellsPerSide * kNormalCellsPerSide;

// The cell of a direction; -1 for one with a component that is not a finite number, or so large
// or so small that the products could overflow or lose their precision.
int NormalCell(float x, float y, float z)
{
  const float ax = fabsf(x), ay = fabsf(y), az = fabsf(z);
  if (!(ax < 1e30f && ay < 1e30f && az < 1e30f))
    return -1;
  int axis = 0, a = 1, b = 2;
  float major = ax;
  if (ay > major)
    axis = 1, a = 0, b = 2, major = ay;
  if (az > major)
    axis = 2, a = 0, b = 1, major = az;
  if (!(major > 1e-30f))
    return -1;
  const float v[3] = {x, y, z};
  const int face = axis * 2 + (v[axis] < 0);
  auto index = [major](float c) {
    const int i = (int)((c / major + 1) * (kNormalCellsPerSide / 2));
    return i < 0 ? 0 : i >= kNormalCellsPerSide ? kNormalCellsPerSide - 1 : i;
  };
  return (face * kNormalCellsPerSide + index(v[a])) * kNormalCellsPerSide + index(v[b]);
}

struct SNormalCells
{
  int mStart[kNormalCells + 1];
  std::vector<uint8_t> mList;   // each cell's normals, one cell after another

  SNormalCells()
  {
    const double step = 2.0 / kNormalCellsPerSide;
    for (int face = 0; face < 6; face++)
      for (int i = 0; i < kNormalCellsPerSide; i++)
        for (int j = 0; j < kNormalCellsPerSide; j++)
        {
          const int axis = face / 2, a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;
          const double sign = face & 1 ? -1.0 : 1.0;
          auto direction = [&](double u, double v, double* out) {
            out[axis] = sign;
            out[a] = u;
            out[b] = v;
            const double l = sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
            for (int k = 0; k < 3; k++)
              out[k] /= l;
          };
          const double u0 = -1 + i * step, v0 = -1 + j * step;
          double centre[3];
          direction(u0 + step / 2, v0 + step / 2, centre);
          // The cell's angular radius about its centre: the furthest of its corners.
          double radius = 0;
          for (int c = 0; c < 4; c++)
          {
            double corner[3];
            direction(u0 + (c & 1) * step, v0 + (c >> 1) * step, corner);
            const double dot = centre[0] * corner[0] + centre[1] * corner[1] + centre[2] * corner[2];
            radius = fmax(radius, acos(fmin(1.0, dot)));
          }
          double angles[162], nearest = 10;
          for (int n = 0; n < 162; n++)
          {
            const float* normal = gVertexNormals[n];
            const double dot = centre[0] * normal[0] + centre[1] * normal[1] + centre[2] * normal[2];
            angles[n] = acos(fmax(-1.0, fmin(1.0, dot)));
            nearest = fmin(nearest, angles[n]);
          }
          const int cell = (face * kNormalCellsPerSide + i) * kNormalCellsPerSide + j;
          mStart[cell] = (int)mList.size();
          for (int n = 0; n < 162; n++)
            if (angles[n] <= nearest + 2 * radius + 0.01)
              mList.push_back((uint8_t)n);
        }
    mStart[kNormalCells] = (int)mList.size();
  }
};
}  // namespace

int VecNearestNormalIndex(const float* direction)
{
  if (!direction)
    return 0;
  // Every plane of a world and a patch asks this: the components are read once, and the table
  // is indexed directly rather than through a pointer per normal.
  const float x = direction[0], y = direction[1], z = direction[2];
  float best = 0.0f;
  int bestIndex = 0;
  const int cell = NormalCell(x, y, z);
  if (cell >= 0)
  {
    static const SNormalCells sCells;
    for (int k = sCells.mStart[cell]; k < sCells.mStart[cell + 1]; k++)
    {
      const int i = sCells.mList[k];
      const float d = x * gVertexNormals[i][0] + y * gVertexNormals[i][1] + z * gVertexNormals[i][2];
      if (d > best)
      {
        best = d;
        bestIndex = i;
      }
    }
    if (best > 0)
      return bestIndex;
  }
  for (int i = 0; i < 162; i++)
  {
    const float d = x * gVertexNormals[i][0] + y * gVertexNormals[i][1] + z * gVertexNormals[i][2];
    if (d > best)
    {
      best = d;
      bestIndex = i;
    }
  }
  return bestIndex;
}

void VecProjectOnPlane(float* out, const float* p, const float* n)
{
  float nn = VecDot(n, n);
  if (nn == 0.0f)
  {
    memmove(out, p, 3 * sizeof(float));
    return;
  }
  float d = VecDot(n, p) / nn;
  out[0] = p[0] - d * n[0];
  out[1] = p[1] - d * n[1];
  out[2] = p[2] - d * n[2];
}

void VecPerpendicular(float* out, const float* direction)
{
  // The axis of the least component; ties keep the lower axis.
  float least = 1.0f;
  int axis = 0;
  for (int i = 0; i < 3; i++)
  {
    float a = fabsf(direction[i]);
    if (a < least)
    {
      least = a;
      axis = i;
    }
  }
  float unit[3] = {0, 0, 0};
  unit[axis] = 1.0f;
  VecProjectOnPlane(out, unit, direction);
  VecNormalize(out);
}

void VecRotateAroundAxis(float* out, const float* axis, const float* point, float degrees)
{
  // Into the frame (r, u, f) with f the axis, rotate about its third axis, and back.
  float r[3], u[3];
  VecPerpendicular(r, axis);
  VecCross(r, axis, u);
  float a = VecDot(r, point);
  float b = VecDot(u, point);
  float c = VecDot(axis, point);
  float angle = degrees * (float)(M_PI * (1.0 / 180.0));
  float cs = cosf(angle), sn = sinf(angle);
  float qa = cs * a + sn * b;
  float qb = -sn * a + cs * b;
  for (int i = 0; i < 3; i++)
    out[i] = r[i] * qa + u[i] * qb + axis[i] * c;
}

void Mat3Multiply(const float* a, const float* b, float* out)
{
  float m[9];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      m[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
  memcpy(out, m, sizeof(m));
}

void Mat4Multiply(const float* a, const float* b, float* out)
{
  float m[16];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      m[r * 4 + c] = b[r * 4] * a[c] + b[r * 4 + 1] * a[4 + c] + b[r * 4 + 2] * a[8 + c] +
                     b[r * 4 + 3] * a[12 + c];
  memcpy(out, m, sizeof(m));
}

// Gauss-Jordan with partial pivoting: the general inverse where the 2x2 blocks can't serve.
static bool InvertGaussJordan(const float* source, float* inv)
{
  double m[4][8];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
    {
      m[r][c] = source[r * 4 + c];
      m[r][4 + c] = r == c ? 1.0 : 0.0;
    }
  for (int col = 0; col < 4; col++)
  {
    int pivot = col;
    for (int r = col + 1; r < 4; r++)
      if (fabs(m[r][col]) > fabs(m[pivot][col]))
        pivot = r;
    if (m[pivot][col] == 0.0)
      return false;
    if (pivot != col)
      for (int c = 0; c < 8; c++)
      {
        double t = m[col][c];
        m[col][c] = m[pivot][c];
        m[pivot][c] = t;
      }
    double inv = 1.0 / m[col][col];
    for (int c = 0; c < 8; c++)
      m[col][c] *= inv;
    for (int r = 0; r < 4; r++)
      if (r != col && m[r][col] != 0.0)
      {
        double f = m[r][col];
        for (int c = 0; c < 8; c++)
          m[r][c] -= f * m[col][c];
      }
  }
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      inv[r * 4 + c] = (float)m[r][4 + c];
  return true;
}

// 2x2 helpers on blocks stored as {m00, m01, m10, m11}.
static void Mul2(const float* a, const float* b, float* out)
{
  float m[4] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
                a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
  memcpy(out, m, sizeof(m));
}

static bool Inv2(const float* a, float* out)
{
  float det = a[0] * a[3] - a[1] * a[2];
  if (det == 0.0f || !std::isfinite(det))
    return false;
  float inv = 1.0f / det;
  float m[4] = {a[3] * inv, -a[1] * inv, -a[2] * inv, a[0] * inv};
  memcpy(out, m, sizeof(m));
  return true;
}

// Inverse through the four 2x2 blocks and the Schur complement of the upper-left one; false
// when either block is singular.
static bool InvertByBlocks(const float* s, float* out)
{
  float A[4] = {s[0], s[1], s[4], s[5]};
  float B[4] = {s[2], s[3], s[6], s[7]};
  float C[4] = {s[8], s[9], s[12], s[13]};
  float D[4] = {s[10], s[11], s[14], s[15]};
  float Ai[4], AiB[4], CAi[4], CAiB[4], S[4], Si[4];
  if (!Inv2(A, Ai))
    return false;
  Mul2(Ai, B, AiB);
  Mul2(C, Ai, CAi);
  Mul2(C, AiB, CAiB);
  for (int i = 0; i < 4; i++)
    S[i] = D[i] - CAiB[i];
  if (!Inv2(S, Si))
    return false;
  float TR[4], BL[4], TL[4], t[4];
  Mul2(AiB, Si, TR);  // A^-1 B S^-1, negated below
  Mul2(Si, CAi, BL);  // S^-1 C A^-1, negated below
  Mul2(TR, CAi, t);
  for (int i = 0; i < 4; i++)
    TL[i] = Ai[i] + t[i];
  float m[16] = {TL[0], TL[1], -TR[0], -TR[1], TL[2], TL[3], -TR[2], -TR[3],
                 -BL[0], -BL[1], Si[0], Si[1], -BL[2], -BL[3], Si[2], Si[3]};
  memcpy(out, m, sizeof(m));
  return true;
}

int Mat4Invert(const float* s, float* d)
{
  float m[16];
  if (s[3] == 0.0f && s[7] == 0.0f && s[11] == 0.0f && s[15] == 1.0f)
  {
    // Affine: the 3x3 block by cofactors, then the translation row through it.
    float c00 = s[5] * s[10] - s[6] * s[9];
    float c01 = s[6] * s[8] - s[4] * s[10];
    float c02 = s[4] * s[9] - s[5] * s[8];
    float det = s[0] * c00 + s[1] * c01 + s[2] * c02;
    if (det == 0.0f)
    {
      memcpy(d, gIdentityMatrix4, sizeof(m));
      return 0;
    }
    float inv = 1.0f / det;
    m[0] = c00 * inv;
    m[1] = (s[2] * s[9] - s[1] * s[10]) * inv;
    m[2] = (s[1] * s[6] - s[2] * s[5]) * inv;
    m[4] = c01 * inv;
    m[5] = (s[0] * s[10] - s[2] * s[8]) * inv;
    m[6] = (s[2] * s[4] - s[0] * s[6]) * inv;
    m[8] = c02 * inv;
    m[9] = (s[1] * s[8] - s[0] * s[9]) * inv;
    m[10] = (s[0] * s[5] - s[1] * s[4]) * inv;
    m[3] = m[7] = m[11] = 0.0f;
    m[15] = 1.0f;
    for (int c = 0; c < 3; c++)
      m[12 + c] = -(s[12] * m[c] + s[13] * m[4 + c] + s[14] * m[8 + c]);
    memcpy(d, m, sizeof(m));
    return 1;
  }
  // General: by blocks where their pivots allow, else by elimination; a singular matrix is
  // reported by the result rather than divided by.
  if (InvertByBlocks(s, m) || InvertGaussJordan(s, m))
  {
    memcpy(d, m, sizeof(m));
    return 1;
  }
  memcpy(d, gIdentityMatrix4, sizeof(m));
  return 0;
}

int BoxPlaneSide(const float* mins, const float* maxs, const SPlane* plane)
{
  float d = plane->mDist;
  if (plane->mType < 3)
  {
    int t = plane->mType;
    if (d <= mins[t])
      return 1;
    if (d >= maxs[t])
      return 2;
    return 3;
  }
  float farCorner[3], nearCorner[3];
  for (int i = 0; i < 3; i++)
  {
    bool negative = (plane->mSignBits >> i) & 1;
    farCorner[i] = negative ? mins[i] : maxs[i];
    nearCorner[i] = negative ? maxs[i] : mins[i];
  }
  float dist1 = VecDot(plane->mNormal, farCorner);
  float dist2 = VecDot(plane->mNormal, nearCorner);
  return (dist1 >= d ? 1 : 0) | (dist2 < d ? 2 : 0);
}

int PlaneAxialType(const float* normal)
{
  for (int i = 0; i < 3; i++)
    if (normal[i] == 1.0f)
      return i;
  return 3;
}

void PlaneSignMask(SPlane* plane)
{
  int bits = 0;
  for (int i = 0; i < 3; i++)
    if (plane->mNormal[i] < 0.0f)
      bits |= 1 << i;
  plane->mSignBits = (unsigned char)bits;
}

int RoundUpPow2(int n)
{
  if (n <= 0 || n > (1 << 30))
    return 0;
  int p = 1;
  while (p < n)
    p <<= 1;
  return p;
}

void AnglesToAxes(const float* angles, float* forward, float* right, float* up)
{
  const double toRadians = 0.017453292519943295;
  float sp = (float)sin(angles[0] * toRadians), cp = (float)cos(angles[0] * toRadians);
  float sy = (float)sin(angles[1] * toRadians), cy = (float)cos(angles[1] * toRadians);
  float sr = (float)sin(angles[2] * toRadians), cr = (float)cos(angles[2] * toRadians);
  if (forward)
  {
    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = -sp;
  }
  if (right)
  {
    right[0] = -sr * sp * cy + cr * sy;
    right[1] = -sr * sp * sy - cr * cy;
    right[2] = -sr * cp;
  }
  if (up)
  {
    up[0] = cr * sp * cy + sr * sy;
    up[1] = cr * sp * sy - sr * cy;
    up[2] = cr * cp;
  }
}

// v -= (onto . v) onto, for a unit or zero `onto`.
static void RemoveComponent(float* v, const float* onto)
{
  float d = VecDot(onto, v);
  for (int i = 0; i < 3; i++)
    v[i] -= d * onto[i];
}

void MatrixDecompose(const float* matrix, SMatrixParts* parts, const char* order)
{
  memset(parts, 0, sizeof(*parts));
  memcpy(parts->mTranslation, matrix + 12, 3 * sizeof(float));

  // Axes and scales; rows that are not orthogonal lose their parts along the earlier axes. A
  // zero row gives scale 0 and a zero axis.
  float (*m)[3] = parts->mAxes;
  for (int r = 0; r < 3; r++)
  {
    memcpy(m[r], matrix + r * 4, 3 * sizeof(float));
    for (int k = 0; k < r; k++)
      RemoveComponent(m[r], m[k]);
    parts->mScale[r] = VecNormalize(m[r]);
  }

  float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
              m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
              m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (det < 0.0f)
  {
    for (int r = 0; r < 3; r++)
    {
      parts->mScale[r] = -parts->mScale[r];
      for (int c = 0; c < 3; c++)
        m[r][c] = -m[r][c];
    }
  }

  if (order && !strcmp(order, "xyz"))
  {
    float t = -m[0][2];
    float c = sqrtf(ClampFloat(1.0f - t * t, 0.0f, 1.0f));
    if (c >= 0.00001f)
    {
      parts->mAngles[0] = atan2f(m[1][2], m[2][2]);
      parts->mAngles[1] = atan2f(t, c);
      parts->mAngles[2] = atan2f(m[0][1], m[0][0]);
    }
    else
    {
      parts->mAngles[0] = atan2f(-m[2][1], m[1][1]);
      parts->mAngles[1] = t > 0.0f ? 1.570795f : -1.570795f;
      parts->mAngles[2] = 0.0f;
    }
  }

  float* q = parts->mQuat;
  float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 0.0f)
  {
    float s = sqrtf(trace + 1.0f);
    q[0] = s * 0.5f;
    s = 0.5f / s;
    q[1] = (m[1][2] - m[2][1]) * s;
    q[2] = (m[2][0] - m[0][2]) * s;
    q[3] = (m[0][1] - m[1][0]) * s;
  }
  else
  {
    int i = 0;
    if (m[1][1] > m[0][0])
      i = 1;
    if (m[2][2] > m[i][i])
      i = 2;
    int j = (i + 1) % 3, k = (j + 1) % 3;
    float s = sqrtf(fmaxf(m[i][i] - (m[j][j] + m[k][k]) + 1.0f, 0.0f));
    if (s == 0.0f)
    {
      // Only degenerate (zero) axes get here: no rotation to speak of.
      q[0] = 1.0f;
      q[1] = q[2] = q[3] = 0.0f;
      return;
    }
    q[1 + i] = s * 0.5f;
    s = 0.5f / s;
    q[0] = (m[j][k] - m[k][j]) * s;
    q[1 + j] = (m[i][j] + m[j][i]) * s;
    q[1 + k] = (m[i][k] + m[k][i]) * s;
  }
}

int MatrixDecomposeXYZ(const float* matrix, float* translation, float* scale, float* quat,
                       float* angles)
{
  if (!matrix)
    return 0;
  SMatrixParts parts;
  MatrixDecompose(matrix, &parts, "xyz");
  if (translation)
    memcpy(translation, parts.mTranslation, sizeof(parts.mTranslation));
  if (scale)
    memcpy(scale, parts.mScale, sizeof(parts.mScale));
  if (quat)
    memcpy(quat, parts.mQuat, sizeof(parts.mQuat));
  if (angles)
    memcpy(angles, parts.mAngles, sizeof(parts.mAngles));
  return 1;
}
