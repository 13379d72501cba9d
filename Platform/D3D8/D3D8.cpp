/*
 * Stands in for Direct3D 8's objects in memory. One shared state, made on first use, holds the
 * adapter profiles, the call log and the count of live objects. Every object starts with one
 * reference and is deleted by the Release that brings it to zero. Textures are chains of surfaces,
 * and vertex and index buffers are plain byte arrays; each is locked by rectangle or byte range
 * and must be unlocked before it can be locked again. A lock of a device's back buffer or depth
 * surface first pulls that buffer's pixels from Mesa. Each unlock of a surface adds to the
 * texture's Version, which tells the drawing code to upload the texture again.
 */
#include "Platform/D3D8/D3D8.h"

#include "Platform/Win32/Immortal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Platform/EGL/MesaEGL.h"

namespace
{
// Never destroyed: a renderer closed from an exit handler or a static destructor still finds it.
SD3D8StandIn& State()
{
  static SD3D8StandIn& s = MakeImmortal<SD3D8StandIn>();
  static bool ready = false;
  // Only the first call fills the adapter list, with the default adapter. Later calls return the
  // state as tests left it, so changes a test makes to mAdapters stay in place.
  if (!ready)
  {
    ready = true;
    s.mAdapters = {D3D8DefaultAdapter()};
  }
  return s;
}

// Bytes per texel of a format, and for the block-compressed ones bytes per 4 x 4 block.
int FormatBytes(D3DFORMAT f, bool* blocks)
{
  *blocks = f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5;
  // Every format not listed here, such as R5G6B5, A4R4G4B4, V8U8, D16 or INDEX16, counts as 2
  // bytes. For DXT1 the 8 is the size of one 4 x 4 block, not of one texel.
  switch (f)
  {
  case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_D32: case D3DFMT_D24S8:
  case D3DFMT_D24X8: case D3DFMT_D24X4S4: case D3DFMT_INDEX32:
    return 4;
  case D3DFMT_R8G8B8:
    return 3;
  case D3DFMT_P8: case D3DFMT_A8: case D3DFMT_L8:
    return 1;
  case D3DFMT_DXT1:
    return 8;
  case D3DFMT_DXT3: case D3DFMT_DXT5:
    return 16;
  default:
    return 2;
  }
}

D3DDISPLAYMODE Mode(UINT w, UINT h, D3DFORMAT f)
{
  return D3DDISPLAYMODE{w, h, 60, f};
}
}  // namespace

void D3D8Record(const char* format, ...)
{
  if (!State().mbRecording)
    return;
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // A ring: past its size the older half goes, so a long run's memory stays flat.
  std::vector<std::string>& calls = State().mCalls;
  // For example, once 65536 lines are held, the first 32768 are dropped before the new line goes
  // in, which leaves 32769 lines.
  if (calls.size() >= kD3D8MaxCalls)
    calls.erase(calls.begin(), calls.begin() + (long)(calls.size() / 2));
  calls.push_back(line);
}

SD3D8StandIn& D3D8StandIn()
{
  return State();
}

