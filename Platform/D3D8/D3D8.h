// Direct3D 8 as the renderer calls it: Direct3DCreate8, the IDirect3D8 object, the device and the
// memory-backed resources, with the enumerations, records and result codes that the renderer
// uses, and nothing more. Adapters are profiles that tests describe (D3D8StandIn); every call is
// recorded with its arguments. Clear and Present draw through Mesa on the EGL set-up that the WGL
// stand-in uses too, and the presented frame is published to the device window.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Win32/Windows.h"

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef DWORD D3DCOLOR;

#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)

const UINT D3D_SDK_VERSION = 120;

// Result codes.
const HRESULT D3D_OK = 0;
const HRESULT E_FAIL = (HRESULT)0x80004005;
const HRESULT E_OUTOFMEMORY = (HRESULT)0x8007000E;
const HRESULT E_NOTIMPL = (HRESULT)0x80004001;
const HRESULT D3DERR_WRONGTEXTUREFORMAT = (HRESULT)0x88760818;
const HRESULT D3DERR_CONFLICTINGRENDERSTATE = (HRESULT)0x88760819;
const HRESULT D3DERR_OUTOFVIDEOMEMORY = (HRESULT)0x8876017C;
const HRESULT D3DERR_NOTFOUND = (HRESULT)0x88760866;
const HRESULT D3DERR_MOREDATA = (HRESULT)0x88760867;
const HRESULT D3DERR_DEVICELOST = (HRESULT)0x88760868;
const HRESULT D3DERR_DEVICENOTRESET = (HRESULT)0x88760869;
const HRESULT D3DERR_NOTAVAILABLE = (HRESULT)0x8876086A;
const HRESULT D3DERR_INVALIDDEVICE = (HRESULT)0x8876086B;
const HRESULT D3DERR_INVALIDCALL = (HRESULT)0x8876086C;
const HRESULT D3DERR_DRIVERINVALIDCALL = (HRESULT)0x8876086D;

#define D3D_MAKEFOURCC(a, b, c, d) \
  ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

enum D3DFORMAT : DWORD
{
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_A8 = 28,
  D3DFMT_P8 = 41,
  D3DFMT_L8 = 50,
  D3DFMT_V8U8 = 60,
  D3DFMT_L6V5U5 = 61,
  D3DFMT_DXT1 = D3D_MAKEFOURCC('D', 'X', 'T', '1'),
  D3DFMT_DXT3 = D3D_MAKEFOURCC('D', 'X', 'T', '3'),
  D3DFMT_DXT5 = D3D_MAKEFOURCC('D', 'X', 'T', '5'),
  D3DFMT_D16_LOCKABLE = 70,
  D3DFMT_D32 = 71,
  D3DFMT_D15S1 = 73,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D24X4S4 = 79,
  D3DFMT_D16 = 80,
  D3DFMT_VERTEXDATA = 100,
  D3DFMT_INDEX16 = 101,
  D3DFMT_INDEX32 = 102,
};

enum D3DDEVTYPE : DWORD
{
  D3DDEVTYPE_HAL = 1,
  D3DDEVTYPE_REF = 2,
  D3DDEVTYPE_SW = 3,
};

enum D3DRESOURCETYPE : DWORD
{
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_CUBETEXTURE = 5,
  D3DRTYPE_VERTEXBUFFER = 6,
  D3DRTYPE_INDEXBUFFER = 7,
};

enum D3DPOOL : DWORD
{
  D3DPOOL_DEFAULT = 0,
  D3DPOOL_MANAGED = 1,
  D3DPOOL_SYSTEMMEM = 2,
};

enum D3DMULTISAMPLE_TYPE : DWORD
{
  D3DMULTISAMPLE_NONE = 0,
};

enum D3DSWAPEFFECT : DWORD
{
  D3DSWAPEFFECT_DISCARD = 1,
  D3DSWAPEFFECT_FLIP = 2,
  D3DSWAPEFFECT_COPY = 3,
};

enum D3DBACKBUFFER_TYPE : DWORD
{
  D3DBACKBUFFER_TYPE_MONO = 0,
};

