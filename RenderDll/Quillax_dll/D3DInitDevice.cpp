// The device's set-up after creation: the card in the log, the viewport, the capabilities, the
// texture pixel formats, and the default render and texture-stage states.
#include <cstring>

#include "Platform/D3DX8/D3DX8.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/HostVars.h"
#include "RenderDll/Quillax_dll/D3DCVars.h"
#include "RenderDll/Quillax_dll/D3DRender.h"

// Set at the end of mfInitDevice to the smaller of the device's largest texture width and height;
// for example, 2048 wide and 1024 high gives 1024.
int gMaxTextureSize;
// Made only on the dot-product bump path of mfInitDevice. A cube left from an earlier call is
// released before a new one is made, so at most one is held.
IDirect3DCubeTexture8* gpNormalizeCube;

namespace
{
// The card identification: a vendor's line, then the line of a device id in a range.
struct SCardRow
{
  DWORD mVendor;
  // The range is inclusive, so a single model has equal first and last ids. The 0, 0 row matches
  // every device id of its vendor.
  DWORD mFirst, mLast;          // device ids; 0, 0 for the vendor's own line
  const char* mText;
};
// Rows are tested in order and every matching row is logged. A known model therefore logs its
// vendor line first and its model line after it. Each vendor listed here has a 0, 0 row, so any of
// its devices logs at least one line.
const SCardRow kCards[] = {
    {0x1002, 0, 0, "D3D Detected: ATI video card\n"},
    {0x1002, 0x4742, 0x4742, "D3D Detected: ATI Rage Pro\n"},
    {0x1002, 0x5246, 0x5246, "D3D Detected: ATI Rage 128\n"},
    {0x121A, 0, 0, "D3D Detected: 3dfx video card\n"},
    {0x121A, 1, 1, "D3D Detected: 3dfx Voodoo\n"},
    {0x121A, 2, 2, "D3D Detected: 3dfx Voodoo2\n"},
    {0x121A, 3, 3, "D3D Detected: 3dfx Voodoo Banshee\n"},
    {0x121A, 5, 5, "D3D Detected: 3dfx Voodoo3\n"},
    {0x8086, 0, 0, "D3D Detected: Intel video card\n"},
    {0x8086, 0x7800, 0x7800, "D3D Detected: Intel i740\n"},
    {0x8086, 0x1BD1, 0x1BD1, "D3D Detected: Intel 810L\n"},
    {0x8086, 0x1BD3, 0x1BD3, "D3D Detected: Intel 810 DC100\n"},
    {0x8086, 0x1BD5, 0x1BD5, "D3D Detected: Intel 810E\n"},
    {0x10DE, 0, 0, "D3D Detected: NVidia video card\n"},
    {0x10DE, 0x20, 0x20, "D3D Detected: Riva TNT\n"},
    {0x10DE, 0x28, 0x28, "D3D Detected: Riva TNT2\n"},
    {0x10DE, 0x29, 0x29, "D3D Detected: Riva TNT2 Ultra\n"},
    {0x10DE, 0x100, 0x103, "D3D Detected: GeForce256 (or higher)\n"},
    {0x10DE, 0x110, 0x113, "D3D Detected: GeForce256 (or higher)\n"},
    {0x10DE, 0x150, 0x153, "D3D Detected: GeForce256 (or higher)\n"},
    {0x12D2, 0, 0, "D3D Detected: NVidia video card\n"},
    {0x12D2, 0x18, 0x19, "D3D Detected: Riva 128\n"},
    {0x102B, 0, 0, "D3D Detected: Matrox video card\n"},
    {0x102B, 0x521, 0x521, "D3D Detected: Matrox G200\n"},
    {0x102B, 0x525, 0x525, "D3D Detected: Matrox G400\n"},
};

// Capability lines: logged when their bit is set.
struct SCapLine
{
  // A pointer to member picks which capability field the bit is tested in, so one loop over the
  // table serves both fields.
  DWORD D3DCAPS8::*mpField;
  DWORD mBit;
  const char* mText;
};
// Lines are independent: each set bit logs its own line, so several or none may appear.
const SCapLine kCapLines[] = {
    {&D3DCAPS8::RasterCaps, D3DPRASTERCAPS_MIPMAPLODBIAS, "D3D Driver: Supports LOD biasing\n"},
    {&D3DCAPS8::RasterCaps, D3DPRASTERCAPS_ZBIAS, "D3D Driver: Supports Z biasing\n"},
    {&D3DCAPS8::TextureOpCaps, D3DTEXOPCAPS_ADDSIGNED2X, "D3D Driver: Supports D3DTOP_ADDSIGNED2X TextureOp\n"},
    {&D3DCAPS8::TextureOpCaps, D3DTEXOPCAPS_BUMPENVMAP, "D3D Driver: Supports D3DTOP_BUMPENVMAP TextureOp\n"},
    {&D3DCAPS8::TextureOpCaps, D3DTEXOPCAPS_BUMPENVMAPLUMINANCE,
     "D3D Driver: Supports D3DTOP_BUMPENVMAPLUMINANCE TextureOp\n"},
    {&D3DCAPS8::TextureOpCaps, D3DTEXOPCAPS_DOTPRODUCT3, "D3D Driver: Supports D3DTOP_DOTPRODUCT3 TextureOp\n"},
    {&D3DCAPS8::TextureOpCaps, D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR,
     "D3D Driver: Supports D3DTOP_MODULATEALPHA_ADDCOLOR TextureOp\n"},
    {&D3DCAPS8::TextureOpCaps, D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA,
     "D3D Driver: Supports D3DTOP_MODULATECOLOR_ADDALPHA TextureOp\n"},
    {&D3DCAPS8::TextureOpCaps, D3DTEXOPCAPS_ADD, "D3D Driver: Supports D3DTOP_ADD TextureOp\n"},
};

// Prints at level 4 like the rest of the device log. The text goes through "%s", so a percent sign
// in a line is printed as it stands.
void Say(const char* text)
{
  gpConsole->LevelPrintf(4, "%s", text);
}
}  // namespace