SD3DAdapterProfile D3D8DefaultAdapter()
{
  SD3DAdapterProfile a;
  D3DADAPTER_IDENTIFIER8& id = a.mIdentifier;
  snprintf(id.Driver, sizeof(id.Driver), "%s", "yelvar_mesa.dll");
  snprintf(id.Description, sizeof(id.Description), "%s", "Yelvar Mesa Adapter");
  // Each part packs two 16-bit numbers, high half first, in the layout the identifier's field
  // comment gives.
  id.DriverVersion.u.HighPart = (6 << 16) | 14;
  id.DriverVersion.u.LowPart = (10 << 16) | 4000;
  id.VendorId = 0x10DE;
  id.DeviceId = 0x0200;
  id.SubSysId = 0x1;
  id.Revision = 0xA3;
  id.DeviceIdentifier = GUID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  a.mDesktop = Mode(1280, 1024, D3DFMT_X8R8G8B8);
  a.mDesktop.RefreshRate = 60;
  // Direct3D 8 reports 32-bit display modes as X8R8G8B8, never with alpha.
  for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
    for (UINT size : {640u, 800u, 1024u, 1280u})
      a.mModes.push_back(Mode(size, size == 1280 ? 1024 : size * 3 / 4, f));

  D3DCAPS8& c = a.mHAL.mCaps;
  c.DeviceType = D3DDEVTYPE_HAL;
  c.Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANRENDERWINDOWED;
  c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
  // No level-of-detail bias: the device does not apply one (see BindStageTexture).
  c.RasterCaps = D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_ANISOTROPY;
  c.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHAPALETTE | D3DPTEXTURECAPS_CUBEMAP |
                  D3DPTEXTURECAPS_MIPMAP;
  c.TextureFilterCaps = D3DPTFILTERCAPS_MIPFLINEAR;
  c.MaxTextureWidth = c.MaxTextureHeight = 2048;
  c.MaxTextureAspectRatio = 2048;
  c.MaxAnisotropy = 8;
  c.StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR;
  c.TextureOpCaps = D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR |
                    D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA | D3DTEXOPCAPS_BUMPENVMAP |
                    D3DTEXOPCAPS_BUMPENVMAPLUMINANCE | D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_LERP;
  c.MaxTextureBlendStages = 8;
  c.MaxSimultaneousTextures = 4;
  c.MaxActiveLights = 8;
  c.MaxUserClipPlanes = 6;
  c.MaxPointSize = 64.0f;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFFF;
  c.MaxStreams = 16;
  c.MaxStreamStride = 256;
  c.VertexShaderVersion = D3DVS_VERSION(1, 1);
  c.MaxVertexShaderConst = 96;
  c.PixelShaderVersion = D3DPS_VERSION(1, 1);
  c.MaxPixelShaderValue = 1.0f;
  a.mHAL.mDisplayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8};
  a.mHAL.mTextureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                            D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_V8U8, D3DFMT_L6V5U5,
                            D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5};
  a.mHAL.mDepthFormats = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16};
  // The REF device copies the HAL's caps and format lists, and differs only in its device type.
  a.mREF = a.mHAL;
  a.mREF.mCaps.DeviceType = D3DDEVTYPE_REF;
  return a;
}

void ResetD3D8StandIn()
{
  SD3D8StandIn& s = State();
  // Objects still alive will decrement this count when they are destroyed. Setting it to 0 here
  // would let the count go negative.
  int live = s.mnLiveObjects;
  bool recording = s.mbRecording;
  s = SD3D8StandIn();
  s.mnLiveObjects = live;
  s.mbRecording = recording;
  // A default-made state has no adapters, so the default adapter is put back.
  s.mAdapters = {D3D8DefaultAdapter()};
}

std::vector<std::string> D3D8Calls(const char* prefix)
{
  std::vector<std::string> out;
  size_t n = strlen(prefix);
  // An empty prefix matches every line, and a line shorter than the prefix never matches.
  for (const std::string& c : State().mCalls)
    if (c.compare(0, n, prefix) == 0)
      out.push_back(c);
  return out;
}

// ---- reference counting ----

CD3DUnknown::CD3DUnknown()
{
  State().mnLiveObjects++;
}

CD3DUnknown::~CD3DUnknown()
{
  State().mnLiveObjects--;
}

ULONG CD3DUnknown::AddRef()
{
  return ++mnRefs;
}

ULONG CD3DUnknown::Release()
{
  // The count is read before any delete, so nothing of the object is touched after it is gone.
  ULONG left = --mnRefs;
  if (left == 0)
    delete this;
  return left;
}

// ---- surfaces and resources ----

IDirect3DSurface8::IDirect3DSurface8(D3DFORMAT format, UINT width, UINT height, DWORD usage,
                                     D3DPOOL pool, IDirect3DDevice8* backBufferOf, int rowPadding)
    : mpBackBufferOf(backBufferOf)
{
  bool blocks = false;
  int bytes = FormatBytes(format, &blocks);
  // Block formats store one row per 4 texel rows. For DXT1 at 10 x 10: (10 + 3) / 4 = 3 blocks a
  // row, times 8 bytes, gives a pitch of 24 and 3 rows. A height of 0 still gets one row, so mBits
  // is never empty.
  UINT rows = blocks ? (height + 3) / 4 : height;
  mPitch = (blocks ? (int)((width + 3) / 4) * bytes : (int)width * bytes) + rowPadding;
  mBits.assign((size_t)mPitch * (rows ? rows : 1), 0);
  // Size is the whole buffer, padding included, not just the texels.
  mDesc = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, (UINT)mBits.size(),
                          D3DMULTISAMPLE_NONE, width, height};
}

