// Vertex and pixel shaders of the stand-in device: made from checked token streams, their
// constants kept by the device, and at draw time run on Mesa as ARB vertex and fragment programs
// whose text is made from the tokens.
#include "Platform/D3D8/D3D8Shaders.h"
#include "Platform/D3D8/D3D8GL.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "Platform/D3D8/D3D8ShaderTokens.h"
#include "Platform/EGL/MesaEGL.h"

using namespace D3DShaderTokens;

namespace
{
// ---- reading declarations and token streams ----

const DWORD kDeclarationEnd = 0xFFFFFFFF;
const size_t kMaxDeclarationTokens = 1024;   // a longer "declaration" has lost its end
const size_t kMaxFunctionTokens = 65536;     // likewise for a token stream
const DWORD kVertexTypeBytes[] = {4, 8, 12, 16, 4, 4};   // by D3DVSDT_*

bool Refuse(std::string* why, const std::string& text)
{
  if (why)
    *why = text;
  return false;
}
}  // namespace

bool D3D8ReadDeclaration(const DWORD* tokens, size_t count, DWORD constants, SD3DDeclaration* out,
                         std::string* why)
{
  *out = SD3DDeclaration();
  bool inStream = false;
  for (size_t i = 0; i < count; i++)
  {
    const DWORD t = tokens[i];
    if (t == kDeclarationEnd)
      return true;
    switch (t >> 29)
    {
    case 0:   // nop
      if (t)
        return Refuse(why, "bad declaration token " + std::to_string(i));
      break;
    case 1:   // stream: only stream 0 feeds the device, and no tessellator
      if (t != D3DVSD_STREAM(0))
        return Refuse(why, "only stream 0 is supported");
      inStream = true;
      break;
    case 2:   // a register of the stream, or a skip
      if (!inStream)
        return Refuse(why, "a stream element before D3DVSD_STREAM");
      if (t & 0x10000000)
        out->mnBytes += 4 * ((t >> 16) & 15);
      else
      {
        const DWORD type = (t >> 16) & 15, reg = t & 0xFFFF;
        if (reg >= 16)
          return Refuse(why, "vertex register " + std::to_string(reg) + " out of range");
        if (type > D3DVSDT_UBYTE4)
          return Refuse(why, "unknown vertex type " + std::to_string(type));
        for (const SD3DVertexElement& e : out->mElements)
          if (e.mnRegister == (int)reg)
            return Refuse(why, "vertex register " + std::to_string(reg) + " declared twice");
        out->mElements.push_back({(int)reg, type, out->mnBytes});
        out->mnBytes += kVertexTypeBytes[type];
      }
      break;
    case 4:   // constants and their values
    {
      const DWORD n = (t >> 25) & 15, address = t & 0x1FFFFFF;
      if (!n || address + n > constants)
        return Refuse(why, "constants out of range");
      if (count - i - 1 < 4 * (size_t)n)
        return Refuse(why, "constant values past the declaration's end");
      for (DWORD k = 0; k < n; k++)
      {
        SD3DDeclaration::SConst c;
        c.mnRegister = address + k;
        memcpy(c.mValue, tokens + i + 1 + 4 * k, sizeof(c.mValue));
        out->mConstants.push_back(c);
      }
      i += 4 * (size_t)n;
      break;
    }
    default:
      return Refuse(why, "unsupported declaration token " + std::to_string(i));
    }
  }
  return Refuse(why, "no D3DVSD_END");
}

