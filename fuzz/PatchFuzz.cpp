// A patch's control grid from arbitrary bytes, through the tessellator, the collision builder and
// a few traces and position tests: width and height (signed bytes), the subdivision allowance in
// quarter units, then control points of ten floats each (missing ones are zero).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/CurvWorld.h"
#include "RenderDll/Common/Models/Curve.h"
#include "tools/WorldLoadHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static SWorldLoadHost fuzz("yelvar-patchfuzz");
  static SCurveVertex points[MAX_PGRID_SIZE * MAX_PGRID_SIZE];
  if (size < 3)
    return 0;
  const int width = (int8_t)data[0], height = (int8_t)data[1];
  char allowance[32];
  snprintf(allowance, sizeof(allowance), "%g", data[2] / 4.0);
  fuzz.mpHost->mVariables.Set("r_CurveSubdivisions", allowance);
  // Only the points a grid of this size reads are filled (the rest of the array is never read):
  // clearing all of it took longer than a small patch's build.
  const size_t wanted = (size_t)(width < 0 ? -width : width) * (size_t)(height < 0 ? -height : height);
  const size_t bytes = (wanted < MAX_PGRID_SIZE * MAX_PGRID_SIZE ? wanted : MAX_PGRID_SIZE * MAX_PGRID_SIZE) *
                       sizeof(SCurveVertex);
  const size_t given = size - 3 < bytes ? size - 3 : bytes;
  memcpy(points, data + 3, given);
  memset((uint8_t*)points + given, 0, bytes - given);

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
