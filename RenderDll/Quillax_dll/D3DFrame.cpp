// Frame begin and end on the device: the lost device and its recovery, changed variables, the
// log file, the present; and the host's view of a frame.
#include <cmath>
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/HostVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "Shared/ColorF.h"
#include "Shared/Parser.h"

int gbDeviceLost;
int gnD3DDeviceGeneration;
int gLastKey;
float gClearColor[4] = {0.8f, 0.7f, 0.4f, 1.0f};
SHostCVar* gpVidGamma;
float gStencilTestTime;

namespace
{
const char* const kLogFileName = "Direct3D.log";
// A log longer than this is started afresh when logging starts.
const long kLogFileLimit = 65536;

bool TakeModified(SHostCVar& var)
{
  if (!(var.mFlags & VF_MODIFIED))
    return false;
  var.mFlags &= ~VF_MODIFIED;
  return true;
}

// Sets a host variable and clears the change mark that setting it leaves.
void SetHostVariable(const char* name, const char* value)
{
  if (gpfnSetVariable)
    gpfnSetVariable(name, value);
  if (SHostCVar* var = HostVar(name))
    var->mFlags &= ~VF_MODIFIED;
}

float NowSeconds()
{
  return (float)((double)ReadTimeStamp() * gSecondsPerTick);
}

int Milliseconds()
{
  return (int)((double)ReadTimeStamp() * gSecondsPerTick * 1000.0);
}

void LogBanner(FILE* file, const char* what)
{
  char date[16], time[16];
  fprintf(file, "\n==========================================\n");
  fprintf(file, "Direct3D Log file %s: %s (%s)\n", what, _strdate(date), _strtime(time));
  fprintf(file, "==========================================\n");
}
}  // namespace

// ---- changed variables ----

// The one-time test of whether the stencil buffer can carry shadows. This back-end times no
// shadowed frame, so the timed half only runs when something marks one.
void CRender3DD3D::mfStencilShadowTest()
{
  if (TakeModified(r_Shadows))
  {
    gStencilTestFrames = 0;
    if (!r_Shadows.mIntValue)
      gStencilTestState &= ~(0x1 | 0x2);
    else if (mStencilBits < 4 || (gStencilTestState & 0x8))
    {
      SetHostVariable("r_shadows", "0");
      gpConsole->LevelPrintf(3, "Stencil shadows is disabled (No Stencil buffer)\n");
    }
    else if (!(gStencilTestState & 0x4))
      gStencilTestState = 0x1;
    return;
  }
  if (!(gStencilTestState & 0x2))
    return;
  gStencilTestState |= 0x4;
  // The first two samples only cover the start-up of the shadows.
  if (gStencilTestFrames++ < 2)
  {
    gStencilTestState &= ~0x2;
    return;
  }
  gStencilTestState &= ~(0x1 | 0x2);
  if (NowSeconds() - gStencilTestTime > 0.4f)
  {
    gStencilTestState |= 0x8;
    SetHostVariable("r_shadows", "0");
    gpConsole->LevelPrintf(3, "Stencil shadows is disabled (Stencil buffer isn't hardware)\n");
  }
  else
    gStencilTestState |= 0x10;
}

void CRender3DD3D::mfApplyChangedVariables()
{
  if (TakeModified(r_SkyColor))
  {
    SColorF c;
    ParseGetColor(r_SkyColor.mStringValue, c);
    gClearColor[0] = c.r;
    gClearColor[1] = c.g;
    gClearColor[2] = c.b;
    gClearColor[3] = c.a;
  }
  // A view without a world leaves the light-style switches marked for the next one with it.
  if (!(gHostView.mFlags & HOSTVIEW_NOWORLD))
  {
    if (TakeModified(r_NoLightStyles) && gpLight)
      gpLight->mfResetStyles(r_NoLightStyles.mIntValue ? 1 : 2);
    if (TakeModified(r_NoLightStylesFlare) && gpLight)
      gpLight->mfResetStyles(r_NoLightStylesFlare.mIntValue ? 4 : 8);
  }
  mfStencilShadowTest();
  if (TakeModified(r_Shininess))
    for (int i = 0; i < SHININESS_TABLE_SIZE; i++)
      gShininessTable[i] = powf((float)i * (1.0f / SHININESS_TABLE_SIZE), r_Shininess.mFloatValue);
  if (TakeModified(r_Coronas) && r_Coronas.mIntValue && !(mFeatures & RFT_DEPTH_READ))
  {
    gpConsole->LevelPrintf(3, "Z Buffer isn't lockable, Light coronas will be disabled\n");
    SetHostVariable("r_coronas", "0");
  }
  if (!gpVidGamma)
    gpVidGamma = HostVar("vid_gamma");
  if (gpVidGamma && TakeModified(*gpVidGamma))
    mfSetGamma();
}