bool D3D8ReadFunction(const DWORD* tokens, size_t count, bool pixel, std::vector<DWORD>* out,
                      std::string* why)
{
  out->clear();
  if (!tokens || !count)
    return Refuse(why, "no tokens");
  const DWORD version = tokens[0];
  if ((version & 0xFFFF0000) != (pixel ? kPixelVersion : kVertexVersion) || (version & 0xFF00) != 0x100 ||
      (version & 0xFF) > (pixel ? 3u : 1u))
    return Refuse(why, "bad version token");
  for (size_t i = 1; i < count;)
  {
    const DWORD t = tokens[i];
    if (t == kEnd)
    {
      out->assign(tokens, tokens + i + 1);
      return true;
    }
    // The instruction: an operation of this kind of shader with the parameters it takes.
    const DWORD code = OpOf(t);
    if ((t & kParam) || code >= eSO_Count || !(ShaderOps()[code].mKinds & (pixel ? kPS : kVS)))
      return Refuse(why, "bad instruction at token " + std::to_string(i));
    const SShaderOp& op = ShaderOps()[code];
    const int params = op.mnDst + op.mnSrcs, values = code == eSO_def ? 4 : 0;
    if (LengthOf(t) != params + values || count - i - 1 < (size_t)(params + values))
      return Refuse(why, "bad length at token " + std::to_string(i));
    for (int p = 0; p < params; p++)
    {
      const DWORD param = tokens[i + 1 + p];
      const EShaderReg kind = RegKindOf(param);
      const bool badRelative = (param & kRelative) && (pixel || kind != eSR_Const);
      if (!(param & kParam) || kind > eSR_TexOut || badRelative ||
          RegNumberOf(param) >= (DWORD)ShaderRegCount(kind, pixel))
        return Refuse(why, "bad register at token " + std::to_string(i + 1 + p));
    }
    i += 1 + (size_t)(params + values);
  }
  return Refuse(why, "no end token");
}

namespace
{
// ---- program texts ----

const char* const kComponents = "xyzw";

std::string Swizzle(DWORD param)
{
  if (SwizzleOf(param) == kIdentitySwizzle)
    return "";
  std::string s = ".";
  for (int i = 0; i < 4; i++)
    s += kComponents[SwizzleComponent(param, i)];
  return s;
}

std::string Mask(DWORD param)
{
  const DWORD m = MaskOf(param);
  if (m == 15)
    return "";
  std::string s = ".";
  for (int i = 0; i < 4; i++)
    if (m & (1u << i))
      s += kComponents[i];
  return s;
}

// The GL name of a register of a vertex shader, `offset` registers on (matrix rows).
std::string VertexReg(DWORD param, int offset = 0)
{
  const int n = (int)RegNumberOf(param) + offset;
  switch (RegKindOf(param))
  {
  case eSR_Temp: return "r" + std::to_string(n);
  case eSR_Input: return "vertex.attrib[" + std::to_string(n) + "]";
  case eSR_Const:
    return (param & kRelative) ? "c[a0.x+" + std::to_string(n) + "]" : "c[" + std::to_string(n) + "]";
  case eSR_Address: return "a0";
  case eSR_RastOut: return n == 0 ? "oPos" : n == 1 ? "result.fogcoord" : "result.pointsize";
  case eSR_AttrOut: return n == 0 ? "result.color.primary" : "result.color.secondary";
  case eSR_TexOut: return "result.texcoord[" + std::to_string(n) + "]";
  }
  return "";
}

std::string VertexSource(DWORD param, int offset = 0)
{
  return (SrcModOf(param) == eSM_Negate ? "-" : "") + VertexReg(param, offset) + Swizzle(param);
}

// The component a scalar operation reads: the last of the swizzle, as a replicated swizzle gives.
std::string ScalarSource(DWORD param, std::string (*name)(DWORD, int))
{
  return (SrcModOf(param) == eSM_Negate || SrcModOf(param) == eSM_BiasNegate || SrcModOf(param) == eSM_SignNegate ? "-" : "") +
         name(param, 0) + "." + kComponents[SwizzleComponent(param, 3)];
}

// GL operation of each code that maps one to one (vertex and pixel alike), else null.
const char* DirectOp(DWORD code)
{
  switch (code)
  {
  case eSO_mov: return "MOV";
  case eSO_add: return "ADD";
  case eSO_sub: return "SUB";
  case eSO_mad: return "MAD";
  case eSO_mul: return "MUL";
  case eSO_dp3: return "DP3";
  case eSO_dp4: return "DP4";
  case eSO_min: return "MIN";
  case eSO_max: return "MAX";
  case eSO_slt: return "SLT";
  case eSO_sge: return "SGE";
  case eSO_lit: return "LIT";
  case eSO_dst: return "DST";
  case eSO_frc: return "FRC";
  case eSO_lrp: return "LRP";
  default: return nullptr;
  }
}

// Walks the instructions of a checked stream.
template <class Visit>
void ForEachInstruction(const std::vector<DWORD>& tokens, Visit visit)
{
  for (size_t i = 1; i + 1 < tokens.size();)
  {
    const DWORD t = tokens[i];
    visit(OpOf(t), &tokens[i + 1]);
    i += 1 + (size_t)LengthOf(t);
  }
}
}  // namespace

