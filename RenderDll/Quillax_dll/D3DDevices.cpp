// The device choice: every adapter, device type and display mode that can run with a
// depth/stencil buffer, the choice from the selection text and the host's display variables,
// the choice written back, and the device's creation with the fitting vertex processing.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/HostVars.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"

namespace
{
const HRESULT kNoDevices = (HRESULT)0x82000003;

// Colour and alpha bits of a display format, depth and stencil bits of a depth/stencil format.
struct SFormatBits
{
  D3DFORMAT mFormat;
  int mnBits, mnExtra;
};
const SFormatBits kColorBits[] = {
    {D3DFMT_R8G8B8, 24, 0},   {D3DFMT_A8R8G8B8, 32, 8}, {D3DFMT_X8R8G8B8, 32, 0},
    {D3DFMT_R5G6B5, 16, 0},   {D3DFMT_X1R5G5B5, 16, 0}, {D3DFMT_A1R5G5B5, 16, 1},
    {D3DFMT_A4R4G4B4, 16, 4},
};
const SFormatBits kDepthBits[] = {
    {D3DFMT_D32, 32, 0},  {D3DFMT_D15S1, 16, 1}, {D3DFMT_D16_LOCKABLE, 16, 0}, {D3DFMT_D16, 16, 0},
    {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24X4S4, 24, 4},
};
// The formats the full-screen best match weighs, with their colour bits; others are passed over.
// Direct3D 8 lists 32-bit display modes as X8R8G8B8: without it a request of 32 bits would end in
// a 16-bit mode.
const SFormatBits kFullScreenFormats[] = {{D3DFMT_R8G8B8, 24, 0},
                                          {D3DFMT_A8R8G8B8, 32, 0},
                                          {D3DFMT_X8R8G8B8, 32, 0},
                                          {D3DFMT_R5G6B5, 16, 0}};

template <size_t N>
const SFormatBits* FindBits(const SFormatBits (&table)[N], D3DFORMAT f)
{
  for (const SFormatBits& b : table)
    if (b.mFormat == f)
      return &b;
  return nullptr;
}

// Bounded copy: never past `size` bytes, always terminated.
void CopyText(char* out, size_t size, const char* in)
{
  snprintf(out, size, "%s", in ? in : "");
}

// The behaviour a format gets from the device's capabilities.
DWORD BehaviourOf(const D3DCAPS8& caps)
{
  if (!(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
    return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  if (caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
    return D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
  return D3DCREATE_HARDWARE_VERTEXPROCESSING;
}

// The texture depth: r_TextureBits when set, else the display's colour depth.
int TextureBits(SHostCVar* colorDepth)
{
  return r_TextureBits.mIntValue ? r_TextureBits.mIntValue : HostVarInt(colorDepth);
}

bool Contains(const char* text, const char* word)
{
  size_t n = strlen(word);
  for (const char* p = text; *p; p++)
    if (!strncasecmp(p, word, n))
      return true;
  return false;
}
}  // namespace

int D3D_CompareModes(const void* a, const void* b)
{
  const D3DDISPLAYMODE* x = (const D3DDISPLAYMODE*)a;
  const D3DDISPLAYMODE* y = (const D3DDISPLAYMODE*)b;
  if ((int)x->Format != (int)y->Format)
    return (int)x->Format > (int)y->Format ? -1 : 1;
  if (x->Width != y->Width)
    return x->Width < y->Width ? -1 : 1;
  if (x->Height != y->Height)
    return x->Height < y->Height ? -1 : 1;
  return 0;
}

int CRender3DD3D::mfFindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT display,
                                          D3DFORMAT* out)
{
  const int d = mnReqDepthBits, s = mnReqStencilBits;
  D3DFORMAT tries[7];  // every rule can apply at once to a request of 15 bits and no stencil
  int n = 0;
  if (d <= 16 && s == 0)
  {
    tries[n++] = D3DFMT_D16_LOCKABLE;
    tries[n++] = D3DFMT_D16;
  }
  if (d <= 15 && s <= 1)
    tries[n++] = D3DFMT_D15S1;
  if (d <= 24)
  {
    if (s == 0)
      tries[n++] = D3DFMT_D24X8;
    if (s <= 8)
      tries[n++] = D3DFMT_D24S8;
    if (s <= 4)
      tries[n++] = D3DFMT_D24X4S4;
  }
  if (d <= 32 && s == 0)
    tries[n++] = D3DFMT_D32;
  for (int i = 0; i < n; i++)
    if (SUCCEEDED(mpD3D->CheckDeviceFormat(adapter, type, display, D3DUSAGE_DEPTHSTENCIL,
                                            D3DRTYPE_SURFACE, tries[i])) &&
        SUCCEEDED(mpD3D->CheckDepthStencilMatch(adapter, type, display, display, tries[i])))
    {
      *out = tries[i];
      return 1;
    }
  return 0;
}

HRESULT CRender3DD3D::mfEnumDevices()
{
  SHostCVar* zDepth = HostVar("vid_ZDepth");
  SHostCVar* stencilDepth = HostVar("vid_StencilDepth");
  SHostCVar* fullScreen = HostVar("vid_fullscreen");
  mbHALExists = mbHALValid = mbHALDoesWindowed = mbHALDoesWindowedDesktop = 0;
  mnAdapters = 0;

  const UINT count = mpD3D->GetAdapterCount();
  for (UINT ordinal = 0; ordinal < count && mnAdapters < D3D_MAX_ADAPTERS; ordinal++)
  {
    // The next free entry; an adapter without devices leaves it to the next one.
    SD3DAdapter& ad = mAdapters[mnAdapters];
    memset(&ad, 0, sizeof(ad));
    ad.mnOrdinal = ordinal;
    mpD3D->GetAdapterIdentifier(ordinal, 0, &ad.mIdentifier);
    mpD3D->GetAdapterDisplayMode(ordinal, &ad.mDesktop);

    // Distinct modes (the refresh rate does not count) and the formats they come in, the
    // desktop's first.
    D3DDISPLAYMODE modes[D3D_MAX_ADAPTER_MODES];
    D3DFORMAT formats[D3D_MAX_FORMATS];
    int nModes = 0, nFormats = 0;
    formats[nFormats++] = ad.mDesktop.Format;
    const UINT modeCount = mpD3D->GetAdapterModeCount(ordinal);
    for (UINT m = 0; m < modeCount && nModes < D3D_MAX_ADAPTER_MODES; m++)
    {
      D3DDISPLAYMODE dm;
      if (FAILED(mpD3D->EnumAdapterModes(ordinal, m, &dm)))
        continue;
      dm.RefreshRate = 0;
      bool known = false;
      for (int i = 0; i < nModes && !known; i++)
        known = modes[i].Width == dm.Width && modes[i].Height == dm.Height && modes[i].Format == dm.Format;
      if (known)
        continue;
      modes[nModes++] = dm;
      if (dm.Width > ad.mnMaxWidth)
        ad.mnMaxWidth = dm.Width;
      if (dm.Height > ad.mnMaxHeight)
        ad.mnMaxHeight = dm.Height;
      bool formatKnown = false;
      for (int i = 0; i < nFormats && !formatKnown; i++)
        formatKnown = formats[i] == dm.Format;
      if (!formatKnown && nFormats < D3D_MAX_FORMATS)
        formats[nFormats++] = dm.Format;
    }
    qsort(modes, (size_t)nModes, sizeof(modes[0]), D3D_CompareModes);

    static const D3DDEVTYPE kTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
    for (D3DDEVTYPE type : kTypes)
    {
      SD3DDevice& dev = ad.mDevices[ad.mnDevices];
      memset(&dev, 0, sizeof(dev));
      dev.mType = type;
      mpD3D->GetDeviceCaps(ordinal, type, &dev.mCaps);
      dev.mpDesc = type == D3DDEVTYPE_HAL ? "HAL" : "REF";
      dev.mbWindowed = HostVarInt(fullScreen) == 0;
      dev.mMultiSample = D3DMULTISAMPLE_NONE;

      // The formats the device runs, each with its behaviour and depth/stencil format.
      bool accepted[D3D_MAX_FORMATS] = {};
      DWORD behaviour[D3D_MAX_FORMATS] = {};
      D3DFORMAT depth[D3D_MAX_FORMATS] = {};
      for (int f = 0; f < nFormats; f++)
      {
        if (FAILED(mpD3D->CheckDeviceType(ordinal, type, formats[f], formats[f], FALSE)))
          continue;
        if (type == D3DDEVTYPE_HAL)
        {
          mbHALExists = 1;
          if (dev.mCaps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)
          {
            mbHALDoesWindowed = 1;
            if (f == 0)
              mbHALDoesWindowedDesktop = 1;
          }
        }
        behaviour[f] = BehaviourOf(dev.mCaps);
        const int zBits = HostVarInt(zDepth), sBits = HostVarInt(stencilDepth);
        mnReqDepthBits = zBits < 15 ? 15 : zBits > 31 ? 32 : zBits;
        mnReqStencilBits = sBits < 0 ? 0 : sBits > 7 ? 8 : sBits;
        bool found = mfFindDepthStencilFormat(ordinal, type, formats[f], &depth[f]) != 0;
        if (!found)
        {
          mnReqStencilBits = 0;
          found = mfFindDepthStencilFormat(ordinal, type, formats[f], &depth[f]) != 0;
        }
        for (int d = 32; d >= 16 && !found; d -= 8)
          for (int s = 8; s >= 0 && !found; s -= 4)
          {
            mnReqDepthBits = d;
            mnReqStencilBits = s;
            found = mfFindDepthStencilFormat(ordinal, type, formats[f], &depth[f]) != 0;
          }
        accepted[f] = found;
      }

      // The sorted modes in the accepted formats, as far as the device's list holds.
      for (int m = 0; m < nModes; m++)
        for (int f = 0; f < nFormats; f++)
          if (accepted[f] && formats[f] == modes[m].Format && dev.mnModes < D3D_MAX_MODES)
          {
            dev.mModes[dev.mnModes++] = SD3DMode{modes[m].Width, modes[m].Height, modes[m].Format,
                                                 behaviour[f], depth[f]};
            if (type == D3DDEVTYPE_HAL)
              mbHALValid = 1;
          }

      if (accepted[0])
      {
        if (dev.mCaps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)
          dev.mbCanDoWindowed = 1;
        else
          dev.mbWindowed = 0;
      }
      if (dev.mnModes > 0 && ad.mnDevices < D3D_MAX_DEVICES - 1)
        ad.mnDevices++;
    }
    if (ad.mnDevices > 0)
      mnAdapters++;
  }
  return mnAdapters > 0 ? D3D_OK : kNoDevices;
}

int CRender3DD3D::mfChooseMode(int adapter, int allowSoftware, int softwareOnly)
{
  SHostCVar* fullScreen = HostVar("vid_fullscreen");
  SHostCVar* width = HostVar("vid_width");
  SHostCVar* height = HostVar("vid_height");
  SHostCVar* colorDepth = HostVar("vid_colordepth");
  if (mnAdapters <= 0)
    return 0;
  // An adapter number past the list means its last adapter.
  if (adapter >= mnAdapters)
    adapter = mnAdapters - 1;
  if (adapter < 0)
    adapter = 0;
  SD3DAdapter& ad = mAdapters[adapter];

  bool chosen = false;
  for (int d = 0; d < ad.mnDevices && !chosen; d++)
  {
    SD3DDevice& dev = ad.mDevices[d];
    if (!allowSoftware && dev.mType != D3DDEVTYPE_HAL)
      continue;
    if (allowSoftware && softwareOnly && dev.mType == D3DDEVTYPE_HAL)
      continue;

    if (HostVarInt(fullScreen) == 0)
    {
      if (!dev.mbCanDoWindowed)
        continue;
      // A windowed device runs on the desktop format: its mode in that format carries the
      // depth/stencil format that matches the back buffer.
      for (int m = 0; m < dev.mnModes; m++)
        if (dev.mModes[m].mFormat == ad.mDesktop.Format)
        {
          dev.mnCurMode = m;
          break;
        }
      ad.mnCurDevice = d;
      mnTextureBits = TextureBits(colorDepth);
      chosen = true;
      continue;
    }

    // Full screen: the mode nearest to the host's size and depth; the first wins a tie.
    int best = -1, bestError = 0, bestBits = 0;
    for (int m = 0; m < dev.mnModes; m++)
    {
      const SFormatBits* bits = FindBits(kFullScreenFormats, dev.mModes[m].mFormat);
      if (!bits)
        continue;
      const int error = abs((int)dev.mModes[m].mWidth - HostVarInt(width)) +
                        abs((int)dev.mModes[m].mHeight - HostVarInt(height)) +
                        abs(bits->mnBits - HostVarInt(colorDepth));
      if (best < 0 || error < bestError)
      {
        best = m;
        bestError = error;
        bestBits = bits->mnBits;
      }
    }
    if (best < 0)
      continue;
    dev.mnCurMode = best;
    ad.mnCurDevice = d;
    mnCurAdapter = adapter;
    mColorBits = bestBits;
    mWidth = (int)dev.mModes[best].mWidth;
    mHeight = (int)dev.mModes[best].mHeight;
    gpConsole->LevelPrintf(4, "Best-match display mode: %ix%ix%i (Error=%i)\n", mWidth, mHeight,
                           mColorBits, bestError);
    HostSetVar("vid_width", "%i", mWidth);
    HostSetVar("vid_height", "%i", mHeight);
    HostSetVar("vid_colordepth", "%i", mColorBits);
    mnTextureBits = TextureBits(colorDepth);
    chosen = true;
  }
  if (!chosen)
    return 0;
  mColorBits = HostVarInt(colorDepth);
  mnCurAdapter = adapter;
  return 1;
}

void CRender3DD3D::mfStoreMode(const SD3DMode* mode, const SD3DDevice* device)
{
  SHostCVar* vars[] = {HostVar("vid_fullscreen"), HostVar("vid_width"),       HostVar("vid_height"),
                       HostVar("vid_colordepth"), HostVar("vid_stencildepth"), HostVar("vid_zdepth")};
  mbFullScreen = device->mbWindowed == 0;
  if (mbFullScreen)
  {
    mWidth = (int)mode->mWidth;
    mHeight = (int)mode->mHeight;
  }
  const SFormatBits* colour = FindBits(kColorBits, mode->mFormat);
  if (colour)
    mColorBits = colour->mnBits;
  mAlphaBits = colour ? colour->mnExtra : 0;
  const SFormatBits* depth = FindBits(kDepthBits, mode->mDepthStencilFormat);
  mDepthBits = depth ? depth->mnBits : 0;
  mStencilBits = depth ? depth->mnExtra : 0;

  // A window runs on the desktop's format whatever depth the host asks for: "vid_colordepth" keeps
  // the request, which sets the texture depth of every open and the depth of a later full screen.
  HostSetVar("vid_width", "%i", mWidth);
  HostSetVar("vid_height", "%i", mHeight);
  if (mbFullScreen)
    HostSetVar("vid_colordepth", "%i", mColorBits);
  HostSetVar("vid_zdepth", "%i", mDepthBits);
  HostSetVar("vid_stencildepth", "%i", mStencilBits);
  HostSetVar("vid_fullscreen", "%i", mbFullScreen);
  for (SHostCVar* v : vars)
    if (v)
      v->mFlags &= ~VF_MODIFIED;
}

HRESULT CRender3DD3D::mfCreateDevice()
{
  SD3DAdapter& ad = mAdapters[mnCurAdapter];
  SD3DDevice& dev = ad.mDevices[ad.mnCurDevice];
  SD3DMode& mode = dev.mModes[dev.mnCurMode];
  mfStoreMode(&mode, &dev);

  // The window's style for the mode.
  SetWindowLongA(mhWnd, GWL_STYLE, dev.mbWindowed ? (LONG)mWindowedStyle : (LONG)0x90080000);

  // Presentation: one back buffer to flip, an automatic depth/stencil buffer.
  memset(&mPresentParams, 0, sizeof(mPresentParams));
  mPresentParams.Windowed = dev.mbWindowed;
  mPresentParams.BackBufferCount = 1;
  mPresentParams.MultiSampleType = dev.mMultiSample;
  mPresentParams.SwapEffect = D3DSWAPEFFECT_FLIP;
  mPresentParams.EnableAutoDepthStencil = TRUE;
  mPresentParams.AutoDepthStencilFormat = mode.mDepthStencilFormat;
  mPresentParams.hDeviceWindow = mhWnd;
  if (dev.mbWindowed)
  {
    mPresentParams.BackBufferWidth = (UINT)(mClientRect.right - mClientRect.left);
    mPresentParams.BackBufferHeight = (UINT)(mClientRect.bottom - mClientRect.top);
    mPresentParams.BackBufferFormat = ad.mDesktop.Format;
  }
  else
  {
    mPresentParams.BackBufferWidth = mode.mWidth;
    mPresentParams.BackBufferHeight = mode.mHeight;
    mPresentParams.BackBufferFormat = mode.mFormat;
  }

  // Vertex processing: a pure device processes in hardware; otherwise the adapter's own
  // capabilities decide.
  DWORD behaviour = mode.mBehavior & ~(D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING);
  mbSoftwareVP = 0;
  if (mode.mBehavior & D3DCREATE_PUREDEVICE)
    behaviour |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
  else
  {
    D3DCAPS8 caps{};
    mpD3D->GetDeviceCaps(ad.mnOrdinal, dev.mType, &caps);
    if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) && caps.VertexShaderVersion >= D3DVS_VERSION(1, 0) &&
        !d3d8_ForceSoftwareVP.mIntValue)
      behaviour |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
    else
    {
      behaviour |= D3DCREATE_SOFTWARE_VERTEXPROCESSING;
      mbSoftwareVP = 1;
    }
  }
  mode.mBehavior = behaviour;

