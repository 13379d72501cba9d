// The IDirect3D8 object over the adapter profiles, and the device: its states in memory, Clear
// and Present through Mesa.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Platform/D3D8/D3D8.h"
#include "Platform/D3D8/D3D8GL.h"
#include "Platform/EGL/MesaEGL.h"

namespace
{
// Linear search through the list; an empty list never matches, so any format check against an
// empty profile list fails.
bool Has(const std::vector<D3DFORMAT>& list, D3DFORMAT f)
{
  for (D3DFORMAT x : list)
    if (x == f)
      return true;
  return false;
}

// Only HAL and REF map to a profile slot. Any other device type, a null adapter, or a slot whose
// mbPresent is false yields null, which every caller turns into D3DERR_NOTAVAILABLE.
const SD3DDeviceProfile* DeviceOf(const SD3DAdapterProfile* a, D3DDEVTYPE type)
{
  if (!a)
    return nullptr;
  const SD3DDeviceProfile* d = type == D3DDEVTYPE_HAL   ? &a->mHAL
                               : type == D3DDEVTYPE_REF ? &a->mREF
                                                        : nullptr;
  return d && d->mbPresent ? d : nullptr;
}

// GL enum values passed as raw numbers to the Mesa and GL function tables under these names.
const GLenum kScissorTest = 0x0C11;
const GLenum kPackAlignment = 0x0D05, kPackInvert = 0x8758;

// The device holds a reference to what is set, as Direct3D does.
template <class T>
void Hold(T*& slot, T* object)
{
  // AddRef comes before Release, so setting the object a slot already holds cannot drop its last
  // reference and free it in between. Passing null releases the old object and empties the slot.
  if (object)
    object->AddRef();
  if (slot)
    slot->Release();
  slot = object;
}
// Bits that Clear ORs into the single glClear mask.
const GLbitfield kColorBit = 0x4000, kDepthBit = 0x0100, kStencilBit = 0x0400;

// The longest side of a back buffer: Mesa's largest render target.
const UINT kMaxTargetSide = 16384;

// Direct3D's answer to a resource that memory cannot hold: the default pool is the adapter's
// memory, the other pools the system's.
HRESULT OutOfMemory(D3DPOOL pool)
{
  return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
}
}  // namespace

// Only these three depth formats count as having stencil bits. A stencil clear on any other depth
// target, for example D3DFMT_D16, is refused by Clear.
bool D3D8HasStencil(D3DFORMAT f)
{
  return f == D3DFMT_D24S8 || f == D3DFMT_D15S1 || f == D3DFMT_D24X4S4;
}

// ---- the Direct3D object ----

IDirect3D8* Direct3DCreate8(UINT sdkVersion)
{
  // The call is recorded before any check, so a refused creation still appears in the record.
  D3D8Record("Direct3DCreate8(%u)", sdkVersion);
  // Null is returned either when the profile marks the library as not installed or when the
  // caller's SDK version differs from the header's.
  if (D3D8StandIn().mbNotInstalled || sdkVersion != D3D_SDK_VERSION)
    return nullptr;
  return new IDirect3D8;
}

const SD3DAdapterProfile* IDirect3D8::Adapter(UINT adapter)
{
  const auto& list = D3D8StandIn().mAdapters;
  // An out-of-range ordinal gives null. The adapter queries then answer D3DERR_INVALIDCALL or
  // D3DERR_NOTAVAILABLE, and the count queries answer 0.
  return adapter < list.size() ? &list[adapter] : nullptr;
}

UINT IDirect3D8::GetAdapterCount()
{
  D3D8Record("GetAdapterCount()");
  return (UINT)D3D8StandIn().mAdapters.size();
}

HRESULT IDirect3D8::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id)
{
  D3D8Record("GetAdapterIdentifier(%u, 0x%x)", adapter, flags);
  const SD3DAdapterProfile* a = Adapter(adapter);
  if (!a || !id)
    return D3DERR_INVALIDCALL;
  *id = a->mIdentifier;
  return D3D_OK;
}

UINT IDirect3D8::GetAdapterModeCount(UINT adapter)
{
  D3D8Record("GetAdapterModeCount(%u)", adapter);
  const SD3DAdapterProfile* a = Adapter(adapter);
  // An unknown adapter reports zero modes rather than an error.
  return a ? (UINT)a->mModes.size() : 0;
}

HRESULT IDirect3D8::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out)
{
  D3D8Record("EnumAdapterModes(%u, %u)", adapter, mode);
  const SD3DAdapterProfile* a = Adapter(adapter);
  // The mode index is bounded by the profile's list. With three modes, indices 0 to 2 succeed and
  // 3 fails.
  if (!a || !out || mode >= a->mModes.size())
    return D3DERR_INVALIDCALL;
  *out = a->mModes[mode];
  return D3D_OK;
}

HRESULT IDirect3D8::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
  D3D8Record("GetAdapterDisplayMode(%u)", adapter);
  const SD3DAdapterProfile* a = Adapter(adapter);
  if (!a || !mode)
    return D3DERR_INVALIDCALL;
  *mode = a->mDesktop;
  return D3D_OK;
}

