// The Direct3D 8 and D3DX8 stand-ins from outside: memory-backed resources with their levels,
// pitches and locks, the adapter profile's answers, the call log, error names and the assembler's
// clean refusal.
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/D3DX8/D3DX8.h"
#include "tests/support/TestHost.h"

namespace {

// A device and texture that outlive every test: released by a static destructor, after the
// stand-in's own statics would have gone had they been destroyed at exit.
struct SReleasedAtExit
{
  // Each pointer stays null until the exit test fills it, and the destructor releases only the
  // ones that were set.
  IDirect3D8* mpD3D = nullptr;
  IDirect3DDevice8* mpDevice = nullptr;
  IDirect3DTexture8* mpTexture = nullptr;
  // Releases in the reverse order of creation, so each object goes before the one that made it.
  ~SReleasedAtExit()
  {
    if (mpTexture)
      mpTexture->Release();
    if (mpDevice)
      mpDevice->Release();
    if (mpD3D)
      mpD3D->Release();
  }
} gReleasedAtExit;

// Each test gets a fresh fixture, so its constructor's reset runs before every test body.
class D3D8StandInTest : public CTestHost
{
protected:
  // Each test starts from the default adapter, whatever an earlier one scripted, and keeps a log.
  D3D8StandInTest()
  {
    // Clears whatever an earlier test scripted, such as depth mismatches, mbNotInstalled,
    // mbDeviceLost or a smaller video memory, so no test depends on the order tests run in.
    ResetD3D8StandIn();
    // Recording is switched on so that D3D8Calls can find this test's calls in the log.
    D3D8StandIn().mbRecording = true;
  }
  // A windowed device on the default adapter, over a window of the given client size.
  IDirect3DDevice8* Device(int width, int height)
  {
    WNDCLASSA wc{};
    wc.lpszClassName = "D3DTest";
    // The result is not checked, so whether a later test's repeat registration succeeds does not
    // matter.
    RegisterClassA(&wc);
    mhWnd = CreateWindowExA(0, "D3DTest", "", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
    // BackBufferWidth and BackBufferHeight stay zero, so the device takes the window's client
    // size; DeviceLossAndStates relies on this when it expects a 32-wide back buffer.
    D3DPRESENT_PARAMETERS p{};
    p.Windowed = TRUE;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.hDeviceWindow = mhWnd;
    IDirect3DDevice8* device = nullptr;
    // This is EXPECT and not ASSERT because gtest's fatal assertions need a function returning
    // void, and this one returns the device.
    EXPECT_EQ(mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, mhWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
              D3D_OK);
    return device;
  }
  ~D3D8StandInTest() override
  {
    // A test that releases mpD3D itself sets it to null first, so it is not released twice.
    if (mpD3D)
      mpD3D->Release();
  }
  HWND mhWnd = nullptr;
  IDirect3D8* mpD3D = nullptr;
};

TEST_F(D3D8StandInTest, TexturesHoldTheirLevelsInMemory)
{
  // Compares against a baseline rather than zero, because objects kept in gReleasedAtExit stay
  // live when the exit test runs earlier.
  const int live = D3D8StandIn().mnLiveObjects;   // those kept for the exit, when that ran first
  IDirect3DDevice8* device = Device(64, 32);
  ASSERT_NE(device, nullptr);
  struct Case { UINT w, h, levels; D3DFORMAT f; DWORD count; int pitch0, pitchLast; };
  // Worked values: A8R8G8B8 64x16 with levels 0 gives the full chain 64,32,16,8,4,2,1, which is 7
  // levels, with pitches 64*4=256 and 1*4=4. R5G6B5 with 2 levels has pitches 64*2=128 and
  // 32*2=64. DXT1 16x16 has levels 16 to 1, which is 5, with a pitch of 4 blocks*8=32 and one
  // 8-byte block at the end. P8 8x8 has pitch 8.
  const Case kCases[] = {{64, 16, 0, D3DFMT_A8R8G8B8, 7, 256, 4}, {64, 16, 2, D3DFMT_R5G6B5, 2, 128, 64},
                         {16, 16, 0, D3DFMT_DXT1, 5, 32, 8},      {8, 8, 1, D3DFMT_P8, 1, 8, 8}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.f);
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(device->CreateTexture(c.w, c.h, c.levels, 0, c.f, D3DPOOL_MANAGED, &t), D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), c.count);
    D3DLOCKED_RECT r0, rl;
    ASSERT_EQ(t->LockRect(0, &r0, nullptr, 0), D3D_OK);
    // A level that is already locked refuses a second lock until it is unlocked.
    EXPECT_EQ(t->LockRect(0, &r0, nullptr, 0), D3DERR_INVALIDCALL);  // locked already
    // Writes only the first row, which is enough to check below that the bytes persist across
    // locks.
    memset(r0.pBits, 0xAB, (size_t)r0.Pitch);
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    ASSERT_EQ(t->LockRect(c.count - 1, &rl, nullptr, 0), D3D_OK);
    t->UnlockRect(c.count - 1);
    EXPECT_EQ(r0.Pitch, c.pitch0);
    EXPECT_EQ(rl.Pitch, c.pitchLast);
    // Valid levels run from 0 to count-1, so index count is out of range.
    EXPECT_EQ(t->LockRect(c.count, &rl, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(t->LockRect(0, &r0, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(((unsigned char*)r0.pBits)[0], 0xAB);  // what was written stays
    t->UnlockRect(0);
    // A rectangle one texel wider than level 0 is refused rather than clipped.
    RECT outside{0, 0, (LONG)c.w + 1, 1};
    EXPECT_EQ(t->LockRect(0, &r0, &outside, 0), D3DERR_INVALIDCALL);
    t->Release();
  }
  IDirect3DCubeTexture8* cube = nullptr;
  ASSERT_EQ(D3DXCreateCubeTexture(device, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  // A 32 edge with levels 0 gives 32,16,8,4,2,1, which is 6 levels.
  EXPECT_EQ(cube->GetLevelCount(), 6u);
  IDirect3DSurface8* face = nullptr;
  // Level 5 of any face is the 1x1 end of the chain.
  ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 5, &face), D3D_OK);
  D3DSURFACE_DESC desc;
  face->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 1u);
  face->Release();
  cube->Release();

  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
  BYTE* bytes = nullptr;
  // 60+8=68 runs past the 64 bytes of the buffer.
  EXPECT_EQ(ib->Lock(60, 8, &bytes, 0), D3DERR_INVALIDCALL);  // past the end
  EXPECT_EQ(ib->Lock(32, 0, &bytes, 0), D3D_OK);
  // The lock hands out a pointer into the buffer's own storage, offset by the 32 requested.
  EXPECT_EQ(bytes, ib->mBytes.data() + 32);
  ib->Unlock();
  ib->Release();

  device->Release();
  mpD3D->Release();
  // Nulling mpD3D keeps the fixture destructor from releasing it again.
  mpD3D = nullptr;
  // Getting back to the baseline shows that every texture, cube, face, buffer and device made
  // above was released.
  EXPECT_EQ(D3D8StandIn().mnLiveObjects, live);
}

TEST_F(D3D8StandInTest, AdapterProfileAnswersTheChecks)
{
  SD3DAdapterProfile& a = D3D8StandIn().mAdapters[0];
  // This scripts the HAL so that an R5G6B5 display with a D24S8 depth buffer is refused, as the
  // check at 138 expects; the reset in the fixture undoes it for later tests.
  a.mHAL.mDepthMismatches = {{D3DFMT_R5G6B5, D3DFMT_D24S8}};
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  // The default profile has one adapter, so adapter 3 at 142 is refused.
  EXPECT_EQ(d3d->GetAdapterCount(), 1u);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, FALSE), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT3), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_P8),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D24S8),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
  D3DCAPS8 caps{};
  EXPECT_EQ(d3d->GetDeviceCaps(3, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(D3D8Calls("CheckDepthStencilMatch(").size(), 2u);
  // The log records arguments as decimal numbers separated by ", ": HAL is 1, D3DFMT_X8R8G8B8 is
  // 22 and FALSE is 0. Only the first CheckDeviceType call matches this string.
  EXPECT_EQ(D3D8Calls("CheckDeviceType(0, 1, 22, 22, 0)").size(), 1u);
  d3d->Release();

  // With this set, creation returns null instead of an interface.
  D3D8StandIn().mbNotInstalled = true;
  EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
}

TEST_F(D3D8StandInTest, ErrorNamesVectorsAndTheAssemblersRefusal)
{
  char name[16];
  D3DXGetErrorString(D3DERR_DEVICELOST, name, sizeof(name));
  // "D3DERR_DEVICELOST" has 17 characters, so a 16-byte buffer holds the first 15 plus the
  // terminator.
  EXPECT_STREQ(name, "D3DERR_DEVICELO");  // cut to the buffer
  char full[64];
  D3DXGetErrorString(D3DERR_INVALIDCALL, full, sizeof(full));
  EXPECT_STREQ(full, "D3DERR_INVALIDCALL");
  D3DXGetErrorString((HRESULT)0x12345, full, sizeof(full));
  EXPECT_STREQ(full, "Unknown");

  D3DXVECTOR3 v{3, 0, 4}, out{};
  D3DXVec3Normalize(&out, &v);
  // The length of (3,0,4) is 5, giving 0.6 and 0.8.
  EXPECT_FLOAT_EQ(out.x, 0.6f);
  EXPECT_FLOAT_EQ(out.z, 0.8f);
  D3DXVECTOR3 zero{0, 0, 0};
  D3DXVec3Normalize(&out, &zero);
  // A zero-length vector comes out as zero instead of being divided by zero.
  EXPECT_EQ(out.x, 0.0f);

  const char text[] = "vs.1.0\nmov oPos\n";
  LPD3DXBUFFER compiled = (LPD3DXBUFFER)1, errors = nullptr;
  EXPECT_EQ(D3DXAssembleShader(text, sizeof(text) - 1, 0, nullptr, &compiled, &errors), D3DXERR_INVALIDDATA);
  EXPECT_EQ(compiled, nullptr);
  ASSERT_NE(errors, nullptr);
  // The message names the line and the operand count: "mov oPos" gives only one operand.
  EXPECT_STREQ((const char*)errors->GetBufferPointer(), "line 2: 'mov' takes 2 operands, found 1\n");
  errors->Release();
  // With no error buffer requested, the assembler still fails with the same code.
  EXPECT_EQ(D3DXAssembleShader(text, sizeof(text) - 1, 0, nullptr, &compiled, nullptr), D3DXERR_INVALIDDATA);
}

TEST_F(D3D8StandInTest, ObjectsReleasedAfterExitFindTheStandIn)
{
  // The release happens at exit (see SReleasedAtExit); the sanitizer run sees any use of a
  // destroyed global there.
  gReleasedAtExit.mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
  // Device makes its own interface in the fixture, which is released when the test ends; the
  // device and texture stay alive until the static destructor.
  gReleasedAtExit.mpDevice = Device(16, 16);
  ASSERT_NE(gReleasedAtExit.mpDevice, nullptr);
  ASSERT_EQ(gReleasedAtExit.mpDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                    &gReleasedAtExit.mpTexture), D3D_OK);
  // Binding the texture means the device still has it set when both are released at exit.
  gReleasedAtExit.mpDevice->SetTexture(0, gReleasedAtExit.mpTexture);
}