std::string D3D8VertexProgramText(const std::vector<DWORD>& tokens)
{
  std::string s = "!!ARBvp1.0\n";
  s += "PARAM c[96] = { program.local[0..95] };\n";
  s += "PARAM k = {2, 1, 0.5, 0};\n";
  s += "TEMP r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, oPos, m;\n";
  s += "ADDRESS a0;\n";
  s += "MOV oPos, k.wwwy;\n";
  ForEachInstruction(tokens, [&](DWORD code, const DWORD* p) {
    const std::string dst = code == eSO_def || code == eSO_nop ? "" : VertexReg(p[0]) + Mask(p[0]);
    // Matrices: one dot product a row, through a temporary, since the destination may be read.
    const int rows = code == eSO_m4x4 || code == eSO_m3x4 ? 4 : code == eSO_m4x3 || code == eSO_m3x3 ? 3
                     : code == eSO_m3x2 ? 2 : 0;
    if (rows)
    {
      const char* dot = code == eSO_m4x4 || code == eSO_m4x3 ? "DP4" : "DP3";
      for (int r = 0; r < rows; r++)
        s += std::string(dot) + " m." + kComponents[r] + ", " + VertexSource(p[1]) + ", " + VertexSource(p[2], r) + ";\n";
      s += "MOV " + dst + ", m;\n";
      return;
    }
    if (code == eSO_mov && RegKindOf(p[0]) == eSR_Address)
      s += "ARL a0.x, " + ScalarSource(p[1], VertexReg) + ";\n";
    else if (code == eSO_rcp || code == eSO_rsq || code == eSO_expp || code == eSO_logp || code == eSO_exp ||
             code == eSO_log)
    {
      // exp and log at full precision; expp and logp as GL's partial-precision forms.
      const char* op = code == eSO_rcp ? "RCP" : code == eSO_rsq ? "RSQ" : code == eSO_expp ? "EXP"
                       : code == eSO_logp ? "LOG" : code == eSO_exp ? "EX2" : "LG2";
      s += std::string(op) + " " + dst + ", " + ScalarSource(p[1], VertexReg) + ";\n";
    }
    else if (const char* op = DirectOp(code))
    {
      s += std::string(op) + " " + dst;
      for (int k = 0; k < ShaderOps()[code].mnSrcs; k++)
        s += ", " + VertexSource(p[1 + k]);
      s += ";\n";
    }
  });
  // Direct3D clips depth from 0 to w, GL from -w to w: z' = 2z - w.
  s += "MOV result.position.xyw, oPos;\n";
  s += "MAD result.position.z, oPos.z, k.x, -oPos.w;\n";
  s += "END\n";
  return s;
}