HRESULT IDirect3D8::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps)
{
  D3D8Record("GetDeviceCaps(%u, %u)", adapter, (unsigned)type);
  const SD3DDeviceProfile* d = DeviceOf(Adapter(adapter), type);
  // The null caps pointer is tested before the device, so it gives D3DERR_INVALIDCALL even for an
  // adapter or type that does not exist.
  if (!caps)
    return D3DERR_INVALIDCALL;
  if (!d)
    return D3DERR_NOTAVAILABLE;
  *caps = d->mCaps;
  // The profile's caps are overwritten with the type and ordinal that were asked for, so the
  // answer names the queried device.
  caps->DeviceType = type;
  caps->AdapterOrdinal = adapter;
  return D3D_OK;
}

HRESULT IDirect3D8::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display,
                                    D3DFORMAT backBuffer, BOOL windowed)
{
  D3D8Record("CheckDeviceType(%u, %u, %u, %u, %d)", adapter, (unsigned)type, (unsigned)display,
         (unsigned)backBuffer, windowed);
  const SD3DDeviceProfile* d = DeviceOf(Adapter(adapter), type);
  // The back-buffer format must equal the display format exactly, and windowed is not consulted. A
  // display of X8R8G8B8 with an A8R8G8B8 back buffer is refused.
  if (!d || !Has(d->mDisplayFormats, display) || display != backBuffer)
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT IDirect3D8::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      DWORD usage, D3DRESOURCETYPE resource, D3DFORMAT format)
{
  D3D8Record("CheckDeviceFormat(%u, %u, %u, 0x%x, %u, %u)", adapter, (unsigned)type,
         (unsigned)adapterFormat, usage, (unsigned)resource, (unsigned)format);
  const SD3DDeviceProfile* d = DeviceOf(Adapter(adapter), type);
  // The adapter format must be one of the profile's display formats. Depth-stencil usage then
  // looks in the depth list, and every other usage in the texture list; the resource type plays no
  // part.
  if (!d || !Has(d->mDisplayFormats, adapterFormat))
    return D3DERR_NOTAVAILABLE;
  const std::vector<D3DFORMAT>& list = (usage & D3DUSAGE_DEPTHSTENCIL) ? d->mDepthFormats
                                                                       : d->mTextureFormats;
  return Has(list, format) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D8::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTarget, D3DFORMAT depth)
{
  D3D8Record("CheckDepthStencilMatch(%u, %u, %u, %u, %u)", adapter, (unsigned)type,
         (unsigned)adapterFormat, (unsigned)renderTarget, (unsigned)depth);
  const SD3DDeviceProfile* d = DeviceOf(Adapter(adapter), type);
  // The depth format must be listed, and then any pair in mDepthMismatches naming this render
  // target and depth format refuses the match. The adapter format is not consulted.
  if (!d || !Has(d->mDepthFormats, depth))
    return D3DERR_NOTAVAILABLE;
  for (const auto& m : d->mDepthMismatches)
    if (m.first == renderTarget && m.second == depth)
      return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT IDirect3D8::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device)
{
  // Missing parameters are recorded as -1 and 0, so the record is taken before any validation.
  D3D8Record("CreateDevice(%u, %u, 0x%x, windowed %d, %ux%u format %u, depth %u)", adapter,
         (unsigned)type, behaviour, params ? params->Windowed : -1,
         params ? params->BackBufferWidth : 0, params ? params->BackBufferHeight : 0,
         params ? (unsigned)params->BackBufferFormat : 0,
         params ? (unsigned)params->AutoDepthStencilFormat : 0);
  const SD3DDeviceProfile* d = DeviceOf(Adapter(adapter), type);
  // The results come in this order: a null pointer, then a missing device, then a lost device,
  // then the configured creation failure. *device is cleared before the last three, so a failed
  // call never leaves a stale pointer behind.
  if (!device || !params)
    return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (!d)
    return D3DERR_NOTAVAILABLE;
  if (D3D8StandIn().mbDeviceLost)
    return D3DERR_DEVICELOST;
  // Any configured failure code is handed back unchanged.
  if (FAILED(D3D8StandIn().mCreateDeviceResult))
    return D3D8StandIn().mCreateDeviceResult;
  // A windowed device with no size takes its window's client size.
  D3DPRESENT_PARAMETERS p = *params;
  int w = 0, h = 0;
  HWND window = p.hDeviceWindow ? p.hDeviceWindow : focus;
  // Only a windowed device with a zero side asks its window. If GetClientSize fails, the zeros
  // stay and the size check below answers D3DERR_INVALIDCALL.
  if (p.Windowed && (!p.BackBufferWidth || !p.BackBufferHeight) && GetClientSize(window, &w, &h))
  {
    p.BackBufferWidth = (UINT)w;
    p.BackBufferHeight = (UINT)h;
  }
  // A side of 0, or one that is negative as a signed number, is no size; a back buffer that is
  // larger than Mesa draws, or than the adapter's memory with its depth buffer, cannot be made.
  const UINT width = p.BackBufferWidth, height = p.BackBufferHeight;
  // Sides are later cast to int and EGLint (MakeContext, ReadBackBufferRows), so anything above
  // INT32_MAX, such as 0x80000000, is refused here.
  if (!width || !height || width > INT32_MAX || height > INT32_MAX)
    return D3DERR_INVALIDCALL;
  // A format of 0 means X8R8G8B8, the same default the constructor applies.
  const D3DFORMAT back = p.BackBufferFormat ? p.BackBufferFormat : D3DFMT_X8R8G8B8;
  // The sum is 64-bit, so huge sizes cannot wrap. The depth surface counts only when an automatic
  // depth-stencil is asked for. If each surface took 4 bytes a texel at 1024 by 768, the total
  // would be 6,291,456 bytes.
  const uint64_t bytes = D3D8SurfaceBytes(back, width, height) +
                         (p.EnableAutoDepthStencil ? D3D8SurfaceBytes(p.AutoDepthStencilFormat, width, height) : 0);
  // Too large a side or too many bytes is a memory failure, not an invalid call.
  if (width > kMaxTargetSide || height > kMaxTargetSide || bytes > Adapter(adapter)->mnVideoMemory)
    return D3DERR_OUTOFVIDEOMEMORY;
  IDirect3DDevice8* made = new IDirect3DDevice8(adapter, type, window, behaviour, p, d->mCaps);
  // The adapter's memory size is kept on the device, because the Create* methods compare each
  // resource against it.
  made->mnVideoMemory = Adapter(adapter)->mnVideoMemory;
  // The device is whole when made: its context and frame buffer on Mesa come now, not with its
  // first draw. Without Mesa only the record remains.
  if (MesaEGL() && !made->MakeContext())
  {
    made->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *device = made;
  return D3D_OK;
}

// ---- the device ----

IDirect3DDevice8::IDirect3DDevice8(UINT adapter, D3DDEVTYPE type, HWND, DWORD behaviour,
                                   const D3DPRESENT_PARAMETERS& params, const D3DCAPS8& caps)
    : mnAdapter(adapter), mType(type), mBehaviour(behaviour), mParams(params), mCaps(caps)
{
  mCaps.DeviceType = type;
  mCaps.AdapterOrdinal = adapter;
  // The identity ramp i*257 spreads 0..255 over 0..65535: 128 becomes 32896 and 255 becomes 65535.
  for (int i = 0; i < 256; i++)
    mGammaRamp.red[i] = mGammaRamp.green[i] = mGammaRamp.blue[i] = (WORD)(i * 257);
  D3DFORMAT back = params.BackBufferFormat ? params.BackBufferFormat : D3DFMT_X8R8G8B8;
  // The back buffer is built with the device as owner, while the depth surface is linked
  // afterwards through mpDepthOf. The destructor clears both links.
  mpBackBuffer = new IDirect3DSurface8(back, params.BackBufferWidth, params.BackBufferHeight,
                                       D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, this);
  mpDepthStencil = params.EnableAutoDepthStencil
                       ? new IDirect3DSurface8(params.AutoDepthStencilFormat, params.BackBufferWidth,
                                               params.BackBufferHeight, D3DUSAGE_DEPTHSTENCIL,
                                               D3DPOOL_DEFAULT)
                       : nullptr;
  if (mpDepthStencil)
    mpDepthStencil->mpDepthOf = this;
  // Draws and Clear use mpDepthTarget, which starts as the automatic surface; Reset sets it back
  // to that surface.
  mpDepthTarget = mpDepthStencil;
  // The viewport covers the whole back buffer with a depth range of 0 to 1.
  mViewport = D3DVIEWPORT8{0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
  // The static counter gives each device its own serial, starting at 1. D3D8NoteDevice and
  // D3D8ForgetDevice bracket the device's life under that serial.
  static unsigned serials = 0;
  mnSerial = ++serials;
  D3D8NoteDevice(mnSerial);
  // The texture matrices copy mWorld, so mWorld must already hold the identity when the loop runs.
  mWorld = mView = mProjection = D3DMATRIX{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  for (D3DMATRIX& m : mTextureMatrices)
    m = mWorld;
  // Direct3D's defaults of the states the draws read.
  const struct
  {
    D3DRENDERSTATETYPE mState;
    DWORD mValue;
  } kDefaults[] = {
      {D3DRS_ZENABLE, params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE},
      {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRS_ZWRITEENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {D3DRS_FOGEND, 0x3F800000}, {D3DRS_FOGDENSITY, 0x3F800000}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
      {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
      {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILMASK, 0xFFFFFFFF},
      {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}, {D3DRS_CLIPPING, TRUE},
      {D3DRS_LIGHTING, TRUE}, {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_COLORVERTEX, TRUE},
      {D3DRS_LOCALVIEWER, TRUE}, {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}};
  // Only the listed states are written here; every other entry of mRenderStates is left as it is.
  for (const auto& d : kDefaults)
    mRenderStates[d.mState] = d.mValue;
  // Stage 0 modulates its texture by the current colour and takes its alpha from the texture.
  // Stages 1 to 7 are disabled, so the cascade stops after stage 0, and each stage s reads
  // coordinate set s.
  for (DWORD s = 0; s < 8; s++)
  {
    DWORD* ss = mStageStates[s];
    ss[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ss[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ss[D3DTSS_COLORARG1] = ss[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ss[D3DTSS_COLORARG2] = ss[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    ss[D3DTSS_COLORARG0] = ss[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    ss[D3DTSS_TEXCOORDINDEX] = s;
    ss[D3DTSS_ADDRESSU] = ss[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    ss[D3DTSS_MAGFILTER] = ss[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    ss[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
  }
}

// Teardown order: release bound objects, forget the serial's GL objects, unlink and release the
// own surfaces, then destroy the EGL surface and context.
IDirect3DDevice8::~IDirect3DDevice8()
{
  for (IDirect3DBaseTexture8*& t : mpTextures)
    if (t)
    {
      t->Release();
      t = nullptr;
    }
  // Hold with null releases the bound object and empties the slot.
  Hold(mpStream, (IDirect3DVertexBuffer8*)nullptr);
  Hold(mpIndexBuffer, (IDirect3DIndexBuffer8*)nullptr);
  D3D8DeleteShaderTable(mpShaders);
  Hold(mpRenderTarget, (IDirect3DSurface8*)nullptr);
  // Its GL textures and programs go with its context.
  D3D8ForgetDevice(mnSerial);
  // Back-links are cleared before Release, so a surface that the application still references no
  // longer points at this device.
  mpBackBuffer->mpBackBufferOf = nullptr;
  mpBackBuffer->Release();
  if (mpDepthStencil)
  {
    mpDepthStencil->mpDepthOf = nullptr;
    mpDepthStencil->Release();
  }
  // EGL teardown happens only when a pbuffer was made; without one there is nothing of Mesa's to
  // free.
  SMesaEGL* e = mpSurface ? MesaEGL() : nullptr;
  if (e)
  {
    // If the context is current on this thread, it is unbound first, so it is not destroyed while
    // still bound.
    if (mpContext && e->GetCurrentContext() == mpContext)
      e->MakeCurrent(e->mDisplay, nullptr, nullptr, nullptr);
    e->DestroySurface(e->mDisplay, mpSurface);
    if (mpContext)
      e->DestroyContext(e->mDisplay, mpContext);
  }
}

bool IDirect3DDevice8::MakeContext()
{
  SMesaEGL* e = MesaEGL();
  if (!e)
    return false;
  // The pbuffer has exactly the back buffer's size; that size is what ReadBackBufferRows and
  // Present read.
  const EGLint attribs[] = {EGL_WIDTH, (EGLint)mParams.BackBufferWidth, EGL_HEIGHT,
                            (EGLint)mParams.BackBufferHeight, EGL_NONE};
  mpSurface = e->CreatePbufferSurface(e->mDisplay, e->mConfig, attribs);
  // A context is made only after the pbuffer exists. On any failure, false is returned and the
  // destructor frees whatever was made.
  mpContext = mpSurface ? e->CreateContext(e->mDisplay, e->mConfig, nullptr, nullptr) : nullptr;
  if (!mpContext)
    return false;
  // Current once: Mesa sets up the context's frame buffer at its first binding.
  if (!MakeCurrent())
    return false;
  // After the first binding, control returns to whatever was current before, as MakeCurrent
  // recorded it.
  RestoreCurrent();
  return true;
}

// Makes the device's context current over its pbuffer; whatever was current (a WGL context of
// the same thread) comes back with RestoreCurrent. Where nothing else was current the device's
// context stays so: each switch away from a context makes Mesa flush it, which with a switch per
// draw costs more than the drawing.
bool IDirect3DDevice8::MakeCurrent(bool backBuffer)
{
  SMesaEGL* e = MesaEGL();
  if (!e || !mpContext)
    return false;
  // Only this device makes its context current, always over its pbuffer: where the context is
  // current already the surfaces are too, and two of the three queries (each a getpid in the
  // dispatch) are spared on every draw.
  mpSavedContext = e->GetCurrentContext();
  // mpSavedContext is refreshed on every call. The surfaces are saved and the switch made only
  // when another context, or none, is current.
  if (mpSavedContext != mpContext)
  {
    mpSavedDraw = e->GetCurrentSurface(EGL_DRAW);
    mpSavedRead = e->GetCurrentSurface(EGL_READ);
    if (!e->MakeCurrent(e->mDisplay, mpSurface, mpSurface, mpContext))
      return false;
  }
  // A backBuffer of true (Present, back-buffer reads) selects framebuffer 0, the pbuffer, even
  // while a render target is set. Otherwise the target's FBO is bound if a target is set.
  D3D8BindFramebuffer(backBuffer || !mpRenderTarget ? 0 : mnTargetFBO);
  return true;
}

void IDirect3DDevice8::RestoreCurrent()
{
  SMesaEGL* e = MesaEGL();
  // Nothing is rebound when nothing was current before, or when this context already was; in both
  // cases the device's context stays current.
  if (e && mpSavedContext && mpSavedContext != mpContext)
    e->MakeCurrent(e->mDisplay, mpSavedDraw, mpSavedRead, mpSavedContext);
}

// bgra must hold width × height × 4 bytes. It receives BGRA rows with the top row first, matching
// Direct3D's order rather than GL's bottom-up rows.
bool IDirect3DDevice8::ReadBackBufferRows(BYTE* bgra)
{
  if (!MakeCurrent(true))
    return false;
  SD3D8GL* gl = D3D8GL();
  if (!gl)
  {
    RestoreCurrent();
    return false;
  }
  SMesaEGL* e = MesaEGL();
  const int w = (int)mParams.BackBufferWidth, h = (int)mParams.BackBufferHeight;
  const size_t row = (size_t)w * 4;
  // Mesa's pbuffer holds blue, green, red, alpha: read in that order the rows are a copy, which
  // Mesa turns top row first as it packs them where it can.
  gl->glPixelStorei(kPackAlignment, 1);
  if (gl->mbPackInvert)
  {
    // With pack-invert on, Mesa writes the top row first directly. It is switched off again, so
    // later reads are not flipped.
    gl->glPixelStorei(kPackInvert, 1);
    e->glReadPixels(0, 0, w, h, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgra);
    gl->glPixelStorei(kPackInvert, 0);
  }
  else
  {
    // Otherwise GL's bottom-up rows go into a temporary buffer and are copied in reverse: with h =
    // 4, output row 0 is GL row 3.
    std::vector<BYTE> rows(row * h);
    e->glReadPixels(0, 0, w, h, GL_BGRA_EXT, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < h; y++)
      memcpy(bgra + row * y, &rows[row * (h - 1 - y)], row);
  }
  RestoreCurrent();
  return true;
}

bool IDirect3DDevice8::ReadBackBuffer(std::vector<BYTE>* bgra, int* width, int* height)
{
  // The buffer is sized before reading: 640 by 480 gives 1,228,800 bytes. Width and height are
  // written only on success.
  bgra->resize((size_t)mParams.BackBufferWidth * mParams.BackBufferHeight * 4);
  if (!ReadBackBufferRows(bgra->data()))
    return false;
  *width = (int)mParams.BackBufferWidth;
  *height = (int)mParams.BackBufferHeight;
  return true;
}

bool IDirect3DDevice8::FillBackBuffer(IDirect3DSurface8& s)
{
  const UINT w = mParams.BackBufferWidth, h = mParams.BackBufferHeight;
  const D3DFORMAT f = s.mDesc.Format;
  // A buffer of 32 bits a texel takes Mesa's rows as they are (the unused byte of X8R8G8B8 set,
  // as in every surface of the stand-in); the others are packed from them texel by texel.
  if ((f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8) && s.mDesc.Width == w && s.mDesc.Height == h &&
      s.mPitch == (int)w * 4)
  {
    if (!ReadBackBufferRows(s.mBits.data()))
      return false;
    // The unused byte is each little-endian word's top byte: set as whole words, which the
    // compiler turns into wide stores.
    if (f == D3DFMT_X8R8G8B8)
      for (BYTE *p = s.mBits.data(), *end = p + (size_t)w * h * 4; p < end; p += 4)
      {
        uint32_t texel;
        // memcpy keeps each texel access free of alignment and aliasing trouble. OR-ing 0xFF000000
        // sets byte 3 of the little-endian word, the fourth byte of each BGRA texel.
        memcpy(&texel, p, 4);
        texel |= 0xFF000000u;
        memcpy(p, &texel, 4);
      }
    return true;
  }
  // mReadPixels is a member, so repeated reads of the same size reuse one allocation.
  mReadPixels.resize((size_t)w * h * 4);
  if (!ReadBackBufferRows(mReadPixels.data()))
    return false;
  D3D8StoreFrame(s, mReadPixels.data(), (int)w, (int)h);
  return true;
}

// ---- depth-buffer read ----

bool IDirect3DDevice8::ReadDepthBuffer(std::vector<float>* depth, int* width, int* height)
{
  // A device without a context (no Mesa) reports failure and writes nothing.
  if (!mpContext || !MakeCurrent())
    return false;
  SMesaEGL* e = MesaEGL();
  const int w = (int)mParams.BackBufferWidth, h = (int)mParams.BackBufferHeight;
  std::vector<float> rows((size_t)w * h);
  const GLenum kDepthComponent = 0x1902, kFloat = 0x1406;
  e->glFinish();
  // Depth is read as floats, one per pixel. GL's rows come bottom first and are flipped below, as
  // colour reads are.
  e->glReadPixels(0, 0, w, h, kDepthComponent, kFloat, rows.data());
  RestoreCurrent();
  depth->resize(rows.size());
  for (int y = 0; y < h; y++)
    memcpy(&(*depth)[(size_t)y * w], &rows[(size_t)(h - 1 - y) * w], sizeof(float) * w);
  *width = w;
  *height = h;
  return true;
}

// A device that was lost stays unusable after the loss ends, until it is reset.
HRESULT IDirect3DDevice8::TestCooperativeLevel()
{
  // Sequence: while the loss flag is set, DEVICELOST is returned and mbNeedsReset is set. Once the
  // flag clears, DEVICENOTRESET is returned until Reset succeeds, and D3D_OK after that.
  D3D8Record("TestCooperativeLevel()");
  if (D3D8StandIn().mbDeviceLost)
  {
    mbNeedsReset = true;
    return D3DERR_DEVICELOST;
  }
  return mbNeedsReset ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT IDirect3DDevice8::Reset(D3DPRESENT_PARAMETERS* params)
{
  D3D8Record("Reset()");
  if (!params)
    return D3DERR_INVALIDCALL;
  // A reset attempted during the loss fails and leaves mbNeedsReset set.
  if (D3D8StandIn().mbDeviceLost)
    return D3DERR_DEVICELOST;
  mbNeedsReset = false;
  // A reset device draws with its automatic depth surface again.
  mpDepthTarget = mpDepthStencil;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::GetDeviceCaps(D3DCAPS8* caps)
{
  D3D8Record("Device::GetDeviceCaps()");
  if (!caps)
    return D3DERR_INVALIDCALL;
  *caps = mCaps;
  return D3D_OK;
}

void IDirect3DDevice8::SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp)
{
  // Only three red entries are recorded; flags are logged and otherwise unused. A null ramp is
  // ignored.
  D3D8Record("SetGammaRamp(%u, %u %u %u)", flags, ramp ? ramp->red[1] : 0, ramp ? ramp->red[128] : 0,
         ramp ? ramp->red[255] : 0);
  if (ramp)
    mGammaRamp = *ramp;
}

void IDirect3DDevice8::GetGammaRamp(D3DGAMMARAMP* ramp)
{
  D3D8Record("GetGammaRamp()");
  if (ramp)
    *ramp = mGammaRamp;
}

HRESULT IDirect3DDevice8::BeginScene()
{
  D3D8Record("BeginScene()");
  // Scenes do not nest: a second BeginScene before EndScene is refused, as is an EndScene with no
  // open scene.
  if (mbInScene)
    return D3DERR_INVALIDCALL;
  mbInScene = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::EndScene()
{
  D3D8Record("EndScene()");
  if (!mbInScene)
    return D3DERR_INVALIDCALL;
  mbInScene = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::Present(const RECT*, const RECT*, HWND window, const void*)
{
  D3D8Record("Present()");
  // A lost device neither shows nor counts the frame, and it must be reset afterwards.
  if (D3D8StandIn().mbDeviceLost)
  {
    mbNeedsReset = true;
    return D3DERR_DEVICELOST;
  }
  // The window argument overrides the device window; the source and destination rectangles and the
  // dirty region are ignored.
  HWND target = window ? window : mParams.hDeviceWindow;
  if (MakeCurrent(true))
  {
    // The window keeps the frame in Mesa until someone asks for it. A full-screen device's gamma
    // ramp lies between its frames and the screen; a windowed device's does nothing, as in
    // Direct3D 8.
    static_assert(sizeof(D3DGAMMARAMP) == 768 * sizeof(WORD), "red, green, blue ramps");
    WORD ramp[768];
    // The ramp is copied as 768 WORDs, red then green then blue; the static_assert guards that
    // layout.
    memcpy(ramp, &mGammaRamp, sizeof(ramp));
    PresentWindowFrame(GetDC(target), mpContext, mpSurface, (int)mParams.BackBufferWidth,
                       (int)mParams.BackBufferHeight, mParams.Windowed ? nullptr : ramp);
    RestoreCurrent();
  }
  // Every Present past the loss check is counted, even when Mesa is absent and nothing was shown.
  mnPresents++;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour,
                                float z, DWORD stencil)
{
  D3D8Record("Clear(%u, 0x%x, 0x%08x, %g, %u)", count, flags, colour, z, stencil);
  // A positive count with null rectangles, or zero flags, is refused.
  if ((count && !rects) || !flags)
    return D3DERR_INVALIDCALL;
  // As Direct3D 8: depth needs a depth buffer, stencil one with stencil bits; else nothing is
  // cleared.
  if (((flags & D3DCLEAR_ZBUFFER) && !mpDepthTarget) ||
      ((flags & D3DCLEAR_STENCIL) && !(mpDepthTarget && D3D8HasStencil(mpDepthTarget->mDesc.Format))))
    return D3DERR_INVALIDCALL;
  // Validation comes first, so runs without Mesa return the same errors as runs with it.
  if (!MakeCurrent())
    return D3D_OK;  // without Mesa only the record remains
  SMesaEGL* e = MesaEGL();
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET)
  {
    // D3DCOLOR is ARGB: 0x80FF0000 clears to red 1, green 0, blue 0 and alpha 128/255, about
    // 0.502.
    e->glClearColor(((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f,
                    (colour & 255) / 255.0f, ((colour >> 24) & 255) / 255.0f);
    // glClear obeys the write masks, which a draw may have left closed. They are opened here,
    // which is why the sent-state cache is dropped below.
    e->glColorMask(1, 1, 1, 1);
    mask |= kColorBit;
  }
  if (flags & D3DCLEAR_ZBUFFER)
  {
    e->glClearDepth(z);
    e->glDepthMask(1);
    mask |= kDepthBit;
  }
  if (flags & D3DCLEAR_STENCIL)
  {
    e->glClearStencil((GLint)stencil);
    // 0xFF opens all eight stencil bits to the clear.
    e->glStencilMask(0xFF);
    mask |= kStencilBit;
  }
  // Direct3D clears the viewport, or the parts of the rectangles that lie in it. Its rectangles
  // run downwards from the top; GL's scissor upwards from the bottom.
  const D3DRECT whole{(LONG)mViewport.X, (LONG)mViewport.Y, (LONG)(mViewport.X + mViewport.Width),
                      (LONG)(mViewport.Y + mViewport.Height)};
  if (!count)
  {
    count = 1;
    rects = &whole;
  }
  const LONG h = (LONG)TargetHeight(), w = (LONG)TargetWidth();
  for (DWORD i = 0; i < count; i++)
  {
    // Each rectangle is cut to the viewport: (-10, -10, 50, 50) in a viewport of (0, 0, 640, 480)
    // clears (0, 0, 50, 50), and an empty result is skipped.
    const LONG x1 = std::max(rects[i].x1, whole.x1), y1 = std::max(rects[i].y1, whole.y1);
    const LONG x2 = std::min(rects[i].x2, whole.x2), y2 = std::min(rects[i].y2, whole.y2);
    if (x2 <= x1 || y2 <= y1)
      continue;
    // The whole target clears without the scissor: Mesa then clears whole tiles at once, where a
    // scissored clear writes every pixel.
    if (x1 <= 0 && y1 <= 0 && x2 >= w && y2 >= h)
      e->glDisable(kScissorTest);
    else
    {
      e->glEnable(kScissorTest);
      // GL's scissor y counts from the bottom: with a target height of 480 and y1 = 100, y2 = 200,
      // the scissor starts at y 280 and is 100 high.
      e->glScissor(x1, h - y2, x2 - x1, y2 - y1);
    }
    e->glClear(mask);
  }
  // The scissor test is left off after the loop, whichever branch ran last.
  e->glDisable(kScissorTest);
  // The masks and the scissor are the next draw's to give again.
  mSentStates.mbKnown = false;
  RestoreCurrent();
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetViewport(const D3DVIEWPORT8* v)
{
  if (!v)
    return D3DERR_INVALIDCALL;
  D3D8Record("SetViewport(%u, %u, %u, %u, %g, %g)", v->X, v->Y, v->Width, v->Height, v->MinZ, v->MaxZ);
  // The configured failure is returned before the viewport is stored, so the old viewport stays.
  if (FAILED(D3D8StandIn().mSetViewportResult))
    return D3D8StandIn().mSetViewportResult;
  mViewport = *v;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::GetViewport(D3DVIEWPORT8* v)
{
  if (!v)
    return D3DERR_INVALIDCALL;
  *v = mViewport;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
  D3D8Record("SetTransform(%u)", (unsigned)state);
  if (!matrix)
    return D3DERR_INVALIDCALL;
  // Transform states outside world, view, projection and the eight texture matrices are accepted
  // and ignored with D3D_OK.
  if (state == D3DTS_WORLD)
    mWorld = *matrix;
  else if (state == D3DTS_VIEW)
    mView = *matrix;
  else if (state == D3DTS_PROJECTION)
    mProjection = *matrix;
  else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8)
    mTextureMatrices[state - D3DTS_TEXTURE0] = *matrix;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
  D3D8Record("SetRenderState(%u, %u)", (unsigned)state, value);
  // Render states index a 256-entry table; anything at or above 256 is refused.
  if ((unsigned)state >= 256)
    return D3DERR_INVALIDCALL;
  mRenderStates[state] = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
  if ((unsigned)state >= 256 || !value)
    return D3DERR_INVALIDCALL;
  *value = mRenderStates[state];
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
  D3D8Record("SetTextureStageState(%u, %u, %u)", stage, (unsigned)type, value);
  // Stages 0 to 7 and stage-state types 0 to 31 are the table's bounds.
  if (stage >= 8 || (unsigned)type >= 32)
    return D3DERR_INVALIDCALL;
  mStageStates[stage][type] = value;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
  if (stage >= 8 || (unsigned)type >= 32 || !value)
    return D3DERR_INVALIDCALL;
  *value = mStageStates[stage][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
  D3D8Record("SetTexture(%u, %s)", stage, texture ? "texture" : "null");
  if (stage >= 8)
    return D3DERR_INVALIDCALL;
  // The device keeps its own reference to the texture; null unbinds the stage and releases the old
  // texture.
  Hold(mpTextures[stage], texture);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::GetDepthStencilSurface(IDirect3DSurface8** surface)
{
  D3D8Record("GetDepthStencilSurface()");
  if (!surface)
    return D3DERR_INVALIDCALL;
  *surface = mpDepthTarget;
  if (!mpDepthTarget)
    return D3DERR_NOTFOUND;
  mpDepthTarget->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice8::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface8** surface)
{
  D3D8Record("GetBackBuffer(%u)", index);
  // Only back buffer 0 exists; the buffer type is ignored, and the caller must release the
  // reference it gets.
  if (!surface || index != 0)
    return D3DERR_INVALIDCALL;
  mpBackBuffer->AddRef();
  *surface = mpBackBuffer;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture)
{
  D3D8Record("CreateTexture(%u, %u, %u, 0x%x, %u, %u)", width, height, levels, usage, (unsigned)format,
         (unsigned)pool);
  // Sides are bounded by the caps; levels are passed on unchecked.
  if (!texture || !width || !height || width > mCaps.MaxTextureWidth || height > mCaps.MaxTextureHeight)
    return D3DERR_INVALIDCALL;
  // The size is compared against the adapter's whole memory, not what remains, and the pool only
  // picks the error code.
  if (D3D8SurfaceBytes(format, width, height, levels) > mnVideoMemory)
    return OutOfMemory(pool);
  *texture = new IDirect3DTexture8(width, height, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DCubeTexture8** texture)
{
  D3D8Record("CreateCubeTexture(%u, %u, 0x%x, %u, %u)", edge, levels, usage, (unsigned)format,
         (unsigned)pool);
  // A cube needs the cube-map cap, and its edge is bounded by MaxTextureWidth.
  if (!texture || !edge || edge > mCaps.MaxTextureWidth ||
      !(mCaps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
    return D3DERR_INVALIDCALL;
  // The byte count is multiplied by six, one per face.
  if (D3D8SurfaceBytes(format, edge, edge, levels) * 6 > mnVideoMemory)
    return OutOfMemory(pool);
  *texture = new IDirect3DCubeTexture8(edge, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer8** buffer)
{
  D3D8Record("CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", length, usage, fvf, (unsigned)pool);
  if (!buffer || !length)
    return D3DERR_INVALIDCALL;
  // Buffers, too, are measured only against the whole memory size.
  if (length > mnVideoMemory)
    return OutOfMemory(pool);
  *buffer = new IDirect3DVertexBuffer8(length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer8** buffer)
{
  D3D8Record("CreateIndexBuffer(%u, 0x%x, %u, %u)", length, usage, (unsigned)format, (unsigned)pool);
  // Only 16- and 32-bit indices are accepted.
  if (!buffer || !length || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  if (length > mnVideoMemory)
    return OutOfMemory(pool);
  *buffer = new IDirect3DIndexBuffer8(length, usage, format, pool);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
  D3D8Record("SetStreamSource(%u, %s, %u)", stream, buffer ? "buffer" : "null", stride);
  // Streams 0 to 15 are accepted, but only stream 0 is stored; the others succeed and are dropped.
  if (stream >= 16)
    return D3DERR_INVALIDCALL;
  // One stream is all the fixed-function vertex formats use.
  if (stream == 0)
  {
    Hold(mpStream, buffer);
    mnStreamStride = stride;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex)
{
  D3D8Record("SetIndices(%s, %u)", buffer ? "buffer" : "null", baseVertex);
  Hold(mpIndexBuffer, buffer);
  // The base vertex is stored even when the buffer is null.
  mnBaseVertex = baseVertex;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetVertexShader(DWORD handle)
{
  D3D8Record("SetVertexShader(0x%x)", handle);
  // The handle is kept as the vertex format without any check.
  mFVF = handle;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetPixelShader(DWORD handle)
{
  D3D8Record("SetPixelShader(0x%x)", handle);
  mPixelShader = handle;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetClipPlane(DWORD index, const float* plane)
{
  // Six planes of four floats each are accepted.
  if (!plane || index >= 6)
    return D3DERR_INVALIDCALL;
  D3D8Record("SetClipPlane(%u, %g %g %g %g)", index, plane[0], plane[1], plane[2], plane[3]);
  memcpy(mClipPlanes[index], plane, sizeof(mClipPlanes[index]));
  return D3D_OK;
}

// Direct3D 8 numbers palettes up to 65,535.
static const UINT kMaxPalettes = 65536;

HRESULT IDirect3DDevice8::SetPaletteEntries(UINT palette, const PALETTEENTRY* entries)
{
  D3D8Record("SetPaletteEntries(%u)", palette);
  if (!entries || palette >= kMaxPalettes)
    return D3DERR_INVALIDCALL;
  // The table grows to hold palette + 1 blocks of 256 entries, with new entries set to 255 in
  // every field. Setting palette 2 on an empty table gives 768 entries, and entries 512 to 767 are
  // then overwritten.
  if (mPalettes.size() < (size_t)(palette + 1) * 256)
    mPalettes.resize((size_t)(palette + 1) * 256, PALETTEENTRY{255, 255, 255, 255});
  memcpy(&mPalettes[(size_t)palette * 256], entries, 256 * sizeof(PALETTEENTRY));
  // Every content change bumps the version, so whatever compares it sees new entries even for the
  // current palette.
  mnPaletteVersion++;
  return D3D_OK;
}

HRESULT IDirect3DDevice8::SetCurrentTexturePalette(UINT palette)
{
  D3D8Record("SetCurrentTexturePalette(%u)", palette);
  if (palette >= kMaxPalettes)
    return D3DERR_INVALIDCALL;
  // Selecting the palette already current leaves the version unchanged.
  if (palette != mnCurPalette)
    mnPaletteVersion++;
  mnCurPalette = palette;
  return D3D_OK;
}