enum D3DCUBEMAP_FACES : DWORD
{
  D3DCUBEMAP_FACE_POSITIVE_X = 0,
  D3DCUBEMAP_FACE_NEGATIVE_X = 1,
  D3DCUBEMAP_FACE_POSITIVE_Y = 2,
  D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
  D3DCUBEMAP_FACE_POSITIVE_Z = 4,
  D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

const DWORD D3DUSAGE_RENDERTARGET = 0x1;
const DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
const DWORD D3DUSAGE_WRITEONLY = 0x8;
const DWORD D3DUSAGE_DYNAMIC = 0x200;

const DWORD D3DLOCK_READONLY = 0x10;
const DWORD D3DLOCK_DISCARD = 0x2000;
const DWORD D3DLOCK_NOOVERWRITE = 0x1000;
const DWORD D3DLOCK_NOSYSLOCK = 0x800;

// Flexible vertex formats: what a vertex holds, in this order in memory.
const DWORD D3DFVF_XYZ = 0x002;
const DWORD D3DFVF_XYZRHW = 0x004;
const DWORD D3DFVF_POSITION_MASK = 0x00E;
const DWORD D3DFVF_NORMAL = 0x010;
const DWORD D3DFVF_PSIZE = 0x020;
const DWORD D3DFVF_DIFFUSE = 0x040;
const DWORD D3DFVF_SPECULAR = 0x080;
const DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
const DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
const DWORD D3DFVF_TEX1 = 0x100, D3DFVF_TEX2 = 0x200, D3DFVF_TEX3 = 0x300, D3DFVF_TEX4 = 0x400;

// Behaviour flags of CreateDevice.
const DWORD D3DCREATE_FPU_PRESERVE = 0x02;
const DWORD D3DCREATE_MULTITHREADED = 0x04;
const DWORD D3DCREATE_PUREDEVICE = 0x10;
const DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
const DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
const DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

const DWORD D3DSGR_NO_CALIBRATION = 0;
const DWORD D3DSGR_CALIBRATE = 1;

const DWORD D3DCLEAR_TARGET = 0x1;
const DWORD D3DCLEAR_ZBUFFER = 0x2;
const DWORD D3DCLEAR_STENCIL = 0x4;

// Capability bits.
const DWORD D3DCAPS2_FULLSCREENGAMMA = 0x00020000;
const DWORD D3DCAPS2_CANRENDERWINDOWED = 0x00080000;
const DWORD D3DCAPS2_CANCALIBRATEGAMMA = 0x00100000;
const DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;
const DWORD D3DDEVCAPS_PUREDEVICE = 0x00100000;
const DWORD D3DPRASTERCAPS_MIPMAPLODBIAS = 0x00002000;
const DWORD D3DPRASTERCAPS_ZBIAS = 0x00004000;
const DWORD D3DPRASTERCAPS_ANISOTROPY = 0x00020000;
const DWORD D3DPRASTERCAPS_WBUFFER = 0x00040000;
const DWORD D3DPTEXTURECAPS_POW2 = 0x00000002;
const DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x00000020;
const DWORD D3DPTEXTURECAPS_ALPHAPALETTE = 0x00000080;
const DWORD D3DPTEXTURECAPS_CUBEMAP = 0x00000800;
const DWORD D3DPTEXTURECAPS_MIPMAP = 0x00004000;
const DWORD D3DPTFILTERCAPS_MIPFLINEAR = 0x00020000;
const DWORD D3DPTFILTERCAPS_MAGFAFLATCUBIC = 0x08000000;
const DWORD D3DPTFILTERCAPS_MAGFGAUSSIANCUBIC = 0x10000000;
const DWORD D3DSTENCILCAPS_KEEP = 0x01;
const DWORD D3DSTENCILCAPS_INCR = 0x40;
const DWORD D3DSTENCILCAPS_DECR = 0x80;
const DWORD D3DTEXOPCAPS_ADD = 0x00000040;
const DWORD D3DTEXOPCAPS_ADDSIGNED2X = 0x00000100;
const DWORD D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR = 0x00020000;
const DWORD D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA = 0x00040000;
const DWORD D3DTEXOPCAPS_BUMPENVMAP = 0x00200000;
const DWORD D3DTEXOPCAPS_BUMPENVMAPLUMINANCE = 0x00400000;
const DWORD D3DTEXOPCAPS_DOTPRODUCT3 = 0x00800000;
const DWORD D3DTEXOPCAPS_LERP = 0x02000000;

#define D3DVS_VERSION(major, minor) (0xFFFE0000u | ((major) << 8) | (minor))
#define D3DPS_VERSION(major, minor) (0xFFFF0000u | ((major) << 8) | (minor))

// Render states, with the values they take.
enum D3DRENDERSTATETYPE : DWORD
{
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_FOGCOLOR = 34,
  D3DRS_FOGTABLEMODE = 35,
  D3DRS_FOGSTART = 36,
  D3DRS_FOGEND = 37,
  D3DRS_FOGDENSITY = 38,
  D3DRS_ZBIAS = 47,
  D3DRS_STENCILENABLE = 52,
  D3DRS_STENCILFAIL = 53,
  D3DRS_STENCILZFAIL = 54,
  D3DRS_STENCILPASS = 55,
  D3DRS_STENCILFUNC = 56,
  D3DRS_STENCILREF = 57,
  D3DRS_STENCILMASK = 58,
  D3DRS_STENCILWRITEMASK = 59,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_AMBIENT = 139,
  D3DRS_COLORVERTEX = 141,
  D3DRS_LOCALVIEWER = 142,
  D3DRS_DIFFUSEMATERIALSOURCE = 145,
  D3DRS_VERTEXBLEND = 151,
  D3DRS_CLIPPLANEENABLE = 152,
  D3DRS_SOFTWAREVERTEXPROCESSING = 153,
  D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
  D3DRS_COLORWRITEENABLE = 168,
};
const DWORD D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2;
const DWORD D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3;
const DWORD D3DFILL_POINT = 1;
const DWORD D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2;
const DWORD D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3;
const DWORD D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4,
            D3DCMP_GREATER = 5, D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8;
const DWORD D3DSTENCILOP_KEEP = 1, D3DSTENCILOP_ZERO = 2, D3DSTENCILOP_REPLACE = 3,
            D3DSTENCILOP_INCRSAT = 4, D3DSTENCILOP_DECRSAT = 5, D3DSTENCILOP_INVERT = 6,
            D3DSTENCILOP_INCR = 7, D3DSTENCILOP_DECR = 8;
const DWORD D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3;
const DWORD D3DCLIPPLANE0 = 0x1;
const DWORD D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2;
const DWORD D3DVBF_DISABLE = 0;
const DWORD D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCCOLOR = 3, D3DBLEND_INVSRCCOLOR = 4,
            D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6, D3DBLEND_DESTALPHA = 7,
            D3DBLEND_INVDESTALPHA = 8, D3DBLEND_DESTCOLOR = 9, D3DBLEND_INVDESTCOLOR = 10,
            D3DBLEND_SRCALPHASAT = 11;

// Texture-stage states, with the values they take.
enum D3DTEXTURESTAGESTATETYPE : DWORD
{
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_ADDRESSU = 13,
  D3DTSS_ADDRESSV = 14,
  D3DTSS_MAGFILTER = 16,
  D3DTSS_MINFILTER = 17,
  D3DTSS_MIPFILTER = 18,
  D3DTSS_MIPMAPLODBIAS = 19,
  D3DTSS_MAXANISOTROPY = 21,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
  D3DTSS_COLORARG0 = 26,           // the third argument of D3DTOP_LERP
  D3DTSS_ALPHAARG0 = 27,
  // Bump environment: the 2 x 2 matrix (floats) and the luminance scale and offset.
  D3DTSS_BUMPENVMAT00 = 7,
  D3DTSS_BUMPENVMAT01 = 8,
  D3DTSS_BUMPENVMAT10 = 9,
  D3DTSS_BUMPENVMAT11 = 10,
  D3DTSS_BUMPENVLSCALE = 22,
  D3DTSS_BUMPENVLOFFSET = 23,
};
const DWORD D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4,
            D3DTOP_MODULATE2X = 5, D3DTOP_MODULATE4X = 6, D3DTOP_ADD = 7, D3DTOP_ADDSIGNED = 8,
            D3DTOP_ADDSIGNED2X = 9, D3DTOP_SUBTRACT = 10, D3DTOP_BLENDDIFFUSEALPHA = 12,
            D3DTOP_BLENDTEXTUREALPHA = 13, D3DTOP_BLENDFACTORALPHA = 14,
            D3DTOP_BLENDCURRENTALPHA = 16, D3DTOP_BUMPENVMAP = 22, D3DTOP_BUMPENVMAPLUMINANCE = 23,
            D3DTOP_DOTPRODUCT3 = 24, D3DTOP_LERP = 26;
const DWORD D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_TFACTOR = 3,
            D3DTA_SPECULAR = 4, D3DTA_SELECTMASK = 0xF, D3DTA_COMPLEMENT = 0x10,
            D3DTA_ALPHAREPLICATE = 0x20;
const DWORD D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3;
const DWORD D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3;
const DWORD D3DTTFF_DISABLE = 0, D3DTTFF_COUNT1 = 1, D3DTTFF_COUNT2 = 2, D3DTTFF_COUNT3 = 3,
            D3DTTFF_COUNT4 = 4, D3DTTFF_PROJECTED = 256;
// Generated coordinates, in the high half of D3DTSS_TEXCOORDINDEX.
const DWORD D3DTSS_TCI_PASSTHRU = 0x00000, D3DTSS_TCI_CAMERASPACENORMAL = 0x10000,
            D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000,
            D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;

enum D3DTRANSFORMSTATETYPE : DWORD
{
  D3DTS_VIEW = 2,
  D3DTS_PROJECTION = 3,
  D3DTS_TEXTURE0 = 16,
  D3DTS_WORLD = 256,
};

enum D3DPRIMITIVETYPE : DWORD
{
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

union LARGE_INTEGER
{
  struct
  {
    DWORD LowPart;
    LONG HighPart;
  } u;
  int64_t QuadPart;
};

struct GUID
{
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};

const int MAX_DEVICE_IDENTIFIER_STRING = 512;

struct D3DADAPTER_IDENTIFIER8
{
  char Driver[MAX_DEVICE_IDENTIFIER_STRING];
  char Description[MAX_DEVICE_IDENTIFIER_STRING];
  LARGE_INTEGER DriverVersion;   // product and version in the high part, sub-version and build low
  DWORD VendorId;
  DWORD DeviceId;
  DWORD SubSysId;
  DWORD Revision;
  GUID DeviceIdentifier;
  DWORD WHQLLevel;
};

struct D3DDISPLAYMODE
{
  UINT Width;
  UINT Height;
  UINT RefreshRate;    // Hz, 0 = the adapter's default
  D3DFORMAT Format;
};

struct D3DCAPS8
{
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD Caps;
  DWORD Caps2;                   // D3DCAPS2_*
  DWORD Caps3;
  DWORD PresentationIntervals;
  DWORD CursorCaps;
  DWORD DevCaps;                 // D3DDEVCAPS_*
  DWORD PrimitiveMiscCaps;
  DWORD RasterCaps;              // D3DPRASTERCAPS_*
  DWORD ZCmpCaps;
  DWORD SrcBlendCaps;
  DWORD DestBlendCaps;
  DWORD AlphaCmpCaps;
  DWORD ShadeCaps;
  DWORD TextureCaps;             // D3DPTEXTURECAPS_*
  DWORD TextureFilterCaps;       // D3DPTFILTERCAPS_*
  DWORD CubeTextureFilterCaps;
  DWORD VolumeTextureFilterCaps;
  DWORD TextureAddressCaps;
  DWORD VolumeTextureAddressCaps;
  DWORD LineCaps;
  DWORD MaxTextureWidth, MaxTextureHeight;
  DWORD MaxVolumeExtent;
  DWORD MaxTextureRepeat;
  DWORD MaxTextureAspectRatio;   // 0 = any
  DWORD MaxAnisotropy;
  float MaxVertexW;
  float GuardBandLeft, GuardBandTop, GuardBandRight, GuardBandBottom;
  float ExtentsAdjust;
  DWORD StencilCaps;             // D3DSTENCILCAPS_*
  DWORD FVFCaps;
  DWORD TextureOpCaps;           // D3DTEXOPCAPS_*
  DWORD MaxTextureBlendStages;
  DWORD MaxSimultaneousTextures;
  DWORD VertexProcessingCaps;
  DWORD MaxActiveLights;
  DWORD MaxUserClipPlanes;
  DWORD MaxVertexBlendMatrices;
  DWORD MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  DWORD MaxPrimitiveCount;
  DWORD MaxVertexIndex;
  DWORD MaxStreams;
  DWORD MaxStreamStride;
  DWORD VertexShaderVersion;     // D3DVS_VERSION
  DWORD MaxVertexShaderConst;
  DWORD PixelShaderVersion;      // D3DPS_VERSION
  float MaxPixelShaderValue;
};

struct D3DPRESENT_PARAMETERS
{
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT FullScreen_PresentationInterval;
};

struct D3DSURFACE_DESC
{
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  UINT Width;
  UINT Height;
};

struct D3DLOCKED_RECT
{
  int Pitch;       // bytes from one row to the next
  void* pBits;
};

struct D3DVIEWPORT8
{
  DWORD X, Y, Width, Height;
  float MinZ, MaxZ;
};

struct D3DGAMMARAMP
{
  WORD red[256];
  WORD green[256];
  WORD blue[256];
};

struct D3DRECT
{
  LONG x1, y1, x2, y2;
};

struct D3DMATRIX
{
  float m[4][4];
};

struct D3DCOLORVALUE
{
  float r, g, b, a;
};

struct D3DVECTOR
{
  float x, y, z;
};

struct D3DMATERIAL8
{
  D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
  float Power;
};

const DWORD D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3;

struct D3DLIGHT8
{
  DWORD Type;
  D3DCOLORVALUE Diffuse, Specular, Ambient;
  D3DVECTOR Position, Direction;
  float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

struct PALETTEENTRY
{
  BYTE peRed, peGreen, peBlue, peFlags;
};

class IDirect3DDevice8;

// Reference counting of every object: Release at 0 deletes it.
class CD3DUnknown
{
public:
  ULONG AddRef();
  ULONG Release();

protected:
  CD3DUnknown();
  virtual ~CD3DUnknown();

private:
  ULONG mnRefs = 1;
};

// A surface in memory: one mip level or cube face, or the device's back buffer (read back from
// Mesa when locked) and depth/stencil buffer.
class IDirect3DSurface8 : public CD3DUnknown
{
public:
  HRESULT GetDesc(D3DSURFACE_DESC* desc);
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect();