// Fills pf and pushes it onto the head of mpFirstFormat. The list therefore runs in reverse order
// of recognition, and a nonzero mnBits marks a format the device offers. Width and height limits
// come straight from the device capabilities.
void CRender3DD3D::mfRecognizePixelFormat(SD3DPixelFormat* pf, D3DFORMAT format, int bits,
                                          const char* name)
{
  RGUARD("CRender3DD3D::mfRecognizePixelFormat")
  {
    pf->mFormat = format;
    pf->mpName = name;
    pf->mnBits = bits;
    pf->mnMaxWidth = (int)mCaps.MaxTextureWidth;
    pf->mnMaxHeight = (int)mCaps.MaxTextureHeight;
    pf->mReserved[0] = pf->mReserved[1] = 0;
    // New formats go at the head, so the last format recognised is the first one mfLock reaches
    // when it clears the per-format frame counts.
    pf->mpNext = mpFirstFormat;
    mpFirstFormat = pf;
    gpConsole->LevelPrintf(4, "  Using '%s' pixel texture format\n", name);
  }
  RUNGUARD;
}

// Works on the current adapter and device. Only a failed viewport returns an error; every other
// step logs, sets mFeatures bits, or leaves a feature off. The order matters: step 16 tests
// mFormat8888, which step 6 fills.
HRESULT CRender3DD3D::mfInitDevice()
{
  // Precondition: mnCurAdapter and that adapter's mnCurDevice index valid entries.
  SD3DAdapter& ad = mAdapters[mnCurAdapter];
  const SD3DDevice& dev = ad.mDevices[ad.mnCurDevice];
  // Texture formats are checked against this back-buffer format, so only formats usable with it
  // are recognised.
  const D3DFORMAT backBuffer = mPresentParams.BackBufferFormat;

  // 1. Gamma.
  if (mCaps.Caps2 & D3DCAPS2_FULLSCREENGAMMA)
    mFeatures |= RFT_HWGAMMA;
  mbCanCalibrateGamma = (mCaps.Caps2 & D3DCAPS2_CANCALIBRATEGAMMA) != 0;

  // 2. The adapter as it names itself.
  const D3DADAPTER_IDENTIFIER8& id = ad.mIdentifier;
  // The 64-bit driver version is printed as four 16-bit fields, high word first. For example,
  // HighPart 0x00060005 and LowPart 0x000A0BB8 print as 6.05.10.3000.
  const DWORD high = (DWORD)id.DriverVersion.u.HighPart, low = id.DriverVersion.u.LowPart;
  gpConsole->LevelPrintf(4, "D3D Adapter: Driver name: %s\n", id.Driver);
  gpConsole->LevelPrintf(4, "D3D Adapter: Driver description: %s\n", id.Description);
  gpConsole->LevelPrintf(4, "D3D Adapter: Driver version: %d.%02d.%02d.%04d\n", (int)(high >> 16),
                         (int)(high & 0xFFFF), (int)(low >> 16), (int)(low & 0xFFFF));
  const GUID& g = id.DeviceIdentifier;
  // Data1 is printed as 8 hex digits, Data2 and Data3 as 4 each, and the eight Data4 bytes as 2
  // each.
  gpConsole->LevelPrintf(4, "D3D Adapter: Driver GUID: %08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X\n",
                         g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                         g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  gpConsole->LevelPrintf(4, "D3D Adapter: VendorId = %i\n", (int)id.VendorId);
  gpConsole->LevelPrintf(4, "D3D Adapter: DeviceId = %i\n", (int)id.DeviceId);
  gpConsole->LevelPrintf(4, "D3D Adapter: SubSysId = %i\n", (int)id.SubSysId);
  gpConsole->LevelPrintf(4, "D3D Adapter: Revision = %i\n", (int)id.Revision);

  // 3. The card: log lines only.
  RGUARD("DeviceIdentification")
  {
    // This section only writes log lines, so skipping it changes nothing else in the set-up.
    if (d3d8_NoDeviceID.mIntValue)
      Say("D3D Detected: -nodeviceid specified, 3D device identification skipped\n");
    else
    {
      bool vendor = false;
      // Worked trace: vendor 0x10DE with device 0x111 matches the 0, 0 row and the 0x110–0x113
      // row, giving two lines. A vendor absent from the table matches nothing and falls to the
      // generic line.
      for (const SCardRow& r : kCards)
        if (r.mVendor == id.VendorId &&
            ((r.mFirst == 0 && r.mLast == 0) || (id.DeviceId >= r.mFirst && id.DeviceId <= r.mLast)))
        {
          vendor = true;
          Say(r.mText);
        }
      if (!vendor)
        Say("D3D Detected: Generic 3D accelerator\n");
    }
  }
  RUNGUARD;

  // 4. The viewport over the whole window.
  HRESULT hr = D3D_OK;
  RGUARD("SetViewport")
  {
    // Covers the whole mWidth by mHeight surface from the origin, with depth from 0 to 1.
    mViewport = D3DVIEWPORT8{0, 0, (DWORD)mWidth, (DWORD)mHeight, 0.0f, 1.0f};
    hr = mpDevice->SetViewport(&mViewport);
  }
  RUNGUARD;
  // Returning here skips all format and state set-up, although the gamma bits from step 1 are
  // already in mFeatures.
  if (FAILED(hr))
  {
    mfError("SetViewport failed", hr);
    return hr;
  }

  // 5. Texture units.
  gpConsole->LevelPrintf(4, "D3D Driver: MaxTextureBlendStages   = %i\n", (int)mCaps.MaxTextureBlendStages);
  gpConsole->LevelPrintf(4, "D3D Driver: MaxSimultaneousTextures = %i\n", (int)mCaps.MaxSimultaneousTextures);
  // Multitexture needs both the variable and a device that samples more than one texture at once.
  // RFT_TEXENV_COMBINE4 and the stage loop in step 20 depend on this flag.
  if (r_UseMultitexture.mIntValue && mCaps.MaxSimultaneousTextures > 1)
    mFeatures |= RFT_MULTITEXTURE;
  // Detail textures fade into the surface across the spot by an interpolation on the second stage.
  if ((mFeatures & RFT_MULTITEXTURE) && (mCaps.TextureOpCaps & D3DTEXOPCAPS_LERP))
    mFeatures |= RFT_TEXENV_COMBINE4;

  // 6. The texture formats the device offers on the back-buffer format.
  RGUARD("InitTextureFormats")
  {
    // Every format is marked absent and the list emptied before the search. This keeps a repeated
    // call from holding formats found on an earlier device.
    for (SD3DPixelFormat* pf : {&mFormat8888, &mFormat1555, &mFormat4444, &mFormat0555, &mFormat0565,
                                &mFormatU8V8, &mFormatU5V5L6, &mFormatDXT1, &mFormatDXT3, &mFormatDXT5,
                                &mFormatPal8})
      pf->mnBits = 0;
    mpFirstFormat = nullptr;
    RGUARD("FindTextureFormats")
    {
      // Asks whether f can be a plain texture (usage 0) on this adapter ordinal and device type,
      // alongside the back-buffer format.
      auto offered = [&](D3DFORMAT f) {
        return SUCCEEDED(mpD3D->CheckDeviceFormat(ad.mnOrdinal, dev.mType, backBuffer, 0,
                                                   D3DRTYPE_TEXTURE, f));
      };
      // 32-bit textures are tried only when mnTextureBits is above 23, for example 24 or 32.
      if (mnTextureBits > 23 && offered(D3DFMT_A8R8G8B8))
        mfRecognizePixelFormat(&mFormat8888, D3DFMT_A8R8G8B8, 32, "8888");
      // The list was emptied above, so null here means 8888 was not recognised. mnTextureBits then
      // drops to 16 so later code sees the depth in use.
      if (!mpFirstFormat)
      {
        mnTextureBits = 16;
        if (offered(D3DFMT_A1R5G5B5))
          mfRecognizePixelFormat(&mFormat1555, D3DFMT_A1R5G5B5, 16, "1555");
        if (offered(D3DFMT_A4R4G4B4))
          mfRecognizePixelFormat(&mFormat4444, D3DFMT_A4R4G4B4, 16, "4444");
        // 0565 is preferred and 0555 is tried only without it, so at most one of the two is
        // recognised.
        if (offered(D3DFMT_R5G6B5))
          mfRecognizePixelFormat(&mFormat0565, D3DFMT_R5G6B5, 16, "0565");
        else if (offered(D3DFMT_X1R5G5B5))
          mfRecognizePixelFormat(&mFormat0555, D3DFMT_X1R5G5B5, 16, "0555");
      }
      // Bump, paletted and compressed formats are tried whatever colour depth was chosen above.
      if (offered(D3DFMT_V8U8))
        mfRecognizePixelFormat(&mFormatU8V8, D3DFMT_V8U8, 16, "BumpU8V8");
      if (offered(D3DFMT_L6V5U5))
        mfRecognizePixelFormat(&mFormatU5V5L6, D3DFMT_L6V5U5, 16, "BumpU5V5L6");
      // RFT_PALETTED is set only when P8 is both asked for and offered.
      if (r_PalettedTextures.mIntValue && offered(D3DFMT_P8))
      {
        mfRecognizePixelFormat(&mFormatPal8, D3DFMT_P8, 8, "Paletted8");
        mFeatures |= RFT_PALETTED;
      }
      if (r_CompressTextures.mIntValue)
      {
        const struct
        {
          SD3DPixelFormat* mpFormat;
          D3DFORMAT mFormat;
          const char* mpName;
        } kCompressed[] = {{&mFormatDXT1, D3DFMT_DXT1, "DXT1"},
                           {&mFormatDXT3, D3DFMT_DXT3, "DXT3"},
                           {&mFormatDXT5, D3DFMT_DXT5, "DXT5"}};
        // Each offered DXT format is recognised on its own. RFT_COMPRESSED follows from any one of
        // them.
        for (const auto& c : kCompressed)
          if (offered(c.mFormat))
          {
            mfRecognizePixelFormat(c.mpFormat, c.mFormat, 8, c.mpName);
            mFeatures |= RFT_COMPRESSED;
          }
      }
    }
    RUNGUARD;
  }
  RUNGUARD;

  // 7. Mipmapping and trilinear filtering.
  if (!d3d8_UseMipmapping.mIntValue || (mCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP))
  {
    // Reached when mipmapping is switched off or the device can mipmap. Without a linear mip
    // filter, the trilinear variable is forced to 0.
    if (mCaps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR)
      Say("D3D Driver: Supports trilinear texture filtering\n");
    else
      HostSetVar("d3d8_usetrilinear", "%s", "0");
  }
  else
  {
    // Reached only when mipmapping is asked for and the device cannot mipmap, so the variable is
    // turned off and RFT_NO_MIPMAPS is set.
    HostSetVar("d3d8_usemipmapping", "%s", "0");
    Say("D3D Driver: Mipmapping not available with this driver\n");
    mFeatures |= RFT_NO_MIPMAPS;
  }

  // 8, 9. Palettes with alpha, and the shapes textures may take.
  if (mCaps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE)
  {
    Say("D3D Driver: Supports alpha palettes\n");
    mbAlphaPalettes = 1;
  }
  // A reported ratio of 0 is replaced by the larger texture side, at least 1; for example, 2048 by
  // 1024 gives 2048. Square-only devices get 1. Step 21 later caps the value at 2.
  mnMaxAspect = (int)mCaps.MaxTextureAspectRatio;
  if (mCaps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
  {
    mnMaxAspect = 1;
    Say("D3D Driver: Requires square textures\n");
  }
  else if (mnMaxAspect == 0)
  {
    const int larger = (int)(mCaps.MaxTextureWidth > mCaps.MaxTextureHeight ? mCaps.MaxTextureWidth
                                                                            : mCaps.MaxTextureHeight);
    mnMaxAspect = larger > 1 ? larger : 1;
  }
  if (!(mCaps.TextureCaps & D3DPTEXTURECAPS_POW2))
    Say("D3D Driver: Supports non-power-of-2 textures\n");

  // 10. What the rasteriser and the texture operations offer.
  for (const SCapLine& line : kCapLines)
    if (mCaps.*(line.mpField) & line.mBit)
      Say(line.mText);

  // 11, 12. Anisotropy and the cubic filters.
  mnMaxAnisotropy = mnAnisotropy = 1;
  // Both the current and the maximum anisotropy start at 1 and rise to the device maximum only
  // with the anisotropy capability.
  if (mCaps.RasterCaps & D3DPRASTERCAPS_ANISOTROPY)
  {
    mnMaxAnisotropy = mnAnisotropy = (int)mCaps.MaxAnisotropy;
    gpConsole->LevelPrintf(4, "D3D Driver: Supports MaxAnisotropy level %d\n", mnMaxAnisotropy);
    mFeatures |= RFT_ANISOTROPIC;
  }
  if (mCaps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFAFLATCUBIC)
  {
    mbFlatCubic = 1;
    Say("D3D Driver: Supports FlatCubic Filter\n");
  }
  if (mCaps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFGAUSSIANCUBIC)
  {
    mbGaussianCubic = 1;
    Say("D3D Driver: Supports GaussianCubic Filter\n");
  }

  // 13, 14. Stencil shadows, and the texture sizes.
  if (mCaps.StencilCaps & (D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR))
    Say("D3D Driver: Supports Stencil shadows\n");
  else
    mStencilBits = 0;
  gpConsole->LevelPrintf(4, "D3D Driver: Textures (%ix%i)-(%ix%i), Max aspect %i\n", mnMinTexWidth,
                         mnMinTexHeight, (int)mCaps.MaxTextureWidth, (int)mCaps.MaxTextureHeight, mnMaxAspect);

  // 15. Depth through the w-buffer where the device has one.
  DWORD zEnable = D3DZB_TRUE;
  // The w-buffer is used whenever the device has one. The written enable value is kept for later
  // depth-test switches, as step 17 notes.
  mbUseWBuffer = 0;
  if (mCaps.RasterCaps & D3DPRASTERCAPS_WBUFFER)
  {
    zEnable = D3DZB_USEW;
    mbUseWBuffer = 1;
    Say("D3D Driver: Supports w-buffering\n");
  }
  mpDevice->SetRenderState(D3DRS_ZENABLE, zEnable);

  // 16. The bump technique.
  mFeatures &= ~(RFT_BUMP_DOT3 | RFT_BUMP_EMBM);
  // Both bump flags are cleared first, so a repeated call keeps neither from an earlier device.
  // Bump mapping needs multitexture. Type 0 asks for environment bump mapping, which needs three
  // blend stages. Type 1 asks for dot-product bumps, which need cube maps and an 8888 format
  // recognised in step 6.
  if (r_UseBumpmap.mIntValue && (mFeatures & RFT_MULTITEXTURE))
  {
    if (d3d8_BumpType.mIntValue == 0)
    {
      if ((mCaps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) && mCaps.MaxTextureBlendStages >= 3)
        mFeatures |= RFT_BUMP_EMBM;
    }
    else if (d3d8_BumpType.mIntValue == 1 && (mCaps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) &&
             (mCaps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) && mFormat8888.mnBits)
    {
      if (gpNormalizeCube)
        gpNormalizeCube->Release();
      gpNormalizeCube = nullptr;
      // A 256-texel cube in the managed pool, with 0 levels (the full mip chain in D3DX).
      // RFT_BUMP_DOT3 is set only when creation succeeds and returns a cube.
      if (SUCCEEDED(D3DXCreateCubeTexture(mpDevice, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                          &gpNormalizeCube)) &&
          gpNormalizeCube)
        mFeatures |= RFT_BUMP_DOT3;
    }
  }

  // 17. The default render states. The depth test starts off, so the enable written above
  // stands for every later switch of mfState.
  RGUARD("InitRenderState")
  {
    mpDevice->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    mpDevice->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    mpDevice->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    // -1 is the same value mfRecoverDevice writes after a reset, before culling mode 2 is applied
    // here.
    gCullMode = -1;
    mfSetCullMode(2);
    mpDevice->SetRenderState(D3DRS_ALPHAREF, 127);
    mpDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    mpDevice->SetRenderState(D3DRS_ZBIAS, 0);
    mpDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    mpDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    mpDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    mpDevice->SetRenderState(D3DRS_FOGCOLOR, 0);
    mpDevice->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    // Render states take a DWORD, so the float's bits are copied in with memcpy. Fog is left
    // disabled below, so these values only stand ready.
    const float fogEnd = 65535.0f;
    DWORD fogEndWord;
    memcpy(&fogEndWord, &fogEnd, sizeof(fogEndWord));
    mpDevice->SetRenderState(D3DRS_FOGSTART, 0);
    mpDevice->SetRenderState(D3DRS_FOGEND, fogEndWord);
    mpDevice->SetRenderState(D3DRS_CLIPPING, TRUE);
    mpDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    mpDevice->SetRenderState(D3DRS_FOGENABLE, FALSE);
    mpDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    mpDevice->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    mpDevice->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
    // The same state word mfRecoverDevice writes after a reset, so both paths start the batch from
    // one known state.
    mCurState = 0x10100;
  }
  RUNGUARD;

  // 18. No combine code is set on any stage yet, and every stage wraps.
  memset(mStageColorOp, 0, sizeof(mStageColorOp));
  // Stage combine codes are zeroed, and only stage 0 is marked below; the stage loop relies on
  // that zero.
  for (SD3DStage& stage : mStages)
    stage.mbLightmapClamp = 0;

  // 19, 20. Stage 0 modulates texture and diffuse; further stages pass the result on.
  const DWORD mipFilter = mfMipFilter(d3d8_UseMipmapping.mIntValue != 0);
  // The negative bias is passed as float bits like the fog end. It selects sharper mip levels on
  // every stage set here.
  const float lodBias = -0.5f;
  DWORD lodBiasWord;
  memcpy(&lodBiasWord, &lodBias, sizeof(lodBiasWord));
  RGUARD("InitTextureStageState")
  {
    mpDevice->SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, lodBiasWord);
    mpDevice->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    mpDevice->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    mpDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    mpDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // Records that stage 0 holds a modulate combine.
    mStageColorOp[0] = 1;
    mpDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    mpDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    mpDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    mpDevice->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    mpDevice->SetTextureStageState(0, D3DTSS_MIPFILTER, mipFilter);
    mStages[0].mnMipFilter = (int)mipFilter;
    mpDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    mpDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    mpDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  }
  RUNGUARD;
  if (mFeatures & RFT_MULTITEXTURE)
  {
    RGUARD("TextureStagesSetup")
    {
      // Covers stages 1 up to the device's simultaneous texture count, capped at 8; for example, 4
      // textures gives stages 1 to 3.
      for (DWORD s = 1; s < mCaps.MaxSimultaneousTextures && s < 8; s++)
      {
        mpDevice->SetTextureStageState(s, D3DTSS_MIPMAPLODBIAS, lodBiasWord);
        mpDevice->SetTextureStageState(s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        mpDevice->SetTextureStageState(s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        mpDevice->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        mpDevice->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
        if (mStageColorOp[s] != 0)
        {
          mpDevice->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
          mStageColorOp[s] = 0;
        }
        mpDevice->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        mpDevice->SetTextureStageState(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        mpDevice->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        mpDevice->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        mpDevice->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        mpDevice->SetTextureStageState(s, D3DTSS_MIPFILTER, mipFilter);
        // Every stage above 0 reads the second texture-coordinate set.
        mpDevice->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 1);
        mStages[s].mnMipFilter = (int)mipFilter;
      }
    }
    RUNGUARD;
  }

  // 21. The sizes the texture code works with.
  mnMinTexWidth = mnMinTexHeight = 8;
  // The cap applies after the log line above, so the logged aspect can be larger than the one the
  // texture code uses.
  if (mnMaxAspect > 2)
    mnMaxAspect = 2;
  gMaxTextureSize = (int)(mCaps.MaxTextureWidth < mCaps.MaxTextureHeight ? mCaps.MaxTextureWidth
                                                                         : mCaps.MaxTextureHeight);
  // Success is returned even when format search or state set-up found nothing, because only the
  // viewport failure returns early.
  return D3D_OK;
}
