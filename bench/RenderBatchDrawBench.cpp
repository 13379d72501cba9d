// The render batch filled and drawn, in vertices per second: a batch start, lightmapped faces of
// one quad each filled until the batch is full, and its end through the layer's two-texture draw,
// on the recording driver with recording off; against a copy of the batch's vertex bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "Platform/WGL/RecordingGL.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

namespace
{
const int kQuads = 255;    // the most quads a default batch (1024 vertices) takes

// A host, a renderer on the recording driver with the batch allocated, an effector of one
// merged layer (base texture and lightmap), and the faces to fill.
struct SDrawRun
{
  CHostStandIn mHost;
  SEffector* mpEf = nullptr;
  STexPic mPics[2]{};
  STexLayer mTex[2]{};
  SWorldElementVertex mQuad[4]{};
  int mIndices[6] = {0, 1, 2, 2, 1, 3};
  std::vector<CREFace> mFaces;

  SDrawRun() : mFaces(kQuads)
  {
    PackageRenderConstructor(0, 0, &mHost.mServices);
    RegisterRecordingGL("RecGL.dll");
    RecordingGL().mExtensions = "GL_ARB_multitexture GL_EXT_compiled_vertex_array";
    RecordingGL().mbRecording = false;
    snprintf(gDriverName, 80, "%s", "OpenGL.RecGL");
    gpRenderOGL->mfLoadLibrary();
    gbHas_GL = 1;
    gpRenderOGL->mfFindProcs(0);
    gpRenderOGL->mFeatures = RFT_MULTITEXTURE;
    gpRenderOGL->mfAllocRenderBuffer();

    mpEf = RendNewTagged<SEffector>("new SEffector");
    mpEf->mVertexFormat = 5;  // base and lightmap coordinates in the vertex, no colour
    mpEf->mCull = 2;
    mpEf->mpfnRender = &CRender3DOpenGL::mfRenderEffector;
    mpEf->mLayers.Grow(1);
    SEfLayer& layer = mpEf->mLayers[0];
    memset((void*)&layer, 0, sizeof(layer));
    layer.mState = 0x100;
    for (int k = 0; k < 2; k++)
    {
      mPics[k].mBind = 300 + k;
      mTex[k].mpTexture = &mPics[k];
      mTex[k].mnColorOp = 1;
      mTex[k].mnTexGen = (uint8_t)(k ? eGenTC_Lightmap : eGenTC_Base);
      layer.mTexLayers.AddElem(&mTex[k]);
    }
    mTex[1].mbLightmap = 1;

    for (int v = 0; v < 4; v++)
    {
      mQuad[v].mPos[0] = (float)(v & 1) * 64;
      mQuad[v].mPos[1] = (float)(v >> 1) * 64;
      mQuad[v].mSt[0] = mQuad[v].mLmSt[0] = (float)(v & 1);
      mQuad[v].mSt[1] = mQuad[v].mLmSt[1] = (float)(v >> 1);
    }
    for (CREFace& f : mFaces)
    {
      f.mbShared = 1;
      f.mpVerts = mQuad;
      f.mnVerts = 4;
      f.mpIndices = mIndices;
      f.mnIndices = 6;
    }
  }
};

SDrawRun& Run()
{
  static SDrawRun run;
  return run;
}

void BM_BatchFillAndDraw(benchmark::State& state)
{
  SDrawRun& run = Run();
  for (auto _ : state)
  {
    gpRender->mfRB_Begin(run.mpEf, 0);
    for (CREFace& f : run.mFaces)
      f.mfFillRB();
    gpRender->mfRB_End();
    benchmark::DoNotOptimize(gRenderBatch.mpVerts);
  }
  state.SetItemsProcessed(state.iterations() * kQuads * 4);
  state.SetLabel(gRenderBatch.mnVerts == kQuads * 4 ? "vertices" : "short batch");
}
BENCHMARK(BM_BatchFillAndDraw);

// The reference: the batch's vertex bytes copied once.
void BM_CopyBatchVertices(benchmark::State& state)
{
  SDrawRun& run = Run();
  const size_t bytes = (size_t)kQuads * 4 * gRBVertexFormats[1].mnStride;
  std::vector<unsigned char> out(bytes);
  (void)run;
  for (auto _ : state)
  {
    memcpy(out.data(), gRenderBatch.mpVerts, bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kQuads * 4);
}
BENCHMARK(BM_CopyBatchVertices);
}  // namespace

YELVAR_BENCHMARK_MAIN()
