// A 128 x 128 lightmap page re-blended with four light styles in software, in texels per second,
// on the recording driver with recording off; against a copy of the page's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Host/Host.h"
#include "Platform/WGL/RecordingGL.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

namespace
{
const int kStyles = 4;
const int kTexels = LIGHTMAP_SIZE * LIGHTMAP_SIZE;

// A host, a renderer on the recording driver, a world of one page, and one surface covering the
// page with four styles of whole-page patches.
struct SStyleRun
{
  CHostStandIn mHost;
  CModelBsp* mpWorld = nullptr;
  STexPic mPage{};
  std::vector<uint8_t> mPatch;
  SLightStyle mStyles[kStyles]{};
  SSurface mSurface{};

  SStyleRun() : mPatch((size_t)kTexels * 3, 90)
  {
    PackageRenderConstructor(0, 0, &mHost.mServices);
    RegisterRecordingGL("RecGL.dll");
    RecordingGL().mbRecording = false;
    snprintf(gDriverName, 80, "%s", "OpenGL.RecGL");
    gpRenderOGL->mfLoadLibrary();
    gbHas_GL = 1;
    gpRenderOGL->mfFindProcs(0);

    mpWorld = new CModelBsp;
    gpWorld = mpWorld;
    mpWorld->mnLightmaps = 1;
    mpWorld->mpLightmaps = (uint8_t*)RendAlloc(LIGHTMAP_PAGE_BYTES, "malloc");
    memset(mpWorld->mpLightmaps, 60, LIGHTMAP_PAGE_BYTES);
    mPage.mBind = 0x1100;
    mPage.mLightBlock = 0;
    const float levels[kStyles] = {1.0f, 0.5f, 0.25f, 0.75f};
    for (int i = 0; i < kStyles; i++)
    {
      mStyles[i].mStyle = i;
      mStyles[i].mWidth = mStyles[i].mHeight = LIGHTMAP_SIZE;
      mStyles[i].mpTexels = mPatch.data();
      for (float& c : mStyles[i].mColor)
        c = levels[i];
    }
    mSurface.mnLightStyles = kStyles;
    mSurface.mpLightStyles = mStyles;
    gDirtyLightmapLists[0] = &mSurface;
  }
  ~SStyleRun()
  {
    gDirtyLightmapLists[0] = nullptr;
    RendDelete(mpWorld->mpLightmaps);
    mpWorld->mpLightmaps = nullptr;
    gpWorld = nullptr;
    delete mpWorld;
  }
};

void BM_StyleReblendSoftware(benchmark::State& state)
{
  SStyleRun run;
  for (auto _ : state)
  {
    gpLight->mfUpdateStyles(&run.mPage);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTexels);
}
BENCHMARK(BM_StyleReblendSoftware);

// The reference: copying the page's bytes once.
void BM_PageCopy(benchmark::State& state)
{
  std::vector<uint8_t> from(LIGHTMAP_PAGE_BYTES, 1), to(LIGHTMAP_PAGE_BYTES);
  for (auto _ : state)
  {
    memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTexels);
}
BENCHMARK(BM_PageCopy);
}  // namespace

BENCHMARK_MAIN();
