// The per-vertex evaluation of a full batch, in vertices per second: a travelling sine deform,
// the layer's two coordinate sets (base with a scroll, lightmap) and its colours from the
// element's colours scaled by the overbright factor; against a copy of the batch's vertex bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Parvane_dll/GLRenderBatch.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

namespace
{
const int kVerts = 1024;   // the default batch limit

// A host, a renderer that is never opened, and a full batch of format 1 on a block of its own.
struct SEvalRun
{
  CHostStandIn mHost;
  std::vector<unsigned char> mBlock;
  SEffector mEf{};
  SEfLayer mLayer{};
  STexLayer mTex[2]{};
  STexEvalUV mScroll{};

  SEvalRun()
  {
    PackageRenderConstructor(0, 0, &mHost.mServices);
    MAX_RENDVERTS = kVerts;
    MAX_RENDTRIS = 2 * kVerts;
    const SRBLayout l = RBLayoutFor(kVerts, 2 * kVerts, false);
    mBlock.assign(l.mnBytes, 0);
    RBCarveBlock(gRenderBatch, mBlock.data(), l, false);
    RBFillTables();
    memcpy(gRBEvalFuncs, RBEvalFuncsDefault, sizeof(gRBEvalFuncs));
    gpRender->mfInvOverbright = 0.5f;

    SRenderBatch& rb = gRenderBatch;
    rb.mnStride = gRBVertexFormats[1].mnStride;
    rb.mnColorOffset = gRBVertexFormats[1].mnColorOffset;
    rb.mnTexCoordOffset = gRBVertexFormats[1].mnTexCoordOffset;
    rb.mnVerts = kVerts;
    rb.mpEffector = &mEf;
    for (int i = 0; i < kVerts; i++)
    {
      float* p = (float*)(rb.mpVerts + (size_t)i * rb.mnStride);
      p[0] = (float)(i % 32) * 16.0f;
      p[1] = (float)(i / 32) * 16.0f;
      p[2] = 64.0f;
      rb.mpNormals[i] = SRBNormal{0, 0, 1, 0};
      rb.mpTexCoords[2 * i] = p[0] / 256.0f;
      rb.mpTexCoords[2 * i + 1] = p[1] / 256.0f;
      rb.mpLMTexCoords[2 * i] = p[0] / 1024.0f;
      rb.mpLMTexCoords[2 * i + 1] = p[1] / 1024.0f;
      rb.mpColors[i] = 0xFF808080u + (uint32_t)i;
    }

    SDeform d{};
    d.mType = 1;
    d.mWave = SWaveForm{1, 0, 2, 0, 0.5f, 0};
    d.mInvDiv = 1.0f / 64;
    mEf.mDeforms.AddElem(d);

    mScroll.mnKind = TM_SCROLL;
    mScroll.mU = 0.1f;
    mScroll.mV = 0.05f;
    for (int k = 0; k < 2; k++)
    {
      mTex[k].mpTexture = reinterpret_cast<STexPic*>(&mEf);  // only tested for null
      mTex[k].mnTexGen = k == 0 ? eGenTC_Base : eGenTC_Lightmap;
      mLayer.mTexLayers.AddElem(&mTex[k]);
    }
    mTex[0].mTexMods.AddElem(&mScroll);
    mLayer.mnRgbGen = 4;
    mLayer.mnAlphaGen = 0;
  }
  ~SEvalRun()
  {
    mEf.mDeforms.Free();
    mLayer.mTexLayers.Free();
    mTex[0].mTexMods.Free();
    gRenderBatch.mpEffector = nullptr;
    gRenderBatch.mnVerts = 0;
    RBCarveBlock(gRenderBatch, nullptr, SRBLayout{}, false);
    delete gpRender;
    gpRender = nullptr;
  }
};

void BM_CopyBatchVertices(benchmark::State& state)
{
  SEvalRun run;
  const size_t bytes = (size_t)kVerts * gRenderBatch.mnStride;
  std::vector<unsigned char> out(bytes);
  for (auto _ : state)
  {
    memcpy(out.data(), gRenderBatch.mpVerts, bytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerts);
}
BENCHMARK(BM_CopyBatchVertices);

void BM_EvaluateBatch(benchmark::State& state)
{
  SEvalRun run;
  float t = 0;
  for (auto _ : state)
  {
    gTime = t;
    t += 0.001f;
    gpRender->mfEvalDeforms();
    gpRender->mfEvalTexCoords(&run.mLayer);
    gpRender->mfEvalColors(&run.mLayer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerts);
}
BENCHMARK(BM_EvaluateBatch);

}  // namespace

YELVAR_BENCHMARK_MAIN()
