// The device's set-up after creation: capabilities into the capability word and the renderer's
// members for a table of cards, the texture formats found, the card in the log, the default
// states, and the render-state word's depth test on a w-buffered device.
#include <gtest/gtest.h>

#include <functional>

#include "RenderDll/Common/CVars.h"
#include "tests/direct3d/D3DTestRenderer.h"

namespace {

class D3DSetup : public CD3DRendererTest
{
protected:
  // Edits through this reference must come before SetRes to shape the caps it reads, and Again's
  // reset discards them.
  SD3DDeviceProfile& Hal() { return D3D8StandIn().mAdapters[0].mHAL; }
  void Again()
  {
    mpR->mfUnSetRes();
    mpR->mfDestroyWindow();
    ResetD3D8StandIn();
    mHost.mConsole.Clear();
    mpR->mFeatures = 0;
  }
  // The names of the formats found, last found first.
  std::string Formats() const
  {
    std::string names;
    // Walks the chain from mpFirstFormat through mpNext, putting a space between names.
    for (const SD3DPixelFormat* f = mpR->mpFirstFormat; f; f = f->mpNext)
      names += std::string(names.empty() ? "" : " ") + f->mpName;
    return names;
  }
};

// One row of the capability table: a name for the trace, an edit of the card profile, variables
// set over the defaults, and the feature bits, w-buffer flag and log line expected.
struct CapsCase
{
  const char* name;
  std::function<void(SD3DDeviceProfile&)> card;
  std::vector<std::pair<const char*, const char*>> vars;
  int features;        // the bits below that are set
  // The expected mbUseWBuffer, which is 1 only in the row whose card reports w-buffering.
  int wbuffer;
  const char* line;    // a line the set-up logs, or ""
};
// Only these bits are compared, so any other feature bits the set-up sets leave the table
// unaffected.
const int kWatched = RFT_MULTITEXTURE | RFT_BUMP_DOT3 | RFT_BUMP_EMBM | RFT_PALETTED | RFT_HWGAMMA |
                     RFT_COMPRESSED | RFT_ANISOTROPIC | RFT_NO_MIPMAPS | RFT_HW_GF2 | RFT_HW_GF3;
// The watched bits the unedited card gives with every variable at its default; each row is written
// as changes from it.
const int kDefault = RFT_MULTITEXTURE | RFT_HWGAMMA | RFT_ANISOTROPIC | RFT_HW_GF3 | RFT_COMPRESSED;

TEST_F(D3DSetup, CapabilitiesBecomeFeatureBitsAndMembers)
{
  // For example, "two textures" trades GF3 for GF2, "EMBM, two stages" loses GF3 and gains no
  // EMBM, and "DOT3 without cube maps" gets no DOT3 although bump mapping is asked for.
  const CapsCase kCases[] = {
      {"default", [](SD3DDeviceProfile&) {}, {}, kDefault, 0, "  Using 'DXT5' pixel texture format\n"},
      {"one texture", [](SD3DDeviceProfile& d) { d.mCaps.MaxSimultaneousTextures = 1; }, {},
       RFT_HWGAMMA | RFT_ANISOTROPIC | RFT_COMPRESSED, 0, "D3D Driver: MaxSimultaneousTextures = 1\n"},
      {"multitexture off", [](SD3DDeviceProfile&) {}, {{"r_UseMultitexture", "0"}},
       kDefault & ~RFT_MULTITEXTURE, 0, ""},
      {"two textures, vs 1.1", [](SD3DDeviceProfile& d) { d.mCaps.MaxSimultaneousTextures = 2; }, {},
       (kDefault & ~RFT_HW_GF3) | RFT_HW_GF2, 0, ""},
      {"EMBM", [](SD3DDeviceProfile&) {}, {{"r_UseBumpmap", "1"}}, kDefault | RFT_BUMP_EMBM, 0, ""},
      {"EMBM, two stages", [](SD3DDeviceProfile& d) { d.mCaps.MaxTextureBlendStages = 2; },
       {{"r_UseBumpmap", "1"}}, kDefault & ~RFT_HW_GF3, 0, ""},
      {"bump off", [](SD3DDeviceProfile&) {}, {{"r_UseBumpmap", "0"}, {"d3d8_BumpType", "1"}}, kDefault, 0, ""},
      {"DOT3", [](SD3DDeviceProfile&) {}, {{"r_UseBumpmap", "1"}, {"d3d8_BumpType", "1"}},
       kDefault | RFT_BUMP_DOT3, 0, ""},
      {"DOT3 without cube maps", [](SD3DDeviceProfile& d) { d.mCaps.TextureCaps &= ~D3DPTEXTURECAPS_CUBEMAP; },
       {{"r_UseBumpmap", "1"}, {"d3d8_BumpType", "1"}}, kDefault, 0, ""},
      {"compressed off", [](SD3DDeviceProfile&) {}, {{"r_CompressTextures", "0"}}, kDefault & ~RFT_COMPRESSED, 0,
       "  Using 'BumpU5V5L6' pixel texture format\n"},
      {"compressed, no DXT", [](SD3DDeviceProfile& d) { d.mTextureFormats.resize(8); },
       {}, kDefault & ~RFT_COMPRESSED, 0, ""},
      {"paletted", [](SD3DDeviceProfile& d) { d.mTextureFormats.push_back(D3DFMT_P8); },
       {{"r_PalettedTextures", "1"}}, kDefault | RFT_PALETTED, 0, "  Using 'Paletted8' pixel texture format\n"},
      {"w-buffer", [](SD3DDeviceProfile& d) { d.mCaps.RasterCaps |= D3DPRASTERCAPS_WBUFFER; }, {}, kDefault, 1,
       "D3D Driver: Supports w-buffering\n"},
      {"no mipmaps", [](SD3DDeviceProfile& d) { d.mCaps.TextureCaps &= ~D3DPTEXTURECAPS_MIPMAP; }, {},
       kDefault | RFT_NO_MIPMAPS, 0, "D3D Driver: Mipmapping not available with this driver\n"},
      {"no gamma, no anisotropy",
       [](SD3DDeviceProfile& d) {
         d.mCaps.Caps2 &= ~D3DCAPS2_FULLSCREENGAMMA;
         d.mCaps.RasterCaps &= ~D3DPRASTERCAPS_ANISOTROPY;
       },
       {}, kDefault & ~(RFT_HWGAMMA | RFT_ANISOTROPIC), 0, ""},
  };
  for (const CapsCase& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Again();
    // Every common and D3D8 variable goes back to its default first, so a variable one row sets
    // does not carry into the next. The row's own variables then override the defaults.
    for (SHostCVar* v : gCommonCVars)
      mHost.mVariables.Set(v->mName, v->mDefault);
    for (SHostCVar* v : gD3D8CVars)
      mHost.mVariables.Set(v->mName, v->mDefault);
    for (const auto& v : c.vars)
      mHost.mVariables.Set(v.first, v.second);
    c.card(Hal());
    ASSERT_EQ(SetRes(), 1) << Printed();
    EXPECT_EQ(mpR->mFeatures & kWatched, c.features);
    EXPECT_EQ(mpR->mbUseWBuffer, c.wbuffer);
    // The normalizing cube exists exactly when DOT3 is expected, so a row without DOT3 must leave
    // it null.
    EXPECT_EQ(gpNormalizeCube != nullptr, (c.features & RFT_BUMP_DOT3) != 0);
    // An empty expected line means the row checks no log text.
    if (*c.line)
    {
      EXPECT_TRUE(Says(c.line)) << Printed();
    }
  }
}

TEST_F(D3DSetup, WithoutMipmapsEveryStageFiltersWithoutThem)
{
  // Clearing the mipmap cap alone makes the set-up turn d3d8_UseMipmapping to 0. It also sets no
  // mip filter on each of the four stages checked.
  Hal().mCaps.TextureCaps &= ~D3DPTEXTURECAPS_MIPMAP;
  ASSERT_EQ(SetRes(), 1);
  EXPECT_EQ(HostText("d3d8_UseMipmapping"), "0");
  for (DWORD s = 0; s < 4; s++)
    EXPECT_EQ(mpR->mpDevice->mStageStates[s][D3DTSS_MIPFILTER], D3DTEXF_NONE) << s;
}

TEST_F(D3DSetup, TextureDepthDecidesWhichFormatsAreProbed)
{
  struct Case { const char* bits; std::vector<D3DFORMAT> offered; const char* found; int depth; };
  // Names are listed last found first. The fourth row asks for 32 bits but is offered only 16-bit
  // formats, so its depth falls to 16.
  const Case kCases[] = {
      {"32", {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_V8U8}, "BumpU8V8 8888", 32},
      {"16", {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, "0565 1555", 16},
      {"16", {D3DFMT_A4R4G4B4, D3DFMT_X1R5G5B5}, "0555 4444", 16},
      {"32", {D3DFMT_A4R4G4B4, D3DFMT_R5G6B5}, "0565 4444", 16},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.found);
    Again();
    mHost.mVariables.Set("r_TextureBits", c.bits);
    Hal().mTextureFormats = c.offered;
    ASSERT_EQ(SetRes(), 1);
    EXPECT_EQ(Formats(), c.found);
    EXPECT_EQ(mpR->mnTextureBits, c.depth);
    // That probe is made once when r_TextureBits starts with '3', and never for "16", whatever
    // formats are offered.
    EXPECT_EQ(D3D8Calls("CheckDeviceFormat(0, 1, 22, 0x0, 3, 21)").size(), c.bits[0] == '3' ? 1u : 0u);
  }
}

TEST_F(D3DSetup, TheCardIsNamedInTheLog)
{
  struct Case { DWORD vendor, device; const char* lines; };
  // Each row is a vendor and device id pair with the detection lines expected; the last pair gets
  // only the generic line.
  const Case kCases[] = {
      {0x10DE, 0x0111, "D3D Detected: NVidia video card\nD3D Detected: GeForce256 (or higher)\n"},
      {0x10DE, 0x0200, "D3D Detected: NVidia video card\n"},
      {0x121A, 3, "D3D Detected: 3dfx video card\nD3D Detected: 3dfx Voodoo Banshee\n"},
      {0x12D2, 0x19, "D3D Detected: NVidia video card\nD3D Detected: Riva 128\n"},
      {0x8086, 0x1BD5, "D3D Detected: Intel video card\nD3D Detected: Intel 810E\n"},
      {0x5333, 0x8A22, "D3D Detected: Generic 3D accelerator\n"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.lines);
    Again();
    D3D8StandIn().mAdapters[0].mIdentifier.VendorId = c.vendor;
    D3D8StandIn().mAdapters[0].mIdentifier.DeviceId = c.device;
    ASSERT_EQ(SetRes(), 1);
    // The lines must sit directly between the revision line and the blend-stages line, so no other
    // detection line may come between them.
    EXPECT_TRUE(Says(std::string("D3D Adapter: Revision = 163\n") + c.lines + "D3D Driver: MaxTextureBlendStages")) << Printed();
  }
  Again();
  // With d3d8_NoDeviceID set, the driver version and GUID are still logged but identification is
  // skipped, so no vendor line appears.
  mHost.mVariables.Set("d3d8_NoDeviceID", "1");
  ASSERT_EQ(SetRes(), 1);
  EXPECT_TRUE(Says("D3D Adapter: Driver version: 6.14.10.4000\n"));
  EXPECT_TRUE(Says("D3D Adapter: Driver GUID: 12345678-9ABC-DEF0-0102030405060708\n"));
  EXPECT_TRUE(Says("D3D Detected: -nodeviceid specified, 3D device identification skipped\n"));
  EXPECT_FALSE(Says("D3D Detected: NVidia"));
}

TEST_F(D3DSetup, DefaultStatesAndSizes)
{
  ASSERT_EQ(SetRes(), 1);
  const IDirect3DDevice8* d = mpR->mpDevice;
  EXPECT_EQ(d->mRenderStates[D3DRS_ZENABLE], D3DZB_FALSE);
  EXPECT_EQ(d->mRenderStates[D3DRS_ZWRITEENABLE], 1u);
  EXPECT_EQ(d->mRenderStates[D3DRS_ZFUNC], D3DCMP_LESSEQUAL);
  EXPECT_EQ(d->mRenderStates[D3DRS_CULLMODE], D3DCULL_NONE);
  EXPECT_EQ(d->mRenderStates[D3DRS_ALPHAREF], 127u);
  EXPECT_EQ(d->mRenderStates[D3DRS_LIGHTING], 0u);
  EXPECT_EQ(d->mStageStates[0][D3DTSS_COLOROP], D3DTOP_MODULATE);
  EXPECT_EQ(d->mStageStates[0][D3DTSS_MIPFILTER], D3DTEXF_POINT);
  EXPECT_EQ(d->mStageStates[1][D3DTSS_ALPHAOP], D3DTOP_DISABLE);
  EXPECT_EQ(d->mStageStates[3][D3DTSS_TEXCOORDINDEX], 1u);
  EXPECT_EQ(d->mViewport.Width, 640u);
  EXPECT_EQ(d->mViewport.MaxZ, 1.0f);
  // This is the state word the set-up leaves, and the state-word tests below start from it.
  EXPECT_EQ(mpR->mCurState, 0x10100u);
  EXPECT_EQ(mpR->mStageColorOp[0], 1);
  EXPECT_EQ(mpR->mStageColorOp[1], 0);
  EXPECT_EQ(mpR->mnMinTexWidth, 8);
  EXPECT_EQ(mpR->mnMaxAspect, 2);
  EXPECT_EQ(gMaxTextureSize, 2048);
  // The log's least size reads as the members stood: before the first set-up they were 0.
  EXPECT_TRUE(Says("D3D Driver: Textures (0x0)-(2048x2048), Max aspect 2048\n")) << Printed();
}

TEST_F(D3DSetup, DepthTestComesBackOnTheWBufferItWasSetUpWith)
{
  // Each buffering mode is checked on a fresh device.
  for (bool wbuffer : {false, true})
  {
    SCOPED_TRACE(wbuffer ? "w-buffer" : "z-buffer");
    Again();
    if (wbuffer)
      Hal().mCaps.RasterCaps |= D3DPRASTERCAPS_WBUFFER;
    ASSERT_EQ(SetRes(), 1);
    D3D8StandIn().mCalls.clear();
    mpR->mfState(0x10100);  // what the set-up left: nothing to do
    EXPECT_TRUE(D3D8StandIn().mCalls.empty());
    mpR->mfState(0x100);    // depth test on
    // On a w-buffered device, turning the depth test on asks for D3DZB_USEW, otherwise D3DZB_TRUE.
    // Going back to 0x10100 disables it in both cases.
    EXPECT_EQ(mpR->mpDevice->mRenderStates[D3DRS_ZENABLE], wbuffer ? D3DZB_USEW : D3DZB_TRUE);
    mpR->mfState(0x10100);
    EXPECT_EQ(mpR->mpDevice->mRenderStates[D3DRS_ZENABLE], D3DZB_FALSE);
  }
}

TEST_F(D3DSetup, StateWordSetsOnlyWhatChanged)
{
  ASSERT_EQ(SetRes(), 1);
  D3D8StandIn().mCalls.clear();
  mpR->mfState(0x10165);
  // Starting from 0x10100, only the states that differ are sent, here as three SetRenderState
  // calls.
  EXPECT_EQ(D3D8StandIn().mCalls, (std::vector<std::string>{"SetRenderState(27, 1)", "SetRenderState(19, 5)",
                                                            "SetRenderState(20, 6)"}));
  D3D8StandIn().mCalls.clear();
  mpR->mfState(0x400111FF);  // keep the blending; wire frame; alpha test >= 128
  EXPECT_EQ(D3D8StandIn().mCalls, (std::vector<std::string>{"SetRenderState(8, 2)", "SetRenderState(15, 1)",
                                                            "SetRenderState(24, 128)", "SetRenderState(25, 7)"}));
  // The low byte stays 0x65 from the previous word rather than taking 0xFF, as keeping the
  // blending implies.
  EXPECT_EQ(mpR->mCurState, 0x40011165u);
  mHost.mConsole.Clear();
  mpR->mfState(0x400111FA);
  // 0xFA splits into src bits 10 (0x0A) and dst bits 240 (0xF0), and each is reported as an
  // invalid blend value.
  EXPECT_EQ(mHost.mConsole.Texts(SConsoleMessage::Error),
            "CRender3DD3D::mfState: invalid src blend state bits '10'CRender3DD3D::mfState: invalid dst blend state bits '240'");
}

}  // namespace
