// One frame of a 256 x 256 water procedure (its drops, the field step and image, the refraction
// of the texture's picture) and the conversion of the image through the texture's palette that
// the upload makes, against a plain copy of the same 32-bit texels in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/ProcTextures/WaterProcedure.h"
#include "RenderDll/Common/TexPic.h"
#include "tools/NullBackEnd/NullRender.h"

namespace
{
const int kSide = 256;
const int64_t kTexels = (int64_t)kSide * kSide;

// The host, and a null renderer whose upload takes the converted texels and does nothing more.
CRender3D* Renderer()
{
  static CRender3D* render = [] {
    CHostStandIn* host = new CHostStandIn();
    HostServicesCopy(&host->mServices);
    gpRender = new CRender3DNull(0, 0);
    gpRender->mFeatures = 0;   // the converting upload
    return gpRender;
  }();
  return render;
}

void Copy(benchmark::State& state)
{
  std::vector<uint32_t> src(kTexels, 7), dst(kTexels);
  for (auto _ : state)
  {
    memcpy(dst.data(), src.data(), src.size() * 4);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kTexels);
}

void WaterFrameAndUpload(benchmark::State& state)
{
  Renderer();
  CTexProcedure* p = CTexProcedure::mfCreate("Water", "Bench");
  char text[] = "USize = 256 VSize = 256 WaveAmplitude = 160 FrameRate = 100 "
                "Drop 'PhaseSpot' ( X = 64 Y = 64 Speed = 3 ) Drop 'RainDrops' ( X = 128 Y = 16 "
                "Size = 100 Depth = 250 ) Drop 'Whirly' ( X = 180 Y = 180 Size = 30 Depth = 240 )";
  p->mfLoad(text);
  std::vector<uint8_t> picture(kTexels);
  std::vector<uint32_t> palette(256);
  for (int64_t i = 0; i < kTexels; i++)
    picture[i] = (uint8_t)(i * 7 + i / kSide);
  for (uint32_t i = 0; i < 256; i++)
    palette[i] = i * 0x00010203u;
  STexPic tex{};
  tex.mWidth = tex.mSrcWidth = tex.mHeight = tex.mSrcHeight = kSide;
  tex.Data = picture.data();
  tex.mPalette = (uint8_t*)palette.data();
  STexLayer layer{};
  layer.mpTexture = &tex;
  double time = 0;
  for (auto _ : state)
  {
    // Each bind a frame period later: one step and one upload.
    time += 0.01;
    p->mfSetTexture(time, &layer, 0);
    benchmark::DoNotOptimize(gProcScratch);
  }
  state.SetItemsProcessed(state.iterations() * kTexels);
  CTexProcedure::mfClearAll();
}
}  // namespace

BENCHMARK(Copy);
BENCHMARK(WaterFrameAndUpload);
YELVAR_BENCHMARK_MAIN()