namespace
{
std::string PixelReg(DWORD param, int = 0)
{
  const std::string n = std::to_string(RegNumberOf(param));
  switch (RegKindOf(param))
  {
  case eSR_Temp: return "r" + n;
  case eSR_Input: return RegNumberOf(param) == 0 ? "fragment.color.primary" : "fragment.color.secondary";
  case eSR_Const: return "c[" + n + "]";
  case eSR_Address: return "t" + n;
  default: return "";
  }
}

// A pixel shader's source with its modifier: written into the scratch s<index> when the
// modifier needs an instruction of its own.
std::string PixelSource(std::string& s, DWORD param, int index)
{
  const std::string reg = PixelReg(param) + Swizzle(param), scratch = "s" + std::to_string(index);
  switch (SrcModOf(param))
  {
  case eSM_None: return reg;
  case eSM_Negate: return "-" + reg;
  case eSM_Bias: case eSM_BiasNegate:
    s += "SUB " + scratch + ", " + reg + ", k.z;\n";
    break;
  case eSM_Sign: case eSM_SignNegate:
    s += "MAD " + scratch + ", " + reg + ", k.x, -k.y;\n";
    break;
  case eSM_Complement:
    s += "SUB " + scratch + ", k.y, " + reg + ";\n";
    break;
  }
  return (SrcModOf(param) == eSM_BiasNegate || SrcModOf(param) == eSM_SignNegate ? "-" : "") + scratch;
}

// The texture instructions of a pixel shader, which read stage n's texture for register tn.
void PixelTexture(std::string& s, DWORD code, const DWORD* p, unsigned stageKinds)
{
  const std::string n = std::to_string(RegNumberOf(p[0])), t = "t" + n;
  const unsigned kind = (stageKinds >> (2 * RegNumberOf(p[0]))) & 3;
  const std::string target = kind == eSK_Cube ? "CUBE" : "2D";
  const std::string coords = "fragment.texcoord[" + n + "]";
  if (code == eSO_tex)
    s += "TEX " + t + ", " + coords + ", texture[" + n + "], " + target + ";\n";
  else if (code == eSO_texcoord)
    s += "MOV_SAT " + t + ".xyz, " + coords + ";\nMOV " + t + ".w, k.y;\n";
  else if (code == eSO_texkill)
    s += "KIL " + coords + ".xyzz;\n";
  else if (code == eSO_texbem)
  {
    // The earlier stage's (u, v) through this stage's bump matrix (program.local[8 + n]: 00, 01,
    // 10, 11) onto this stage's coordinates. Bump texels go up as signed normalised data, so they
    // arrive as -1 to 1.
    const std::string uv = "t" + std::to_string(RegNumberOf(p[1]));
    const std::string m = "program.local[" + std::to_string(8 + RegNumberOf(p[0])) + "]";
    s += "MUL s3, " + uv + ".x, " + m + ";\n";
    s += "MAD s3.xy, " + uv + ".y, " + m + ".zwzw, s3;\n";
    s += "ADD s3.xy, s3, " + coords + ";\n";
    s += "TEX " + t + ", s3, texture[" + n + "], 2D;\n";
  }
}
}  // namespace

std::string D3D8FragmentProgramText(const std::vector<DWORD>& tokens, unsigned stageKinds)
{
  std::string s = "!!ARBfp1.0\n";
  s += "PARAM c[8] = { program.local[0..7] };\n";
  s += "PARAM k = {2, 1, 0.5, 4};\n";
  s += "TEMP r0, r1, t0, t1, t2, t3, s0, s1, s2, s3, d;\n";
  s += "MOV r0, {0, 0, 0, 0};\n";
  ForEachInstruction(tokens, [&](DWORD code, const DWORD* p) {
    if (code == eSO_tex || code == eSO_texcoord || code == eSO_texkill || code == eSO_texbem)
      return PixelTexture(s, code, p, stageKinds);
    if (code == eSO_def || code == eSO_nop)
      return;
    std::string sources[3];
    for (int k = 0; k < ShaderOps()[code].mnSrcs; k++)
      sources[k] = PixelSource(s, p[1 + k], k);
    // The result, scaled and saturated on its way to the destination.
    const int scale = ScaleOf(p[0]);
    const bool plain = !scale && !(p[0] & kSaturate);
    const std::string dst = PixelReg(p[0]) + Mask(p[0]), out = plain ? dst : "d";
    if (code == eSO_cnd)
    {
      // r0.a > 0.5 chooses the first.
      s += "SUB s3, k.z, " + sources[0] + ";\n";
      s += "CMP " + out + ", s3, " + sources[1] + ", " + sources[2] + ";\n";
    }
    else if (code == eSO_cmp)   // the first where the test is at least 0; GL's CMP asks below 0
      s += "CMP " + out + ", " + sources[0] + ", " + sources[2] + ", " + sources[1] + ";\n";
    else if (const char* op = DirectOp(code))
    {
      s += std::string(op) + " " + out;
      for (int k = 0; k < ShaderOps()[code].mnSrcs; k++)
        s += ", " + sources[k];
      s += ";\n";
    }
    if (!plain)
      s += std::string((p[0] & kSaturate) ? "MUL_SAT " : "MUL ") + dst + ", d, " +
           (scale == 1 ? "k.x" : scale == 2 ? "k.w" : scale == -1 ? "k.z" : "k.y") + ";\n";
  });
  s += "MOV result.color, r0;\n";
  s += "END\n";
  return D3D8PadFragmentProgram(s);
}