  // The stand-in's side.
  IDirect3DSurface8(D3DFORMAT format, UINT width, UINT height, DWORD usage, D3DPOOL pool,
                    IDirect3DDevice8* backBufferOf = nullptr, int rowPadding = 0);
  D3DSURFACE_DESC mDesc;
  std::vector<BYTE> mBits;          // rows of Pitch bytes, top row first
  int mPitch;
  bool mbLocked = false;
  IDirect3DDevice8* mpBackBufferOf; // the device whose frame a lock reads, or null
  unsigned mnWrites = 0;            // unlocks so far: a texture holding the level uploads again

  // Depth-buffer read: a lock of a device's depth/stencil surface reads the depth Mesa holds.
  IDirect3DDevice8* mpDepthOf = nullptr;  // the device whose depth buffer a lock reads, or null
  bool mfFillDepth();                     // false when the format cannot be locked
};

class IDirect3DBaseTexture8 : public CD3DUnknown
{
public:
  DWORD GetLevelCount();
  D3DRESOURCETYPE mType;

  // The stand-in's side: the GL texture the levels were last uploaded to, made by the device
  // that first bound it, and what the upload saw.
  ~IDirect3DBaseTexture8() override;
  // The surface of `level` of cube face `face` (0 for a plain texture), or null.
  IDirect3DSurface8* Level(UINT face, UINT level);
  // Changes with every unlock of any level.
  unsigned Version();
  unsigned mnGLName = 0;
  unsigned mnGLDevice = 0;          // serial number of the device whose context holds it
  unsigned mnUploadedVersion = 0;
  unsigned mnUploadedPalette = 0;   // palette version a P8 texture was expanded with
  // The sampler states last given to the GL texture (GL keeps them with the texture): address
  // u and v, magnification, minification, mip filter and anisotropy. Forgotten with a new name.
  DWORD mSentSampler[6] = {};
  bool mbSamplerSent = false;
};

class IDirect3DTexture8 : public IDirect3DBaseTexture8
{
public:
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface);
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect(UINT level);