HRESULT IDirect3DSurface8::GetDesc(D3DSURFACE_DESC* desc)
{
  if (!desc)
    return D3DERR_INVALIDCALL;
  *desc = mDesc;
  return D3D_OK;
}

HRESULT IDirect3DSurface8::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
  // The call is recorded before any check, so a refused lock still shows in the log.
  D3D8Record("Surface::LockRect(0x%x)", flags);
  if (!locked || mbLocked)
    return D3DERR_INVALIDCALL;
  // The back buffer holds what Mesa drew, in the buffer's own format.
  if (mpBackBufferOf)
    mpBackBufferOf->FillBackBuffer(*this);
  if (mpDepthOf && !mfFillDepth())
    return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (rect)
  {
    // The rectangle's right and bottom edges are exclusive. An empty or out-of-bounds rectangle is
    // refused.
    if (rect->left < 0 || rect->top < 0 || rect->right > (LONG)mDesc.Width ||
        rect->bottom > (LONG)mDesc.Height || rect->left >= rect->right || rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    bool blocks = false;
    int bytes = FormatBytes(mDesc.Format, &blocks);
    // For a block format the rectangle's corner is divided by 4. For example, DXT5 with left 5 and
    // top 9 gives 2 block rows down and 1 block of 16 bytes across.
    offset = blocks ? (size_t)(rect->top / 4) * mPitch + (size_t)(rect->left / 4) * bytes
                    : (size_t)rect->top * mPitch + (size_t)rect->left * bytes;
  }
  // pBits points at the rectangle's corner; the caller steps from row to row by Pitch.
  mbLocked = true;
  locked->Pitch = mPitch;
  locked->pBits = mBits.data() + offset;
  return D3D_OK;
}

// ---- depth-buffer read ----

namespace
{
// A depth of 0..1 as an unsigned value of `bits` bits.
uint32_t DepthBits(float d, int bits)
{
  // top is 2^bits - 1. For d = 0.5 with 16 bits: 0.5 * 65535 + 0.5 = 32768 after truncation. The
  // final clamp keeps rounding from going past top.
  const double top = (double)((bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1));
  const double v = d <= 0 ? 0.0 : d >= 1 ? top : d * top + 0.5;
  return (uint32_t)(v > top ? top : v);
}
}  // namespace

// The depth the device's Mesa buffer holds, in the surface's own format, stencil bits 0. Only
// D3DFMT_D16_LOCKABLE locks unless the stand-in lets every depth format lock.
bool IDirect3DSurface8::mfFillDepth()
{
  const D3DFORMAT f = mDesc.Format;
  // When this is refused, LockRect returns D3DERR_INVALIDCALL.
  if (f != D3DFMT_D16_LOCKABLE && !State().mbAnyDepthLockable)
    return false;
  std::vector<float> depth;
  int w = 0, h = 0;
  // A failed read, or a buffer of another size, still lets the lock go ahead, with the bytes as
  // they were.
  if (!mpDepthOf->ReadDepthBuffer(&depth, &w, &h) || (UINT)w != mDesc.Width || (UINT)h != mDesc.Height)
    return true;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      const float d = depth[(size_t)y * w + x];
      // Each row starts at a multiple of mPitch, so any row padding is skipped.
      BYTE* at = mBits.data() + (size_t)y * mPitch;
      if (f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D16 || f == D3DFMT_D15S1)
      {
        const uint16_t v = (uint16_t)(f == D3DFMT_D15S1 ? DepthBits(d, 15) : DepthBits(d, 16));
        memcpy(at + 2 * x, &v, 2);
      }
      else
      {
        // D24S8, D24X8 and D24X4S4 keep 24 depth bits in the upper bits and leave the low 8 bits
        // zero. D15S1 keeps 15 bits in the low bits of its 16.
        const uint32_t v = f == D3DFMT_D32 ? DepthBits(d, 32) : DepthBits(d, 24) << 8;
        memcpy(at + 4 * x, &v, 4);
      }
    }
  return true;
}