  HRESULT hr = mpD3D->CreateDevice(ad.mnOrdinal, dev.mType, mhFocusWnd, behaviour, &mPresentParams,
                                   &mpDevice);
  if (FAILED(hr))
  {
    mpDevice = nullptr;
    return hr;
  }
  gnD3DDeviceGeneration++;
  mpDevice->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, (DWORD)mbSoftwareVP);
  if (dev.mbWindowed)
    SetWindowPos(mhWnd, HWND_NOTOPMOST, mWindowRect.left, mWindowRect.top,
                 mWindowRect.right - mWindowRect.left, mWindowRect.bottom - mWindowRect.top,
                 SWP_SHOWWINDOW);

  // The device's own capabilities, and what they say of the hardware effectors.
  mpDevice->GetDeviceCaps(&mCaps);
  mBehavior = behaviour;
  if (mCaps.MaxSimultaneousTextures == 2 && mCaps.VertexShaderVersion == D3DVS_VERSION(1, 1))
    mFeatures |= RFT_HW_GF2;
  if (mCaps.MaxSimultaneousTextures == 4 && mCaps.PixelShaderVersion == D3DPS_VERSION(1, 1) &&
      mCaps.MaxTextureBlendStages == 8)
    mFeatures |= RFT_HW_GF3;

  // The description: device, vertex processing, and the adapter for a HAL; cut to its buffer.
  const bool hal = dev.mType == D3DDEVTYPE_HAL;
  const char* kind = hal ? "HAL" : dev.mType == D3DDEVTYPE_REF ? "REF" : "SW";
  const char* vp = (behaviour & D3DCREATE_HARDWARE_VERTEXPROCESSING)
                       ? ((behaviour & D3DCREATE_PUREDEVICE) ? (hal ? " (pure hw vp)" : " (simulated pure hw vp)")
                                                             : (hal ? " (hw vp)" : " (simulated hw vp)"))
                   : (behaviour & D3DCREATE_MIXED_VERTEXPROCESSING) ? (hal ? " (mixed vp)" : " (simulated mixed vp)")
                                                                     : " (sw vp)";
  snprintf(mDeviceDesc, sizeof(mDeviceDesc), "%s%s%s%s", kind, vp, hal ? ": " : "",
           hal ? ad.mIdentifier.Description : "");

  // The buffers the device made; a lockable 16-bit depth buffer can be read back.
  mpDepthStencil = nullptr;
  memset(&mDepthStencilDesc, 0, sizeof(mDepthStencilDesc));
  if (SUCCEEDED(mpDevice->GetDepthStencilSurface(&mpDepthStencil)) && mpDepthStencil)
  {
    mpDepthStencil->GetDesc(&mDepthStencilDesc);
    if (mDepthStencilDesc.Format == D3DFMT_D16_LOCKABLE)
      mFeatures |= RFT_DEPTH_READ;
  }
  mpBackBuffer = nullptr;
  mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &mpBackBuffer);
  // The ramp the device starts with is what the close gives back.
  mpDevice->GetGammaRamp(&mSavedGammaRamp);

  hr = mfInitDevice();
  if (FAILED(hr))
    return hr;
  mfInitTexFillers();
  mfFlush();
  mbDeviceReady = 1;
  return D3D_OK;
}