  IDirect3DTexture8(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~IDirect3DTexture8() override;
  std::vector<IDirect3DSurface8*> mLevels;
};

class IDirect3DCubeTexture8 : public IDirect3DBaseTexture8
{
public:
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface);
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                   DWORD flags);
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level);

  IDirect3DCubeTexture8(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~IDirect3DCubeTexture8() override;
  UINT mnLevels;
  std::vector<IDirect3DSurface8*> mFaces;   // face * levels + level
};

// Vertex and index buffers: bytes in memory, and their copy in a GL buffer of the device that
// drew from them. A buffer drawn twice without a lock between draws from its copy,
// made at the second draw; one locked between its draws (a batch filled anew each time) draws
// from memory, of which Mesa copies only the vertices the draw reads.
struct SD3DBufferCopy
{
  unsigned mnLocks = 0;            // locks that may write: what the bytes hold may change
  unsigned mnLocksDrawn = ~0u;     // the count at the last draw
  unsigned mnName = 0, mnDevice = 0;
  unsigned mnLocksCopied = ~0u;    // the count the GL copy holds
  // A vertex buffer's colours (diffuse, specular) as floats per vertex, for the stride and offset
  // they were made with.
  unsigned mnColourNames[2] = {};
  UINT mnColourLayout[2][2] = {};
  unsigned mnColoursCopied[2] = {~0u, ~0u};
  // Gives the GL objects back (deleted at their device's next draw) and forgets the copies.
  void Forget();
  ~SD3DBufferCopy() { Forget(); }
};

class IDirect3DVertexBuffer8 : public CD3DUnknown
{
public:
  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags);
  HRESULT Unlock();