// Opens or closes "Direct3D.log" as d3d8_Log says.
void CRender3DD3D::mfApplyLogVariable()
{
  if (!d3d8_Log.mIntValue)
  {
    if (mLogFile)
    {
      LogBanner(mLogFile, "close");
      fclose(mLogFile);
      mLogFile = nullptr;
    }
    return;
  }
  if (mLogFile)
    return;
  gpConsole->LevelPrintf(5, "Direct3D log file '%s'\n", kLogFileName);
  mLogFile = fopen(kLogFileName, "a+");
  if (!mLogFile)
    return;
  fseek(mLogFile, 0, SEEK_END);
  const long length = ftell(mLogFile);
  if (length > kLogFileLimit)
  {
    fclose(mLogFile);
    mLogFile = fopen(kLogFileName, "w");
    if (!mLogFile)
      return;
  }
  LogBanner(mLogFile, "open");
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
    gTime = time;
    gObjTime = objTime;
    gnFrameID++;
    gLastKey = gpLastKey ? *gpLastKey : 0;
    if (!mpDevice)
      return 0;

    mfLog("***********************************\n");
    mfLog("*********** BeginFrame ************\n");
    mfLog("***********************************\n");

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
    mfLog("***********************************\n");
    mfLog("************ EndFrame *************\n");
    mfLog("***********************************\n\n\n");
    mpDevice->EndScene();
    mfSwapBuffers();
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
    // No device to draw with (a renderer that closed itself, or a host going on after a failed
    // reopen): nothing is drawn, and the batch, freed at the close, is not filled.
    if (!r_DrawWorld.mIntValue || !view || !mbOpened)
      return;
    mfLog("\n--Start Render frame %i\n", gnFrameID);
    const int start = mLogFile ? Milliseconds() : 0;

    // The host's record and the frame state.
    memcpy(&gHostView, view, sizeof(gHostView));
    gpLightStyleColors = gHostView.mpLightStyles;
    mfStartRenderFrame();

    // The main view from the host's eye, its rows counted from the bottom as the common view
    // keeps them.
    SRenderView main;
    memset(&main, 0, sizeof(main));
    for (int i = 0; i < 3; i++)
      main.mOrigin[i] = main.mOrigin2[i] = gHostView.mOrigin[i];
    main.mViewport[0] = (short)gHostView.mViewport[0];
    main.mViewport[1] = (short)(mHeight - gHostView.mViewport[1] - gHostView.mViewport[3]);
    main.mViewport[2] = (short)gHostView.mViewport[2];
    main.mViewport[3] = (short)gHostView.mViewport[3];
    float right[3];
    AnglesToAxes(gHostView.mAngles, main.mAxes[0], right, main.mAxes[2]);
    for (int i = 0; i < 3; i++)
    {
      main.mAxes[1][i] = 0.0f - right[i];
      main.mAngles[i] = gHostView.mAngles[i];
    }
    main.mFov[0] = gHostView.mFovX;
    main.mFov[1] = gHostView.mFovY;
    mfRenderView(&main);

    // Over the view: the sun flares and the tint, then the 2D state for the host's layer.
    mfDrawSunFlares(gCurFlare);
    mfDrawScreenBlend();
    mfSetViewport();
    mfEndRenderFrame();
    mfClearRendItems();

    view->mnVisFrame = gnVisFrame;
    view->mFlags = gHostView.mFlags;
    const int end = mLogFile ? Milliseconds() : 0;
    mfLog("TotalTime 'RenderWorld': %d ms\n", end - start);
    mfLog("--End Render frame\n");
  }
  RUNGUARD;
}

void CRender3DD3D::mfStartRenderFrame()
{
  RGUARD("CRender3DD3D::mfStartRenderFrame")
  {
    mnPortalDepth = 0;
    // The sun's default direction, high in the sky; the frame's sun surfaces may replace it.
    gSunDir[0] = 0.441835f;
    gSunDir[1] = 0.568070f;
    gSunDir[2] = 0.694313f;
    // Every view places its motion models' bones afresh.
    gnBoneObjects = 0;
    gpCurModel = gpWorld;
    gpCurObject = gHostView.mnEntities > 0 && gHostView.mpEntities ? gHostView.mpEntities[0] : nullptr;
    gnCurEntity = -1;
    mfResetFrameStats();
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