HRESULT IDirect3DSurface8::UnlockRect()
{
  if (!mbLocked)
    return D3DERR_INVALIDCALL;
  mbLocked = false;
  // This count feeds Version; a texture compares that sum against mnUploadedVersion.
  mnWrites++;
  return D3D_OK;
}

DWORD IDirect3DBaseTexture8::GetLevelCount()
{
  // mType, set by the subclass constructors, decides which cast is taken.
  if (mType == D3DRTYPE_CUBETEXTURE)
    return static_cast<IDirect3DCubeTexture8*>(this)->mnLevels;
  return (DWORD) static_cast<IDirect3DTexture8*>(this)->mLevels.size();
}

IDirect3DBaseTexture8::~IDirect3DBaseTexture8()
{
  D3D8ForgetGLTexture(mnGLDevice, mnGLName);
}

IDirect3DSurface8* IDirect3DBaseTexture8::Level(UINT face, UINT level)
{
  if (mType == D3DRTYPE_CUBETEXTURE)
  {
    auto* cube = static_cast<IDirect3DCubeTexture8*>(this);
    // Faces are stored face by face, each with all its levels. With 3 levels, face 2 level 1 is at
    // index 7.
    return face < 6 && level < cube->mnLevels ? cube->mFaces[(size_t)face * cube->mnLevels + level]
                                              : nullptr;
  }
  auto* plain = static_cast<IDirect3DTexture8*>(this);
  return face == 0 && level < plain->mLevels.size() ? plain->mLevels[level] : nullptr;
}

unsigned IDirect3DBaseTexture8::Version()
{
  unsigned v = 0;
  const UINT faces = mType == D3DRTYPE_CUBETEXTURE ? 6 : 1;
  for (UINT f = 0; f < faces; f++)
    for (UINT l = 0; l < GetLevelCount(); l++)
      if (IDirect3DSurface8* s = Level(f, l))
        v += s->mnWrites;
  return v;
}

// The number of levels of a full chain down to 1 x 1.
static UINT FullChain(UINT width, UINT height)
{
  UINT n = 1;
  // Both sides halve, and neither goes below 1. For 8 x 2: 4 x 1, 2 x 1, 1 x 1, giving 4 levels.
  while (width > 1 || height > 1)
  {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    n++;
  }
  return n;
}

uint64_t D3D8SurfaceBytes(D3DFORMAT format, UINT width, UINT height, UINT levels)
{
  bool blocks = false;
  const uint64_t bytes = (uint64_t)FormatBytes(format, &blocks);
  const UINT full = FullChain(width, height);
  uint64_t total = 0;
  // A level count of 0, or one larger than the full chain, means the full chain. A8R8G8B8 at 4 x 4
  // with levels 0 gives 64 + 16 + 4 = 84 bytes, without any row padding.
  for (UINT i = 0; i < (levels == 0 || levels > full ? full : levels); i++)
  {
    total += blocks ? ((uint64_t)width + 3) / 4 * (((uint64_t)height + 3) / 4) * bytes
                    : (uint64_t)width * height * bytes;
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  return total;
}

IDirect3DTexture8::IDirect3DTexture8(UINT width, UINT height, UINT levels, DWORD usage,
                                     D3DFORMAT format, D3DPOOL pool)
{
  mType = D3DRTYPE_TEXTURE;
  UINT full = FullChain(width, height);
  UINT n = levels == 0 || levels > full ? full : levels;
  for (UINT i = 0; i < n; i++)
  {
    // Texture levels take the row padding in force now, while cube faces are made without any.
    mLevels.push_back(new IDirect3DSurface8(format, width, height, usage, pool, nullptr,
                                            State().mnPitchPadding));
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
}

IDirect3DTexture8::~IDirect3DTexture8()
{
  // Each level drops the reference the texture holds. A level still held through GetSurfaceLevel
  // lives on until its holder releases it.
  for (IDirect3DSurface8* s : mLevels)
    s->Release();
}

HRESULT IDirect3DTexture8::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
  return level < mLevels.size() ? mLevels[level]->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DTexture8::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface)
{
  if (!surface || level >= mLevels.size())
    return D3DERR_INVALIDCALL;
  // The caller receives its own reference and must Release it.
  mLevels[level]->AddRef();
  *surface = mLevels[level];
  return D3D_OK;
}

HRESULT IDirect3DTexture8::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
  return level < mLevels.size() ? mLevels[level]->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DTexture8::UnlockRect(UINT level)
{
  return level < mLevels.size() ? mLevels[level]->UnlockRect() : D3DERR_INVALIDCALL;
}

IDirect3DCubeTexture8::IDirect3DCubeTexture8(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                             D3DPOOL pool)
{
  mType = D3DRTYPE_CUBETEXTURE;
  UINT full = FullChain(edge, edge);
  mnLevels = levels == 0 || levels > full ? full : levels;
  for (int face = 0; face < 6; face++)
    for (UINT i = 0, e = edge; i < mnLevels; i++, e = e > 1 ? e / 2 : 1)
      mFaces.push_back(new IDirect3DSurface8(format, e, e, usage, pool));
}

IDirect3DCubeTexture8::~IDirect3DCubeTexture8()
{
  for (IDirect3DSurface8* s : mFaces)
    s->Release();
}

HRESULT IDirect3DCubeTexture8::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
  // The first mnLevels slots hold the positive X face, so the description comes from that face.
  return level < mnLevels ? mFaces[level]->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DCubeTexture8::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                                 IDirect3DSurface8** surface)
{
  if (!surface || face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= mnLevels)
    return D3DERR_INVALIDCALL;
  IDirect3DSurface8* s = mFaces[(size_t)face * mnLevels + level];
  s->AddRef();
  *surface = s;
  return D3D_OK;
}