TEST_F(D3D8StandInTest, CallLogKeepsTheLatestCallsOnly)
{
  // The log is cleared so that only this test's records are counted.
  D3D8StandIn().mCalls.clear();
  for (size_t i = 0; i < 3 * kD3D8MaxCalls; i++)
    D3D8Record("Call(%zu)", i);
  // The log never grows past kD3D8MaxCalls. When it is trimmed it keeps at least half, so older
  // entries may be dropped in bulk.
  EXPECT_LE(D3D8StandIn().mCalls.size(), kD3D8MaxCalls);
  EXPECT_GE(D3D8StandIn().mCalls.size(), kD3D8MaxCalls / 2);
  // The newest call is always kept, at the back.
  EXPECT_EQ(D3D8StandIn().mCalls.back(), "Call(" + std::to_string(3 * kD3D8MaxCalls - 1) + ")");
}

TEST_F(D3D8StandInTest, ClearFailsWithoutTheBuffersItNames)
{
  struct SCase
  {
    bool mbDepth;
    D3DFORMAT mFormat;
    DWORD mFlags;
    HRESULT mWant;
  };
  // D16 and D24X8 have no stencil bits, and a device without a depth buffer has no Z, so naming
  // either buffer is an invalid call.
  const SCase kCases[] = {
      {true, D3DFMT_D24S8, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, D3D_OK},
      {true, D3DFMT_D16, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3D_OK},
      {true, D3DFMT_D16, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, D3DERR_INVALIDCALL},
      {true, D3DFMT_D24X8, D3DCLEAR_STENCIL, D3DERR_INVALIDCALL},
      {false, D3DFMT_UNKNOWN, D3DCLEAR_TARGET, D3D_OK},
      {false, D3DFMT_UNKNOWN, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DERR_INVALIDCALL},
  };
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(c.mFormat);
    D3DPRESENT_PARAMETERS p{};
    p.Windowed = TRUE;
    p.BackBufferWidth = p.BackBufferHeight = 8;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.EnableAutoDepthStencil = c.mbDepth;
    p.AutoDepthStencilFormat = c.mFormat;
    IDirect3DDevice8* device = nullptr;
    // No window and behavior flags of 0 are accepted here, because the back buffer size is given
    // explicitly.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, c.mFlags, 0, 1.0f, 0), c.mWant);
    device->Release();
  }
  d3d->Release();
}