std::string D3D8PadFragmentProgram(std::string text)
{
  // Instructions are the statements that are no declarations: one or more to a line.
  int instructions = 0;
  size_t at = 0;
  while (at < text.size())
  {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end;
    const std::string line = text.substr(at, end - at);
    bool declaration = false;
    for (const char* word : {"PARAM", "TEMP", "ATTRIB", "OUTPUT", "ALIAS", "OPTION"})
      declaration = declaration || line.compare(0, strlen(word), word) == 0;
    if (!declaration)
      instructions += (int)std::count(line.begin(), line.end(), ';');
    at = end + 1;
  }
  const size_t last = text.rfind("END");
  if (instructions >= kD3D8FragmentProgramInstructions || last == std::string::npos)
    return text;
  // Writes of a temporary nothing reads: Mesa's compiler drops them, the list keeps them.
  std::string padding = "TEMP padding;\n";
  for (int i = instructions; i < kD3D8FragmentProgramInstructions; i++)
    padding += "MOV padding, {0, 0, 0, 0};\n";
  text.insert(last, padding);
  return text;
}

// ---- the device's shader calls ----

namespace
{
SD3DShaderTable& Table(IDirect3DDevice8* device)
{
  if (!device->mpShaders)
  {
    device->mpShaders = new SD3DShaderTable;
    device->mpShaders->mVertexConstants.assign((size_t)device->mCaps.MaxVertexShaderConst * 4, 0.0f);
  }
  return *device->mpShaders;
}

SD3DShader* Find(IDirect3DDevice8* device, DWORD handle, bool pixel)
{
  if (!device->mpShaders)
    return nullptr;
  auto it = device->mpShaders->mShaders.find(handle);
  return it != device->mpShaders->mShaders.end() && it->second.mbPixel == pixel ? &it->second : nullptr;
}

// Registers `reg` to `reg + count` of a bank of `registers`, four floats each.
bool ConstantsFit(DWORD reg, DWORD count, size_t registers)
{
  return (uint64_t)reg + count <= registers;
}

HRESULT Remove(IDirect3DDevice8* device, DWORD handle, bool pixel)
{
  SD3DShader* shader = Find(device, handle, pixel);
  if (!shader)
    return D3DERR_INVALIDCALL;
  // Its GL programs live in the device's context: deleted at the next draw.
  for (const auto& program : shader->mPrograms)
    device->mpShaders->mOrphans[pixel].push_back(program.second);
  device->mpShaders->mShaders.erase(handle);
  return D3D_OK;
}
}  // namespace

void D3D8DeleteShaderTable(SD3DShaderTable* table)
{
  delete table;
}

