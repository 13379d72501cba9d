// Quillax's 16-bit render batch filled, in vertices per second: 100,000 vertices of one-quad faces
// through the common fill code into the device's locked vertex and index buffers (the batch starts
// again where 16-bit indices end), against a copy of the same vertex bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DRenderBuffer.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

namespace
{
const int kVertices = 100000;
const int kQuads = kVertices / 4;

// A host, a renderer with a device on the stand-in and the largest batch 16-bit indices reach, an
// effector of one merged layer (base texture and lightmap), and the faces to fill.
struct SFillRun
{
  CHostStandIn mHost;
  SEffector* mpEf = nullptr;
  STexPic mPics[2]{};
  STexLayer mTex[2]{};
  SWorldElementVertex mQuad[4]{};
  int mIndices[6] = {0, 1, 2, 2, 1, 3};
  std::vector<CREFace> mFaces;

  SFillRun() : mFaces(kQuads)
  {
    for (const char* v : {"vid_width=640", "vid_height=480", "vid_fullscreen=0", "vid_colordepth=32"})
    {
      const std::string s(v);
      mHost.mVariables.Define(s.substr(0, s.find('=')).c_str(), s.substr(s.find('=') + 1).c_str());
    }
    PackageRenderConstructor(0, 0, &mHost.mServices);
    snprintf(gDriverName, 80, "%s", "Quillax.Auto");
    gpRenderD3D->mfSetWindow(640, 480, 0);
    gpRenderD3D->mfSetRes();
    mHost.mVariables.Set("d3d8_RB_Verts", "65536");
    mHost.mVariables.Set("d3d8_RB_Tris", "32768");
    gpRenderD3D->mfAllocRenderBuffer();

    mpEf = RendNewTagged<SEffector>("new SEffector");
    mpEf->mVertexFormat = 5;  // base and lightmap coordinates in the vertex, no colour
    mpEf->mLayers.Grow(1);
    SEfLayer& layer = mpEf->mLayers[0];
    memset((void*)&layer, 0, sizeof(layer));
    layer.mState = 0x100;
    for (int k = 0; k < 2; k++)
    {
      mTex[k].mpTexture = &mPics[k];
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

SFillRun& Run()
{
  static SFillRun run;
  return run;
}

void BM_Batch16FillAndLocks(benchmark::State& state)
{
  SFillRun& run = Run();
  for (auto _ : state)
  {
    gpRender->mfRB_Begin(run.mpEf, 0);
    for (CREFace& f : run.mFaces)
      f.mfFillRB();
    mfRB_Unlock();
    benchmark::DoNotOptimize(gRenderBatch.mpVerts);
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
  state.SetLabel(gRenderBatch.mpVB && gRenderBatch.mnVerts > 0 ? "vertices" : "no buffer");
}
BENCHMARK(BM_Batch16FillAndLocks);

// The reference: the same vertex bytes copied once.
void BM_CopyVertices(benchmark::State& state)
{
  const size_t bytes = (size_t)kVertices * gRBVertexFormats[1].mnStride;
  std::vector<unsigned char> in(bytes, 1), out(bytes);
  for (auto _ : state)
  {
    memcpy(out.data(), in.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_CopyVertices);
}  // namespace

YELVAR_BENCHMARK_MAIN()
