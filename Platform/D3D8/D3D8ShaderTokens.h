// The token stream of an assembled shader: what D3DXAssembleShader writes and what the device's
// CreateVertexShader and CreatePixelShader read. Our own layout, shaped like Direct3D 8's:
//
//   version token   0xFFFE0000 | major << 8 | minor (vertex shader), 0xFFFF0000 | ... (pixel)
//   instructions    an instruction token, then its parameter tokens
//   end token       0x0000FFFF
//
// Instruction token (bit 31 clear):
//   bits 0..15   operation code (the kShaderOps table below)
//   bits 24..27  number of tokens that follow it (parameters, and the four values of `def`)
//   bit 30       co-issued with the instruction before it (pixel shaders' "+")
//
// Parameter token (bit 31 set); the destination comes first, then the sources in order:
//   bits 0..10   register number
//   bit 13       relative: the register number is added to a0.x (vertex shader constants only)
//   bits 28..30  register kind (EShaderReg)
//   destination  bits 16..19 write mask (x, y, z, w from bit 16 up);
//                bit 20 saturate (_sat);
//                bits 24..27 scale, a signed power of two: 1 _x2, 2 _x4, 15 (-1) _d2
//   source       bits 16..23 swizzle, two bits a component, x in bits 16..17 (0 x, 1 y, 2 z, 3 w);
//                bits 24..27 modifier (EShaderSrcMod)
//
// `def` is followed by its destination (a constant register) and four floats as their bit
// patterns.
#pragma once

#include <cstdint>

