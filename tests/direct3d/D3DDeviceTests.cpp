// The device choice against adapter profiles: the lists of adapters, devices and modes, the
// depth/stencil search, the selection text, the choice written back, software devices, and the
// device's creation.
#include <gtest/gtest.h>

#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "tests/direct3d/D3DTestRenderer.h"

namespace {

// Fixture whose tests edit mD3D's adapter profiles before SetRes, so that enumeration and device
// creation see the edited adapters.
class D3DDevices : public CD3DRendererTest
{
protected:
  SD3D8StandIn& mD3D = D3D8StandIn();
  // The Direct3D adapter number of the last CreateDevice, its behaviour flags, or -1 without one.
  int CreatedOn() const
  {
    // atoi reads the leading number after "CreateDevice(" and stops at the first non-digit; for
    // example a call logged as "CreateDevice(1, ..." gives 1.
    auto calls = D3D8Calls("CreateDevice(");
    return calls.empty() ? -1 : atoi(calls.back().c_str() + strlen("CreateDevice("));
  }
};

// Builds a D3DDISPLAYMODE in its field order (width, height, refresh rate, format), with 60 Hz
// when no rate is given.
D3DDISPLAYMODE Mode(UINT w, UINT h, D3DFORMAT f, UINT hz = 60)
{
  return D3DDISPLAYMODE{w, h, hz, f};
}

TEST_F(D3DDevices, ListsEachAdapterWithItsSortedDistinctModesAndTheDepthFormatOfEachFormat)
{
  // The second card: modes in two formats, some repeated at other refresh rates, and no depth
  // buffer but D16 that matches its 16-bit format.
  SD3DAdapterProfile second = Adapter("Second Card");
  // Six modes, four of them distinct: 640x480 R5G6B5 appears at 60 and 75 Hz, and 800x600 X8R8G8B8
  // at 60 and 85 Hz, each collapsing to one entry.
  second.mModes = {Mode(800, 600, D3DFMT_X8R8G8B8), Mode(640, 480, D3DFMT_R5G6B5),
                   Mode(800, 600, D3DFMT_X8R8G8B8, 85), Mode(640, 480, D3DFMT_X8R8G8B8),
                   Mode(1600, 1200, D3DFMT_R5G6B5), Mode(640, 480, D3DFMT_R5G6B5, 75)};
  // D24S8 and D24X8 are declared unusable with R5G6B5. With the 24-bit depth request below, the
  // R5G6B5 modes fall back to D16 while the X8R8G8B8 modes keep D24X8.
  second.mHAL.mDepthMismatches = {{D3DFMT_R5G6B5, D3DFMT_D24S8}, {D3DFMT_R5G6B5, D3DFMT_D24X8}};
  // With no REF device, adapter 1 lists the HAL alone.
  second.mREF.mbPresent = false;
  mD3D.mAdapters.push_back(second);
  mHost.mVariables.Define("vid_ZDepth", "24");

  ASSERT_EQ(SetRes(), 1) << Printed();
  ASSERT_EQ(mpR->mnAdapters, 2);
  EXPECT_EQ(mpR->mAdapters[0].mnDevices, 2);  // HAL and REF
  const SD3DAdapter& ad = mpR->mAdapters[1];
  EXPECT_STREQ(ad.mIdentifier.Description, "Second Card");
  EXPECT_EQ(ad.mnOrdinal, 1u);
  // The adapter's maximum size comes from its largest mode, 1600x1200, whatever that mode's
  // format.
  EXPECT_EQ(ad.mnMaxWidth, 1600u);
  EXPECT_EQ(ad.mnMaxHeight, 1200u);
  ASSERT_EQ(ad.mnDevices, 1);
  const SD3DDevice& hal = ad.mDevices[0];
  EXPECT_EQ(hal.mType, D3DDEVTYPE_HAL);
  EXPECT_STREQ(hal.mpDesc, "HAL");
  // Higher format code first, then by width and height; the refresh rate does not count.
  struct Want { UINT w, h; D3DFORMAT f, depth; };
  // R5G6B5 (format code 23) sorts before X8R8G8B8 (code 22). Within a format, 640x480 comes before
  // 1600x1200 and 800x600.
  const Want kModes[] = {{640, 480, D3DFMT_R5G6B5, D3DFMT_D16}, {1600, 1200, D3DFMT_R5G6B5, D3DFMT_D16},
                         {640, 480, D3DFMT_X8R8G8B8, D3DFMT_D24X8}, {800, 600, D3DFMT_X8R8G8B8, D3DFMT_D24X8}};
  ASSERT_EQ(hal.mnModes, 4);
  for (int i = 0; i < 4; i++)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(hal.mModes[i].mWidth, kModes[i].w);
    EXPECT_EQ(hal.mModes[i].mHeight, kModes[i].h);
    EXPECT_EQ(hal.mModes[i].mFormat, kModes[i].f);
    EXPECT_EQ(hal.mModes[i].mDepthStencilFormat, kModes[i].depth);
    // Every mode of this HAL records hardware vertex processing as a pure device.
    EXPECT_EQ(hal.mModes[i].mBehavior, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
  }
}

TEST_F(D3DDevices, AFormatWithoutAnyMatchingDepthBufferIsRefused)
{
  SD3DAdapterProfile& a = mD3D.mAdapters[0];
  for (D3DFORMAT depth : a.mHAL.mDepthFormats)
    a.mHAL.mDepthMismatches.push_back({D3DFMT_R5G6B5, depth});
  ASSERT_EQ(SetRes(), 1);
  const SD3DDevice& hal = mpR->mAdapters[0].mDevices[0];
  ASSERT_GT(hal.mnModes, 0);
  for (int i = 0; i < hal.mnModes; i++)
    EXPECT_NE(hal.mModes[i].mFormat, D3DFMT_R5G6B5);
}

TEST_F(D3DDevices, DepthSearchSettlesOnWhatTheDeviceOffers)
{
  struct Case { const char* depth; const char* stencil; std::vector<D3DFORMAT> offered; D3DFORMAT want; int bits, stencilBits; };
  // Each case gives the requested depth and stencil bits, the depth formats offered, and the
  // expected format and bits. For example, 24/8 with only D16 offered settles on D16 with 16 bits
  // and no stencil, and 40/3 drops the stencil first and lands on D32.
  const Case kCases[] = {
      {"24", "8", {D3DFMT_D16}, D3DFMT_D16, 16, 0},
      {"24", "8", {D3DFMT_D24S8, D3DFMT_D16}, D3DFMT_D24S8, 24, 8},
      {"16", "0", {D3DFMT_D16_LOCKABLE, D3DFMT_D16}, D3DFMT_D16_LOCKABLE, 16, 0},
      {"40", "3", {D3DFMT_D24X4S4, D3DFMT_D32}, D3DFMT_D32, 32, 0},  // the stencil goes first
      {"32", "0", {D3DFMT_D24S8}, D3DFMT_D24S8, 24, 8},               // then the depth
      {"0", "0", {D3DFMT_D32}, D3DFMT_D32, 32, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(std::string(c.depth) + "/" + c.stencil);
    // Each case starts from a freshly reset Direct3D, so one case's offered formats cannot leak
    // into the next.
    ResetD3D8StandIn();
    mD3D.mAdapters[0].mHAL.mDepthFormats = c.offered;
    mHost.mVariables.Define("vid_ZDepth", c.depth);
    mHost.mVariables.Define("vid_StencilDepth", c.stencil);
    // Enumerates on a new Direct3D object so the chosen depth format can be checked before any
    // device exists.
    mpR->mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_EQ(mpR->mfEnumDevices(), D3D_OK);
    EXPECT_EQ(mpR->mAdapters[0].mDevices[0].mModes[0].mDepthStencilFormat, c.want);
    // Releases what the enumeration above set up before SetRes opens the device.
    mpR->mfUnSetRes();
    ASSERT_EQ(SetRes(), 1);
    EXPECT_EQ(mpR->mDepthBits, c.bits);
    EXPECT_EQ(mpR->mStencilBits, c.stencilBits);
    // The settled depth and stencil bits are written back into the host's variables, not the
    // requested ones.
    EXPECT_EQ(HostInt("vid_zdepth"), c.bits);
    EXPECT_EQ(HostInt("vid_stencildepth"), c.stencilBits);
    // Only a lockable 16-bit depth buffer can be read back.
    EXPECT_EQ((mpR->mFeatures & RFT_DEPTH_READ) != 0, c.want == D3DFMT_D16_LOCKABLE);
    mpR->mfUnSetRes();
    mpR->mfDestroyWindow();
  }
}

TEST_F(D3DDevices, SelectionTextNamesTheAdapter)
{
  struct Case { const char* selection; int adapter; bool unknown; };
  const Case kCases[] = {
      {"Quillax.Auto", 0, false},      {"Quillax.AUTOMATIC", 0, false}, {"Quillax.primary", 0, false},
      {"Quillax.Second", 1, false},    {"Quillax.2", 2, false},         {"Quillax.3", 2, false},
      {"Quillax.99", 2, false},        {"Quillax.Voodoo", 2, false},    {"Quillax.3dfx", 2, false},
      {"Quillax.Fastest", 0, true},    {"Quillax", 0, false},
  };
  // Three adapters in all. Numbers past the last adapter ("3", "99") land on adapter 2, and so do
  // "Voodoo" and "3dfx". "Fastest" falls back to adapter 0 with two console messages, and a bare
  // "Quillax" picks 0 silently.
  mD3D.mAdapters.push_back(Adapter("Second Card"));
  mD3D.mAdapters.push_back(Adapter("3dfx Voodoo5"));
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.selection);
    mHost.mConsole.Clear();
    D3D8StandIn().mCalls.clear();
    // Copies the selection text into gDriverName, truncated to 79 characters.
    snprintf(gDriverName, 80, "%s", c.selection);
    ASSERT_EQ(SetRes(), 1) << Printed();
    EXPECT_EQ(mpR->mnCurAdapter, c.adapter);
    // The device must be created on the same adapter the selection picked.
    EXPECT_EQ(CreatedOn(), c.adapter);
    EXPECT_EQ(Says("Unknown device name 'Fastest' (use AutoDetect)\n"), c.unknown);
    EXPECT_EQ(Says("Only 'Auto', 'Primary', '3dfx' or digital number of device are supported\n"), c.unknown);
    mpR->mfUnSetRes();
    mpR->mfDestroyWindow();
  }
}

