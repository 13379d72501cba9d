// The device's draws through Mesa: the fixed-function state of Direct3D 8 turned into GL state at
// each draw, textures uploaded on bind (every format the stand-in accepts, converted to RGBA or
// handed to Mesa's S3TC), and vertices of any vertex format sent from buffers or user memory.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Platform/Win32/Immortal.h"
#include <dlfcn.h>
#include <vector>

#include "Platform/D3D8/D3D8.h"
#include "Platform/D3D8/D3D8Bump.h"
#include "Platform/D3D8/D3D8GL.h"

// Where each part of a vertex lies; -1 where the format has none.
struct SVertexLayout
{
  bool mbPretransformed;       // XYZRHW: screen pixels, depth 0 to 1, 1 / w
  int mNormal, mDiffuse, mSpecular;
  int mnTexSets;
  int mTexOffset[8], mTexSize[8];   // floats per set: 1 to 4
  UINT mnBytes;                // the format's own size
};

namespace
{
// ---- GL enumerants the stand-in uses ----
const GLenum kPoints = 0x0000, kLines = 0x0001, kLineStrip = 0x0003, kTriangles = 0x0004,
             kTriangleStrip = 0x0005, kTriangleFan = 0x0006;
const GLenum kModelView = 0x1700, kProjection = 0x1701;
const GLenum kDepthTest = 0x0B71, kBlend = 0x0BE2, kAlphaTest = 0x0BC0, kCullFace = 0x0B44,
             kFog = 0x0B60, kStencilTest = 0x0B90, kTexture2D = 0x0DE1, kTextureCube = 0x8513,
             kClipPlane0 = 0x3000, kPolygonOffsetFill = 0x8037, kColorSum = 0x8458,
             kScissorTest = 0x0C11;
const GLenum kFront = 0x0404, kBack = 0x0405, kFrontAndBack = 0x0408, kCCW = 0x0901;
const GLenum kPointMode = 0x1B00, kLineMode = 0x1B01, kFillMode = 0x1B02, kFlat = 0x1D00,
             kSmooth = 0x1D01;
const GLenum kNever = 0x0200;
const GLenum kFogMode = 0x0B65, kFogDensity = 0x0B62, kFogStart = 0x0B63, kFogEnd = 0x0B64,
             kFogColor = 0x0B66, kLinear = 0x2601, kExp = 0x0800, kExp2 = 0x0801;
const GLenum kTextureEnv = 0x2300, kTextureEnvMode = 0x2200, kTextureEnvColor = 0x2201,
             kCombine = 0x8570, kCombineRGB = 0x8571, kCombineAlpha = 0x8572, kSource0RGB = 0x8580,
             kSource0Alpha = 0x8588, kOperand0RGB = 0x8590, kOperand0Alpha = 0x8598,
             kRGBScale = 0x8573, kAlphaScale = 0x0D1C;
const GLenum kReplace = 0x1E01, kModulate = 0x2100, kAdd = 0x0104, kAddSigned = 0x8574,
             kInterpolate = 0x8575, kSubtract = 0x84E7, kDot3RGBA = 0x86AF;
const GLenum kConstant = 0x8576, kPrimaryColor = 0x8577, kPrevious = 0x8578, kTexture = 0x1702;
const GLenum kSrcColor = 0x0300, kOneMinusSrcColor = 0x0301, kSrcAlpha = 0x0302,
             kOneMinusSrcAlpha = 0x0303;
const GLenum kMagFilter = 0x2800, kMinFilter = 0x2801, kWrapS = 0x2802, kWrapT = 0x2803,
             kWrapR = 0x8072, kNearest = 0x2600, kNearestMipNearest = 0x2700,
             kLinearMipNearest = 0x2701, kNearestMipLinear = 0x2702, kLinearMipLinear = 0x2703,
             kRepeat = 0x2901, kClampToEdge = 0x812F, kMirroredRepeat = 0x8370, kMaxLevel = 0x813D;
const GLenum kMaxAnisotropy = 0x84FE;
const GLenum kUnpackAlignment = 0x0CF5, kRGBA = 0x1908, kRGBA8 = 0x8058, kUnsignedByte = 0x1401,
             kRGBA8Snorm = 0x8F97, kByte = 0x1400;
const GLenum kCubePositiveX = 0x8515, kTexture0 = 0x84C0, kExtensions = 0x1F03;
const GLenum kDXT1 = 0x83F1, kDXT3 = 0x83F2, kDXT5 = 0x83F3;
const GLenum kTextureMatrix = 0x1702, kS = 0x2000, kTextureGenMode = 0x2500, kEyePlane = 0x2502,
             kEyeLinear = 0x2400, kNormalMap = 0x8511, kReflectionMap = 0x8512, kTextureGenS = 0x0C60;
const GLenum kVertexArray = 0x8074, kNormalArray = 0x8075, kColorArray = 0x8076,
             kSecondaryColorArray = 0x845E, kTexCoordArray = 0x8078, kFloat = 0x1406,
             kUnsignedShort = 0x1403, kUnsignedInt = 0x1405;
const GLenum kArrayBuffer = 0x8892, kElementArrayBuffer = 0x8893, kStaticDraw = 0x88E4;
const int kUnits = 8;

SD3D8GL gGL;
bool gbGLTried = false, gbGLReady = false;

// GL textures and buffers whose objects went, per device serial: deleted at that device's next
// draw. A device that went took them with its context.
// Never destroyed, as every global of the stand-ins: objects released from a static destructor
// or an exit handler still find them.
struct SOrphan
{
  unsigned mnDevice, mnName;
  bool mbBuffer;
};
std::vector<SOrphan>& gOrphans = MakeImmortal<std::vector<SOrphan>>();
std::vector<unsigned>& gLiveDevices = MakeImmortal<std::vector<unsigned>>();

// ---- tables: Direct3D codes to GL ----

//                                      D3DBLEND_ 1 zero .. 11 source alpha saturated
const GLenum kBlendFactors[12] = {1,      0,      1,      0x0300, 0x0301, 0x0302,
                                  0x0303, 0x0304, 0x0305, 0x0306, 0x0307, 0x0308};
//                                      D3DSTENCILOP_ 1 keep .. 8 decrement with wrap
const GLenum kStencilOps[9] = {0x1E00, 0x1E00, 0, 0x1E01, 0x1E02, 0x1E03, 0x150A, 0x8507, 0x8508};

GLenum CompareFunc(DWORD cmp)
{
  return cmp >= 1 && cmp <= 8 ? kNever + (cmp - 1) : kNever + 7;
}

GLenum BlendFactor(DWORD blend)
{
  return blend < 12 ? kBlendFactors[blend] : 1;
}

GLenum StencilOp(DWORD op)
{
  return op < 9 ? kStencilOps[op] : 0x1E00;
}

void ColourToFloats(D3DCOLOR c, float* out)
{
  out[0] = ((c >> 16) & 255) / 255.0f;
  out[1] = ((c >> 8) & 255) / 255.0f;
  out[2] = (c & 255) / 255.0f;
  out[3] = ((c >> 24) & 255) / 255.0f;
}

float AsFloat(DWORD bits)
{
  float f;
  memcpy(&f, &bits, sizeof(f));
  return f;
}

// ---- vertex formats ----

SVertexLayout LayoutOf(DWORD fvf)
{
  SVertexLayout l{};
  l.mbPretransformed = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
  int at = l.mbPretransformed ? 16 : 12;
  // Blend weights of the formats between XYZ and XYZRHW come before the normal.
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  if (position > D3DFVF_XYZRHW)
    at += 4 * (int)((position - D3DFVF_XYZRHW) / 2);
  l.mNormal = (fvf & D3DFVF_NORMAL) ? (at += 12) - 12 : -1;
  if (fvf & D3DFVF_PSIZE)
    at += 4;
  l.mDiffuse = (fvf & D3DFVF_DIFFUSE) ? (at += 4) - 4 : -1;
  l.mSpecular = (fvf & D3DFVF_SPECULAR) ? (at += 4) - 4 : -1;
  l.mnTexSets = (int)((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  if (l.mnTexSets > 8)
    l.mnTexSets = 8;
  // Each set's size sits in two bits from bit 16: 0 two floats, 1 three, 2 four, 3 one.
  static const int kSizes[4] = {2, 3, 4, 1};
  for (int i = 0; i < l.mnTexSets; i++)
  {
    l.mTexSize[i] = kSizes[(fvf >> (16 + 2 * i)) & 3];
    l.mTexOffset[i] = at;
    at += 4 * l.mTexSize[i];
  }
  l.mnBytes = (UINT)at;
  return l;
}

// Vertices that `count` primitives of `type` take; 0 for an unknown type.
UINT VerticesOf(D3DPRIMITIVETYPE type, UINT count)
{
  switch (type)
  {
  case D3DPT_POINTLIST: return count;
  case D3DPT_LINELIST: return 2 * count;
  case D3DPT_LINESTRIP: return count ? count + 1 : 0;
  case D3DPT_TRIANGLELIST: return 3 * count;
  case D3DPT_TRIANGLESTRIP: case D3DPT_TRIANGLEFAN: return count ? count + 2 : 0;
  }
  return 0;
}

GLenum ModeOf(D3DPRIMITIVETYPE type)
{
  switch (type)
  {
  case D3DPT_POINTLIST: return kPoints;
  case D3DPT_LINELIST: return kLines;
  case D3DPT_LINESTRIP: return kLineStrip;
  case D3DPT_TRIANGLELIST: return kTriangles;
  case D3DPT_TRIANGLESTRIP: return kTriangleStrip;
  case D3DPT_TRIANGLEFAN: return kTriangleFan;
  }
  return kTriangles;
}

float ReadFloat(const BYTE* p)
{
  float f;
  memcpy(&f, p, sizeof(f));
  return f;
}

DWORD ReadWord(const BYTE* p)
{
  DWORD d;
  memcpy(&d, p, sizeof(d));
  return d;
}

// ---- texel conversion: every format to RGBA bytes ----

BYTE Expand(DWORD value, int bits)
{
  const DWORD max = (1u << bits) - 1;
  return (BYTE)((value * 255 + max / 2) / max);
}

// A two's complement field of `bits` bits as a signed byte of the same fraction of full scale.
BYTE SignedByte(DWORD value, int bits)
{
  const int max = (1 << (bits - 1)) - 1;
  int v = (int)value >= (1 << (bits - 1)) ? (int)value - (1 << bits) : (int)value;
  v = v < -max ? -max : v;
  return (BYTE)(int8_t)(v * 127 / max);
}

// The bump formats hold signed offsets: uploaded as signed normalised texels, so that filtering
// and the bump stage's arithmetic see -1 to 1.
bool SignedTexels(D3DFORMAT f)
{
  return f == D3DFMT_V8U8 || f == D3DFMT_L6V5U5;
}

// One texel of a plain format at `p` to RGBA; false for formats that are not per texel.
bool TexelToRGBA(D3DFORMAT format, const BYTE* p, BYTE* out)
{
  // Two-byte formats only: the one-byte ones end their rows one byte sooner.
  auto word = [p]() { return (DWORD)p[0] | (DWORD)p[1] << 8; };
  DWORD w16 = 0;
  switch (format)
  {
  case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8:
    out[0] = p[2], out[1] = p[1], out[2] = p[0];
    out[3] = format == D3DFMT_A8R8G8B8 ? p[3] : 255;
    return true;
  case D3DFMT_R8G8B8:
    out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255;
    return true;
  case D3DFMT_R5G6B5:
    w16 = word();
    out[0] = Expand(w16 >> 11, 5), out[1] = Expand((w16 >> 5) & 63, 6), out[2] = Expand(w16 & 31, 5);
    out[3] = 255;
    return true;
  case D3DFMT_A1R5G5B5: case D3DFMT_X1R5G5B5:
    w16 = word();
    out[0] = Expand((w16 >> 10) & 31, 5), out[1] = Expand((w16 >> 5) & 31, 5), out[2] = Expand(w16 & 31, 5);
    out[3] = format == D3DFMT_X1R5G5B5 || (w16 & 0x8000) ? 255 : 0;
    return true;
  case D3DFMT_A4R4G4B4:
    w16 = word();
    out[0] = Expand((w16 >> 8) & 15, 4), out[1] = Expand((w16 >> 4) & 15, 4), out[2] = Expand(w16 & 15, 4);
    out[3] = Expand(w16 >> 12, 4);
    return true;
  case D3DFMT_A8:
    // No colour of its own: white, so that modulating keeps the other argument's colour.
    out[0] = out[1] = out[2] = 255, out[3] = p[0];
    return true;
  case D3DFMT_L8:
    out[0] = out[1] = out[2] = p[0], out[3] = 255;
    return true;
  case D3DFMT_V8U8:
    // Bump offsets go up as signed data (see SignedTexels): u and v in red and green, blue and
    // alpha 1.
    out[0] = p[0], out[1] = p[1], out[2] = 127, out[3] = 127;
    return true;
  case D3DFMT_L6V5U5:
    // Signed 5-bit u and v and the unsigned 6-bit luminance, each to a signed byte.
    w16 = word();
    out[0] = SignedByte(w16 & 31, 5), out[1] = SignedByte((w16 >> 5) & 31, 5);
    out[2] = (BYTE)((w16 >> 10) * 127 / 63), out[3] = 127;
    return true;
  default:
    return false;
  }
}

// The colours of a DXT block's colour half: the two end points and what lies between.
void BlockColours(const BYTE* b, bool oneBitAlpha, BYTE colours[4][4])
{
  const DWORD c0 = (DWORD)b[0] | (DWORD)b[1] << 8, c1 = (DWORD)b[2] | (DWORD)b[3] << 8;
  for (int i = 0; i < 2; i++)
  {
    const BYTE p[2] = {(BYTE)((i ? c1 : c0) & 255), (BYTE)((i ? c1 : c0) >> 8)};
    TexelToRGBA(D3DFMT_R5G6B5, p, colours[i]);
  }
  const bool four = !oneBitAlpha || c0 > c1;
  for (int k = 0; k < 3; k++)
  {
    colours[2][k] = four ? (BYTE)((2 * colours[0][k] + colours[1][k] + 1) / 3)
                         : (BYTE)((colours[0][k] + colours[1][k] + 1) / 2);
    colours[3][k] = four ? (BYTE)((colours[0][k] + 2 * colours[1][k] + 1) / 3) : 0;
  }
  colours[2][3] = 255;
  colours[3][3] = four ? 255 : 0;
}

// Decodes one 4 x 4 block into `out` (16 RGBA texels, row by row).
void DecodeBlock(D3DFORMAT format, const BYTE* b, BYTE* out)
{
  const BYTE* colour = format == D3DFMT_DXT1 ? b : b + 8;
  BYTE colours[4][4];
  BlockColours(colour, format == D3DFMT_DXT1, colours);
  const DWORD bits = ReadWord(colour + 4);
  for (int i = 0; i < 16; i++)
    memcpy(out + 4 * i, colours[(bits >> (2 * i)) & 3], 4);
  if (format == D3DFMT_DXT3)
    for (int i = 0; i < 16; i++)
      out[4 * i + 3] = (BYTE)(((b[i / 2] >> (4 * (i & 1))) & 15) * 17);
  else if (format == D3DFMT_DXT5)
  {
    int a[8] = {b[0], b[1]};
    for (int k = 2; k < 8; k++)
      a[k] = a[0] > a[1] ? ((8 - k) * a[0] + (k - 1) * a[1]) / 7
             : k < 6     ? ((6 - k) * a[0] + (k - 1) * a[1]) / 5
                         : (k == 6 ? 0 : 255);
    uint64_t codes = 0;
    for (int k = 0; k < 6; k++)
      codes |= (uint64_t)b[2 + k] << (8 * k);
    for (int i = 0; i < 16; i++)
      out[4 * i + 3] = (BYTE)a[(codes >> (3 * i)) & 7];
  }
}

bool IsDXT(D3DFORMAT f)
{
  return f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5;
}

// A level as RGBA rows, top row first; P8 through `palette` (256 entries, flags as alpha).
void LevelToRGBA(const IDirect3DSurface8& s, const PALETTEENTRY* palette, std::vector<BYTE>& out)
{
  const UINT w = s.mDesc.Width, h = s.mDesc.Height;
  const D3DFORMAT format = s.mDesc.Format;
  out.assign((size_t)w * h * 4, 255);
  if (IsDXT(format))
  {
    const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    BYTE texels[64];
    for (UINT by = 0; by < (h + 3) / 4; by++)
      for (UINT bx = 0; bx < (w + 3) / 4; bx++)
      {
        const size_t at = (size_t)by * s.mPitch + (size_t)bx * blockBytes;
        if (at + blockBytes > s.mBits.size())
          return;
        DecodeBlock(format, &s.mBits[at], texels);
        for (UINT y = 0; y < 4 && by * 4 + y < h; y++)
          for (UINT x = 0; x < 4 && bx * 4 + x < w; x++)
            memcpy(&out[((size_t)(by * 4 + y) * w + bx * 4 + x) * 4], texels + 4 * (y * 4 + x), 4);
      }
    return;
  }
  const size_t texelBytes = w ? (size_t)s.mPitch / w : 0;
  for (UINT y = 0; y < h; y++)
    for (UINT x = 0; x < w; x++)
    {
      const BYTE* p = &s.mBits[(size_t)y * s.mPitch + x * texelBytes];
      BYTE* o = &out[((size_t)y * w + x) * 4];
      if (format == D3DFMT_P8)
      {
        const PALETTEENTRY& e = palette[*p];
        o[0] = e.peRed, o[1] = e.peGreen, o[2] = e.peBlue, o[3] = e.peFlags;
      }
      else
        TexelToRGBA(format, p, o);
    }
}

// ---- texture stages ----

// The GL source and operand of a Direct3D argument, for colour or alpha.
void ArgumentOf(DWORD arg, bool alpha, GLenum& source, GLenum& operand)
{
  switch (arg & D3DTA_SELECTMASK)
  {
  case D3DTA_CURRENT: source = kPrevious; break;
  case D3DTA_TEXTURE: source = kTexture; break;
  case D3DTA_TFACTOR: source = kConstant; break;
  default: source = kPrimaryColor; break;  // diffuse; specular is added after the stages
  }
  const bool useAlpha = alpha || (arg & D3DTA_ALPHAREPLICATE);
  const bool complement = (arg & D3DTA_COMPLEMENT) != 0;
  operand = useAlpha ? (complement ? kOneMinusSrcAlpha : kSrcAlpha)
                     : (complement ? kOneMinusSrcColor : kSrcColor);
}

// One half (colour or alpha) of a stage as GL combine state.
void SetCombine(SD3D8GL& gl, bool alpha, DWORD op, DWORD arg1, DWORD arg2, DWORD arg0)
{
  const GLenum combine = alpha ? kCombineAlpha : kCombineRGB;
  const GLenum source0 = alpha ? kSource0Alpha : kSource0RGB;
  const GLenum operand0 = alpha ? kOperand0Alpha : kOperand0RGB;
  GLenum mode = kModulate, scale = 1;
  DWORD args[3] = {arg1, arg2, D3DTA_CURRENT};
  switch (op)
  {
  case D3DTOP_SELECTARG1: mode = kReplace; break;
  case D3DTOP_SELECTARG2: mode = kReplace, args[0] = arg2; break;
  case D3DTOP_MODULATE2X: scale = 2; break;
  case D3DTOP_MODULATE4X: scale = 4; break;
  case D3DTOP_ADD: mode = kAdd; break;
  case D3DTOP_ADDSIGNED: mode = kAddSigned; break;
  case D3DTOP_ADDSIGNED2X: mode = kAddSigned, scale = 2; break;
  case D3DTOP_SUBTRACT: mode = kSubtract; break;
  case D3DTOP_BLENDDIFFUSEALPHA: mode = kInterpolate, args[2] = D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE; break;
  case D3DTOP_BLENDTEXTUREALPHA: mode = kInterpolate, args[2] = D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE; break;
  case D3DTOP_BLENDFACTORALPHA: mode = kInterpolate, args[2] = D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE; break;
  case D3DTOP_BLENDCURRENTALPHA: mode = kInterpolate, args[2] = D3DTA_CURRENT | D3DTA_ALPHAREPLICATE; break;
  case D3DTOP_DOTPRODUCT3: mode = alpha ? kModulate : kDot3RGBA; break;
  case D3DTOP_LERP: mode = kInterpolate, args[0] = arg1, args[1] = arg2, args[2] = arg0; break;
  case D3DTOP_DISABLE: case D3DTOP_BUMPENVMAP: case D3DTOP_BUMPENVMAPLUMINANCE:
    // No bump environment in GL's stages: the stage passes what came before it.
    mode = kReplace, args[0] = D3DTA_CURRENT;
    break;
  default: break;  // modulate, and the operations the renderer does not use
  }
  gl.glTexEnvi(kTextureEnv, combine, (GLint)mode);
  for (int i = 0; i < 3; i++)
  {
    GLenum source, operand;
    ArgumentOf(args[i], alpha, source, operand);
    gl.glTexEnvi(kTextureEnv, source0 + (GLenum)i, (GLint)source);
    gl.glTexEnvi(kTextureEnv, operand0 + (GLenum)i, (GLint)operand);
  }
  gl.glTexEnvi(kTextureEnv, alpha ? kAlphaScale : kRGBScale, (GLint)scale);
}

GLenum AddressOf(DWORD address)
{
  return address == D3DTADDRESS_MIRROR ? kMirroredRepeat
         : address == D3DTADDRESS_CLAMP || address == 4 ? kClampToEdge
                                                         : kRepeat;
}

// Coordinates the unit generates from the vertex in eye space, as the high half of the stage's
// coordinate index asks; false when the vertex gives them.
bool SetTexGen(SD3D8GL& gl, SMesaEGL& e, DWORD index)
{
  const DWORD mode = index & 0xFFFF0000;
  for (GLenum c = 0; c < 4; c++)
    e.glDisable(kTextureGenS + c);
  if (mode == D3DTSS_TCI_PASSTHRU)
    return false;
  const GLenum glMode = mode == D3DTSS_TCI_CAMERASPACENORMAL     ? kNormalMap
                        : mode == D3DTSS_TCI_CAMERASPACEPOSITION ? kEyeLinear
                                                                 : kReflectionMap;
  // Eye planes are taken through the model-view current when they are set: the identity there
  // gives eye-space positions as they are.
  static const float kPlanes[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  gl.glMatrixMode(kModelView);
  gl.glPushMatrix();
  gl.glLoadIdentity();
  for (GLenum c = 0; c < 3; c++)
  {
    gl.glTexGeni(kS + c, kTextureGenMode, (GLint)glMode);
    if (glMode == kEyeLinear)
      gl.glTexGenfv(kS + c, kEyePlane, kPlanes[c]);
    e.glEnable(kTextureGenS + c);
  }
  gl.glPopMatrix();
  return true;
}

// Colours are B, G, R, A bytes, sent as the floats GL's own conversion gives (b / 255), so that a
// frame does not hang on how the rasteriser's vertex fetch rounds bytes.
void ColoursToFloats(const BYTE* first, UINT stride, size_t count, float* out)
{
  for (size_t i = 0; i < count; i++, out += 4)
  {
    const BYTE* c = first + i * stride;
    out[0] = c[2] / 255.0f, out[1] = c[1] / 255.0f, out[2] = c[0] / 255.0f, out[3] = c[3] / 255.0f;
  }
}

GLenum MinFilterOf(DWORD min, DWORD mip, bool hasMips)
{
  const bool linear = min >= D3DTEXF_LINEAR;
  if (!hasMips || mip == D3DTEXF_NONE)
    return linear ? kLinear : kNearest;
  if (mip == D3DTEXF_POINT)
    return linear ? kLinearMipNearest : kNearestMipNearest;
  return linear ? kLinearMipLinear : kNearestMipLinear;
}
}  // namespace

SD3D8GL* D3D8GL()
{
  if (gbGLTried)
    return gbGLReady ? &gGL : nullptr;
  SMesaEGL* e = MesaEGL();
  if (!e)
    return nullptr;
  gbGLTried = true;
  bool all = true;
  auto bind = [&](const char* name, auto& out) {
    void* p = dlsym(e->mpGLLib, name);
    if (!p)
      p = e->GetProcAddress(name);
    memcpy(&out, &p, sizeof(p));
    all = all && p;
  };
#define D3D8_GL_BIND(ret, name, params) bind(#name, gGL.name);
  D3D8_GL_FUNCS(D3D8_GL_BIND)
  D3D8_GL_TARGET_FUNCS(D3D8_GL_BIND)
#undef D3D8_GL_BIND
  gbGLReady = all;
  // Mesa decodes DXT blocks itself where it offers S3TC; else the stand-in decodes them.
  const char* extensions = (const char*)e->glGetString(kExtensions);
  gGL.mbS3TC = extensions && strstr(extensions, "GL_EXT_texture_compression_s3tc");
  gGL.mbAnisotropic = extensions && (strstr(extensions, "GL_EXT_texture_filter_anisotropic") ||
                                     strstr(extensions, "GL_ARB_texture_filter_anisotropic"));
  gGL.mbPackInvert = extensions && strstr(extensions, "GL_MESA_pack_invert");
  return gbGLReady ? &gGL : nullptr;
}

void D3D8ForgetGLTexture(unsigned deviceSerial, unsigned name)
{
  for (unsigned live : gLiveDevices)
    if (name && live == deviceSerial)
      gOrphans.push_back(SOrphan{deviceSerial, name, false});
}

void SD3DBufferCopy::Forget()
{
  for (unsigned live : gLiveDevices)
    if (live == mnDevice)
      for (unsigned name : {mnName, mnColourNames[0], mnColourNames[1]})
        if (name)
          gOrphans.push_back(SOrphan{mnDevice, name, true});
  mnName = mnColourNames[0] = mnColourNames[1] = 0;
  mnLocksCopied = mnColoursCopied[0] = mnColoursCopied[1] = ~0u;
}

void D3D8NoteDevice(unsigned serial)
{
  gLiveDevices.push_back(serial);
}

void D3D8ForgetDevice(unsigned serial)
{
  for (size_t i = 0; i < gLiveDevices.size(); i++)
    if (gLiveDevices[i] == serial)
      gLiveDevices.erase(gLiveDevices.begin() + (long)i--);
  for (size_t i = 0; i < gOrphans.size(); i++)
    if (gOrphans[i].mnDevice == serial)
      gOrphans.erase(gOrphans.begin() + (long)i--);
}

// ---- the device's draws ----

bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b)
{
  return memcmp(&a, &b, sizeof(a)) == 0;
}

// A deleted texture leaves its units bound to none, and GL may give its name to the next one.
void IDirect3DDevice8::ForgetSentName(unsigned name)
{
  for (SSentStage& s : mSentStages)
    if (s.mnName == name)
      s.mnName = kUnknown;
}

void IDirect3DDevice8::ApplyTransforms(bool pretransformed)
{
  SD3D8GL& gl = *D3D8GL();
  SMesaEGL* e = MesaEGL();
  SSentView& sent = mSentView;
  const UINT backWidth = TargetWidth(), backHeight = TargetHeight();
  const D3DVIEWPORT8& v = mViewport;
  if (!sent.mbKnown || sent.mbPretransformed != pretransformed || sent.mnWidth != backWidth ||
      sent.mnHeight != backHeight ||
      (!pretransformed && (memcmp(&sent.mViewport, &v, sizeof(v)) || !SameMatrix(sent.mProjection, mProjection))))
  {
    if (pretransformed)
    {
      // Screen pixels with rows downwards; Direct3D's pixel centres lie on whole coordinates (see
      // kD3DRowTie).
      gl.glViewport(0, 0, (GLsizei)backWidth, (GLsizei)backHeight);
      gl.glDepthRange(0.0, 1.0);
      gl.glMatrixMode(kProjection);
      gl.glLoadIdentity();
      gl.glOrtho(-0.5, backWidth - 0.5, backHeight - 0.5 + kD3DRowTie, -0.5 + kD3DRowTie, 0.0, -1.0);
    }
    else
    {
      // The viewport's rows from the top; its depth range as Direct3D's 0-to-1 depth.
      gl.glViewport((GLint)v.X, (GLint)backHeight - (GLint)(v.Y + v.Height), (GLsizei)v.Width, (GLsizei)v.Height);
      gl.glDepthRange(v.MinZ, v.MaxZ);
      // GL clips depth from -w to w, Direct3D from 0 to w: z' = 2z - w. Pixel centres stay GL's
      // (see kD3DRowTie).
      static const float kDepthToGL[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
      gl.glMatrixMode(kProjection);
      gl.glLoadMatrixf(kDepthToGL);
      gl.glMultMatrixf(&mProjection.m[0][0]);
    }
    gl.glMatrixMode(kModelView);
    sent.mbKnown = true;
    sent.mbPretransformed = pretransformed;
    sent.mnWidth = backWidth, sent.mnHeight = backHeight;
    sent.mViewport = v;
    sent.mProjection = mProjection;
  }
  if (pretransformed)
  {
    if (!sent.mbScreen)
    {
      gl.glLoadIdentity();
      for (int i = 0; i < 6; i++)
        e->glDisable(kClipPlane0 + (GLenum)i);
      // The next untransformed draw loads its model-view and planes afresh.
      sent.mbScreen = true;
      sent.mbViewKnown = sent.mbWorldKnown = false;
    }
    return;
  }
  // Clip planes are in world space: GL takes them through the view alone (with a vertex shader
  // ApplyShaders gives them again in clip space).
  const DWORD planes = mRenderStates[D3DRS_CLIPPLANEENABLE] & 63;
  bool viewSent = sent.mbViewKnown && SameMatrix(sent.mView, mView) && sent.mnClipPlanes == planes;
  for (int i = 0; i < 6 && viewSent; i++)
    viewSent = !(planes & (1u << i)) || !memcmp(sent.mClipPlanes[i], mClipPlanes[i], sizeof(mClipPlanes[i]));
  if (viewSent && sent.mbWorldKnown && SameMatrix(sent.mWorld, mWorld))
    return;
  // Row vectors times world then view: GL's column order reads the same arrays the other way.
  gl.glLoadMatrixf(&mView.m[0][0]);
  if (!viewSent)
  {
    for (int i = 0; i < 6; i++)
    {
      const GLenum plane = kClipPlane0 + (GLenum)i;
      if (planes & (1u << i))
      {
        const double eq[4] = {mClipPlanes[i][0], mClipPlanes[i][1], mClipPlanes[i][2], mClipPlanes[i][3]};
        gl.glClipPlane(plane, eq);
        e->glEnable(plane);
      }
      else
        e->glDisable(plane);
    }
    sent.mbViewKnown = true;
    sent.mView = mView;
    sent.mnClipPlanes = planes;
    memcpy(sent.mClipPlanes, mClipPlanes, sizeof(mClipPlanes));
  }
  gl.glMultMatrixf(&mWorld.m[0][0]);
  sent.mbScreen = false;
  sent.mbWorldKnown = true;
  sent.mWorld = mWorld;
}

void IDirect3DDevice8::ClipSpacePlanes()
{
  SD3D8GL& gl = *D3D8GL();
  SMesaEGL* e = MesaEGL();
  // GL clips a program's position against a plane given under the identity model-view and
  // projection as it is. The program's position is Direct3D's with z' = 2z - w, so a plane
  // (a, b, c, d) there is (a, b, c / 2, d + c / 2).
  gl.glMatrixMode(kProjection);
  gl.glLoadIdentity();
  gl.glMatrixMode(kModelView);
  gl.glLoadIdentity();
  mSentView = SSentView();
  for (int i = 0; i < 6; i++)
  {
    const GLenum plane = kClipPlane0 + (GLenum)i;
    if (!(mRenderStates[D3DRS_CLIPPLANEENABLE] & (1u << i)))
    {
      e->glDisable(plane);
      continue;
    }
    const float* p = mClipPlanes[i];
    const double eq[4] = {p[0], p[1], p[2] * 0.5, p[3] + p[2] * 0.5};
    gl.glClipPlane(plane, eq);
    e->glEnable(plane);
  }
}

void IDirect3DDevice8::ApplyRenderStates()
{
  SD3D8GL& gl = *D3D8GL();
  SMesaEGL* e = MesaEGL();
  const DWORD* rs = mRenderStates;
  SSentStates& sent = mSentStates;
  const DWORD* was = sent.mbKnown ? sent.mRenderStates : nullptr;
  // Whether GL was given another value of any of `states`.
  auto changed = [rs, was](std::initializer_list<D3DRENDERSTATETYPE> states) {
    if (!was)
      return true;
    for (D3DRENDERSTATETYPE s : states)
      if (rs[s] != was[s])
        return true;
    return false;
  };
  auto enable = [e](GLenum cap, bool on) { on ? e->glEnable(cap) : e->glDisable(cap); };
  // Direct3D clips every draw to the viewport, pre-transformed vertices included.
  const D3DVIEWPORT8& v = mViewport;
  const int scissor[4] = {(int)v.X, (int)TargetHeight() - (int)(v.Y + v.Height), (int)v.Width, (int)v.Height};
  if (!was || memcmp(scissor, sent.mScissor, sizeof(scissor)))
  {
    e->glEnable(kScissorTest);
    e->glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    memcpy(sent.mScissor, scissor, sizeof(scissor));
  }

  // Depth, and below stencil, where a depth surface is set: without one neither has a buffer.
  const bool depthBuffer = mpDepthTarget != nullptr;
  if (changed({D3DRS_ZENABLE}) || depthBuffer != sent.mbDepthBuffer)
    enable(kDepthTest, rs[D3DRS_ZENABLE] != D3DZB_FALSE && depthBuffer);
  if (changed({D3DRS_ZWRITEENABLE}))
    e->glDepthMask(rs[D3DRS_ZWRITEENABLE] ? 1 : 0);
  if (changed({D3DRS_ZFUNC}))
    gl.glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
  if (changed({D3DRS_ZBIAS}))
  {
    enable(kPolygonOffsetFill, rs[D3DRS_ZBIAS] != 0);
    gl.glPolygonOffset(0.0f, -(float)rs[D3DRS_ZBIAS]);
  }

  // Blending and the alpha test.
  if (changed({D3DRS_ALPHABLENDENABLE}))
    enable(kBlend, rs[D3DRS_ALPHABLENDENABLE] != 0);
  if (changed({D3DRS_SRCBLEND, D3DRS_DESTBLEND}))
    gl.glBlendFunc(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]));
  if (changed({D3DRS_ALPHATESTENABLE}))
    enable(kAlphaTest, rs[D3DRS_ALPHATESTENABLE] != 0);
  if (changed({D3DRS_ALPHAFUNC, D3DRS_ALPHAREF}))
    gl.glAlphaFunc(CompareFunc(rs[D3DRS_ALPHAFUNC]), (float)(rs[D3DRS_ALPHAREF] & 255) / 255.0f);
  if (changed({D3DRS_COLORWRITEENABLE}))
  {
    const DWORD write = rs[D3DRS_COLORWRITEENABLE];
    e->glColorMask(write & 1 ? 1 : 0, write & 2 ? 1 : 0, write & 4 ? 1 : 0, write & 8 ? 1 : 0);
  }

  // Faces: Direct3D names the winding it culls; GL the faces it culls, front being
  // counter-clockwise.
  if (!was)
    gl.glFrontFace(kCCW);
  if (changed({D3DRS_CULLMODE}))
  {
    enable(kCullFace, rs[D3DRS_CULLMODE] == D3DCULL_CW || rs[D3DRS_CULLMODE] == D3DCULL_CCW);
    gl.glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? kFront : kBack);
  }
  if (changed({D3DRS_FILLMODE}))
    gl.glPolygonMode(kFrontAndBack, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? kLineMode
                                    : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? kPointMode
                                                                            : kFillMode);
  if (changed({D3DRS_SHADEMODE}))
    gl.glShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? kFlat : kSmooth);

  // Fog by depth (table fog); without a table mode the vertices carry none. GL fogs by the eye
  // depth, the distance along the view axis (not the distance from the eye): that is Direct3D's w
  // fog, which it uses for a projection whose _34 is 1. For another projection (Quillax's and the
  // tests' right-handed ones have -1) Direct3D would fog by the 0-to-1 depth instead; the stand-in
  // keeps the eye depth, so that the fog start and end the renderer gives in world units keep
  // their meaning.
  const DWORD fogMode = rs[D3DRS_FOGTABLEMODE];
  if (changed({D3DRS_FOGENABLE, D3DRS_FOGTABLEMODE}))
  {
    enable(kFog, rs[D3DRS_FOGENABLE] && fogMode != D3DFOG_NONE);
    gl.glFogi(kFogMode, (GLint)(fogMode == D3DFOG_EXP ? kExp : fogMode == D3DFOG_EXP2 ? kExp2 : kLinear));
  }
  if (changed({D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_FOGCOLOR}))
  {
    gl.glFogf(kFogStart, AsFloat(rs[D3DRS_FOGSTART]));
    gl.glFogf(kFogEnd, AsFloat(rs[D3DRS_FOGEND]));
    // GL refuses a density below 0 and keeps the one before; Direct3D fogs nothing with it, as
    // with 0 (not a number too).
    gl.glFogf(kFogDensity, std::max(0.0f, AsFloat(rs[D3DRS_FOGDENSITY])));
    float fogColour[4];
    ColourToFloats(rs[D3DRS_FOGCOLOR], fogColour);
    gl.glFogfv(kFogColor, fogColour);
  }
  if (changed({D3DRS_SPECULARENABLE}))
    enable(kColorSum, rs[D3DRS_SPECULARENABLE] != 0);

  // Stencil, where the depth surface has stencil bits: Mesa's buffer always has them, Direct3D's
  // D16 or D24X8 none, and there the stencil states do nothing.
  const bool stencilBuffer = depthBuffer && D3D8HasStencil(mpDepthTarget->mDesc.Format);
  if (changed({D3DRS_STENCILENABLE}) || stencilBuffer != sent.mbStencilBuffer)
    enable(kStencilTest, rs[D3DRS_STENCILENABLE] != 0 && stencilBuffer);
  if (changed({D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK}))
    gl.glStencilFunc(CompareFunc(rs[D3DRS_STENCILFUNC]), (GLint)rs[D3DRS_STENCILREF], rs[D3DRS_STENCILMASK]);
  if (changed({D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS}))
    gl.glStencilOp(StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                   StencilOp(rs[D3DRS_STENCILPASS]));
  if (changed({D3DRS_STENCILWRITEMASK}))
    e->glStencilMask(rs[D3DRS_STENCILWRITEMASK]);

  memcpy(sent.mRenderStates, rs, sizeof(sent.mRenderStates));
  sent.mbDepthBuffer = depthBuffer;
  sent.mbStencilBuffer = stencilBuffer;
  sent.mbKnown = true;
}