  IDirect3DVertexBuffer8(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  std::vector<BYTE> mBytes;
  DWORD mUsage, mFVF;
  bool mbLocked = false;
  SD3DBufferCopy mCopy;
};

class IDirect3DIndexBuffer8 : public CD3DUnknown
{
public:
  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags);
  HRESULT Unlock();

  IDirect3DIndexBuffer8(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  std::vector<BYTE> mBytes;
  DWORD mUsage;
  D3DFORMAT mFormat;
  bool mbLocked = false;
  SD3DBufferCopy mCopy;
};

// ---- vertex and pixel shaders ----
// Vertex declaration tokens: each word names its kind in the top three bits (with bit 28 telling
// the two kinds of a pair apart); a declaration ends with D3DVSD_END().
const DWORD D3DVSDT_FLOAT1 = 0, D3DVSDT_FLOAT2 = 1, D3DVSDT_FLOAT3 = 2, D3DVSDT_FLOAT4 = 3,
            D3DVSDT_D3DCOLOR = 4, D3DVSDT_UBYTE4 = 5;
#define D3DVSD_NOP() ((DWORD)0)
#define D3DVSD_STREAM(stream) ((DWORD)(0x20000000u | (DWORD)(stream)))
#define D3DVSD_STREAM_TESS() ((DWORD)0x30000000u)
#define D3DVSD_REG(reg, type) ((DWORD)(0x40000000u | ((DWORD)(type) << 16) | (DWORD)(reg)))
#define D3DVSD_SKIP(words) ((DWORD)(0x50000000u | ((DWORD)(words) << 16)))
#define D3DVSD_TESSNORMAL(in, out) ((DWORD)(0x60020000u | ((DWORD)(in) << 20) | (DWORD)(out)))
#define D3DVSD_TESSUV(reg) ((DWORD)(0x70010000u | (DWORD)(reg)))
// `count` (1 to 15) groups of four words follow, loaded into constants from `address` on.
#define D3DVSD_CONST(address, count) ((DWORD)(0x80000000u | ((DWORD)(count) << 25) | (DWORD)(address)))
#define D3DVSD_END() ((DWORD)0xFFFFFFFFu)
// Constant registers of a pixel shader (vertex shaders have the caps' MaxVertexShaderConst).
const DWORD D3DPS_CONSTANTS = 8;
struct SD3DShaderTable;
void D3D8DeleteShaderTable(SD3DShaderTable* table);

struct SD3DAdapterProfile;

// The default adapter's memory, in bytes: a frame of 8192 x 8192 with its depth buffer fits.
const uint64_t kD3D8VideoMemory = 1ull << 30;

struct SVertexLayout;   // where each part of a vertex of a vertex format lies

class IDirect3DDevice8 : public CD3DUnknown
{
public:
  HRESULT TestCooperativeLevel();
  HRESULT Reset(D3DPRESENT_PARAMETERS* params);
  HRESULT GetDeviceCaps(D3DCAPS8* caps);
  void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp);
  void GetGammaRamp(D3DGAMMARAMP* ramp);
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty);
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                DWORD stencil);
  HRESULT SetViewport(const D3DVIEWPORT8* viewport);
  HRESULT GetViewport(D3DVIEWPORT8* viewport);
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture);
  HRESULT GetDepthStencilSurface(IDirect3DSurface8** surface);
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface);
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture8** texture);
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture8** texture);
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer8** buffer);
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer8** buffer);
  // Draws through Mesa: the stream and indices set, the vertex format of SetVertexShader.
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride);
  HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex);
  HRESULT SetVertexShader(DWORD handle);
  HRESULT SetPixelShader(DWORD handle);
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count);
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride);
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT start,
                               UINT count);
  HRESULT SetLight(DWORD index, const D3DLIGHT8* light);
  HRESULT LightEnable(DWORD index, BOOL enable);
  HRESULT SetMaterial(const D3DMATERIAL8* material);
  HRESULT SetClipPlane(DWORD index, const float* plane);
  HRESULT SetPaletteEntries(UINT palette, const PALETTEENTRY* entries);
  HRESULT SetCurrentTexturePalette(UINT palette);

  // ---- vertex and pixel shaders (D3D8Shaders.cpp) ----
  // Shaders take the token streams of D3DXAssembleShader, checked before use; a declaration
  // must end with D3DVSD_END() within 1024 tokens. A vertex shader's handle is odd, so
  // SetVertexShader tells it from a vertex format; a pixel shader's handle is not 0, which means
  // none. Constant registers past the device's count are refused. Refusals give
  // D3DERR_INVALIDCALL.
  HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle,
                             DWORD usage);
  HRESULT DeleteVertexShader(DWORD handle);
  HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count);
  HRESULT GetVertexShaderConstant(DWORD reg, void* data, DWORD count);
  HRESULT CreatePixelShader(const DWORD* function, DWORD* handle);
  HRESULT DeletePixelShader(DWORD handle);
  HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count);
  HRESULT GetPixelShaderConstant(DWORD reg, void* data, DWORD count);
  DWORD mPixelShader = 0;                  // the handle set, 0 for none
  SD3DShaderTable* mpShaders = nullptr;    // owned: shaders, constants, their GL programs

  // ---- render targets and fixed-function lighting (light styles, hardware lights) ----
  // A texture level made with D3DUSAGE_RENDERTARGET, or the back buffer; a null target keeps the
  // current one. The depth surface is the automatic one (the only one the stand-in makes) or null,
  // which draws without depth or stencil and refuses their clears. Drawing into a texture level
  // goes to a GL framebuffer object, whose pixels come back into the level when another target is
  // set.
  HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depthStencil);
  HRESULT GetRenderTarget(IDirect3DSurface8** surface);
  IDirect3DSurface8* mpRenderTarget = nullptr;  // held; null while the back buffer is the target
  std::vector<D3DLIGHT8> mLights;               // by index, as SetLight left them
  std::vector<BOOL> mLightEnabled;
  D3DMATERIAL8 mMaterial{};

  // The stand-in's side.
  IDirect3DDevice8(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                   const D3DPRESENT_PARAMETERS& params, const D3DCAPS8& caps);
  ~IDirect3DDevice8() override;
  // Makes the device's context and the pbuffer of its back buffer on Mesa and makes them current
  // once, as CreateDevice makes a device whole; false when Mesa cannot.
  bool MakeContext();
  // Reads the back buffer from Mesa as blue, green, red, alpha rows, top row first; false
  // without Mesa.
  bool ReadBackBuffer(std::vector<BYTE>* bgra, int* width, int* height);
  // The back buffer surface's texels from Mesa in its own format, as a lock of it shows them.
  bool FillBackBuffer(IDirect3DSurface8& surface);
  // Depth-buffer read: the depth Mesa holds, 0 to 1, top row first; false without Mesa or before
  // anything was drawn.
  bool ReadDepthBuffer(std::vector<float>* depth, int* width, int* height);

  UINT mnAdapter;
  D3DDEVTYPE mType;
  DWORD mBehaviour;
  D3DPRESENT_PARAMETERS mParams;
  D3DCAPS8 mCaps;
  D3DVIEWPORT8 mViewport{};
  D3DGAMMARAMP mGammaRamp;
  DWORD mRenderStates[256] = {};
  DWORD mStageStates[8][32] = {};
  IDirect3DBaseTexture8* mpTextures[8] = {};
  IDirect3DSurface8* mpBackBuffer;
  IDirect3DSurface8* mpDepthStencil;   // null without an automatic depth/stencil buffer
  IDirect3DSurface8* mpDepthTarget;    // the depth surface set: mpDepthStencil, or null for none
  bool mbInScene = false;
  bool mbNeedsReset = false;           // lost once: Reset must come before drawing again
  int mnPresents = 0;
  std::vector<BYTE> mReadPixels;       // a 16-bit back buffer's rows as read: kept between reads,
                                       // as a fresh buffer each time costs its page faults
  IDirect3DVertexBuffer8* mpStream = nullptr;   // held, as Direct3D holds what is set
  UINT mnStreamStride = 0;
  IDirect3DIndexBuffer8* mpIndexBuffer = nullptr;
  UINT mnBaseVertex = 0;
  DWORD mFVF = 0;                      // the vertex shader handle: a vertex format code
  D3DMATRIX mWorld, mView, mProjection;
  D3DMATRIX mTextureMatrices[8];       // D3DTS_TEXTURE0 + stage
  float mClipPlanes[6][4] = {};        // world space; clip space under a vertex shader
  std::vector<PALETTEENTRY> mPalettes; // 256 entries per palette number
  UINT mnCurPalette = 0;
  unsigned mnPaletteVersion = 1;       // changes with every SetPaletteEntries
  unsigned mnSerial;                   // never reused, unlike the object's address
  uint64_t mnVideoMemory = kD3D8VideoMemory;   // its adapter's (SD3DAdapterProfile)

