// A patch's control grid from arbitrary bytes, through the tessellator, the collision builder and
// a few traces and position tests. The input: width and height (signed bytes), the subdivision
// allowance in quarter units, the patch's origin (three little-endian floats), then control
// points of ten 16-bit little-endian values each (position from the origin, texture, lightmap,
// normal; missing ones are zero). A value is in 1024ths of a unit, but for three codes: 32767 NaN,
// 32766 +infinity, -32768 -infinity.
// Offsets of at most 32 units keep the fuzzer on the shapes of patches: raw floats make nearly
// every input the largest grid the builder allows (one huge point is enough), which costs a
// hundred times a real patch; the world target still feeds patches raw floats. Larger offsets
// mostly buy finer grids at many times the cost (the builder splits cells whose curve leaves its
// chord by 16 units), so here a grid grows with its control points. The origin takes the patch
// anywhere, huge or not a number included.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/CurvWorld.h"
#include "fuzz/FuzzReusingMemory.h"
#include "RenderDll/Common/Models/Curve.h"
#include "frontends/WorldLoadHost.h"

namespace
{
const size_t kHeader = 15;

float Value(const uint8_t* at)
{
  const int16_t code = (int16_t)(at[0] | at[1] << 8);
  switch (code)
  {
    case 32767: return NAN;
    case 32766: return INFINITY;
    case -32768: return -INFINITY;
    default: return code / 1024.0f;
  }
}
}  // namespace

// The host, its large blocks kept from one input to the next: a fine tessellation's vertices and
// their clone pass 128 KB, which the address sanitizer would map afresh for every input.
static SWorldLoadHost& Host()
{
  static SWorldLoadHost fuzz("yelvar-patchfuzz");
  static const bool reusing = (FuzzReuseHostMemory(fuzz.mpHost->mServices), true);
  (void)reusing;
  return fuzz;
}

static int RunInput(const uint8_t* data, size_t size)
{
  SWorldLoadHost& fuzz = Host();
  static SCurveVertex points[MAX_PGRID_SIZE * MAX_PGRID_SIZE];
  if (size < kHeader)
    return 0;
  const int width = (int8_t)data[0], height = (int8_t)data[1];
  char allowance[32];
  snprintf(allowance, sizeof(allowance), "%g", data[2] / 4.0);
  fuzz.mpHost->mVariables.Set("r_CurveSubdivisions", allowance);
  float origin[3];
  memcpy(origin, data + 3, sizeof(origin));
  // Only the points a grid of this size reads are filled (the rest of the array is never read).
  const size_t wanted = (size_t)(width < 0 ? -width : width) * (size_t)(height < 0 ? -height : height);
  const size_t count = wanted < MAX_PGRID_SIZE * MAX_PGRID_SIZE ? wanted : MAX_PGRID_SIZE * MAX_PGRID_SIZE;
  const size_t given = (size - kHeader) / 2;
  for (size_t v = 0; v < count * 10; v++)
  {
    float* value = &points[v / 10].mPos[0] + v % 10;
    *value = v < given ? Value(data + kHeader + 2 * v) : 0.0f;
    if (v % 10 < 3)
      *value += origin[v % 10];
  }

  CRECurve* curve = gTess.mfTessCurve(width, height, points);
  SPatchCollide* pc = CCurvWorld::mfCreatePatchFacets(width, height, points[0].mPos,
                                                      sizeof(SCurveVertex) / sizeof(float));
  if (pc)
  {
    // Points and boxes down through the middle and a corner of the patch's bounds.
    for (int t = 0; t < 4; t++)
    {
      const float half = t & 1 ? 8.0f : 0.0f;
      float start[3], end[3];
      for (int k = 0; k < 2; k++)
        start[k] = end[k] = t & 2 ? pc->mMins[k] : (pc->mMins[k] + pc->mMaxs[k]) / 2;
      start[2] = pc->mMaxs[2] + 16;
      end[2] = pc->mMins[2] - 16;
      STraceWork work{};
      for (int k = 0; k < 3; k++)
      {
        work.mMins[k] = (start[k] < end[k] ? start[k] : end[k]) - half;
        work.mMaxs[k] = (start[k] > end[k] ? start[k] : end[k]) + half;
      }
      for (int s = 0; s < 8; s++)
        for (int k = 0; k < 3; k++)
          work.mOffsets[s][k] = (s >> k & 1) ? half : -half;
      STraceResult result{};
      result.mFraction = 1;
      CCurvWorld::mfTraceThroughPatch(&work, start, end, &result, pc, half == 0);
      SPlane* plane = nullptr;
      float depth = 0;
      CCurvWorld::mfPositionTest(&work, end, pc, &plane, &depth);
    }
  }
  if (curve)
    RendElementDelete(curve->mfClone());
  RendElementDelete(curve);
  PatchCollideFree(pc);
  fuzz.mpHost->mConsole.Clear();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzCheckedInput(data, size, RunInput);
}