void IDirect3DDevice8::UploadTexture(IDirect3DBaseTexture8* t, DWORD stage)
{
  SD3D8GL& gl = *D3D8GL();
  const bool cube = t->mType == D3DRTYPE_CUBETEXTURE;
  const GLenum target = cube ? kTextureCube : kTexture2D;
  IDirect3DSurface8* top = t->Level(0, 0);
  const bool paletted = top && top->mDesc.Format == D3DFMT_P8;
  unsigned& bound = mSentStages[stage].mnName;
  if (t->mnGLName && t->mnGLDevice == mnSerial && t->mnUploadedVersion == t->Version() &&
      (!paletted || t->mnUploadedPalette == mnPaletteVersion))
  {
    if (bound != t->mnGLName)
      gl.glBindTexture(target, t->mnGLName);
    bound = t->mnGLName;
    return;
  }
  if (!t->mnGLName || t->mnGLDevice != mnSerial)
  {
    gl.glGenTextures(1, &t->mnGLName);
    t->mnGLDevice = mnSerial;
    t->mbSamplerSent = false;
  }
  gl.glBindTexture(target, t->mnGLName);
  bound = t->mnGLName;
  gl.glPixelStorei(kUnpackAlignment, 1);

  // Every level of every face, as RGBA or, where Mesa decodes them, as the DXT blocks.
  std::vector<PALETTEENTRY> palette(256, PALETTEENTRY{255, 255, 255, 255});
  if ((size_t)(mnCurPalette + 1) * 256 <= mPalettes.size())
    memcpy(palette.data(), &mPalettes[(size_t)mnCurPalette * 256], 256 * sizeof(PALETTEENTRY));
  std::vector<BYTE> rgba;
  const UINT levels = t->GetLevelCount();
  for (UINT face = 0; face < (cube ? 6u : 1u); face++)
    for (UINT level = 0; level < levels; level++)
    {
      const IDirect3DSurface8* s = t->Level(face, level);
      const GLenum image = cube ? kCubePositiveX + face : kTexture2D;
      const D3DFORMAT f = s->mDesc.Format;
      if (IsDXT(f) && gl.mbS3TC && !D3D8StandIn().mbDecodeDXT)
      {
        const GLenum internal = f == D3DFMT_DXT1 ? kDXT1 : f == D3DFMT_DXT3 ? kDXT3 : kDXT5;
        gl.glCompressedTexImage2D(image, (GLint)level, internal, (GLsizei)s->mDesc.Width,
                                  (GLsizei)s->mDesc.Height, 0, (GLsizei)s->mBits.size(), s->mBits.data());
        continue;
      }
      LevelToRGBA(*s, palette.data(), rgba);
      const bool signedTexels = SignedTexels(f);
      gl.glTexImage2D(image, (GLint)level, (GLint)(signedTexels ? kRGBA8Snorm : kRGBA8),
                      (GLsizei)s->mDesc.Width, (GLsizei)s->mDesc.Height, 0, kRGBA,
                      signedTexels ? kByte : kUnsignedByte, rgba.data());
    }
  gl.glTexParameteri(target, kMaxLevel, (GLint)(levels ? levels - 1 : 0));
  t->mnUploadedVersion = t->Version();
  t->mnUploadedPalette = mnPaletteVersion;
}