HRESULT IDirect3DDevice8::CreateVertexShader(const DWORD* declaration, const DWORD* function,
                                             DWORD* handle, DWORD usage)
{
  D3D8Record("CreateVertexShader(%u)", usage);
  if (!declaration || !function || !handle)
    return D3DERR_INVALIDCALL;
  *handle = 0;
  SD3DShaderTable& table = Table(this);
  SD3DShader shader;
  if (!D3D8ReadDeclaration(declaration, kMaxDeclarationTokens, mCaps.MaxVertexShaderConst,
                           &shader.mDeclaration, &table.mLastError) ||
      !D3D8ReadFunction(function, kMaxFunctionTokens, false, &shader.mTokens, &table.mLastError))
    return D3DERR_INVALIDCALL;
  // The declaration's constants are loaded as the shader is made.
  for (const SD3DDeclaration::SConst& c : shader.mDeclaration.mConstants)
    memcpy(&table.mVertexConstants[(size_t)c.mnRegister * 4], c.mValue, sizeof(c.mValue));
  *handle = 2 * ++table.mnNext + 1;
  table.mShaders[*handle] = std::move(shader);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::DeleteVertexShader(DWORD handle)
{
  D3D8Record("DeleteVertexShader(0x%x)", handle);
  return Remove(this, handle, false);
}

HRESULT IDirect3DDevice8::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count)
{
  D3D8Record("SetVertexShaderConstant(%u, %u)", reg, count);
  SD3DShaderTable& table = Table(this);
  if (!data || !ConstantsFit(reg, count, table.mVertexConstants.size() / 4))
    return D3DERR_INVALIDCALL;
  memcpy(table.mVertexConstants.data() + (size_t)reg * 4, data, (size_t)count * 16);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::GetVertexShaderConstant(DWORD reg, void* data, DWORD count)
{
  SD3DShaderTable& table = Table(this);
  if (!data || !ConstantsFit(reg, count, table.mVertexConstants.size() / 4))
    return D3DERR_INVALIDCALL;
  memcpy(data, table.mVertexConstants.data() + (size_t)reg * 4, (size_t)count * 16);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::CreatePixelShader(const DWORD* function, DWORD* handle)
{
  D3D8Record("CreatePixelShader()");
  if (!function || !handle)
    return D3DERR_INVALIDCALL;
  *handle = 0;
  SD3DShaderTable& table = Table(this);
  SD3DShader shader;
  shader.mbPixel = true;
  if (!D3D8ReadFunction(function, kMaxFunctionTokens, true, &shader.mTokens, &table.mLastError))
    return D3DERR_INVALIDCALL;
  *handle = 2 * ++table.mnNext;
  table.mShaders[*handle] = std::move(shader);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::DeletePixelShader(DWORD handle)
{
  D3D8Record("DeletePixelShader(0x%x)", handle);
  return Remove(this, handle, true);
}

HRESULT IDirect3DDevice8::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count)
{
  D3D8Record("SetPixelShaderConstant(%u, %u)", reg, count);
  SD3DShaderTable& table = Table(this);
  if (!data || !ConstantsFit(reg, count, D3DPS_CONSTANTS))
    return D3DERR_INVALIDCALL;
  memcpy(table.mPixelConstants + (size_t)reg * 4, data, (size_t)count * 16);
  return D3D_OK;
}

HRESULT IDirect3DDevice8::GetPixelShaderConstant(DWORD reg, void* data, DWORD count)
{
  SD3DShaderTable& table = Table(this);
  if (!data || !ConstantsFit(reg, count, D3DPS_CONSTANTS))
    return D3DERR_INVALIDCALL;
  memcpy(data, table.mPixelConstants + (size_t)reg * 4, (size_t)count * 16);
  return D3D_OK;
}

// ---- at draw time ----

namespace
{
const GLenum kVertexProgram = 0x8620, kFragmentProgram = 0x8804, kProgramASCII = 0x8875,
             kProgramErrorPosition = 0x864B, kProgramErrorString = 0x8874, kTextureUnit0 = 0x84C0;
const int kPixelStages = 4;
// Bump matrix of a stage, in its stage states 7 to 10 (00, 01, 10, 11).
const int kBumpMatrixState = 7;

// The GL entry points of the ARB programs.
//      return  name                             parameters
#define D3D8_SHADER_GL_FUNCS(F)                                                                  \
  F(void, glGenProgramsARB,              (GLsizei n, GLuint* names))                             \
  F(void, glDeleteProgramsARB,           (GLsizei n, const GLuint* names))                       \
  F(void, glBindProgramARB,              (GLenum target, GLuint name))                           \
  F(void, glProgramStringARB,            (GLenum target, GLenum format, GLsizei len, const void* text)) \
  F(void, glProgramLocalParameter4fvARB, (GLenum target, GLuint index, const GLfloat* v))         \
  F(void, glGetIntegerv,                 (GLenum name, GLint* value))                            \
  F(void, glActiveTexture,               (GLenum unit))

struct SShaderGL
{
#define D3D8_SHADER_GL_POINTER(ret, name, params) ret(*name) params = nullptr;
  D3D8_SHADER_GL_FUNCS(D3D8_SHADER_GL_POINTER)
#undef D3D8_SHADER_GL_POINTER
};

// Bound at the first draw with a shader; null when any is missing.
SShaderGL* ShaderGL()
{
  static SShaderGL gl;
  static int state = 0;   // 0 not tried, 1 ready, -1 missing
  SMesaEGL* e = MesaEGL();
  if (state || !e)
    return state > 0 ? &gl : nullptr;
  bool all = true;
  auto bind = [&](const char* name, auto& out) {
    void* p = dlsym(e->mpGLLib, name);
    if (!p)
      p = e->GetProcAddress(name);
    memcpy(&out, &p, sizeof(p));
    all = all && p;
  };
#define D3D8_SHADER_GL_BIND(ret, name, params) bind(#name, gl.name);
  D3D8_SHADER_GL_FUNCS(D3D8_SHADER_GL_BIND)
#undef D3D8_SHADER_GL_BIND
  state = all ? 1 : -1;
  return all ? &gl : nullptr;
}

// The shader's GL program for `key`, made from `text` at its first use; 0 when GL refuses it,
// which is kept in the table's last error and marks the shader failed.
unsigned Program(SShaderGL& gl, SD3DShaderTable& table, SD3DShader& shader, GLenum target, unsigned key,
                 const std::string& text)
{
  auto found = shader.mPrograms.find(key);
  if (found != shader.mPrograms.end())
  {
    gl.glBindProgramARB(target, found->second);
    return found->second;
  }
  GLuint name = 0;
  gl.glGenProgramsARB(1, &name);
  gl.glBindProgramARB(target, name);
  gl.glProgramStringARB(target, kProgramASCII, (GLsizei)text.size(), text.data());
  GLint error = -1;
  gl.glGetIntegerv(kProgramErrorPosition, &error);
  if (error != -1)
  {
    const char* why = (const char*)MesaEGL()->glGetString(kProgramErrorString);
    table.mLastError = "GL program refused at " + std::to_string(error) + ": " + (why ? why : "") + "\n" + text;
    gl.glDeleteProgramsARB(1, &name);
    shader.mbFailed = true;
    return 0;
  }
  shader.mPrograms[key] = name;
  return name;
}

// A shader's own `def` constants, over those the device holds.
void LoadDefinitions(SShaderGL& gl, GLenum target, const std::vector<DWORD>& tokens)
{
  ForEachInstruction(tokens, [&](DWORD code, const DWORD* p) {
    if (code == eSO_def)
    {
      float v[4];
      memcpy(v, p + 1, sizeof(v));
      gl.glProgramLocalParameter4fvARB(target, RegNumberOf(p[0]), v);
    }
  });
}

}  // namespace

bool IDirect3DDevice8::ShaderVertexBytes(UINT* bytes)
{
  const SD3DShader* shader = Find(this, mFVF, false);
  if (shader)
    *bytes = shader->mDeclaration.mnBytes;
  return shader != nullptr;
}

int IDirect3DDevice8::ApplyShaders(int units)
{
  SShaderGL* gl = ShaderGL();
  SMesaEGL* e = MesaEGL();
  if (!gl || !mpShaders)
    return units;
  SD3DShaderTable& table = *mpShaders;
  // Programs of shaders deleted since the last draw.
  for (int k = 0; k < 2; k++)
  {
    if (!table.mOrphans[k].empty())
      gl->glDeleteProgramsARB((GLsizei)table.mOrphans[k].size(), table.mOrphans[k].data());
    table.mOrphans[k].clear();
  }

  // The vertex shader with its constants, and the clip planes in its clip space.
  SD3DShader* vs = Find(this, mFVF, false);
  const unsigned vp = vs && !vs->mbFailed ? Program(*gl, table, *vs, kVertexProgram, 0, D3D8VertexProgramText(vs->mTokens)) : 0;
  if (vp)
  {
    e->glEnable(kVertexProgram);
    for (size_t r = 0; r < table.mVertexConstants.size() / 4; r++)
      gl->glProgramLocalParameter4fvARB(kVertexProgram, (GLuint)r, &table.mVertexConstants[r * 4]);
    LoadDefinitions(*gl, kVertexProgram, vs->mTokens);
    ClipSpacePlanes();
  }
  else if (table.mbVertexOn)
    e->glDisable(kVertexProgram);
  table.mbVertexOn = vp != 0;

  // The pixel shader reads the first four stages' textures, whatever their operations say.
  SD3DShader* ps = Find(this, mPixelShader, true);
  unsigned fp = 0;
  if (ps && !ps->mbFailed)
  {
    unsigned kinds = 0;
    for (int s = 0; s < kPixelStages; s++)
    {
      gl->glActiveTexture(kTextureUnit0 + (GLenum)s);
      BindStageTexture((DWORD)s);
      const IDirect3DBaseTexture8* t = mpTextures[s];
      IDirect3DSurface8* top = t ? mpTextures[s]->Level(0, 0) : nullptr;
      const unsigned kind = t && t->mType == D3DRTYPE_CUBETEXTURE ? eSK_Cube
                            : top && top->mDesc.Format == D3DFMT_V8U8 ? eSK_Signed : eSK_2D;
      kinds |= kind << (2 * s);
    }
    gl->glActiveTexture(kTextureUnit0);
    fp = Program(*gl, table, *ps, kFragmentProgram, kinds, D3D8FragmentProgramText(ps->mTokens, kinds));
  }
  if (fp)
  {
    e->glEnable(kFragmentProgram);
    for (GLuint r = 0; r < D3DPS_CONSTANTS; r++)
      gl->glProgramLocalParameter4fvARB(kFragmentProgram, r, &table.mPixelConstants[r * 4]);
    LoadDefinitions(*gl, kFragmentProgram, ps->mTokens);
    for (int s = 0; s < kPixelStages; s++)
    {
      float m[4];
      for (int k = 0; k < 4; k++)
        memcpy(&m[k], &mStageStates[s][kBumpMatrixState + k], 4);
      gl->glProgramLocalParameter4fvARB(kFragmentProgram, D3DPS_CONSTANTS + (GLuint)s, m);
    }
    units = units > kPixelStages ? units : kPixelStages;
  }
  else if (table.mbFragmentOn)
    e->glDisable(kFragmentProgram);
  table.mbFragmentOn = fp != 0;
  return units;
}

unsigned IDirect3DDevice8::SetShaderArrays(const BYTE* base, UINT stride)
{
  SD3D8GL* gl = D3D8GL();
  const SD3DShader* vs = Find(this, mFVF, false);
  if (!gl || !vs)
    return 0;
  // Floats as they are; a colour's B, G, R, A bytes as red to alpha from 0 to 1; other elements
  // as four bytes of their value.
  const GLenum kFloat = 0x1406, kUnsignedByte = 0x1401, kBGRA = 0x80E1;
  unsigned arrays = 0;
  for (const SD3DVertexElement& e : vs->mDeclaration.mElements)
  {
    if (e.mnRegister < 0 || e.mnRegister >= 16)
      continue;
    const void* at = ArrayAddress(base, (size_t)e.mnOffset);
    if (e.mType <= D3DVSDT_FLOAT4)
      gl->glVertexAttribPointer((GLuint)e.mnRegister, (GLint)e.mType + 1, kFloat, 0, (GLsizei)stride, at);
    else if (e.mType == D3DVSDT_D3DCOLOR)
      gl->glVertexAttribPointer((GLuint)e.mnRegister, (GLint)kBGRA, kUnsignedByte, 1, (GLsizei)stride, at);
    else
      gl->glVertexAttribPointer((GLuint)e.mnRegister, 4, kUnsignedByte, 0, (GLsizei)stride, at);
    arrays |= eDA_Register0 << e.mnRegister;
  }
  return arrays;
}
