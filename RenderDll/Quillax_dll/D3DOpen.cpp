// The renderer's life cycle around the device: the window, gamma, the open with its two attempts
// and its statistics, error reporting, the release of the device and its textures, the close, and
// the two resource operations.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/D3DX8/D3DX8.h"
#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/FrameLock.h"
#include "RenderDll/Common/HostVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/ProcTextures/TexProcedure.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/TexPic.h"
#include "RenderDll/Common/Textures/Textures.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRETerrain.h"
#include "RenderDll/Quillax_dll/D3DRender.h"
#include "RenderDll/Quillax_dll/D3DRETree.h"
#include "RenderDll/Quillax_dll/D3DTextures.h"
#include "Shared/ResFile.h"

int gbRestart;
unsigned char gTexVariants[256];

namespace
{
const char kClassName[] = "YelvarClassD3D8";
const float kDriverVersion = 1.0f;

const char* YesNo(bool yes)
{
  return yes ? "Yes" : "No";
}

// The texture variant of each blend byte: the alpha blends and the blends onto zero.
void FillTextureVariants()
{
  memset(gTexVariants, 0, sizeof(gTexVariants));
  gTexVariants[0x56] = gTexVariants[0x62] = gTexVariants[0x65] = 1;
  for (int i = 0xA0; i <= 0xAF; i++)
    gTexVariants[i] = 2;
}

// Whether a record holds a texture; records below the count may be empty slots.
STexPic* LoadedPic(int i)
{
  STexPic* pic = gTexPics[i];
  return pic && pic->mLoaded ? pic : nullptr;
}
}  // namespace

const char* D3D_ErrorText(HRESULT hr)
{
  static char text[256];
  D3DXGetErrorString(hr, text, sizeof(text));
  return text;
}

// ---- window ----

int CRender3DD3D::mfSetWindow(int width, int height, int fullScreen)
{
  RGUARD("CRender3DD3D::mfSetWindow")
  {
    HINSTANCE instance = ghInstance;
    mpfnWndProc = gpfnWndProc;
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = mpfnWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, kClassName);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = kClassName;
    if (!RegisterClassA(&wc))
      gpConsole->ErrorPrintf("Couldn't register window class (%s)\n", kClassName);

    mWindowedStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    DWORD exStyle = 0, style = mWindowedStyle;
    int x = 0, y = 0;
    if (fullScreen)
    {
      exStyle = WS_EX_TOPMOST;
      style = WS_POPUP | WS_VISIBLE;
    }
    else
    {
      x = HostVarInt("vid_xpos");
      y = HostVarInt("vid_ypos");
    }
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, style, FALSE);
    mhWnd = CreateWindowExA(exStyle, kClassName, mCaption, style, x, y, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    if (!mhWnd)
      gpConsole->ErrorPrintf("Couldn't create window\n");
    ShowWindow(mhWnd, SW_SHOW);
    UpdateWindow(mhWnd);
    SetForegroundWindow(mhWnd);
    SetFocus(mhWnd);
    if (gpWindow)
      *gpWindow = mhWnd;
    mWidth = width;
    mHeight = height;
  }
  RUNGUARD;
  return 1;
}

int CRender3DD3D::mfDestroyWindow()
{
  if (!mhWnd)
    return 0;
  DestroyWindow(mhWnd);
  int result = UnregisterClassA(kClassName, ghInstance);
  if (gpWindow && *gpWindow == mhWnd)
    *gpWindow = nullptr;
  mhWnd = nullptr;
  mhFocusWnd = nullptr;
  return result;
}

// ---- gamma ----

void CRender3DD3D::mfSetGamma()
{
  // The overbright shift needs the device's ramp and the whole screen.
  int shift = r_OverbrightBits.mIntValue;
  if (!(mFeatures & RFT_HWGAMMA) || !mbFullScreen)
    shift = 0;
  const int most = mColorBits > 16 ? 2 : 1;
  shift = shift > most ? most : shift < 0 ? 0 : shift;
  mnOverbright = shift;
  mfInvOverbright = 1.0f / (float)(1 << shift);
  mnOverbright255 = 255 >> shift;

  // The host's gamma, kept within 0.5 to 3.0.
  SHostCVar* gamma = HostVar("vid_gamma");
  if (gamma && !(gamma->mFloatValue >= 0.5f))
    HostSetVar("vid_gamma", "%s", "0.5");
  else if (gamma && gamma->mFloatValue > 3.0f)
    HostSetVar("vid_gamma", "%s", "3.0");
  const float g = gamma ? gamma->mFloatValue : 1.0f;

  D3DGAMMARAMP ramp;
  for (int i = 0; i < 256; i++)
  {
    const int curve = (int)floor(255.0 * pow(i / 255.0, 1.0 / g) + 0.5);
    int v = g == 1.0f ? i : curve;
    v <<= shift;
    v = v > 255 ? 255 : v < 0 ? 0 : v;
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = (WORD)(v * 256);
    mGammaTable[i] = (unsigned char)(curve > 255 ? 255 : curve);
    mPreGammaTable[i] = (unsigned char)i;
  }
  if ((mFeatures & RFT_HWGAMMA) && mpDevice)
    mpDevice->SetGammaRamp(mbCanCalibrateGamma ? D3DSGR_CALIBRATE : D3DSGR_NO_CALIBRATION, &ramp);
}