private:
  // With `backBuffer` the frame buffer read is the back buffer's even while a texture level is
  // the target.
  bool MakeCurrent(bool backBuffer = false);
  // The back buffer's rows into `bgra` (width x height x 4 bytes), as ReadBackBuffer gives them.
  bool ReadBackBufferRows(BYTE* bgra);
  // Render targets and lights (D3D8Targets.cpp): the target's size, its framebuffer object filled
  // from the level and read back into it, and the lights and material of a draw.
  UINT TargetWidth();
  UINT TargetHeight();
  void StartTargetLevel();
  void FinishTargetLevel();
  void ApplyLights(bool pretransformed, bool hasNormal, bool hasDiffuse);
  unsigned mnTargetFBO = 0, mnTargetTexture = 0;
  void RestoreCurrent();
  // The drawing side (D3D8Draw.cpp): state into GL, textures uploaded on bind, vertices out.
  HRESULT Draw(D3DPRIMITIVETYPE type, UINT count, const BYTE* vertices, UINT vertexBytes,
               UINT stride, const BYTE* indices, UINT indexSize, UINT baseVertex,
               IDirect3DVertexBuffer8* vertexBuffer = nullptr, IDirect3DIndexBuffer8* indexBuffer = nullptr);
  // The GL copy of a buffer drawn again unchanged, made or renewed as needed: its name, or 0
  // where the draw takes the bytes from memory.
  unsigned BufferCopy(SD3DBufferCopy& copy, const std::vector<BYTE>& bytes, unsigned target);
  unsigned ColourCopy(IDirect3DVertexBuffer8& buffer, int kind, UINT stride, UINT offset);
  void BindBuffer(unsigned target, unsigned name);
  unsigned mnBoundBuffers[2] = {~0u, ~0u};   // array and element array buffers bound
  void ApplyTransforms(bool pretransformed);
  void ApplyRenderStates();
  int ApplyStages();
  void BindStageTexture(DWORD stage);
  void UploadTexture(IDirect3DBaseTexture8* texture, DWORD stage);
  // Shaders at draw time (D3D8Shaders.cpp): the bytes a vertex shader's declaration reads (false
  // when the vertex shader handle names none), its and the pixel shader's GL programs bound and
  // loaded (the stages in use come back), one vertex's inputs.
  bool ShaderVertexBytes(UINT* bytes);
  int ApplyShaders(int units);
  // A draw's vertices as GL arrays over `base` (the lowest vertex the draw reads): the fixed
  // function's (positions of pre-transformed vertices rewritten into mPositions) or the vertex
  // shader's inputs; each gives the arrays it uses, which SwitchArrays then turns on, turning off
  // what the draw before left on.
  // `base` is where the arrays' pointers point: memory, or an offset in the vertex buffer's copy
  // (`buffer` not null), whose colours then come from its colour copies.
  unsigned SetFixedArrays(const SVertexLayout& layout, const BYTE* base, UINT stride, UINT span, int units,
                          IDirect3DVertexBuffer8* buffer = nullptr);
  unsigned SetShaderArrays(const BYTE* base, UINT stride);
  // With a vertex shader the clip planes are in Direct3D's clip space, against the position the
  // shader writes.
  void ClipSpacePlanes();
  void SwitchArrays(unsigned arrays);
  unsigned mnArrays = 0;           // the arrays on in the device's context
  // What the draws last gave the device's context, so that a draw sends only what differs from
  // it. Work that touches the same GL state elsewhere (a clear, a vertex shader's clip planes, a
  // render target's texture) forgets what it touched.
  static const unsigned kUnknown = ~0u;
  struct SSentView
  {
    bool mbKnown = false;          // the viewport, depth range and projection
    bool mbPretransformed = false;
    UINT mnWidth = 0, mnHeight = 0;
    D3DVIEWPORT8 mViewport{};
    D3DMATRIX mProjection{};
    bool mbViewKnown = false;      // the view, and the clip planes taken through it
    D3DMATRIX mView{};
    DWORD mnClipPlanes = 0;
    float mClipPlanes[6][4] = {};
    bool mbWorldKnown = false;     // the model-view: view times world
    D3DMATRIX mWorld{};
    bool mbScreen = false;         // the identity model-view and no planes of screen vertices
  } mSentView;
  struct SSentStates
  {
    bool mbKnown = false;
    DWORD mRenderStates[256] = {};
    bool mbDepthBuffer = false;
    bool mbStencilBuffer = false;
    int mScissor[4] = {};
  } mSentStates;
  struct SSentStage
  {
    unsigned mnEnabled = kUnknown;  // the texture target on, 0 for none
    unsigned mnName = kUnknown;     // the GL texture bound to that target
    bool mbCombineKnown = false;
    DWORD mCombine[8] = {};         // colour and alpha operations and arguments
    DWORD mnFactor = 0;
    unsigned mnTexGen = kUnknown;   // the high half of the coordinate index
    bool mbMatrixKnown = false;
    D3DMATRIX mMatrix{};            // as loaded; the identity when the stage has none
  } mSentStages[8];
  void ForgetSentName(unsigned name);
  std::vector<float> mPositions, mColours, mSpeculars;   // kept between draws
  unsigned mnWhiteTexture = 0;
  void* mpContext = nullptr;    // the EGL context and pbuffer, made with the device
  void* mpSurface = nullptr;
  void* mpSavedContext = nullptr;
  void* mpSavedDraw = nullptr;
  void* mpSavedRead = nullptr;
};

