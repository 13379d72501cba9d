// Frame begin and end on the device: the lost device and its recovery, changed variables, the
// log file, the present; and the host's view of a frame.
#include <cmath>
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/FrameLock.h"
#include "RenderDll/Common/HostVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/RenderFrame.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "Shared/ColorF.h"
#include "Shared/Parser.h"

int gbDeviceLost;
int gnD3DDeviceGeneration;

namespace
{
const char* const kLogFileName = "Direct3D.log";
}  // namespace

// ---- changed variables ----

void CRender3DD3D::mfApplyChangedVariables()
{
  ApplyViewVariables();
  // The first two samples only cover the start-up of the shadows. This back-end times no
  // shadowed frame, so the timed half only runs when something marks one.
  StencilShadowTest(this, 2);
  ApplyShininessVariable();
  if (TakeModified(r_Coronas) && r_Coronas.mIntValue && !(mFeatures & RFT_DEPTH_READ))
  {
    gpConsole->LevelPrintf(3, "Z Buffer isn't lockable, Light coronas will be disabled\n");
    SetHostVariable("r_coronas", "0");
  }
  if (TakeGammaChange())
    mfSetGamma();
  WorldLightFollowsDisplay();
}

// Opens or closes "Direct3D.log" as d3d8_Log says.
void CRender3DD3D::mfApplyLogVariable()
{
  if (d3d8_Log.mIntValue)
    OpenRenderLog(this, kLogFileName, "Direct3D");
  else
    CloseRenderLog(this, "Direct3D");
}

// ---- the lost device ----

int CRender3DD3D::mfRecoverDevice()
{
  // A device that lost its memory is made again on the same choice; the buffers the batch
  // fills belong to the old one, so they are made again on the new one.
  if (!mfSetRes())
    return 0;
  mfAllocRenderBuffer();
  mCurState = 0x10100;
  memset(mStageColorOp, 0, sizeof(mStageColorOp));
  gCullMode = -1;
  return 1;
}

int CRender3DD3D::mfLock(int, float stamp, float time, float objTime)
{
  RGUARD("CRender3DD3D::mfLock")
  {
    // 1. The frame's times and key.
    gTime = FiniteTime(time);
    gObjTime = FiniteTime(objTime);
    gnFrameID++;
    gLastKey = gpLastKey ? *gpLastKey : 0;
    if (!mpDevice)
      return 0;

    LogFrameMark(this, true);

    // 2. A lost device draws nothing until it can be reset; one that can is made again.
    HRESULT hr = D3D_OK;
    RGUARD("TestCooperativeLevel") { hr = mpDevice->TestCooperativeLevel(); }
    RUNGUARD;
    if (FAILED(hr) && hr != D3DERR_DEVICENOTRESET)
    {
      gbDeviceLost = 1;
      return 0;
    }
    if (gbDeviceLost || hr == D3DERR_DEVICENOTRESET)
    {
      gbDeviceLost = 0;
      if (!mfRecoverDevice())
      {
        gpConsole->ErrorPrintf("Failed resetting 3D environment\n");
        return 0;
      }
    }
    mfStamp = stamp;

    // 3. Changed variables.
    mfApplyChangedVariables();

    // 4. The frame counters of the renderer and of the texture formats.
    mnRendEffectors = mnRendVerts = mnRendPassIndices = mnRendIndices = mnRendElements = 0;
    memset(mnFrameCounts, 0, sizeof(mnFrameCounts));
    for (SD3DPixelFormat* pf = mpFirstFormat; pf; pf = pf->mpNext)
      memset(pf->mnFrameCounts, 0, sizeof(pf->mnFrameCounts));

    // 5. The scene, cleared when asked for, in the 2D state.
    if (d3d8_Clear.mIntValue)
      mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (FAILED(mpDevice->BeginScene()))
      return 0;
    mfSetViewport();

    // 6. The log file.
    if (TakeModified(d3d8_Log))
      mfApplyLogVariable();
  }
  RUNGUARD;
  return 1;
}

void CRender3DD3D::mfUnLock()
{
  RGUARD("CRender3DD3D::mfUnlock")
  {
    if (!mpDevice)
      return;
    LogFrameMark(this, false);
    mpDevice->EndScene();
    mfSwapBuffers();
    StencilShadowFrameEnd();
  }
  RUNGUARD;
}

void CRender3DD3D::mfSwapBuffers()
{
  RGUARD("CRender3DD3D::mfSwapBuffers")
  {
    if (mLogFile)
      fflush(mLogFile);
    // A present that finds the device lost is seen by the next frame's test.
    mpDevice->Present(nullptr, nullptr, nullptr, nullptr);
  }
  RUNGUARD;
}

// ---- the host's view ----

void CRender3DD3D::mfRenderFrame(SHostView* view)
{
  RGUARD("CRender3DD3D::mfRenderFrame")
  {
    RenderFrame(this, view, [] { gpRenderD3D->mfSetViewport(); });
  }
  RUNGUARD;
}

void CRender3DD3D::mfStartRenderFrame()
{
  RGUARD("CRender3DD3D::mfStartRenderFrame")
  {
    // This back-end's frame counter moves at the lock.
    RenderFrameStart(this);
  }
  RUNGUARD;
}

void CRender3DD3D::mfEndRenderFrame()
{
  RGUARD("CRender3DD3D::mfEndRenderFrame")
  {
    // Overdraw: the device gives no per-pixel count of what it drew, so the total stays as it is.
    mfDrawBorderTiles();
  }
  RUNGUARD;
}