int CRender3DD3D::mfSetRes()
{
  int result = 0;
  RGUARD("CRender3DD3D::mfSetRes")
  {
    mfUnSetRes();

    mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (!mpD3D)
      return mfError("Direct3D8 not installed", 0);

    HRESULT hr = mfEnumDevices();
    if (FAILED(hr))
      return mfError("Couldn't build list of D3D devices", hr);

    // The selection text after its first dot; without one the choice is automatic.
    char selection[72];
    const char* dot = gDriverName ? strchr(gDriverName, '.') : nullptr;
    CopyText(selection, sizeof(selection), dot ? dot + 1 : "auto");
    int single = -1;
    if (!strncasecmp(selection, "auto", 4))
      single = -1;
    else if (!strncasecmp(selection, "primary", 7))
      single = 0;
    else if (!strncasecmp(selection, "second", 6))
      single = 1;
    else if (!strncasecmp(selection, "3dfx", 4) || !strncasecmp(selection, "Voodoo", 6))
    {
      // The first adapter that names the card, else the primary one.
      single = 0;
      for (int a = mnAdapters - 1; a >= 0; a--)
        if (Contains(mAdapters[a].mIdentifier.Description, "3dfx") ||
            Contains(mAdapters[a].mIdentifier.Description, "Voodoo"))
          single = a;
    }
    else if (selection[0] >= '0' && selection[0] <= '9')
      single = atoi(selection);
    else
    {
      gpConsole->LevelPrintf(4, "Unknown device name '%s' (use AutoDetect)\n", selection);
      gpConsole->LevelPrintf(4, "Only 'Auto', 'Primary', '3dfx' or digital number of device are supported\n");
    }

    // Pass 1 takes software devices only when they are all that is wanted; pass 2 lets them in
    // after no hardware device fitted.
    mnCurAdapter = -1;
    auto choose = [&](int allow, int only) {
      if (single >= 0)
        return mfChooseMode(single, allow, only);
      for (int a = 0; a < mnAdapters; a++)
        if (mfChooseMode(a, allow, only))
          return 1;
      return 0;
    };
    const int softwareFirst = d3d8_AllowSoftware.mIntValue >= 2;
    int chosen = choose(softwareFirst, softwareFirst);
    if (!chosen && !softwareFirst && d3d8_AllowSoftware.mIntValue != 0)
      chosen = choose(1, 0);
    if (!chosen)
      return mfError("Can't find any suitable D3D device\n", 0);

    // Why the choice may not be the hardware one.
    if (!mbHALExists)
      gpConsole->LevelPrintf(4, "No hardware-accelerated Direct3D devices were found.\n");
    else if (!mbHALValid)
      gpConsole->LevelPrintf(4, "Yelvar requires functionality that is not available on your Direct3D hardware accelerator.\n");
    else if (!mbHALDoesWindowed)
      gpConsole->LevelPrintf(4, "Your Direct3D hardware accelerator cannot render into a window.\n");
    else if (!mbHALDoesWindowedDesktop)
      gpConsole->LevelPrintf(4, "Your Direct3D hardware accelerator cannot render into a window with the current desktop display settings.\n");

    if (!mhFocusWnd)
      mhFocusWnd = mhWnd;
    GetWindowRect(mhWnd, &mWindowRect);
    GetClientRect(mhWnd, &mClientRect);

    hr = mfCreateDevice();
    if (FAILED(hr))
      return mfError("Couldn't initialize 3D environment", hr);
    result = 1;
  }
  RUNGUARD;
  return result;
}
