// Vectors, planes and matrices. Vectors are three floats; matrices are row after row, 3x3 as nine
// floats and 4x4 as sixteen. Transforms keep their translation in the fourth row (elements 12 to
// 14): points are row vectors multiplied from the left.
#pragma once

#include <cstdint>

// A plane as the world, the patch collision and the frustum keep it (20 bytes, file layout).
struct SPlane
{
  float mNormal[3];
  float mDist;                  // normal . point for points on the plane
  unsigned char mType;          // 0, 1, 2: normal is the x, y or z axis; 3 otherwise
  unsigned char mSignBits;      // bit i: normal component i is negative (PlaneSignMask)
  unsigned char mNearestNormal; // index into gVertexNormals
  unsigned char mPad;
};
static_assert(sizeof(SPlane) == 20, "plane record layout");

// Always inlined, also where the build inlines little: an instrumented build then checks the reads
// of a caller's local vectors once, with the caller, rather than at every call.
__attribute__((always_inline)) inline float VecDot(const float* a, const float* b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

__attribute__((always_inline)) inline void VecCross(const float* a, const float* b, float* out)
{
  float x = a[1] * b[2] - a[2] * b[1];
  float y = a[2] * b[0] - a[0] * b[2];
  float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Normalises in place; a zero vector is left as it is. Returns the length it had.
float VecNormalize(float* v);

// Index 0..161 of the gVertexNormals entry nearest the direction (ties keep the lower index);
// 0 for a null or zero direction or one with no positive dot.
int VecNearestNormalIndex(const float* direction);
// p projected onto the plane through the origin with normal n: p - (n.p / n.n) n. A zero normal
// gives p.
void VecProjectOnPlane(float* out, const float* p, const float* n);
// A unit vector perpendicular to the direction (built from the axis of its least component).
void VecPerpendicular(float* out, const float* direction);
// The point rotated about the unit axis by degrees.
void VecRotateAroundAxis(float* out, const float* axis, const float* point, float degrees);

// out = a * b. out may be a or b.
void Mat3Multiply(const float* a, const float* b, float* out);
// out = b * a: the second argument's rows times the first's columns. out may be a or b.
void Mat4Multiply(const float* a, const float* b, float* out);
// Inverts source into destination (they may be the same). A singular matrix gives the identity
// and 0; 1 otherwise.
int Mat4Invert(const float* source, float* destination);
extern const float gIdentityMatrix4[16];

// 1 when the box lies wholly in front of the plane, 2 wholly behind, 3 across it.
int BoxPlaneSide(const float* mins, const float* maxs, const SPlane* plane);
// 0, 1 or 2 when the x, y or z component is exactly 1, else 3.
int PlaneAxialType(const float* normal);
void PlaneSignMask(SPlane* plane);
// The least power of two not below n; 0 for n of 0 or less, and above 2^30 where none fits.
int RoundUpPow2(int n);

// Axes of the angles (pitch, yaw, roll in degrees); any output may be null.
void AnglesToAxes(const float* angles, float* forward, float* right, float* up);

struct SMatrixParts
{
  float mTranslation[3];
  float mScale[3];
  float mAngles[3];   // radians
  float mQuat[4];     // w, x, y, z
  float mAxes[3][3];  // the axis rows, normalised
};

// Splits a bone matrix (axis rows 0 to 2, translation row 3) into its parts. Only the order
// "xyz" gives angles; for any other order they are 0.
void MatrixDecompose(const float* matrix, SMatrixParts* parts, const char* order);
// MatrixDecompose with "xyz", copied into the outputs that are given. 0 for a null matrix.
int MatrixDecomposeXYZ(const float* matrix, float* translation, float* scale, float* quat,
                       float* angles);