TEST_F(D3DDevices, FullScreenTakesTheNearestModeAndWritesItBack)
{
  // Asks for a 790x610 full screen at 16 bits. The nearest mode is 800x600, with error |800-790| +
  // |600-610| = 20, as the expected message shows.
  Display(790, 610, 1, 16);
  for (const char* name : {"vid_zdepth", "vid_stencildepth"})
    mHost.mVariables.Define(name, "0");
  // Marks every display variable modified, so the test can see that SetRes clears each flag when
  // it writes the chosen mode back.
  for (const char* name : {"vid_fullscreen", "vid_width", "vid_height", "vid_colordepth", "vid_zdepth", "vid_stencildepth"})
    mHost.mVariables.Find(name)->mFlags |= VF_MODIFIED;
  ASSERT_EQ(SetRes(), 1) << Printed();
  EXPECT_TRUE(Says("Best-match display mode: 800x600x16 (Error=20)\n"));
  EXPECT_EQ(HostInt("vid_width"), 800);
  EXPECT_EQ(HostInt("vid_height"), 600);
  EXPECT_EQ(HostInt("vid_colordepth"), 16);
  EXPECT_EQ(HostInt("vid_fullscreen"), 1);
  EXPECT_EQ(mpR->mbFullScreen, 1);
  for (const char* name : {"vid_fullscreen", "vid_width", "vid_height", "vid_colordepth", "vid_zdepth", "vid_stencildepth"})
    EXPECT_EQ(mHost.mVariables.Find(name)->mFlags & VF_MODIFIED, 0) << name;
  EXPECT_EQ(mpR->mPresentParams.BackBufferWidth, 800u);
  // A 16-bit full screen must run on an R5G6B5 back buffer.
  EXPECT_EQ(mpR->mPresentParams.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(mpR->mPresentParams.Windowed, FALSE);
}

// The depth of a full screen: 32 bits in the X8R8G8B8 modes a Direct3D 8 adapter lists, 16 in
// R5G6B5, the nearest depth where the adapter offers one only, and the texture depth with it.
TEST_F(D3DDevices, FullScreenTakesTheDepthAskedForOrTheNearest)
{
  struct SDepthCase
  {
    std::vector<D3DFORMAT> mOffered;  // the adapter's 640 x 480 modes; empty for the default's
    int mAsked;
    D3DFORMAT mChosen;
    const char* mSays;
  };
  // With only X8R8G8B8 offered and 16 bits asked, the error is 32 - 16 = 16. With only R5G6B5
  // offered and 32 asked, it is also 16. An exact depth gives 0.
  const SDepthCase kCases[] = {
      {{}, 32, D3DFMT_X8R8G8B8, "Best-match display mode: 640x480x32 (Error=0)\n"},
      {{}, 16, D3DFMT_R5G6B5, "Best-match display mode: 640x480x16 (Error=0)\n"},
      {{D3DFMT_X8R8G8B8}, 16, D3DFMT_X8R8G8B8, "Best-match display mode: 640x480x32 (Error=16)\n"},
      {{D3DFMT_X8R8G8B8}, 32, D3DFMT_X8R8G8B8, "Best-match display mode: 640x480x32 (Error=0)\n"},
      {{D3DFMT_R5G6B5}, 32, D3DFMT_R5G6B5, "Best-match display mode: 640x480x16 (Error=16)\n"},
  };
  for (const SDepthCase& c : kCases)
  {
    SCOPED_TRACE(::testing::Message() << c.mOffered.size() << " formats, " << c.mAsked << " bits");
    ResetD3D8StandIn();
    if (!c.mOffered.empty())
    {
      // Replaces the adapter's whole mode list with a single 640x480 mode per listed format.
      mD3D.mAdapters[0].mModes.clear();
      for (D3DFORMAT f : c.mOffered)
        mD3D.mAdapters[0].mModes.push_back(Mode(640, 480, f));
    }
    mHost.mConsole.Clear();
    Display(640, 480, 1, c.mAsked);
    ASSERT_EQ(SetRes(), 1) << Printed();
    EXPECT_TRUE(Says(c.mSays)) << Printed();
    const int bits = c.mChosen == D3DFMT_R5G6B5 ? 16 : 32;
    EXPECT_EQ(mpR->mPresentParams.BackBufferFormat, c.mChosen);
    EXPECT_EQ(mpR->mColorBits, bits);
    EXPECT_EQ(HostInt("vid_colordepth"), bits);
    // In full screen the texture depth follows the back buffer format that was actually chosen,
    // not the request.
    EXPECT_EQ(mpR->mnTextureBits, bits);
    mpR->mfUnSetRes();
    mpR->mfDestroyWindow();
  }
}

TEST_F(D3DDevices, FullScreenPassesOverDisplayFormatsItDoesNotWeigh)
{
  Display(800, 600, 1, 16);
  SD3DAdapterProfile& a = mD3D.mAdapters[0];
  // Only X1R5G5B5 modes exist. Even though the HAL lists that display format, the full-screen
  // search must find nothing, and SetRes must return 0 with neither the device nor the Direct3D
  // object left behind.
  a.mModes = {Mode(800, 600, D3DFMT_X1R5G5B5), Mode(1024, 768, D3DFMT_X1R5G5B5)};
  a.mHAL.mDisplayFormats.push_back(D3DFMT_X1R5G5B5);
  EXPECT_EQ(SetRes(), 0);
  EXPECT_TRUE(Says("Can't find any suitable D3D device\n (D3D_OK)\n"));
  EXPECT_EQ(mpR->mpDevice, nullptr);
  EXPECT_EQ(mpR->mpD3D, nullptr);
}

TEST_F(D3DDevices, WindowedTakesTheDesktopFormatAndTheClientSize)
{
  // With no display request, the window is 640x480 on the desktop's X8R8G8B8 format.
  ASSERT_EQ(SetRes(), 1);
  EXPECT_EQ(mpR->mPresentParams.Windowed, TRUE);
  EXPECT_EQ(mpR->mPresentParams.BackBufferWidth, 640u);
  EXPECT_EQ(mpR->mPresentParams.BackBufferHeight, 480u);
  EXPECT_EQ(mpR->mPresentParams.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(mpR->mPresentParams.SwapEffect, D3DSWAPEFFECT_FLIP);
  EXPECT_EQ(mpR->mColorBits, 32);
  EXPECT_EQ(mpR->mbFullScreen, 0);
  // The description joins the device type, the vertex-processing kind and the adapter description.
  EXPECT_STREQ(mpR->mDeviceDesc, "HAL (pure hw vp): Yelvar Mesa Adapter");
  EXPECT_EQ(mpR->mbDeviceReady, 1);
}

// A window runs on the desktop's 32 bits whatever depth the host asks for; the request stays in
// "vid_colordepth" and sets the texture depth of this device and of the next one (a restart's).
TEST_F(D3DDevices, WindowedKeepsTheDepthAskedForOverEveryDevice)
{
  for (const int asked : {16, 32})
  {
    SCOPED_TRACE(asked);
    Display(640, 480, 0, asked);
    // Opens the device three times per request, so the requested depth must survive each restart
    // unchanged and unmarked.
    for (int device = 0; device < 3; device++)
    {
      ASSERT_EQ(SetRes(), 1) << Printed();
      EXPECT_EQ(mpR->mPresentParams.BackBufferFormat, D3DFMT_X8R8G8B8);
      EXPECT_EQ(mpR->mColorBits, 32);
      EXPECT_EQ(HostInt("vid_colordepth"), asked);
      EXPECT_EQ(mHost.mVariables.Find("vid_colordepth")->mFlags & VF_MODIFIED, 0);
      // The texture depth follows the request even though the back buffer is always 32-bit.
      EXPECT_EQ(mpR->mnTextureBits, asked);
      mpR->mfUnSetRes();
      mpR->mfDestroyWindow();
    }
  }
}

TEST_F(D3DDevices, SoftwareDevicesOnlyWhenAllowed)
{
  struct Case { const char* allow; bool hal; bool opens; const char* desc; const char* note; };
  // d3d8_AllowSoftware 0 refuses REF entirely. With 1, REF is used only when no HAL exists, and a
  // note is printed. With 2, REF is taken even when a HAL is present.
  const Case kCases[] = {
      {"0", false, false, "", "Can't find any suitable D3D device\n (D3D_OK)\n"},
      {"1", false, true, "REF (simulated pure hw vp)", "No hardware-accelerated Direct3D devices were found.\n"},
      {"1", true, true, "HAL (pure hw vp): Yelvar Mesa Adapter", ""},
      {"2", true, true, "REF (simulated pure hw vp)", ""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(std::string(c.allow) + (c.hal ? " with a HAL" : " without a HAL"));
    ResetD3D8StandIn();
    mHost.mConsole.Clear();
    // Toggling the HAL alone, with REF still present, decides whether a hardware device exists.
    mD3D.mAdapters[0].mHAL.mbPresent = c.hal;
    mHost.mVariables.Set("d3d8_AllowSoftware", c.allow);
    EXPECT_EQ(SetRes(), c.opens ? 1 : 0);
    if (c.opens)
    {
      EXPECT_STREQ(mpR->mDeviceDesc, c.desc);
    }
    if (*c.note)
    {
      EXPECT_TRUE(Says(c.note)) << Printed();
    }
    mpR->mfUnSetRes();
    mpR->mfDestroyWindow();
  }
}

TEST_F(D3DDevices, VertexProcessingFollowsTheChosenAdaptersCapabilities)
{
  // Adapter 0 could process vertices in hardware; adapter 1 cannot, and is the one chosen.
  SD3DAdapterProfile& first = mD3D.mAdapters[0];
  // Adapter 0 reports hardware transform and lighting. Adapter 1 reports neither that nor a vertex
  // shader version, and "Quillax.1" selects it.
  first.mHAL.mCaps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  SD3DAdapterProfile second = Adapter("No T&L");
  second.mHAL.mCaps.DevCaps = 0;
  second.mHAL.mCaps.VertexShaderVersion = 0;
  mD3D.mAdapters.push_back(second);
  snprintf(gDriverName, 80, "%s", "Quillax.1");
  ASSERT_EQ(SetRes(), 1);
  EXPECT_EQ(CreatedOn(), 1);
  // GetDeviceCaps for adapter 1 and the HAL device type (1) is queried once while enumerating and
  // once when creating.
  EXPECT_EQ(D3D8Calls("GetDeviceCaps(1, 1)").size(), 2u);  // enumeration and creation
  EXPECT_EQ(mpR->mBehavior, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  EXPECT_EQ(mpR->mbSoftwareVP, 1);
  EXPECT_STREQ(mpR->mDeviceDesc, "HAL (sw vp): No T&L");
  // Software vertex processing must also be switched on as a render state of the created device.
  EXPECT_EQ(mpR->mpDevice->mRenderStates[D3DRS_SOFTWAREVERTEXPROCESSING], 1u);
  mpR->mfUnSetRes();
  mpR->mfDestroyWindow();

  // Adapter 0 with hardware processing unless software is forced.
  for (const char* force : {"0", "1"})
  {
    snprintf(gDriverName, 80, "%s", "Quillax.0");
    mHost.mVariables.Set("d3d8_ForceSoftwareVP", force);
    ASSERT_EQ(SetRes(), 1);
    // The first character of the setting decides the expected behaviour: '0' keeps hardware
    // processing, '1' forces software.
    EXPECT_EQ(mpR->mBehavior, *force == '0' ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    mpR->mfUnSetRes();
    mpR->mfDestroyWindow();
  }
}

TEST_F(D3DDevices, AnAdapterWithoutDevicesLeavesItsEntryToTheNextButKeepsItsNumber)
{
  // Adapter 0 has no devices at all, so the working card takes list entry 0. CreateDevice must
  // still be called with its own Direct3D number, 1.
  mD3D.mAdapters[0].mHAL.mbPresent = false;
  mD3D.mAdapters[0].mREF.mbPresent = false;
  mD3D.mAdapters.push_back(Adapter("Working Card"));
  ASSERT_EQ(SetRes(), 1);
  EXPECT_EQ(mpR->mnAdapters, 1);
  EXPECT_STREQ(mpR->mAdapters[0].mIdentifier.Description, "Working Card");
  EXPECT_EQ(CreatedOn(), 1);
}

TEST_F(D3DDevices, ListsStopAtTheirCapacities)
{
  // Twelve adapters, one with more distinct modes and formats than an adapter's lists hold.
  SD3DAdapterProfile crowded = Adapter("Crowded");
  crowded.mModes = {Mode(640, 480, D3DFMT_X8R8G8B8)};
  // 25 format codes (100 to 124) times 8 sizes adds 200 modes after the first. Only the 640x480
  // X8R8G8B8 mode may remain in the list.
  for (UINT f = 0; f < 25; f++)
    for (UINT i = 0; i < 8; i++)
      crowded.mModes.push_back(Mode(320 + 16 * i, 240 + 16 * f, (D3DFORMAT)(100 + f)));
  // Twelve adapters are offered, but only D3D_MAX_ADAPTERS are read, and GetAdapterIdentifier is
  // called just that many times.
  mD3D.mAdapters.assign(1, crowded);
  for (int i = 0; i < 11; i++)
    mD3D.mAdapters.push_back(Adapter("Another"));
  ASSERT_EQ(SetRes(), 1);
  EXPECT_EQ(mpR->mnAdapters, D3D_MAX_ADAPTERS);
  EXPECT_EQ(D3D8Calls("GetAdapterIdentifier(").size(), (size_t)D3D_MAX_ADAPTERS);
  EXPECT_STREQ(mpR->mAdapters[0].mIdentifier.Description, "Crowded");
  EXPECT_EQ(mpR->mAdapters[0].mDevices[0].mnModes, 1);  // the one mode in a format it runs
}

TEST_F(D3DDevices, TextsAreCutToTheirBuffers)
{
  // An adapter description as long as its field, a selection text longer than its buffer.
  SD3DAdapterProfile& a = mD3D.mAdapters[0];
  // Fills the description with 'D' up to its last byte, which stays the terminator.
  memset(a.mIdentifier.Description, 'D', sizeof(a.mIdentifier.Description) - 1);
  a.mIdentifier.Description[sizeof(a.mIdentifier.Description) - 1] = 0;
  std::string selection = "Quillax.auto" + std::string(120, 'x');
  // Writes a 132-character selection into gDriverName, bounded by 256.
  snprintf(gDriverName, 256, "%s", selection.c_str());
  ASSERT_EQ(SetRes(), 1);
  // The device description is cut to fill its buffer exactly, terminator included, and keeps its
  // type and processing prefix.
  EXPECT_EQ(strlen(mpR->mDeviceDesc), sizeof(mpR->mDeviceDesc) - 1);
  EXPECT_EQ(std::string(mpR->mDeviceDesc).rfind("HAL (pure hw vp): DDDD", 0), 0u);
}

TEST_F(D3DDevices, FailuresReleaseTheDeviceAndSayWhy)
{
  struct Case { const char* why; void (*script)(SD3D8StandIn&); };
  // Each case scripts one failure, and the console text must name the result in parentheses.
  const Case kCases[] = {
      {"Direct3D8 not installed (D3D_OK)\n", [](SD3D8StandIn& d) { d.mbNotInstalled = true; }},
      {"Couldn't build list of D3D devices (Unknown)\n", [](SD3D8StandIn& d) { d.mAdapters.clear(); }},
      {"Couldn't initialize 3D environment (D3DERR_OUTOFVIDEOMEMORY)\n",
       [](SD3D8StandIn& d) { d.mCreateDeviceResult = D3DERR_OUTOFVIDEOMEMORY; }},
      {"Couldn't initialize 3D environment (D3DERR_DEVICELOST)\n", [](SD3D8StandIn& d) { d.mbDeviceLost = true; }},
      {"SetViewport failed (D3DERR_INVALIDCALL)\n",
       [](SD3D8StandIn& d) { d.mSetViewportResult = D3DERR_INVALIDCALL; }},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.why);
    ResetD3D8StandIn();
    mHost.mConsole.Clear();
    c.script(mD3D);
    // Whatever fails, SetRes returns 0, and neither the device nor the Direct3D object nor any
    // other created object stays alive.
    EXPECT_EQ(SetRes(), 0);
    EXPECT_TRUE(Says(c.why)) << Printed();
    EXPECT_EQ(mpR->mpDevice, nullptr);
    EXPECT_EQ(mpR->mpD3D, nullptr);
    EXPECT_EQ(mpR->mbDeviceReady, 0);
    EXPECT_EQ(mD3D.mnLiveObjects, 0);
    // Destroys the window each round, so the next case opens from scratch.
    mpR->mfDestroyWindow();
  }
}

}  // namespace