// ---- release of the device and its textures ----

void CRender3DD3D::mfFlush()
{
  RGUARD("CRender3DD3D::mfFlush")
  {
    if (mpDevice)
    {
      RGUARD("UnsetTextures")
      {
        // No stage shows a lightmap page now: each addresses as the state word says, as a bind
        // of a texture that is none would leave it. A stage left clamping for the page it showed
        // would clamp the next picture, which its bind would not set again.
        for (DWORD s = 0; s < mCaps.MaxSimultaneousTextures && s < 8; s++)
        {
          mpDevice->SetTexture(s, nullptr);
          mfSetStageAddress((int)s, (int)s == mCurStage && (mCurState & 0x2000));
        }
      }
      RUNGUARD;
    }
    // Nothing is bound any more, and the mip filter the stages hold is not known (the device's
    // set-up left its own): the next bind sets it. A mip filter left on over a one-level texture
    // (a paletted picture's) samples levels never filled, which draw black.
    memset(mStages, 0, sizeof(mStages));
    for (SD3DStage& stage : mStages)
      stage.mnMipFilter = -1;
    mfSetGamma();
    mfReleaseTexSurfs();
    D3D_MarkTexturesForRecreate();
  }
  RUNGUARD;
}

void CRender3DD3D::mfReleaseTexSurfs()
{
  RGUARD("CRender3DD3D::mfReleaseTexSurfs")
  {
    for (int i = 0; i < MAX_TEXPICS; i++)
      if (STexPic* pic = LoadedPic(i))
        D3D_ReleaseTexSurfs(pic);
    // The pages' light-style copies went with them: the styles are blended in anew as their
    // surfaces are next checked.
    if (gpLight)
      gpLight->mfForgetStyles();
  }
  RUNGUARD;
}

int CRender3DD3D::mfUnSetRes()
{
  RGUARD("CRender3DD3D::mfUnSetRes")
  {
    RGUARD("ReleaseTextures")
    {
      mFeatures = 0;
      mfFlush();
      mfReleaseTexSurfs();
      mfFreeTexFillers();
    }
    RUNGUARD;
    mbDeviceReady = 0;
    // What this renderer took from the device goes back before the device.
    for (IDirect3DSurface8** s : {&mpBackBuffer, &mpDepthStencil})
      if (*s)
      {
        (*s)->Release();
        *s = nullptr;
      }
    if (gpNormalizeCube)
    {
      gpNormalizeCube->Release();
      gpNormalizeCube = nullptr;
    }
    if (mpDevice)
    {
      mpDevice->Release();
      mpDevice = nullptr;
    }
    if (mpD3D)
    {
      mpD3D->Release();
      mpD3D = nullptr;
    }
  }
  RUNGUARD;
  return 1;
}

int CRender3DD3D::mfError(const char* message, HRESULT hr)
{
  RGUARD("CRender3DD3D::mfError")
  {
    if (message)
      gpConsole->LevelPrintf(4, "%s (%s)\n", message, D3D_ErrorText(hr));
    mfUnSetRes();
  }
  RUNGUARD;
  return 0;
}

// ---- open and close ----

