// Parvane's part of the reset between tests.
#include <cstring>

#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLLight.h"
#include "RenderDll/Parvane_dll/GLLog.h"
#include "RenderDll/Parvane_dll/GLPShader.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "RenderDll/Parvane_dll/GLShadowVolume.h"
#include "RenderDll/Parvane_dll/GLTextures.h"
#include "Shared/RendMemory.h"
#include "tests/support/ProcessState.h"

namespace
{
// Every OpenGL console-variable record as registered, and the device's values: upload format and
// size limit, cull and view state, the stencil speed test and the shadow volumes a view keeps,
// the cached host gamma variable.
std::vector<CKeptValue> ParvaneValues()
{
  std::vector<CKeptValue> kept = {gTexUploadFormat,  gMaxTextureSize,
                                  gLightmapTexBase,  gLightmapTexFormat, gCullMode,
                                  gClearColor,       gStencilTestState, gStencilTestFrames,
                                  gStencilTestTime,  gpVidGamma,        gbRestart,  gLastKey,
                                  gbNVParseTSInitialized, gnShadowVolumes, gnShadowVolumeVerts,
                                  gnShadowVolumesView};
  for (SHostCVar* v : gGLCVars)
    kept.emplace_back(*v);
  return kept;
}
const std::vector<CKeptValue> kParvaneValues = ParvaneValues();
}  // namespace

void ReleaseDeviceState()
{
  // The lightmap pixel buffer, released while the driver is still bound.
  GL_FreeLightmapPBuffer();
  // The renderer's window, render buffer and driver library; every entry point and extension flag
  // goes back to null, including the ones a test set by hand.
  if (gpRenderOGL)
  {
    if (gpRenderOGL->mGLC.mhWnd || gpRenderOGL->mGLC.mhGLRC)
      gpRenderOGL->mfDestroyWindow();
    gpRenderOGL->mfFreeRenderBuffer();
    gpRenderOGL->mfUnloadLibrary();
  }
  for (const SGLListItem& item : gGLList)
  {
    *item.mpFlag = 0;
    if (item.mpSlot)
      memset(item.mpSlot, 0, sizeof(void*));
  }
  GLLogReset();
  // The video surface's frame buffer; its record goes with the texture table.
  RendDelete(gVideoBuffer);
  gVideoBuffer = nullptr;
  gnVideoSurface = 0;
}

void ResetBackEndState()
{
  RestoreKept(kParvaneValues);
}
