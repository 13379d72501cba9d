// Reads arbitrary bytes as a terrain's three files and its cover texture, builds it (the sectors
// cut their pieces of the cover), then walks it from a camera and traces points and boxes through
// it. The input: byte 0 chooses the size (bits 0-1: 32, 64 or 96 cells) and the cover's kind
// (bits 2-3: none, texels, DXT1, DXT5); a 16-bit little-endian CoverWrap; the cover's width and
// height less one (a byte each); two 16-bit little-endian lengths, of the height map and of the
// static map; the rest is the static map's companion list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/HostServices.h"
#include "tools/NullBackEnd/NullRender.h"
#include "frontends/WorldLoadHost.h"
#include "fuzz/FuzzFile.h"
#include "fuzz/FuzzReusingMemory.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

namespace
{
// The null renderer whose one texture is the input's cover: a record whose pixels the harness
// owns, of exactly the size its kind needs, so that a read past them is caught.
class CCoverRender : public CRender3DNull
{
public:
  CCoverRender() : CRender3DNull(0, 0) {}
  STexPic* mfLoadTexture(const char* name, int, int, int) override
  {
    return mbCover && name && std::string(name) == "cover" ? &mCover : nullptr;
  }
  int mfCreateSubTexture(int, int, int, STexPic*, const unsigned char*, int) override { return 1; }

  // Makes the cover of `kind` (1 texels, 2 DXT1, 3 DXT5; 0 none) and `w` x `h` texels.
  void SetCover(int kind, int w, int h)
  {
    mbCover = kind != 0;
    mCover = STexPic{};
    mCover.mWidth = mCover.mSrcWidth = w;
    mCover.mHeight = mCover.mSrcHeight = h;
    mCover.mbBorrowed = 1;  // the terrain frees no pixels of ours
    mCover.mLoaded = 1;
    const size_t blocks = (size_t)((w + 3) / 4) * (size_t)((h + 3) / 4);
    const size_t bytes = kind == 1 ? (size_t)w * h * 4 : blocks * (kind == 2 ? 8 : 16);
    mCover.mFlags = kind == 2 ? FT_DXT1 : kind == 3 ? FT_DXT5 : 0;
    mCover.mDataSize = kind == 1 ? 0 : (int)bytes;
    mPixels.assign(Pattern().begin(), Pattern().begin() + (std::ptrdiff_t)bytes);
    mCover.Data = mPixels.data();
  }

private:
  // The pixels of the largest cover (256 x 256 texels), made once: a cover takes its first bytes.
  static const std::vector<uint8_t>& Pattern()
  {
    static const std::vector<uint8_t> pattern = [] {
      std::vector<uint8_t> p((size_t)256 * 256 * 4);
      for (size_t i = 0; i < p.size(); i++)
        p[i] = (uint8_t)(i * 31);
      return p;
    }();
    return pattern;
  }

  bool mbCover = false;
  STexPic mCover{};
  std::vector<uint8_t> mPixels;
};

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

// The terrain's files go to memory where the system has a tmpfs: on a disk, creating three files
// an input cost a tenth of its time. Removed at exit.
char sShmDir[] = "/dev/shm/yelvar-terrainfuzz-XXXXXX";

void RemoveShmDir()
{
  for (const char* name : {"/f.hmp", "/f.smp", "/f.txt"})
    std::remove((std::string(sShmDir) + name).c_str());
  std::remove(sShmDir);
}

// The host, the renderer and the terrain directory, once per process.
struct SFuzzTerrainHost
{
  SWorldLoadHost mFuzz{"yelvar-terrainfuzz"};
  CFuzzReusingMemory mMemory{mFuzz.mpHost->mServices.mpMemory};
  CCoverRender* mpRender;
  std::string mDir;
  SFuzzTerrainHost()
  {
    mFuzz.mpHost->mServices.mpMemory = &mMemory;
    PackageRenderConstructor(0, 0, &mFuzz.mpHost->mServices);
    delete gpRender;
    mpRender = new CCoverRender();
    gpRender = mpRender;
    mDir = mFuzz.mDir;
    if (mkdtemp(sShmDir))
    {
      mDir = sShmDir;
      std::atexit(RemoveShmDir);
    }
    gTerrainsPath = &mDir[0];
    r_NoCull.mIntValue = 1;
  }
};
}  // namespace

static int RunInput(const uint8_t* data, size_t size)
{
  // Never destroyed: the renderer and the kept blocks outlive every input.
  static SFuzzTerrainHost& host = *new SFuzzTerrainHost;
  const std::string& dir = host.mDir;
  if (size < 9)
    return 0;
  const int cells = 32 * (1 + (data[0] & 3) % 3), coverKind = (data[0] >> 2) & 3;
  const int wrap = (int16_t)(data[1] | data[2] << 8);
  host.mpRender->SetCover(coverKind, data[3] + 1, data[4] + 1);
  size_t heightBytes = data[5] | data[6] << 8, staticBytes = data[7] | data[8] << 8;
  data += 9, size -= 9;
  heightBytes = heightBytes < size ? heightBytes : size;
  FuzzWriteFile(dir + "/f.hmp", data, heightBytes);
  data += heightBytes, size -= heightBytes;
  staticBytes = staticBytes < size ? staticBytes : size;
  FuzzWriteFile(dir + "/f.smp", data, staticBytes);
  FuzzWriteFile(dir + "/f.txt", data + staticBytes, size - staticBytes);

  CRETerrain* t = static_cast<CRETerrain*>(TerrainCreate());
  std::string text = "HeightMap = f.hmp StaticMap = f.smp HeightScale = 1 CoverTex = cover CoverWrap = " +
                     std::to_string(wrap) + " TWidth = " + std::to_string(cells) +
                     " THeight = " + std::to_string(cells);
  SEffector ef{};
  t->mfCompile(&ef, &text[0]);

  // A walk from above the middle, seeing everything, and traces down and across.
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
  host.mFuzz.mpHost->mConsole.Clear();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzCheckedInput(data, size, RunInput);
}