HRESULT IDirect3DCubeTexture8::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                                        const RECT* rect, DWORD flags)
{
  if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= mnLevels)
    return D3DERR_INVALIDCALL;
  return mFaces[(size_t)face * mnLevels + level]->LockRect(locked, rect, flags);
}

HRESULT IDirect3DCubeTexture8::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
  if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= mnLevels)
    return D3DERR_INVALIDCALL;
  return mFaces[(size_t)face * mnLevels + level]->UnlockRect();
}

// Locks a byte range of a buffer: a size of 0 means to the end. A lock that may write counts
// for the buffer's GL copy; a read-only one leaves the copy as it is.
static HRESULT LockBytes(std::vector<BYTE>& bytes, bool& locked, SD3DBufferCopy& copy, UINT offset,
                         UINT size, BYTE** data, DWORD flags)
{
  // The size is checked against the room left after the offset, so offset + size cannot overflow.
  // For 100 bytes, offset 90 with size 20 is refused, while offset 100 with size 0 gives the end
  // pointer.
  if (!data || locked || offset > bytes.size() || (size && size > bytes.size() - offset))
    return D3DERR_INVALIDCALL;
  locked = true;
  // Only locks that may write advance the count, so a read-only lock keeps the GL copy usable.
  if (!(flags & D3DLOCK_READONLY))
    copy.mnLocks++;
  *data = bytes.data() + offset;
  return D3D_OK;
}

// The bytes start zeroed; the pool argument is not used.
IDirect3DVertexBuffer8::IDirect3DVertexBuffer8(UINT length, DWORD usage, DWORD fvf, D3DPOOL)
    : mBytes(length), mUsage(usage), mFVF(fvf)
{
}

HRESULT IDirect3DVertexBuffer8::Lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
  D3D8Record("VertexBuffer::Lock(%u, %u, 0x%x)", offset, size, flags);
  return LockBytes(mBytes, mbLocked, mCopy, offset, size, data, flags);
}

HRESULT IDirect3DVertexBuffer8::Unlock()
{
  if (!mbLocked)
    return D3DERR_INVALIDCALL;
  // Unlock leaves the copy's counts alone; the lock already marked any change.
  mbLocked = false;
  return D3D_OK;
}

IDirect3DIndexBuffer8::IDirect3DIndexBuffer8(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL)
    : mBytes(length), mUsage(usage), mFormat(format)
{
}

HRESULT IDirect3DIndexBuffer8::Lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
  D3D8Record("IndexBuffer::Lock(%u, %u, 0x%x)", offset, size, flags);
  return LockBytes(mBytes, mbLocked, mCopy, offset, size, data, flags);
}

HRESULT IDirect3DIndexBuffer8::Unlock()
{
  if (!mbLocked)
    return D3DERR_INVALIDCALL;
  mbLocked = false;
  return D3D_OK;
}