void IDirect3DDevice8::BindStageTexture(DWORD stage)
{
  SD3D8GL& gl = *D3D8GL();
  SMesaEGL* e = MesaEGL();
  SSentStage& sent = mSentStages[stage];
  IDirect3DBaseTexture8* t = mpTextures[stage];
  const bool cube = t && t->mType == D3DRTYPE_CUBETEXTURE;
  const GLenum target = cube ? kTextureCube : kTexture2D;
  if (sent.mnEnabled != target)
  {
    // The name known is that of the target on before, if any.
    sent.mnName = kUnknown;
    e->glDisable(cube ? kTexture2D : kTextureCube);
    e->glEnable(target);
    sent.mnEnabled = target;
  }
  if (!t)
  {
    // A stage without a texture reads white.
    if (!mnWhiteTexture)
    {
      const BYTE white[4] = {255, 255, 255, 255};
      gl.glGenTextures(1, &mnWhiteTexture);
      gl.glBindTexture(kTexture2D, mnWhiteTexture);
      gl.glTexImage2D(kTexture2D, 0, (GLint)kRGBA8, 1, 1, 0, kRGBA, kUnsignedByte, white);
      gl.glTexParameteri(kTexture2D, kMinFilter, (GLint)kNearest);
      sent.mnName = mnWhiteTexture;
    }
    if (sent.mnName != mnWhiteTexture)
      gl.glBindTexture(kTexture2D, mnWhiteTexture);
    sent.mnName = mnWhiteTexture;
    return;
  }
  UploadTexture(t, stage);
  // Sampler states belong to the stage in Direct3D and to the texture in GL: given to the
  // texture where they differ from what it holds.
  const DWORD* ss = mStageStates[stage];
  const bool anisotropic = ss[D3DTSS_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DTSS_MAGFILTER] == D3DTEXF_ANISOTROPIC;
  const DWORD most = mCaps.MaxAnisotropy ? mCaps.MaxAnisotropy : 1;
  const DWORD degree = !anisotropic ? 1 : ss[D3DTSS_MAXANISOTROPY] < 1 ? 1 : ss[D3DTSS_MAXANISOTROPY] > most ? most : ss[D3DTSS_MAXANISOTROPY];
  const DWORD sampler[6] = {ss[D3DTSS_ADDRESSU], ss[D3DTSS_ADDRESSV], ss[D3DTSS_MAGFILTER],
                            ss[D3DTSS_MINFILTER], ss[D3DTSS_MIPFILTER], degree};
  if (t->mbSamplerSent && !memcmp(sampler, t->mSentSampler, sizeof(sampler)))
    return;
  gl.glTexParameteri(target, kWrapS, (GLint)AddressOf(ss[D3DTSS_ADDRESSU]));
  gl.glTexParameteri(target, kWrapT, (GLint)AddressOf(ss[D3DTSS_ADDRESSV]));
  gl.glTexParameteri(target, kWrapR, (GLint)AddressOf(ss[D3DTSS_ADDRESSV]));
  gl.glTexParameteri(target, kMagFilter, (GLint)(ss[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR ? kLinear : kNearest));
  gl.glTexParameteri(target, kMinFilter,
                     (GLint)MinFilterOf(ss[D3DTSS_MINFILTER], ss[D3DTSS_MIPFILTER], t->GetLevelCount() > 1));
  // The anisotropy the device advertises. It advertises no level-of-detail bias (the GL
  // back-end applies none either), so D3DTSS_MIPMAPLODBIAS is kept and not applied.
  if (gl.mbAnisotropic)
    gl.glTexParameterf(target, kMaxAnisotropy, (float)degree);
  memcpy(t->mSentSampler, sampler, sizeof(sampler));
  t->mbSamplerSent = true;
}

int IDirect3DDevice8::ApplyStages()
{
  SD3D8GL& gl = *D3D8GL();
  SMesaEGL* e = MesaEGL();
  const DWORD factor = mRenderStates[D3DRS_TEXTUREFACTOR];
  const SVertexLayout layout = LayoutOf(mFVF);
  int active = 0;
  // The first disabled colour operation ends the cascade.
  while (active < kUnits && mStageStates[active][D3DTSS_COLOROP] != D3DTOP_DISABLE)
    active++;
  for (int s = 0; s < kUnits; s++)
  {
    SSentStage& sent = mSentStages[s];
    if (s >= active)
    {
      if (sent.mnEnabled != 0)
      {
        gl.glActiveTexture(kTexture0 + (GLenum)s);
        e->glDisable(kTexture2D);
        e->glDisable(kTextureCube);
        sent.mnEnabled = 0;
      }
      continue;
    }
    gl.glActiveTexture(kTexture0 + (GLenum)s);
    BindStageTexture((DWORD)s);
    const DWORD* ss = mStageStates[s];
    const DWORD combine[8] = {ss[D3DTSS_COLOROP], ss[D3DTSS_COLORARG1], ss[D3DTSS_COLORARG2],
                              ss[D3DTSS_ALPHAOP], ss[D3DTSS_ALPHAARG1], ss[D3DTSS_ALPHAARG2],
                              ss[D3DTSS_COLORARG0], ss[D3DTSS_ALPHAARG0]};
    if (!sent.mbCombineKnown || memcmp(combine, sent.mCombine, sizeof(combine)) || factor != sent.mnFactor)
    {
      float colour[4];
      ColourToFloats(factor, colour);
      gl.glTexEnvi(kTextureEnv, kTextureEnvMode, (GLint)kCombine);
      gl.glTexEnvfv(kTextureEnv, kTextureEnvColor, colour);
      SetCombine(gl, false, combine[0], combine[1], combine[2], combine[6]);
      SetCombine(gl, true, combine[3], combine[4], combine[5], combine[7]);
      memcpy(sent.mCombine, combine, sizeof(combine));
      sent.mnFactor = factor;
      sent.mbCombineKnown = true;
    }
    const unsigned texGen = ss[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000;
    if (sent.mnTexGen != texGen)
    {
      SetTexGen(gl, *e, texGen);
      sent.mnTexGen = texGen;
    }
    // The stage's texture transform, row vectors read as GL's columns. Direct3D extends a pair
    // of coordinates with 1 in the third place, GL with 0 there and 1 in the fourth: for pairs
    // the matrix's last two rows trade places. GL divides by the fourth output, Direct3D by the
    // last one counted, and only when asked to.
    const DWORD flags = ss[D3DTSS_TEXTURETRANSFORMFLAGS], count = flags & 7;
    D3DMATRIX m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    if (count)
    {
      m = mTextureMatrices[s];
      const int set = (int)(ss[D3DTSS_TEXCOORDINDEX] & 0xFFFF);
      if (!(ss[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000) && set < layout.mnTexSets && layout.mTexSize[set] == 2)
        for (int c = 0; c < 4; c++)
        {
          const float third = m.m[2][c];
          m.m[2][c] = m.m[3][c];
          m.m[3][c] = third;
        }
      for (int r = 0; r < 4; r++)
        m.m[r][3] = (flags & D3DTTFF_PROJECTED) && count <= 4 ? m.m[r][count - 1] : (r == 3 ? 1.0f : 0.0f);
    }
    if (!sent.mbMatrixKnown || !SameMatrix(m, sent.mMatrix))
    {
      gl.glMatrixMode(kTextureMatrix);
      gl.glLoadMatrixf(&m.m[0][0]);
      gl.glMatrixMode(kModelView);
      sent.mMatrix = m;
      sent.mbMatrixKnown = true;
    }
  }
  gl.glActiveTexture(kTexture0);
  return active;
}

unsigned IDirect3DDevice8::SetFixedArrays(const SVertexLayout& l, const BYTE* base, UINT stride,
                                          UINT span, int units, IDirect3DVertexBuffer8* buffer)
{
  SD3D8GL& gl = *D3D8GL();
  const GLsizei step = (GLsizei)stride;
  unsigned arrays = eDA_Vertex;
  if (buffer)
  {
    // From the buffer's copies: the colours' floats first, each from its own buffer, then the
    // rest from the bytes' copy, which stays bound.
    const size_t first = reinterpret_cast<uintptr_t>(base) / stride;
    const int offsets[2] = {l.mDiffuse, l.mSpecular};
    for (int kind = 0; kind < 2; kind++)
      if (offsets[kind] >= 0)
      {
        BindBuffer(kArrayBuffer, ColourCopy(*buffer, kind, stride, (UINT)offsets[kind]));
        const void* at = ArrayAddress(nullptr, first * 16);
        kind == 0 ? gl.glColorPointer(4, kFloat, 16, at) : gl.glSecondaryColorPointer(3, kFloat, 16, at);
        arrays |= kind == 0 ? eDA_Colour : eDA_Secondary;
      }
    if (l.mDiffuse < 0)
      gl.glColor4ub(255, 255, 255, 255);
    if (l.mSpecular < 0)
      gl.glSecondaryColor3ub(0, 0, 0);
    BindBuffer(kArrayBuffer, buffer->mCopy.mnName);
  }
  if (l.mbPretransformed)
  {
    // 1 / w back into the position, so that coordinates interpolate with perspective.
    mPositions.resize((size_t)span * 4);
    float* out = mPositions.data();
    for (UINT i = 0; i < span; i++, out += 4)
    {
      const BYTE* v = base + (size_t)i * stride;
      const float rhw = ReadFloat(v + 12);
      const float w = rhw != 0.0f ? 1.0f / rhw : 1.0f;
      out[0] = ReadFloat(v) * w, out[1] = ReadFloat(v + 4) * w, out[2] = ReadFloat(v + 8) * w, out[3] = w;
    }
    gl.glVertexPointer(4, kFloat, 0, mPositions.data());
  }
  else
    gl.glVertexPointer(3, kFloat, step, ArrayAddress(base, 0));
  if (l.mNormal >= 0)
    gl.glNormalPointer(kFloat, step, ArrayAddress(base, (size_t)l.mNormal)), arrays |= eDA_Normal;
  // A vertex without colours is white and adds no specular.
  auto colours = [&](std::vector<float>& out, int offset) {
    out.resize((size_t)span * 4);
    ColoursToFloats(base + offset, stride, span, out.data());
    return out.data();
  };
  if (!buffer)
  {
    if (l.mDiffuse >= 0)
      gl.glColorPointer(4, kFloat, 0, colours(mColours, l.mDiffuse)), arrays |= eDA_Colour;
    else
      gl.glColor4ub(255, 255, 255, 255);
    if (l.mSpecular >= 0)
      gl.glSecondaryColorPointer(3, kFloat, 16, colours(mSpeculars, l.mSpecular)), arrays |= eDA_Secondary;
    else
      gl.glSecondaryColor3ub(0, 0, 0);
  }
  for (int s = 0; s < units; s++)
  {
    // Generated coordinates need none from the vertex; a set the format lacks reads 0.
    const DWORD index = mStageStates[s][D3DTSS_TEXCOORDINDEX];
    const int set = (int)(index & 0xFFFF);
    if ((index & 0xFFFF0000) || set >= l.mnTexSets)
    {
      gl.glMultiTexCoord4f(kTexture0 + (GLenum)s, 0.0f, 0.0f, 0.0f, 1.0f);
      continue;
    }
    gl.glClientActiveTexture(kTexture0 + (GLenum)s);
    gl.glTexCoordPointer(l.mTexSize[set], kFloat, step, ArrayAddress(base, (size_t)l.mTexOffset[set]));
    arrays |= eDA_TexCoord0 << s;
  }
  return arrays;
}

void IDirect3DDevice8::BindBuffer(unsigned target, unsigned name)
{
  unsigned& bound = mnBoundBuffers[target == kElementArrayBuffer ? 1 : 0];
  if (bound != name)
    D3D8GL()->glBindBuffer(target, name);
  bound = name;
}

unsigned IDirect3DDevice8::BufferCopy(SD3DBufferCopy& copy, const std::vector<BYTE>& bytes, unsigned target)
{
  const bool again = copy.mnLocksDrawn == copy.mnLocks;
  copy.mnLocksDrawn = copy.mnLocks;
  if (!again || bytes.empty())
    return 0;
  if (copy.mnDevice != mnSerial)
  {
    // Names of another device's context mean nothing here.
    copy.Forget();
    copy.mnDevice = mnSerial;
  }
  if (!copy.mnName)
    D3D8GL()->glGenBuffers(1, &copy.mnName);
  if (copy.mnLocksCopied != copy.mnLocks)
  {
    BindBuffer(target, copy.mnName);
    D3D8GL()->glBufferData(target, (ptrdiff_t)bytes.size(), bytes.data(), kStaticDraw);
    copy.mnLocksCopied = copy.mnLocks;
  }
  return copy.mnName;
}

unsigned IDirect3DDevice8::ColourCopy(IDirect3DVertexBuffer8& buffer, int kind, UINT stride, UINT offset)
{
  SD3DBufferCopy& copy = buffer.mCopy;
  unsigned& name = copy.mnColourNames[kind];
  if (!name)
    D3D8GL()->glGenBuffers(1, &name);
  UINT* layout = copy.mnColourLayout[kind];
  if (copy.mnColoursCopied[kind] != copy.mnLocks || layout[0] != stride || layout[1] != offset)
  {
    const size_t count = offset + 4 <= buffer.mBytes.size() ? (buffer.mBytes.size() - offset - 4) / stride + 1 : 0;
    std::vector<float> floats(count * 4 + 4);
    ColoursToFloats(buffer.mBytes.data() + offset, stride, count, floats.data());
    BindBuffer(kArrayBuffer, name);
    D3D8GL()->glBufferData(kArrayBuffer, (ptrdiff_t)(floats.size() * sizeof(float)), floats.data(), kStaticDraw);
    copy.mnColoursCopied[kind] = copy.mnLocks;
    layout[0] = stride, layout[1] = offset;
  }
  return name;
}

void IDirect3DDevice8::SwitchArrays(unsigned arrays)
{
  SD3D8GL& gl = *D3D8GL();
  const unsigned changed = arrays ^ mnArrays;
  static const GLenum kFixed[4] = {kVertexArray, kNormalArray, kColorArray, kSecondaryColorArray};
  for (int i = 0; i < 4; i++)
    if (changed & (1u << i))
      (arrays & (1u << i) ? gl.glEnableClientState : gl.glDisableClientState)(kFixed[i]);
  for (int s = 0; s < kUnits; s++)
    if (changed & (eDA_TexCoord0 << s))
    {
      gl.glClientActiveTexture(kTexture0 + (GLenum)s);
      (arrays & (eDA_TexCoord0 << s) ? gl.glEnableClientState : gl.glDisableClientState)(kTexCoordArray);
    }
  for (GLuint r = 0; r < 16; r++)
    if (changed & (eDA_Register0 << r))
      (arrays & (eDA_Register0 << r) ? gl.glEnableVertexAttribArray : gl.glDisableVertexAttribArray)(r);
  gl.glClientActiveTexture(kTexture0);
  mnArrays = arrays;
}

HRESULT IDirect3DDevice8::Draw(D3DPRIMITIVETYPE type, UINT count, const BYTE* vertices,
                               UINT vertexBytes, UINT stride, const BYTE* indices, UINT indexSize,
                               UINT baseVertex, IDirect3DVertexBuffer8* vertexBuffer,
                               IDirect3DIndexBuffer8* indexBuffer)
{
  if (D3D8StandIn().mbNoDraw)
    return D3D_OK;
  // Checked before anything is drawn: the format fits the stride, every vertex read lies in the
  // vertices given.
  const UINT n = VerticesOf(type, count);
  const bool shaded = (mFVF & 1) != 0;   // a vertex shader's handle, not a vertex format
  const SVertexLayout l = LayoutOf(shaded ? 0 : mFVF);
  UINT bytes = l.mnBytes;
  if (!n || !vertices || !stride || (shaded && !ShaderVertexBytes(&bytes)) || bytes > stride)
    return D3DERR_INVALIDCALL;
  const UINT vertexCount = vertexBytes / stride;
  auto vertexAt = [&](UINT i) -> UINT {
    if (!indices)
      return i;
    const UINT index = indexSize == 2 ? (UINT)indices[2 * i] | (UINT)indices[2 * i + 1] << 8
                                      : (UINT)ReadWord(indices + 4 * i);
    return baseVertex + index;
  };
  // Every vertex read lies in the vertices given; the draw hands GL those from the lowest to the
  // highest read.
  UINT lowest = vertexAt(0), highest = lowest;
  for (UINT i = 0; i < n; i++)
  {
    const UINT v = vertexAt(i);
    if (v >= vertexCount)
      return D3DERR_INVALIDCALL;
    lowest = v < lowest ? v : lowest;
    highest = v > highest ? v : highest;
  }

  SD3D8GL* gl = MakeCurrent() ? D3D8GL() : nullptr;
  if (!gl)
  {
    RestoreCurrent();
    return D3D_OK;  // without Mesa only the record remains
  }
  // Textures and buffers whose objects went since the last draw.
  for (size_t i = 0; i < gOrphans.size();)
    if (gOrphans[i].mnDevice == mnSerial)
    {
      const unsigned name = gOrphans[i].mnName;
      if (gOrphans[i].mbBuffer)
      {
        gl->glDeleteBuffers(1, &name);
        for (unsigned& bound : mnBoundBuffers)
          bound = bound == name ? kUnknown : bound;
      }
      else
      {
        gl->glDeleteTextures(1, &name);
        ForgetSentName(name);
      }
      gOrphans.erase(gOrphans.begin() + (long)i);
    }
    else
      i++;

  ApplyTransforms(l.mbPretransformed);
  ApplyRenderStates();
  const int units = ApplyShaders(ApplyStages());
  ApplyLights(l.mbPretransformed || shaded, l.mNormal >= 0, l.mDiffuse >= 0);
  // Bump-environment stages run as a fragment program, unless a pixel shader is set.
  const bool bumpProgram =
      !mPixelShader && D3D8StagesUseBump(*this, units) && D3D8BeginBumpProgram(*this, units);

  // One draw call for the whole primitive. Buffers drawn again unchanged draw from their GL
  // copies; other vertices go to GL as arrays over the caller's memory, of which Mesa copies what
  // the draw reads.
  const GLenum mode = ModeOf(type);
  const GLenum indexType = indexSize == 2 ? kUnsignedShort : kUnsignedInt;
  const unsigned vertexCopy = vertexBuffer && !l.mbPretransformed ? BufferCopy(vertexBuffer->mCopy, vertexBuffer->mBytes, kArrayBuffer) : 0;
  const unsigned indexCopy = indexBuffer && vertexCopy ? BufferCopy(indexBuffer->mCopy, indexBuffer->mBytes, kElementArrayBuffer) : 0;
  if (vertexCopy && (indexCopy || !indices))
  {
    const BYTE* base = reinterpret_cast<const BYTE*>((uintptr_t)(vertices - vertexBuffer->mBytes.data()));
    BindBuffer(kArrayBuffer, vertexCopy);
    SwitchArrays(shaded ? SetShaderArrays(base, stride) : SetFixedArrays(l, base, stride, 0, units, vertexBuffer));
    if (indices)
    {
      BindBuffer(kElementArrayBuffer, indexCopy);
      gl->glDrawElementsBaseVertex(mode, (GLsizei)n, indexType,
                                   ArrayAddress(nullptr, (size_t)(indices - indexBuffer->mBytes.data())), (GLint)baseVertex);
    }
    else
      gl->glDrawArrays(mode, 0, (GLsizei)n);
  }
  else
  {
    const BYTE* base = vertices + (size_t)lowest * stride;
    const UINT span = highest - lowest + 1;
    BindBuffer(kArrayBuffer, 0);
    SwitchArrays(shaded ? SetShaderArrays(base, stride) : SetFixedArrays(l, base, stride, span, units));
    if (indices)
    {
      BindBuffer(kElementArrayBuffer, 0);
      gl->glDrawElementsBaseVertex(mode, (GLsizei)n, indexType, indices, (GLint)baseVertex - (GLint)lowest);
    }
    else
      gl->glDrawArrays(mode, 0, (GLsizei)n);
  }
  if (bumpProgram)
    D3D8EndBumpProgram();
  RestoreCurrent();
  return D3D_OK;
}

HRESULT IDirect3DDevice8::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count)
{
  D3D8Record("DrawPrimitive(%u, %u, %u)", (unsigned)type, startVertex, count);
  // As Direct3D, no draw from a buffer that is still locked: its bytes are the caller's.
  if (!mpStream || !mnStreamStride || mpStream->mbLocked)
    return D3DERR_INVALIDCALL;
  const size_t start = (size_t)startVertex * mnStreamStride;
  if (start > mpStream->mBytes.size())
    return D3DERR_INVALIDCALL;
  return Draw(type, count, mpStream->mBytes.data() + start, (UINT)(mpStream->mBytes.size() - start),
              mnStreamStride, nullptr, 0, 0, mpStream);
}

HRESULT IDirect3DDevice8::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices,
                                          UINT stride)
{
  D3D8Record("DrawPrimitiveUP(%u, %u, %u)", (unsigned)type, count, stride);
  if (!vertices)
    return D3DERR_INVALIDCALL;
  // User memory has no size of its own: the draw reads exactly the vertices it needs.
  const UINT n = VerticesOf(type, count);
  return Draw(type, count, (const BYTE*)vertices, n * stride, stride, nullptr, 0, 0);
}

HRESULT IDirect3DDevice8::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices,
                                               UINT start, UINT count)
{
  D3D8Record("DrawIndexedPrimitive(%u, %u, %u, %u, %u)", (unsigned)type, minIndex, vertices, start, count);
  if (!mpStream || !mnStreamStride || !mpIndexBuffer || mpStream->mbLocked || mpIndexBuffer->mbLocked)
    return D3DERR_INVALIDCALL;
  const UINT indexSize = mpIndexBuffer->mFormat == D3DFMT_INDEX32 ? 4 : 2;
  const size_t first = (size_t)start * indexSize, needed = (size_t)VerticesOf(type, count) * indexSize;
  if (first + needed > mpIndexBuffer->mBytes.size())
    return D3DERR_INVALIDCALL;
  return Draw(type, count, mpStream->mBytes.data(), (UINT)mpStream->mBytes.size(), mnStreamStride,
              mpIndexBuffer->mBytes.data() + first, indexSize, mnBaseVertex, mpStream, mpIndexBuffer);
}

// ---- render targets ----

void D3D8LevelToRGBA(const IDirect3DSurface8& level, std::vector<BYTE>& rgba)
{
  static const std::vector<PALETTEENTRY> kWhite(256, PALETTEENTRY{255, 255, 255, 255});
  LevelToRGBA(level, kWhite.data(), rgba);
}