void CRender3DD3D::mfPrintStats()
{
  auto say = [](const char* format, auto... args) { gpConsole->LevelPrintf(4, format, args...); };
  const SD3DAdapter& ad = mAdapters[mnCurAdapter];
  const SD3DDevice& dev = ad.mDevices[ad.mnCurDevice];
  say("\n ****** D3D Render Stats ******\n");
  say(" Driver description: %s\n", ad.mIdentifier.Description);
  say(" Full stats: %s\n", mDeviceDesc);
  say(" Hardware acceleration: %s\n", YesNo(dev.mType == D3DDEVTYPE_HAL));
  say(" Full screen only: %s\n", dev.mbCanDoWindowed ? "No" : "Yes");
  say(" Detail textures: %s\n", YesNo(mFeatures & 0x1000));
  say(" Z Buffer Locking: %s\n", YesNo(mFeatures & RFT_DEPTH_READ));
  say(" Use multitexture mode: %s (%d texture(s))\n", YesNo(mFeatures & RFT_MULTITEXTURE),
      (int)mCaps.MaxSimultaneousTextures);
  say(" Use bumpmapping : %s\n", (mFeatures & RFT_BUMP_DOT3)   ? "Yes (DOT3)"
                                 : (mFeatures & RFT_BUMP_EMBM) ? "Yes (EMBM)"
                                                               : "No");
  say(" Use paletted textures : %s\n", YesNo(mFeatures & RFT_PALETTED));
  say(" Current Resolution: %dx%dx%d %s\n", mWidth, mHeight, mColorBits,
      mbFullScreen ? "Full Screen" : "Windowed");
  say(" Maximum Resolution: %dx%d\n", (int)ad.mnMaxWidth, (int)ad.mnMaxHeight);
  say(" Maximum Texture size: %dx%d (Max Aspect: %d)\n", (int)dev.mCaps.MaxTextureWidth,
      (int)dev.mCaps.MaxTextureHeight, (int)dev.mCaps.MaxTextureAspectRatio);
  say(" Use trilinear texture filter: %s\n", YesNo(d3d8_UseTrilinear.mIntValue));
  say(" Use %d bits textures\n", mnTextureBits);
  say(" Gamma control: %s\n", (mFeatures & RFT_HWGAMMA) ? "Hardware" : "Software");
  say("%s", HWEffectorsLine(mFeatures));
  say(" Near Z plane: %d\n", r_ZNear.mIntValue);
  say(" Far Z plane: %d\n\n", r_ZFar.mIntValue);
  say(" *****************************************\n\n");
}

int CRender3DD3D::mfOpen(const char* caption)
{
  int result = 0;
  RGUARD("CRender3DD3D::mfOpen")
  {
    // An open renderer stays as it is, as in the other back-end: a second window and device
    // over the live ones would take the host's memory for nothing.
    if (mbOpened)
      return 1;
    // Effectors-only mode compiles the effectors and opens nothing.
    if (gbNoGraphics)
    {
      gMaxTextureSize = 256;
      gpConsole->LevelPrintf(4, "\nInitializing Effectors...\n");
      EffectorsInit();
      return 1;
    }

    // Two attempts: the second with full screen and windowed exchanged.
    for (int attempt = 0;; attempt++)
    {
      SHostCVar* fullScreen = HostVar("vid_fullscreen");
      gpConsole->LevelPrintf(4, "Direct3D8 driver is opening...\n");
      gpConsole->LevelPrintf(4, "\nYelvar Direct3D8 driver version %4.2f (%s <%s>).\n", kDriverVersion,
                             __DATE__, __TIME__);
      snprintf(mCaption, sizeof(mCaption), "%s", caption ? caption : "");
      mfSetWindow(HostVarInt("vid_width"), HostVarInt("vid_height"), HostVarInt(fullScreen));
      FillTextureVariants();
      if (mfSetRes())
        break;
      mfClose(gbRestart);
      if (attempt == 1)
        return 0;
      HostSetVar("vid_fullscreen", "%s", HostVarInt(fullScreen) ? "0" : "1");
    }

    mfPrintStats();

    // Textures, buffers, effectors and fonts on the new device.
    D3D_FitClosedLoadsToDevice();
    mfLoadDefaultTextures();
    gpConsole->LevelPrintf(4, "\nRender subsystem init...\n");
    mfAllocRenderBuffer();
    gpConsole->LevelPrintf(4, "\nInitializing Effectors...\n");
    EffectorsInit();
    if (!mfLoadFonts())
    {
      gpConsole->LevelPrintf(4, "...Error loading fonts!\n");
      mfClose(gbRestart);
      return 0;
    }

    mbOpened = 1;
    gbRestart = 0;
    gpMemory->Compact();
    for (const char* name : {"vid_fullscreen", "vid_width", "vid_height", "vid_colordepth"})
      if (SHostCVar* v = HostVar(name))
        v->mFlags &= ~VF_MODIFIED;
    // The first frame clears with the variable's colour, not only frames after a change of it.
    TakeSkyColor();
    result = 1;
  }
  RUNGUARD;
  return result;
}

