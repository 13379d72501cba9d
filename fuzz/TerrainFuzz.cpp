// Reads arbitrary bytes as a terrain's three files and builds it, then walks it from a camera and
// traces points and boxes through it. Byte 0 chooses the size (32, 64 or 96 cells) and the cover
// wrap; two 16-bit little-endian lengths follow, of the height map and of the static map; the
// rest is the static map's companion list.
#include <cstdint>
#include <cstdio>
#include <string>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/RenderView.h"
#include "Shared/HostServices.h"
#include "tools/WorldLoadHost.h"

namespace
{
void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return;
  fwrite(data, 1, size, f);
  fclose(f);
}

float Trace(CRETerrain* t, float half, const float* start, const float* end, int variant)
{
  STraceWork w{};
  for (int k = 0; k < 3; k++)
  {
    w.mMins[k] = (start[k] < end[k] ? start[k] : end[k]) - half;
    w.mMaxs[k] = (start[k] > end[k] ? start[k] : end[k]) + half;
  }
  for (int s = 0; s < 8; s++)
    for (int k = 0; k < 3; k++)
      w.mOffsets[s][k] = (s >> k & 1) ? half : -half;
  STraceResult r{};
  r.mFraction = 1;
  t->mfTrace(&w, start, end, &r, variant);
  SPlane* plane = nullptr;
  float depth = 0;
  t->mfPositionTest(&w, end, &plane, &depth);
  return r.mFraction;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static SWorldLoadHost fuzz("yelvar-terrainfuzz");
  gTerrainsPath = &fuzz.mDir[0];
  if (size < 5)
    return 0;
  const int cells = 32 * (1 + data[0] % 3), wrap = (data[0] >> 2) * 4;
  size_t heightBytes = data[1] | data[2] << 8, staticBytes = data[3] | data[4] << 8;
  data += 5, size -= 5;
  heightBytes = heightBytes < size ? heightBytes : size;
  WriteFile(fuzz.mDir + "/f.hmp", data, heightBytes);
  data += heightBytes, size -= heightBytes;
  staticBytes = staticBytes < size ? staticBytes : size;
  WriteFile(fuzz.mDir + "/f.smp", data, staticBytes);
  WriteFile(fuzz.mDir + "/f.txt", data + staticBytes, size - staticBytes);

  CRETerrain* t = static_cast<CRETerrain*>(TerrainCreate());
  std::string text = "HeightMap = f.hmp StaticMap = f.smp HeightScale = 1 CoverWrap = " +
                     std::to_string(wrap) + " TWidth = " + std::to_string(cells) +
                     " THeight = " + std::to_string(cells);
  SEffector ef{};
  t->mfCompile(&ef, &text[0]);

  // A walk from above the middle, seeing everything, and traces down and across.
  r_NoCull.mIntValue = 1;
  gCurView.mOrigin[0] = gCurView.mOrigin[1] = cells / 2.0f;
  gCurView.mOrigin[2] = 100;
  t->mfWalk();
  const float c = cells / 2.0f;
  const float down[2][3] = {{c + 0.3f, c - 0.7f, 1e4f}, {c + 0.3f, c - 0.7f, -1e4f}};
  const float across[2][3] = {{-5, -3, 50}, {(float)cells + 5, (float)cells + 2, -20}};
  for (int variant : {0, 1})
    for (float half : {0.0f, 6.0f})
    {
      Trace(t, half, down[0], down[1], variant);
      Trace(t, half, across[0], across[1], variant);
    }
  RendElementDelete(t);
  fuzz.mpHost->mConsole.Clear();
  return 0;
}