class IDirect3D8 : public CD3DUnknown
{
public:
  UINT GetAdapterCount();
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier);
  UINT GetAdapterModeCount(UINT adapter);
  HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out);
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps);
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                          D3DFORMAT backBufferFormat, BOOL windowed);
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resource, D3DFORMAT format);
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                 D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat);
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device);

private:
  const SD3DAdapterProfile* Adapter(UINT adapter);
};

IDirect3D8* Direct3DCreate8(UINT sdkVersion);

// ---- what tests describe and read ----

// One device type of an adapter.
struct SD3DDeviceProfile
{
  bool mbPresent = true;
  D3DCAPS8 mCaps{};
  std::vector<D3DFORMAT> mDisplayFormats;   // CheckDeviceType accepts these (display = back buffer)
  std::vector<D3DFORMAT> mTextureFormats;   // CheckDeviceFormat as a texture
  std::vector<D3DFORMAT> mDepthFormats;     // CheckDeviceFormat as a depth/stencil surface
  // (display format, depth format) pairs that CheckDepthStencilMatch refuses.
  std::vector<std::pair<D3DFORMAT, D3DFORMAT>> mDepthMismatches;
};

struct SD3DAdapterProfile
{
  D3DADAPTER_IDENTIFIER8 mIdentifier{};
  D3DDISPLAYMODE mDesktop{};
  std::vector<D3DDISPLAYMODE> mModes;   // EnumAdapterModes order, every format
  SD3DDeviceProfile mHAL, mREF;
  // Bytes: no one resource is larger (a device's back and depth buffers together, a texture's
  // levels and faces, a buffer); a larger one is refused with D3DERR_OUTOFVIDEOMEMORY, or
  // E_OUTOFMEMORY outside the default pool.
  uint64_t mnVideoMemory = kD3D8VideoMemory;
};