int CRender3DD3D::mfClose(int restart)
{
  int result = 0;
  RGUARD("CRender3DD3D::mfClose")
  {
    mfRB_Free();
    // The video surface goes with the device that holds its texture, as in the other back-end.
    mfFreeVideoSurface(gnVideoSurface);
    // A full close gives back everything the open loaded; a restart keeps effectors, models and
    // textures for the next open. Closed first, so that the full close's free builds no defaults
    // again.
    mbOpened = 0;
    if (!restart)
    {
      mfFreeResources(1);
      D3D_FreeAllTexParts();
      mfFreeLoaded();
    }
    if (mpDevice)
      mpDevice->SetGammaRamp(mbCanCalibrateGamma ? D3DSGR_CALIBRATE : D3DSGR_NO_CALIBRATION,
                             &mSavedGammaRamp);
    D3D_ForgetTreeGeometry();
    mfUnSetRes();
    gStencilTestState = 0;
    gStencilTestFrames = 0;
    result = mfDestroyWindow();
    if (mLogFile)
    {
      char date[16], time[16];
      fprintf(mLogFile, "\n\n==========================================\n");
      fprintf(mLogFile, "Direct3D Log file close: %s (%s)\n", _strdate(date), _strtime(time));
      fprintf(mLogFile, "==========================================\n");
      result = fclose(mLogFile);
      mLogFile = nullptr;
    }
    gbRestart = restart;
  }
  RUNGUARD;
  return result;
}

// ---- resources ----

void CRender3DD3D::mfFreeTextures()
{
  RGUARD("CRender3DD3D::mfFreeTextures")
  {
    gpMemory->Compact();
    CTexProcedure::mfClearAll();
    mfReleaseTexSurfs();
    for (int i = 0; i < gnTexPics && i < MAX_TEXPICS; i++)
    {
      STexPic* pic = LoadedPic(i);
      if (!pic || (pic->mFlags & 0x8000))
        continue;
      D3D_FreeMips(pic);
      TexFreeBuffers(pic);
      TexUnload(pic);
    }
    gnTexPics = 0;
  }
  RUNGUARD;
}

void CRender3DD3D::mfBuildDefault()
{
  RGUARD("CRender3DD3D::mfBuildDefault")
  {
    // The system textures load again at their own numbers; the count stays, so that what the
    // host loaded keeps its numbers (after a full free the count is 0 already).
    for (int i = 0; i < MAX_TEXPICS; i++)
    {
      STexPic* pic = gTexPics[i];
      if (!pic || !(pic->mFlags & FT_SYSTEM))
        continue;
      if (pic->mFlags & FT_PALETTED)
        D3D_LoadPalTexture(pic->mFullName, pic->mFlags, pic->mBindKind, pic->mTexType, 0, i);
      else
        D3D_LoadTexture(pic->mFullName, pic->mFlags, pic->mBindKind, pic->mTexType, 0, i);
    }
    TexShowDefaultWhereWaiting();
    EffectorsInitSystem();
  }
  RUNGUARD;
}

void CRender3DD3D::mfFreeResources(int flags)
{
  RGUARD("CRender3DD3D::mfFreeResources")
  {
    mOldViews[0].mnCluster = -1;
    mOldViews[1].mnCluster = -1;
    gRenderBatch.mpLayers = nullptr;
    RBClearLayerCopy();
    gnKeptTexPics = gnTexPics;
    // Everything goes with bit 0 only: the models, and the effectors, procedures and textures
    // they draw with. Without it what is loaded stays, procedures run on where they draw, and
    // the textures lose only their device copies (mfFlush), which their next bind makes again,
    // as after a restart.
    const bool all = (flags & 1) != 0;
    if (all)
    {
      // The video surface is a texture too: it goes with everything else (its number would name
      // the next texture loaded), and stays with the rest of what is loaded.
      mfFreeVideoSurface(gnVideoSurface);
      CModel::mfClearAll();
      CVProgram::mfClearAll();
      CPShader::mfClearAll();
      FreeTerrainPools();
      TerrainResetTextureCount();
      CTexProcedure::mfUnbindAll();
      EffectorsClearAll();
      mfFreeTextures();
    }
    mfFlush();
    // An open renderer that frees everything builds its defaults again, whether bit 1 asks for
    // them or not, as the other back-end does; a closed one has no device to build them on.
    if (all && mbOpened)
    {
      mfBuildDefault();
      mfLoadFonts();
    }
    if (gppViewHit)
      *gppViewHit = nullptr;
    if (all)
      gpWorld = nullptr;
    ResFileCloseAll();
  }
  RUNGUARD;
}
