// Quillax's part of the reset between tests.
#include "Platform/D3D8/D3D8.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "Shared/RendMemory.h"
#include "tests/support/ProcessState.h"

namespace
{
// Every Direct3D console-variable record as registered, and the back-end's process-wide values.
std::vector<CKeptValue> QuillaxValues()
{
  std::vector<CKeptValue> kept = {gbRestart,          gTexVariants,      gCullMode,
                                  gMaxTextureSize,    gStencilTestState, gStencilTestFrames,
                                  gStencilTestTime,   gbDeviceLost,      gLastKey,
                                  gClearColor,        gpVidGamma};
  for (SHostCVar* v : gD3D8CVars)
    kept.emplace_back(*v);
  return kept;
}
const std::vector<CKeptValue> kQuillaxValues = QuillaxValues();
}  // namespace

void ReleaseDeviceState()
{
  // The terrains' pools hold the device's buffers and blocks of the test's host.
  FreeTerrainPools();
  // The renderer's device and window; the stand-in keeps no adapter or failure a test scripted.
  if (gpRenderD3D)
  {
    gpRenderD3D->mfUnSetRes();
    gpRenderD3D->mfDestroyWindow();
  }
  ResetD3D8StandIn();
  // Quillax's suites check the calls the renderer made.
  D3D8StandIn().mbRecording = true;
  RendDelete(gpVideoTexels);
  gpVideoTexels = nullptr;
  gnVideoSurface = 0;
}

void ResetBackEndState()
{
  RestoreKept(kQuillaxValues);
}
