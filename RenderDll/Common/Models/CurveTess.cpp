// The patch tessellator: refines the control grid where the curve leaves its chord by more than
// r_CurveSubdivisions, puts the points on the curve, drops flat lines, and builds the element
// with the error of each line for its level of detail.
#include <cmath>
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Models/Curve.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "Shared/RendMemory.h"

CTess gTess;

namespace {

// A line closer to its chord than this is flat.
const float FLAT_DEVIATION = 0.1f;
// End vertices this close in every row (or column) make the grid wrap for its normals.
const float WRAP_DISTANCE = 1.0f;
const int FLOATS_PER_VERTEX = sizeof(SCurveVertex) / sizeof(float);

float Distance(const float* a, const float* b)
{
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return sqrtf(VecDot(d, d));
}

// How far the curve through a, b, c passes from the chord a-c at its middle.
float CurveDeviation(const float* a, const float* b, const float* c)
{
  float mid[3], dir[3];
  for (int k = 0; k < 3; k++)
  {
    mid[k] = (a[k] + 2 * b[k] + c[k]) * 0.25f - a[k];
    dir[k] = c[k] - a[k];
  }
  VecNormalize(dir);
  const float along = VecDot(mid, dir);
  for (int k = 0; k < 3; k++)
    mid[k] -= along * dir[k];
  return sqrtf(VecDot(mid, mid));
}

// Maps a step past the grid's end across its seam (skipping the seam's duplicate), or gives -1
// outside a grid that does not wrap.
int GridIndex(int index, int size, bool wraps)
{
  if (wraps)
  {
    if (index < 0)
      index = size - 1 + index;
    else if (index >= size)
      index = index + 1 - size;
  }
  return index >= 0 && index < size ? index : -1;
}

// The neighbour directions of a vertex, as (column step, row step), in turning order.
const int kNeighbours[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

}  // namespace

void CTess::mfMidPoint(const SCurveVertex& a, const SCurveVertex& b, SCurveVertex* out)
{
  const float* pa = &a.mPos[0];
  const float* pb = &b.mPos[0];
  float* po = &out->mPos[0];
  for (int k = 0; k < FLOATS_PER_VERTEX; k++)
    po[k] = (pa[k] + pb[k]) * 0.5f;
}

void CTess::mfTransposeGrid(int width, int height)
{
  const int n = width > height ? width : height;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
    {
      const SCurveVertex t = mGrid[i][j];
      mGrid[i][j] = mGrid[j][i];
      mGrid[j][i] = t;
    }
}

// Refines the column triples of one direction until each follows its curve within the allowed
// deviation or the grid is full, writing each line's error.
void CTess::mfSubdividePass(int* width, int height, float* errors)
{
  for (int k = 0; k < MAX_CURVE_GRID; k++)
    errors[k] = 0;
  const float allowed = r_CurveSubdivisions.mFloatValue;
  for (int i = 2; i < *width;)
  {
    float d = 0;
    for (int j = 0; j < height; j++)
    {
      const float dev = CurveDeviation(mGrid[j][i - 2].mPos, mGrid[j][i - 1].mPos, mGrid[j][i].mPos);
      if (dev > d)
        d = dev;
    }
    if (d < FLAT_DEVIATION)
    {
      errors[i - 1] = CURVE_FLAT_LINE;
      i += 2;
      continue;
    }
    if (*width + 2 > MAX_CURVE_GRID || !(d > allowed))
    {
      errors[i - 1] = 1.0f / d;
      i += 2;
      continue;
    }

    // Split the triple: a p q n c, with q on the curve; the first half is looked at again.
    errors[i] = 1.0f / d;
    for (int j = 0; j < height; j++)
    {
      SCurveVertex* row = mGrid[j];
      memmove(&row[i + 2], &row[i], sizeof(SCurveVertex) * (size_t)(*width - i));
      SCurveVertex p, n;
      mfMidPoint(row[i - 2], row[i - 1], &p);
      mfMidPoint(row[i - 1], row[i + 2], &n);
      row[i - 1] = p;
      mfMidPoint(p, n, &row[i]);
      row[i + 1] = n;
    }
    *width += 2;
  }
}

// The odd lines hold control points; each becomes the point of the curve it controls.
void CTess::mfPutOnCurve(int width, int height)
{
  SCurveVertex lo, hi;
  for (int i = 0; i < width; i++)
    for (int j = 1; j < height - 1; j += 2)
    {
      mfMidPoint(mGrid[j][i], mGrid[j + 1][i], &hi);
      mfMidPoint(mGrid[j][i], mGrid[j - 1][i], &lo);
      mfMidPoint(hi, lo, &mGrid[j][i]);
    }
  for (int j = 0; j < height; j++)
    for (int i = 1; i < width - 1; i += 2)
    {
      mfMidPoint(mGrid[j][i], mGrid[j][i + 1], &hi);
      mfMidPoint(mGrid[j][i], mGrid[j][i - 1], &lo);
      mfMidPoint(hi, lo, &mGrid[j][i]);
    }
}

// Drops the inner lines marked flat; a flat line that moves into the place of a dropped one
// stays.
void CTess::mfRemoveFlatLines(int* width, int* height, float (*errors)[MAX_CURVE_GRID])
{
  for (int i = 1; i < *width - 1; i++)
  {
    if (errors[0][i] != CURVE_FLAT_LINE)
      continue;
    const int after = *width - i - 1;
    for (int j = 0; j < *height; j++)
      memmove(&mGrid[j][i], &mGrid[j][i + 1], sizeof(SCurveVertex) * (size_t)after);
    memmove(&errors[0][i], &errors[0][i + 1], sizeof(float) * (size_t)after);
    (*width)--;
  }
  for (int j = 1; j < *height - 1; j++)
  {
    if (errors[1][j] != CURVE_FLAT_LINE)
      continue;
    const int after = *height - j - 1;
    memmove(&mGrid[j], &mGrid[j + 1], sizeof(mGrid[0]) * (size_t)after);
    memmove(&errors[1][j], &errors[1][j + 1], sizeof(float) * (size_t)after);
    (*height)--;
  }
}

CRECurve* CTess::mfTessCurve(int width, int height, const SCurveVertex* points)
{
  CRECurve* curve = nullptr;
  RGUARD("CTess::mfTessCurve")
  {
    // Only odd sizes make biquadratic patches, and the grid holds at most 65 in each direction:
    // anything else is refused before it is copied.
    if (width <= 2 || height <= 2 || !(width & 1) || !(height & 1) || width > MAX_CURVE_GRID ||
        height > MAX_CURVE_GRID || !points)
    {
      gpConsole->LevelPrintf(3, "Invalid patch matrix (%d x %d)\n", width, height);
      return nullptr;
    }
    for (int j = 0; j < height; j++)
      memcpy(mGrid[j], points + (size_t)j * width, sizeof(SCurveVertex) * (size_t)width);

    // Columns, then rows through the transposed grid; the second transpose turns it back.
    float errors[2][MAX_CURVE_GRID];
    for (int pass = 0; pass < 2; pass++)
    {
      mfSubdividePass(&width, height, errors[pass]);
      mfTransposeGrid(width, height);
      const int w = width;
      width = height;
      height = w;
    }

    mfPutOnCurve(width, height);
    mfRemoveFlatLines(&width, &height, errors);

    // The longer side goes across; reversing the rows keeps the triangles facing the same way.
    if (height > width)
    {
      mfTransposeGrid(width, height);
      const int oldWidth = width, oldHeight = height;
      width = oldHeight;
      height = oldWidth;
      float rebuilt[2][MAX_CURVE_GRID];
      for (int i = 0; i < width; i++)
        rebuilt[0][i] = errors[1][oldHeight - 1 - i];
      for (int i = 0; i < height; i++)
        rebuilt[1][i] = errors[0][i];
      memcpy(errors, rebuilt, sizeof(rebuilt));
      for (int j = 0; j < height; j++)
        for (int i = 0; i < width / 2; i++)
        {
          const SCurveVertex t = mGrid[j][i];
          mGrid[j][i] = mGrid[j][width - 1 - i];
          mGrid[j][width - 1 - i] = t;
        }
    }

    mfCalcNormals(width, height);
    curve = mfCreateRE(width, height, errors);
  }
  RUNGUARD;
  return curve;
}

void CTess::mfCalcNormals(int width, int height)
{
  // Grids whose ends meet get smooth normals across the seam.
  bool wrapWidth = true, wrapHeight = true;
  for (int j = 0; j < height && wrapWidth; j++)
    wrapWidth = Distance(mGrid[j][0].mPos, mGrid[j][width - 1].mPos) <= WRAP_DISTANCE;
  for (int i = 0; i < width && wrapHeight; i++)
    wrapHeight = Distance(mGrid[0][i].mPos, mGrid[height - 1][i].mPos) <= WRAP_DISTANCE;

  for (int j = 0; j < height; j++)
    for (int i = 0; i < width; i++)
    {
      // The first distinct neighbour in each direction, up to three steps away.
      const float* centre = mGrid[j][i].mPos;
      float around[8][3];
      bool good[8];
      for (int k = 0; k < 8; k++)
      {
        good[k] = false;
        for (int dist = 1; dist <= 3; dist++)
        {
          const int x = GridIndex(i + dist * kNeighbours[k][0], width, wrapWidth);
          const int y = GridIndex(j + dist * kNeighbours[k][1], height, wrapHeight);
          if (x < 0 || y < 0)
            break;
          for (int c = 0; c < 3; c++)
            around[k][c] = mGrid[y][x].mPos[c] - centre[c];
          if (VecNormalize(around[k]) > 0)
          {
            good[k] = true;
            break;
          }
        }
      }

      // The normals of the triangles between neighbouring directions, averaged.
      float sum[3] = {0, 0, 0};
      for (int k = 0; k < 8; k++)
      {
        const int next = (k + 1) & 7;
        if (!good[k] || !good[next])
          continue;
        float n[3];
        VecCross(around[next], around[k], n);
        if (VecNormalize(n) > 0)
          for (int c = 0; c < 3; c++)
            sum[c] += n[c];
      }
      float* normal = mGrid[j][i].mNormal;
      for (int c = 0; c < 3; c++)
        normal[c] = sum[c];
      if (!(VecNormalize(normal) > 0))
        normal[0] = normal[1] = normal[2] = 0;
    }
}

CRECurve* CTess::mfCreateRE(int width, int height, const float (*errors)[MAX_CURVE_GRID])
{
  CRECurve* curve = nullptr;
  RGUARD("CTess::mfCreateRE")
  {
    curve = RendNewTagged<CRECurve>("new CRECurve");
    if (!curve)
      return nullptr;
    const size_t count = (size_t)width * height;
    curve->mpVerts = (SCurveVertex*)RendAlloc(count * sizeof(SCurveVertex), "CTess::mfCreateRE");
    curve->mpWidthLodErrors = (float*)RendAlloc(sizeof(float) * (size_t)width, "CTess::mfCreateRE");
    curve->mpHeightLodErrors = (float*)RendAlloc(sizeof(float) * (size_t)height, "CTess::mfCreateRE");
    if (!curve->mpVerts || !curve->mpWidthLodErrors || !curve->mpHeightLodErrors)
    {
      RendElementDelete(curve);
      return nullptr;
    }
    curve->mnWidth = width;
    curve->mnHeight = height;
    memcpy(curve->mpWidthLodErrors, errors[0], sizeof(float) * (size_t)width);
    memcpy(curve->mpHeightLodErrors, errors[1], sizeof(float) * (size_t)height);

    // The vertices row after row, and their bounds.
    for (int k = 0; k < 3; k++)
    {
      curve->mMins[k] = 99999;
      curve->mMaxs[k] = -99999;
    }
    for (int j = 0; j < height; j++)
      for (int i = 0; i < width; i++)
      {
        const SCurveVertex& v = mGrid[j][i];
        curve->mpVerts[(size_t)j * width + i] = v;
        for (int k = 0; k < 3; k++)
        {
          curve->mMins[k] = fminf(curve->mMins[k], v.mPos[k]);
          curve->mMaxs[k] = fmaxf(curve->mMaxs[k], v.mPos[k]);
        }
      }

    // The sphere around the bounds; the world loader gives the level of detail its own.
    for (int k = 0; k < 3; k++)
      curve->mLocalOrigin[k] = (curve->mMins[k] + curve->mMaxs[k]) * 0.5f;
    curve->mMeshRadius = Distance(curve->mLocalOrigin, curve->mMaxs);
    memcpy(curve->mLodOrigin, curve->mLocalOrigin, sizeof(curve->mLodOrigin));
    curve->mLodRadius = curve->mMeshRadius;
  }
  RUNGUARD;
  return curve;
}