// Sizes that cannot be made get Direct3D's answers, never an exception: a side that is no size
// (0, or -5 passed as a UINT) is an invalid call, and what is larger than the largest target or
// the adapter's memory is out of memory: video memory in the default pool, system memory outside.
TEST_F(D3D8StandInTest, SizesItCannotMakeAreRefusedWithDirect3DsErrors)
{
  SD3DAdapterProfile& adapter = D3D8StandIn().mAdapters[0];
  // With the caps raised this far, the 1<<19 texture below is within the texture limits and is
  // refused only for memory.
  adapter.mHAL.mCaps.MaxTextureWidth = adapter.mHAL.mCaps.MaxTextureHeight = 1u << 20;
  const int live = D3D8StandIn().mnLiveObjects;
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  struct SDeviceCase
  {
    UINT mWidth, mHeight;
    uint64_t mMemory;
    HRESULT mWant;
  };
  // A width of 0x80000000 is expected, like 0 and -5 as a UINT, as an invalid call rather than out
  // of memory.
  const SDeviceCase kDevices[] = {
      {640, (UINT)-5, kD3D8VideoMemory, D3DERR_INVALIDCALL},
      {0x80000000u, 8, kD3D8VideoMemory, D3DERR_INVALIDCALL},
      {640, 0, kD3D8VideoMemory, D3DERR_INVALIDCALL},
      {100000, 8, kD3D8VideoMemory, D3DERR_OUTOFVIDEOMEMORY},
      {16384, 16384, kD3D8VideoMemory, D3DERR_OUTOFVIDEOMEMORY},
      {512, 512, 1 << 20, D3DERR_OUTOFVIDEOMEMORY},  // 1 MB of back buffer and 1 MB of depth
      {256, 256, 1 << 20, D3D_OK},
  };
  for (const SDeviceCase& c : kDevices)
  {
    SCOPED_TRACE(std::to_string(c.mWidth) + " x " + std::to_string(c.mHeight));
    adapter.mnVideoMemory = c.mMemory;
    D3DPRESENT_PARAMETERS p{};
    p.Windowed = TRUE;
    p.BackBufferWidth = c.mWidth;
    p.BackBufferHeight = c.mHeight;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice8* device = reinterpret_cast<IDirect3DDevice8*>(1);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), c.mWant);
    EXPECT_EQ(device != nullptr, c.mWant == D3D_OK);
    if (device)
      device->Release();
  }

  // A device of 1 MB of memory: resources of more.
  adapter.mnVideoMemory = 1 << 20;
  D3DPRESENT_PARAMETERS p{};
  p.Windowed = TRUE;
  p.BackBufferWidth = p.BackBufferHeight = 8;
  p.BackBufferFormat = D3DFMT_X8R8G8B8;
  IDirect3DDevice8* device = nullptr;
  // An 8x8 back buffer with no depth buffer leaves almost all of the 1 MB free for the resources
  // below.
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK);
  for (D3DPOOL pool : {D3DPOOL_DEFAULT, D3DPOOL_MANAGED})
  {
    SCOPED_TRACE(pool);
    // The same sizes fail in both pools, but with different codes: video memory for the default
    // pool and system memory for the managed one.
    const HRESULT want = pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(1u << 19, 1u << 19, 1, 0, D3DFMT_A8R8G8B8, pool, &texture), want);
    // Level 0 alone is exactly 1 MB. The full chain is 1,398,100 bytes, and the lower levels push
    // it over.
    EXPECT_EQ(device->CreateTexture(512, 512, 0, 0, D3DFMT_A8R8G8B8, pool, &texture), want);  // levels too
    // DXT1 stores 8 bytes per 4x4 block, so the whole 512 chain is about 175,000 bytes.
    ASSERT_EQ(device->CreateTexture(512, 512, 0, 0, D3DFMT_DXT1, pool, &texture), D3D_OK);
    texture->Release();
    IDirect3DCubeTexture8* cube = nullptr;
    // Each face is 256 KB, and six faces make 1.5 MB.
    EXPECT_EQ(device->CreateCubeTexture(256, 1, 0, D3DFMT_A8R8G8B8, pool, &cube), want);  // faces too
    IDirect3DVertexBuffer8* vb = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(0xFFFFFFF0u, 0, D3DFVF_XYZ, pool, &vb), want);
    IDirect3DIndexBuffer8* ib = nullptr;
    EXPECT_EQ(device->CreateIndexBuffer(0xFFFFFFF0u, 0, D3DFMT_INDEX16, pool, &ib), want);
    // Exactly the adapter's 1 MB is accepted, so a size equal to the memory is not refused.
    ASSERT_EQ(device->CreateIndexBuffer(1 << 20, 0, D3DFMT_INDEX16, pool, &ib), D3D_OK);
    ib->Release();
  }
  device->Release();
  d3d->Release();
  // Every device and resource made in both loops was released, or was never created.
  EXPECT_EQ(D3D8StandIn().mnLiveObjects, live);
}