// The call log keeps the latest calls only: a test's sequence fits, a long run stays flat.
const size_t kD3D8MaxCalls = 1 << 16;

struct SD3D8StandIn
{
  std::vector<SD3DAdapterProfile> mAdapters;
  bool mbNotInstalled = false;     // Direct3DCreate8 returns null
  bool mbDeviceLost = false;       // CreateDevice, TestCooperativeLevel, Reset and Present
                                   // report a lost device
  HRESULT mCreateDeviceResult = D3D_OK;   // a failure here makes CreateDevice fail
  HRESULT mSetViewportResult = D3D_OK;    // a failure here makes SetViewport fail
  bool mbDecodeDXT = false;        // DXT textures decoded by the stand-in even where Mesa has S3TC
  int mnPitchPadding = 0;          // bytes added to each row of texture levels made from now on,
                                   // so that tests see writers that ignore the locked pitch
  bool mbAnyDepthLockable = false; // every depth format locks, as some drivers allow; else only
                                   // D3DFMT_D16_LOCKABLE does
  std::vector<std::string> mCalls; // "Name(arguments)", one per call, the latest kD3D8MaxCalls
                                   // at most (the older half goes when it is full)
  int mnLiveObjects = 0;           // objects made and not yet released
  // Benchmarks: the renderer timed, not the stand-in.
  bool mbRecording = false;        // true: each call is kept in mCalls (tests that read the log
                                   // turn it on; a reset keeps it as it was)
  bool mbNoDraw = false;           // draws are answered at once: not checked, not sent to Mesa
};

SD3D8StandIn& D3D8StandIn();
// One adapter, "Yelvar Mesa Adapter": a HAL that renders windowed with every capability and
// format the renderer asks about, and a REF device; desktop 1280 x 1024 X8R8G8B8, modes 640 x 480
// up to 1280 x 1024 in R5G6B5, X8R8G8B8 and A8R8G8B8. Tests start from it and take away.
SD3DAdapterProfile D3D8DefaultAdapter();
// Back to the default adapter, no scripted failure, an empty call log (recording stays on or off).
void ResetD3D8StandIn();
// Adds a line to the call log.
void D3D8Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A GL texture whose object went: the device that made it deletes it at its next draw.
void D3D8ForgetGLTexture(unsigned deviceSerial, unsigned name);
// A device made and gone: only a live device's textures wait for deletion.
void D3D8NoteDevice(unsigned serial);
void D3D8ForgetDevice(unsigned serial);
// Writes a frame of blue, green, red, alpha rows (top row first, `width` x `height`) into a
// surface of 32 or 16 bits a texel, as far as both reach.
void D3D8StoreFrame(IDirect3DSurface8& surface, const BYTE* bgra, int width, int height);
// The recorded calls that begin with `prefix`, in order.
std::vector<std::string> D3D8Calls(const char* prefix);
