// A 128 x 128 lightmap page re-blended with four light styles, in texels per second: in software
// on the recording driver with recording off, against a copy of the page's bytes; then on Mesa,
// in software and through the pixel buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "Host/Host.h"
#include "Platform/WGL/RecordingGL.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLLight.h"
#include "RenderDll/Parvane_dll/GLPBuffer.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "tests/support/MesaWindow.h"
#include "RenderDll/Parvane_dll/GLRender.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

namespace
{
const int kStyles = 4;
const int kTexels = LIGHTMAP_SIZE * LIGHTMAP_SIZE;

// The renderer a run makes on its host, deleted before the host goes: it keeps the host's
// services, and the plug-in makes no second renderer while it lives.
struct SRunRenderer
{
  CRender3D* mp;
  explicit SRunRenderer(CHostStandIn& host) : mp(PackageRenderConstructor(0, 0, &host.mServices)) {}
  ~SRunRenderer() { delete mp; }
};

// A world of one page, and one surface covering the page with four styles of whole-page
// patches; made on a host whose renderer exists, freed before it goes.
struct SStyleWorld
{
  CModelBsp* mpWorld = nullptr;
  STexPic mPage{};
  std::vector<uint8_t> mPatch;
  SLightStyle mStyles[kStyles]{};
  SSurface mSurface{};

  SStyleWorld() : mPatch((size_t)kTexels * 3, 90)
  {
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
  ~SStyleWorld()
  {
    gDirtyLightmapLists[0] = nullptr;
    RendDelete(mpWorld->mpLightmaps);
    mpWorld->mpLightmaps = nullptr;
    gpWorld = nullptr;
    delete mpWorld;
  }
};

// A host, a renderer on the recording driver and the world.
struct SStyleRun
{
  CHostStandIn mHost;
  SRunRenderer mRenderer{mHost};
  SStyleWorld mWorld;

  SStyleRun()
  {
    if (!mRenderer.mp)
      return;
    RegisterRecordingGL("RecGL.dll");
    RecordingGL().mbRecording = false;
    snprintf(gDriverName, 80, "%s", "OpenGL.RecGL");
    gpRenderOGL->mfLoadLibrary();
    gbHas_GL = 1;
    gpRenderOGL->mfFindProcs(0);
  }
};

void BM_StyleReblendSoftware(benchmark::State& state)
{
  SStyleRun run;
  if (!run.mRenderer.mp)
  {
    state.SkipWithError("no renderer");
    return;
  }
  for (auto _ : state)
  {
    gpLight->mfUpdateStyles(&run.mWorld.mPage);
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

// A window and context on Mesa, the page uploaded with the lightmap brackets (which make the
// pixel buffer when the driver has it), the styles' texels in an atlas page of their own.
struct SMesaStyleRun
{
  CHostStandIn mHost;
  SRunRenderer mRenderer{mHost};
  SMesaWindow mMesa;
  std::unique_ptr<SStyleWorld> mpWorld;
  STexPic* mpPage = nullptr;
  int mbHadPBuffer = 0;
  std::string mError;

  explicit SMesaStyleRun(bool viaPBuffer)
  {
    if (!mRenderer.mp)
    {
      mError = "no renderer";
      return;
    }
    // The system library, not the recording driver an earlier run may have left bound.
    CRender3DOpenGL* gl = gpRenderOGL;
    gl->mfUnloadLibrary();
    gDriverName[0] = 0;
    gl->mfLoadLibrary();
    gbHas_GL = 1;
    gl->mfFindProcs(0);
    mError = mMesa.Open("StyleBench", 16, 16);
    gl->mGLC.mhDC = mMesa.mDC;
    gl->mGLC.mhGLRC = mMesa.mRC;
    if (!mError.empty())
      return;
    gl->mfFindProcs(1);
    gl->mfCheckExtensions();
    gMaxTextureSize = 1024;
    gTexUploadFormat = GL_RGBA;
    gl->mfSetDefaultState();
    mbHadPBuffer = gbHas_WGL_ARB_pbuffer;
    if (!viaPBuffer)
      gbHas_WGL_ARB_pbuffer = 0;

    mpWorld.reset(new SStyleWorld);
    std::vector<uint8_t> atlas(LIGHTMAP_PAGE_BYTES, 90);
    gpLight->mfBeginUploadBlocks(mpWorld->mpWorld);
    gpLight->mfUploadBlock(mpWorld->mpWorld->mpLightmaps);
    gpLight->mfUploadBlock(atlas.data());
    gpLight->mfEndUploadBlocks();
    if (viaPBuffer && !gLightmapPBuffer)
      mError = "no pixel buffer on this driver";
    mpPage = gLightmapPics[0];
    for (SLightStyle& style : mpWorld->mStyles)
      style.mpPage = gLightmapPics[1];
  }
  // The pixel buffer, the world and the renderer's textures go while the window's context is
  // current; the renderer does not own the window, so it lets go of its handles first.
  ~SMesaStyleRun()
  {
    GL_FreeLightmapPBuffer();
    gbHas_WGL_ARB_pbuffer = mbHadPBuffer;
    mpWorld.reset();
    if (gpRenderOGL)
    {
      gpRenderOGL->mGLC.mhDC = nullptr;
      gpRenderOGL->mGLC.mhGLRC = nullptr;
    }
    delete mRenderer.mp;
    mRenderer.mp = nullptr;
    mMesa.Close();
  }
};

// Argument 0: software on Mesa; 1: through the pixel buffer.
void BM_StyleReblendMesa(benchmark::State& state)
{
  SMesaStyleRun run(state.range(0) != 0);
  if (!run.mError.empty() || !run.mpPage)
  {
    state.SkipWithError(run.mError.empty() ? "no lightmap page" : run.mError.c_str());
    return;
  }
  for (auto _ : state)
  {
    gpLight->mfUpdateStyles(run.mpPage);
    // The work is done when the driver has finished it, not when the calls return.
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kTexels);
  state.SetLabel(state.range(0) ? "pixel buffer" : "software");
}
BENCHMARK(BM_StyleReblendMesa)->Arg(0)->Arg(1)->UseRealTime();
}  // namespace

YELVAR_BENCHMARK_MAIN()
