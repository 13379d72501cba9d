// The 2D layer of a full console of text: 2,000 glyph quads of four fonts added to the screen
// polygon list and flushed, one batch per run of a font, on the recording driver with recording
// off; against a copy of the quads' vertex bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "Platform/WGL/RecordingGL.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

namespace
{
const int kQuads = 2000;
const int kFonts = 4;
const int kLine = 80;      // glyphs of one font in a row: a console line

// A host, a renderer on the recording driver with the batch allocated, and four font effectors
// of one blended texture layer each, in the effector table.
struct SConsoleRun
{
  CHostStandIn mHost;
  SEffector* mpEf[kFonts] = {};
  STexPic mPics[kFonts]{};
  STexLayer mTex[kFonts]{};

  SConsoleRun()
  {
    PackageRenderConstructor(0, 0, &mHost.mServices);
    RegisterRecordingGL("RecGL.dll");
    RecordingGL().mExtensions = "GL_EXT_compiled_vertex_array";
    RecordingGL().mbRecording = false;
    snprintf(gDriverName, 80, "%s", "OpenGL.RecGL");
    gpRenderOGL->mfLoadLibrary();
    gbHas_GL = 1;
    gpRenderOGL->mfFindProcs(0);
    gpRenderOGL->mFeatures = 0;
    gpRenderOGL->mfAllocRenderBuffer();

    for (int f = 0; f < kFonts; f++)
    {
      SEffector* ef = RendNewTagged<SEffector>("new SEffector");
      snprintf(ef->mName, sizeof(ef->mName), "Font_%d", f);
      ef->mId = gEffectors.Num();
      ef->mSort = 3;
      ef->mSortKey = (uint32_t)ef->mSort << 28 | (uint32_t)ef->mId << 7;
      ef->mVertexFormat = 3;  // coordinates and colour in the vertex
      ef->mCull = 2;
      ef->mpfnRender = &CRender3DOpenGL::mfRenderEffector;
      ef->mLayers.Grow(1);
      SEfLayer& layer = ef->mLayers[0];
      memset((void*)&layer, 0, sizeof(layer));
      layer.mState = 0x10065;  // alpha blending over the screen
      layer.mnRgbGen = layer.mnAlphaGen = 1;
      mPics[f].mBind = 300 + f;
      mTex[f].mpTexture = &mPics[f];
      mTex[f].mnColorOp = 1;
      layer.mTexLayers.AddElem(&mTex[f]);
      gEffectors.AddElem(ef);
      mpEf[f] = ef;
    }
  }
};

SConsoleRun& Run()
{
  static SConsoleRun run;
  return run;
}

void BM_ConsoleTextFlush(benchmark::State& state)
{
  SConsoleRun& run = Run();
  const float colour[4] = {1, 1, 0.5f, 1};
  int batches = 0;
  for (auto _ : state)
  {
    for (int i = 0; i < kQuads; i++)
    {
      SPicRect dst{(i % kLine) * 8, i / kLine * 12, 8, 12}, src{(i * 8) % 256, 0, 8, 12};
      gpRender->mfDrawPartialEf(run.mpEf[i / kLine % kFonts], &dst, &src, colour, 1.0f / 256,
                                1.0f / 256);
    }
    const int before = gpRenderOGL->mnRendEffectors;
    gpRender->mfFlush2D(0);
    batches = gpRenderOGL->mnRendEffectors - before;
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
  state.counters["batches"] = batches;
}
BENCHMARK(BM_ConsoleTextFlush)->Unit(benchmark::kMillisecond);

// The reference: the quads' vertex bytes (32 a vertex) copied once.
void BM_CopyQuadVertices(benchmark::State& state)
{
  const size_t bytes = (size_t)kQuads * 4 * 32;
  std::vector<unsigned char> in(bytes, 1), out(bytes);
  for (auto _ : state)
  {
    memcpy(out.data(), in.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_CopyQuadVertices)->Unit(benchmark::kMillisecond);
}  // namespace

YELVAR_BENCHMARK_MAIN()