TEST_F(D3D8StandInTest, DisplayModesAreReportedWithoutAlpha)
{
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  int thirtyTwo = 0;
  for (UINT i = 0; i < d3d->GetAdapterModeCount(0); i++)
  {
    D3DDISPLAYMODE m{};
    ASSERT_EQ(d3d->EnumAdapterModes(0, i, &m), D3D_OK);
    EXPECT_NE(m.Format, D3DFMT_A8R8G8B8);
    // Adds 1 for each X8R8G8B8 mode, so the check below needs at least one.
    thirtyTwo += m.Format == D3DFMT_X8R8G8B8;
  }
  EXPECT_GT(thirtyTwo, 0);
  d3d->Release();
}

TEST_F(D3D8StandInTest, D3DXTexturesAreFittedToTheDevice)
{
  struct SCase
  {
    DWORD mTextureCaps;
    UINT mMaxSize, mRatio;
    UINT mWidth, mHeight, mWantWidth, mWantHeight;
  };
  // Worked fits: a POW2 device rounds each side up (48x40 to 64x64, 300x200 to 512x256), and
  // without POW2 the sizes are kept; 0x0 becomes 1x1. SQUAREONLY takes the larger side, giving
  // 64x64. A 256 limit halves both sides until 1024x512 becomes 256x128. An aspect ratio of 4
  // lifts 64x2 to 64x16.
  const SCase kCases[] = {
      {D3DPTEXTURECAPS_POW2, 2048, 2048, 48, 40, 64, 64},
      {D3DPTEXTURECAPS_POW2, 2048, 2048, 300, 200, 512, 256},
      {0, 2048, 2048, 300, 200, 300, 200},
      {0, 2048, 2048, 0, 0, 1, 1},
      {D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 2048, 2048, 64, 16, 64, 64},
      {D3DPTEXTURECAPS_POW2, 256, 2048, 1024, 512, 256, 128},
      {D3DPTEXTURECAPS_POW2, 2048, 4, 64, 2, 64, 16},
  };
  for (const SCase& c : kCases)
  {
    SCOPED_TRACE(std::to_string(c.mWidth) + " x " + std::to_string(c.mHeight));
    D3DCAPS8 caps{};
    caps.TextureCaps = c.mTextureCaps;
    caps.MaxTextureWidth = caps.MaxTextureHeight = c.mMaxSize;
    caps.MaxTextureAspectRatio = c.mRatio;
    UINT w = c.mWidth, h = c.mHeight;
    D3DXFitTextureSize(caps, &w, &h);
    EXPECT_EQ(w, c.mWantWidth);
    EXPECT_EQ(h, c.mWantHeight);
  }
  // Through the device of the default adapter, which needs powers of two.
  IDirect3DDevice8* device = Device(16, 16);
  IDirect3DTexture8* t = nullptr;
  // A 48x40 request is fitted to 64x64 before the texture is made.
  ASSERT_EQ(D3DXCreateTexture(device, 48, 40, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  D3DSURFACE_DESC desc;
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Height, 64u);
  t->Release();
  // No level count: the whole chain of the fitted size, down to 1 x 1.
  ASSERT_EQ(D3DXCreateTexture(device, 48, 40, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  // A fitted 64 edge gives 64,32,16,8,4,2,1, which is 7 levels.
  ASSERT_EQ(t->GetLevelCount(), 7u);
  t->GetLevelDesc(6, &desc);
  EXPECT_EQ(desc.Width, 1u);
  EXPECT_EQ(desc.Height, 1u);
  t->Release();
  device->Release();
}

TEST_F(D3D8StandInTest, DeviceLossAndStates)
{
  IDirect3DDevice8* device = Device(32, 32);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  // While this is set, both the cooperative-level check and Present report a lost device.
  D3D8StandIn().mbDeviceLost = true;
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  D3D8StandIn().mbDeviceLost = false;
  EXPECT_EQ(device->BeginScene(), D3D_OK);
  // A scene cannot begin while one is already open.
  EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_USEW), D3D_OK);
  DWORD value = 0;
  device->GetRenderState(D3DRS_ZENABLE, &value);
  EXPECT_EQ(value, D3DZB_USEW);
  // Stage index 8 is past the last texture stage, so it is refused.
  EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);  // the window's client size
  back->Release();
  device->Release();
}

}  // namespace