namespace D3DShaderTokens
{
const uint32_t kEnd = 0x0000FFFF;
const uint32_t kVertexVersion = 0xFFFE0000;   // | major << 8 | minor
const uint32_t kPixelVersion = 0xFFFF0000;
const uint32_t kParam = 0x80000000;
const uint32_t kCoIssue = 0x40000000;
const uint32_t kRelative = 0x00002000;
const uint32_t kSaturate = 0x00100000;
const uint32_t kIdentitySwizzle = 0xE4;       // x y z w
const int kMaxFollowing = 5;                  // tokens after an instruction at most: def's destination and four values

// Where a register lives; the letters are how the assembler writes them.
enum EShaderReg : uint32_t
{
  eSR_Temp = 0,      // r
  eSR_Input = 1,     // v
  eSR_Const = 2,     // c
  eSR_Address = 3,   // a0 (vertex shaders), t (pixel shaders: texture registers)
  eSR_RastOut = 4,   // oPos 0, oFog 1, oPts 2
  eSR_AttrOut = 5,   // oD0, oD1
  eSR_TexOut = 6,    // oT0..oT7
};

enum EShaderSrcMod : uint32_t
{
  eSM_None = 0,
  eSM_Negate = 1,      // -r
  eSM_Bias = 2,        // r_bias: r - 0.5
  eSM_BiasNegate = 3,  // -r_bias
  eSM_Sign = 4,        // r_bx2: 2r - 1
  eSM_SignNegate = 5,  // -r_bx2
  eSM_Complement = 6,  // 1-r
};

// Which shader kinds take an operation.
const int kVS = 1, kPS = 2, kBoth = 3;

// Operations: name as written, code, destination (0 or 1), sources, shader kinds. `def` carries
// four values in place of sources; tex/texcoord/texkill write their destination from nothing.
//        name       code  dst srcs  kinds
#define D3D_SHADER_OPS(F)            \
  F(nop,        0,  0, 0, kBoth)     \
  F(mov,        1,  1, 1, kBoth)     \
  F(add,        2,  1, 2, kBoth)     \
  F(sub,        3,  1, 2, kBoth)     \
  F(mad,        4,  1, 3, kBoth)     \
  F(mul,        5,  1, 2, kBoth)     \
  F(rcp,        6,  1, 1, kVS)       \
  F(rsq,        7,  1, 1, kVS)       \
  F(dp3,        8,  1, 2, kBoth)     \
  F(dp4,        9,  1, 2, kBoth)     \
  F(min,       10,  1, 2, kVS)       \
  F(max,       11,  1, 2, kVS)       \
  F(slt,       12,  1, 2, kVS)       \
  F(sge,       13,  1, 2, kVS)       \
  F(expp,      14,  1, 1, kVS)       \
  F(logp,      15,  1, 1, kVS)       \
  F(lit,       16,  1, 1, kVS)       \
  F(dst,       17,  1, 2, kVS)       \
  F(frc,       18,  1, 1, kVS)       \
  F(m4x4,      19,  1, 2, kVS)       \
  F(m4x3,      20,  1, 2, kVS)       \
  F(m3x4,      21,  1, 2, kVS)       \
  F(m3x3,      22,  1, 2, kVS)       \
  F(m3x2,      23,  1, 2, kVS)       \
  F(lrp,       24,  1, 3, kPS)       \
  F(cnd,       25,  1, 3, kPS)       \
  F(tex,       26,  1, 0, kPS)       \
  F(texcoord,  27,  1, 0, kPS)       \
  F(texkill,   28,  1, 0, kPS)       \
  F(texbem,    29,  1, 1, kPS)       \
  F(def,       30,  1, 0, kBoth)     \
  F(exp,       31,  1, 1, kVS)       \
  F(log,       32,  1, 1, kVS)       \
  F(cmp,       33,  1, 3, kPS)

enum EShaderOp : uint32_t
{
#define D3D_SHADER_OP_ENUM(name, code, dst, srcs, kinds) eSO_##name = code,
  D3D_SHADER_OPS(D3D_SHADER_OP_ENUM)
#undef D3D_SHADER_OP_ENUM
  eSO_Count
};

struct SShaderOp
{
  const char* mName;
  uint32_t mCode;
  int mnDst;      // 0 or 1
  int mnSrcs;
  int mKinds;     // kVS, kPS or both
};

// Indexed by code.
inline const SShaderOp* ShaderOps()
{
  static const SShaderOp kOps[] = {
#define D3D_SHADER_OP_ROW(name, code, dst, srcs, kinds) {#name, code, dst, srcs, kinds},
      D3D_SHADER_OPS(D3D_SHADER_OP_ROW)
#undef D3D_SHADER_OP_ROW
  };
  static_assert(sizeof(kOps) / sizeof(kOps[0]) == eSO_Count, "one row per code, in code order");
  return kOps;
}

// Registers of each kind that a vertex and a pixel shader have (0: the kind is not theirs).
const int kShaderRegCounts[7][2] = {
    //  vs  ps
    {12, 2},   // r
    {16, 2},   // v
    {96, 8},   // c
    {1, 4},    // a0 / t
    {3, 0},    // oPos, oFog, oPts
    {2, 0},    // oD
    {8, 0},    // oT
};
inline int ShaderRegCount(EShaderReg kind, bool pixel) { return kShaderRegCounts[kind][pixel ? 1 : 0]; }

// Token fields.
inline uint32_t OpOf(uint32_t token) { return token & 0xFFFF; }
inline int LengthOf(uint32_t token) { return (int)((token >> 24) & 15); }
inline uint32_t RegNumberOf(uint32_t param) { return param & 0x7FF; }
inline EShaderReg RegKindOf(uint32_t param) { return (EShaderReg)((param >> 28) & 7); }
inline uint32_t MaskOf(uint32_t param) { return (param >> 16) & 15; }
inline int ScaleOf(uint32_t param)   // signed power of two
{
  const int s = (int)((param >> 24) & 15);
  return s >= 8 ? s - 16 : s;
}
inline uint32_t SwizzleOf(uint32_t param) { return (param >> 16) & 0xFF; }
inline int SwizzleComponent(uint32_t param, int i) { return (int)((param >> (16 + 2 * i)) & 3); }
inline EShaderSrcMod SrcModOf(uint32_t param) { return (EShaderSrcMod)((param >> 24) & 15); }
}  // namespace D3DShaderTokens
