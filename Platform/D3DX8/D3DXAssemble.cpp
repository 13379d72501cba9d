// The shader assembler: vs.1.x and ps.1.x text to the token stream of D3D8ShaderTokens.h.
// One instruction a line; "//" and ";" start comments to the line's end, "/* */" comments may
// span lines, and "#define NAME text" lines make NAME stand for the text in the lines after
// them. Every bad line is reported with its number, and any error fails the whole text.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Platform/D3D8/D3D8ShaderTokens.h"
#include "Platform/D3DX8/D3DX8.h"

using namespace D3DShaderTokens;

namespace
{
// Register names as written: a fixed register, or a prefix followed by its number.
struct SRegName
{
  const char* mName;
  EShaderReg mKind;
  int mnFixed;   // the register number, or -1 when a number follows the name
  int mKinds;    // kVS, kPS or both
};
// Longer names first, so that "oPos" is not read as "o" and "Pos".
const SRegName kRegNames[] = {
    {"oPos", eSR_RastOut, 0, kVS}, {"oFog", eSR_RastOut, 1, kVS}, {"oPts", eSR_RastOut, 2, kVS},
    {"oD", eSR_AttrOut, -1, kVS},  {"oT", eSR_TexOut, -1, kVS},   {"a0", eSR_Address, 0, kVS},
    {"r", eSR_Temp, -1, kBoth},    {"v", eSR_Input, -1, kBoth},   {"c", eSR_Const, -1, kBoth},
    {"t", eSR_Address, -1, kPS},
};

// Instruction modifiers of pixel shaders, written after the operation's name.
struct SInstrMod
{
  const char* mName;
  int mnScale;       // signed power of two, or 0
  bool mbSaturate;
};
const SInstrMod kInstrMods[] = {{"_x2", 1, false}, {"_x4", 2, false}, {"_d2", -1, false}, {"_sat", 0, true}};

// The state of one assembly.
struct SAssembly
{
  bool mbPixel = false;
  bool mbVersion = false;         // the version line was read
  int mnMinor = 0;                // of the version
  std::map<std::string, std::string> mDefines;
  int mnLine = 0;
  std::vector<uint32_t> mTokens;
  std::string mErrors;
  std::string mWhy;               // why the current line failed
};

bool StartsWithNoCase(const std::string& s, size_t at, const char* word)
{
  const size_t n = strlen(word);
  return s.size() - at >= n && strncasecmp(s.c_str() + at, word, n) == 0;
}

bool Fail(SAssembly& a, const std::string& why)
{
  if (a.mWhy.empty())
    a.mWhy = why;
  return false;
}

// A decimal register number of at most four digits at `at`, up to the end of the name.
bool ReadNumber(const std::string& s, size_t& at, int* n)
{
  size_t digits = 0;
  *n = 0;
  while (at < s.size() && isdigit((unsigned char)s[at]) && digits < 5)
    *n = *n * 10 + (s[at++] - '0'), digits++;
  return digits > 0 && digits < 5;
}

// Reads a register name at `at`: the kind, its number, and for vertex shader constants the
// relative form "c[a0.x + n]". The parameter token's register bits come back in `param`.
bool ReadRegister(SAssembly& a, const std::string& s, size_t& at, uint32_t* param)
{
  const int kind = a.mbPixel ? kPS : kVS;
  for (const SRegName& r : kRegNames)
  {
    if (!StartsWithNoCase(s, at, r.mName) || !(r.mKinds & kind))
      continue;
    size_t p = at + strlen(r.mName);
    int number = r.mnFixed;
    uint32_t relative = 0;
    if (number < 0 && r.mKind == eSR_Const && p < s.size() && s[p] == '[')
    {
      // c[n], c[a0.x], c[a0.x+n] or c[n+a0.x]
      const size_t close = s.find(']', p);
      if (close == std::string::npos)
        return Fail(a, "missing ']' in '" + s + "'");
      std::string inner = s.substr(p + 1, close - p - 1);
      number = 0;
      for (const char* a0 : {"a0.x+", "+a0.x", "a0.x"})
      {
        const size_t found = inner.find(a0);
        if (found != std::string::npos && !a.mbPixel)
        {
          inner.erase(found, strlen(a0));
          relative = kRelative;
          break;
        }
      }
      size_t q = 0;
      if (!inner.empty() && (!ReadNumber(inner, q, &number) || q != inner.size()))
        return Fail(a, "bad constant index in '" + s + "'");
      if (inner.empty() && !relative)
        return Fail(a, "bad constant index in '" + s + "'");
      p = close + 1;
    }
    else if (number < 0 && !ReadNumber(s, p, &number))
      continue;   // a name that only begins like a register: reported as unknown below
    if (number >= ShaderRegCount(r.mKind, a.mbPixel))
      return Fail(a, "register '" + s.substr(at, p - at) + "' out of range");
    *param = kParam | ((uint32_t)r.mKind << 28) | relative | (uint32_t)number;
    at = p;
    return true;
  }
  return Fail(a, "unknown register in '" + s + "'");
}

int ComponentOf(char c)
{
  switch (tolower((unsigned char)c))
  {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

// A destination: register, optional write mask of components in order. Only `def` writes a
// constant register.
bool ReadDestination(SAssembly& a, const std::string& s, bool def, uint32_t* param)
{
  size_t at = 0;
  if (!ReadRegister(a, s, at, param))
    return false;
  const EShaderReg kind = RegKindOf(*param);
  if (kind == eSR_Input || (kind == eSR_Const && !def))
    return Fail(a, "'" + s + "' cannot be written");
  uint32_t mask = 15;
  if (at < s.size())
  {
    if (s[at] != '.' || at + 1 == s.size() || s.size() - at - 1 > 4)
      return Fail(a, "bad write mask in '" + s + "'");
    mask = 0;
    int last = -1;
    for (size_t i = at + 1; i < s.size(); i++)
    {
      const int c = ComponentOf(s[i]);
      if (c <= last)
        return Fail(a, "bad write mask in '" + s + "'");
      mask |= 1u << c;
      last = c;
    }
  }
  *param |= mask << 16;
  return true;
}

// A source: optional "-" and "1-", register, optional "_bias" or "_bx2" and swizzle (either
// order), a swizzle of one to four components with the last one repeated.
bool ReadSource(SAssembly& a, const std::string& s, uint32_t* param)
{
  size_t at = 0;
  const bool negate = at < s.size() && s[at] == '-';
  at += negate;
  const bool complement = s.compare(at, 2, "1-") == 0;
  at += complement ? 2 : 0;
  if ((complement && negate) || (complement && !a.mbPixel))
    return Fail(a, "bad source modifier in '" + s + "'");
  if (!ReadRegister(a, s, at, param))
    return false;
  if (RegKindOf(*param) >= eSR_RastOut || (!a.mbPixel && RegKindOf(*param) == eSR_Address))
    return Fail(a, "'" + s + "' cannot be read");
  uint32_t mod = negate ? eSM_Negate : eSM_None;
  uint32_t swizzle = kIdentitySwizzle;
  bool haveMod = complement, haveSwizzle = false;
  if (complement)
    mod = eSM_Complement;
  while (at < s.size())
  {
    if (!haveMod && a.mbPixel && StartsWithNoCase(s, at, "_bias"))
    {
      mod = negate ? eSM_BiasNegate : eSM_Bias;
      at += 5, haveMod = true;
    }
    else if (!haveMod && a.mbPixel && StartsWithNoCase(s, at, "_bx2"))
    {
      mod = negate ? eSM_SignNegate : eSM_Sign;
      at += 4, haveMod = true;
    }
    else if (!haveSwizzle && s[at] == '.')
    {
      size_t end = at + 1;
      while (end < s.size() && s[end] != '_')
        end++;
      const size_t n = end - at - 1;
      if (n < 1 || n > 4)
        return Fail(a, "bad swizzle in '" + s + "'");
      swizzle = 0;
      for (size_t i = 0; i < 4; i++)
      {
        const int c = ComponentOf(s[at + 1 + (i < n ? i : n - 1)]);
        if (c < 0)
          return Fail(a, "bad swizzle in '" + s + "'");
        swizzle |= (uint32_t)c << (2 * i);
      }
      at = end, haveSwizzle = true;
    }
    else
      return Fail(a, "bad source '" + s + "'");
  }
  *param |= swizzle << 16 | mod << 24;
  return true;
}

// A float of def: the whole operand must be the number.
bool ReadValue(SAssembly& a, const std::string& s, uint32_t* bits)
{
  char* end = nullptr;
  const float f = strtof(s.c_str(), &end);
  // A C-style "f" after the number, as in "1.0f".
  if (end != s.c_str() && (*end == 'f' || *end == 'F'))
    end++;
  if (s.empty() || *end)
    return Fail(a, "bad value '" + s + "'");
  memcpy(bits, &f, 4);
  return true;
}

// The version line: "vs.1.0", "vs.1.1", "ps.1.0" to "ps.1.3".
bool ReadVersion(SAssembly& a, const std::string& word, const std::vector<std::string>& operands)
{
  int minor = -1;
  char kind[3] = {};
  char rest = 0;
  if (word.size() == 6 && operands.empty() && sscanf(word.c_str(), "%2[vVpPsS].1.%d%c", kind, &minor, &rest) == 2)
  {
    const bool pixel = strcasecmp(kind, "ps") == 0, vertex = strcasecmp(kind, "vs") == 0;
    if ((pixel && minor >= 0 && minor <= 3) || (vertex && minor >= 0 && minor <= 1))
    {
      a.mbPixel = pixel;
      a.mbVersion = true;
      a.mnMinor = minor;
      a.mTokens.push_back((pixel ? kPixelVersion : kVertexVersion) | 1u << 8 | (uint32_t)minor);
      return true;
    }
  }
  return Fail(a, "expected the shader version (vs.1.0, vs.1.1, ps.1.0 to ps.1.3), found '" + word + "'");
}

// The operation word: its name and the pixel shaders' modifiers after it.
const SShaderOp* ReadOperation(SAssembly& a, const std::string& word, int* scale, bool* saturate)
{
  const size_t cut = word.find('_');
  const std::string name = word.substr(0, cut);
  const SShaderOp* op = nullptr;
  for (int i = 0; i < (int)eSO_Count; i++)
    if (strcasecmp(ShaderOps()[i].mName, name.c_str()) == 0)
      op = &ShaderOps()[i];
  // Instructions of Direct3D 8 this assembler does not take.
  static const char* const kNotTaken[] = {"texm3x2pad", "texm3x2tex", "texm3x3pad", "texm3x3tex",
                                          "texm3x3spec", "texm3x3vspec", "texm3x3", "texm3x2depth",
                                          "texreg2ar", "texreg2gb", "texreg2rgb", "texbeml", "texdp3",
                                          "texdp3tex", "texcrd", "texld", "texdepth", "bem", "phase"};
  for (const char* n : kNotTaken)
    if (!op && strcasecmp(n, name.c_str()) == 0)
      return Fail(a, "'" + name + "' is not taken by this assembler"), nullptr;
  if (!op)
    return Fail(a, "unknown instruction '" + word + "'"), nullptr;
  if (op->mCode == eSO_cmp && a.mnMinor < 2)
    return Fail(a, "'cmp' needs ps.1.2 or later"), nullptr;
  if (!(op->mKinds & (a.mbPixel ? kPS : kVS)))
    return Fail(a, "'" + name + "' is not a " + (a.mbPixel ? "pixel" : "vertex") + " shader instruction"), nullptr;
  *scale = 0, *saturate = false;
  for (size_t at = cut; at < word.size();)
  {
    const SInstrMod* mod = nullptr;
    for (const SInstrMod& m : kInstrMods)
      if (StartsWithNoCase(word, at, m.mName) &&
          (at + strlen(m.mName) == word.size() || word[at + strlen(m.mName)] == '_'))
        mod = &m;
    if (!mod || !a.mbPixel || (mod->mnScale && *scale) || (mod->mbSaturate && *saturate))
      return Fail(a, "bad instruction modifier in '" + word + "'"), nullptr;
    *scale = mod->mnScale ? mod->mnScale : *scale;
    *saturate = *saturate || mod->mbSaturate;
    at += strlen(mod->mName);
  }
  return op;
}

// Rules of particular operations on the operands just read.
bool CheckOperands(SAssembly& a, const SShaderOp& op, const uint32_t* params)
{
  const uint32_t dst = params[0];
  const bool texOp = op.mCode == eSO_tex || op.mCode == eSO_texcoord || op.mCode == eSO_texkill ||
                     op.mCode == eSO_texbem;
  if (op.mCode == eSO_def && RegKindOf(dst) != eSR_Const)
    return Fail(a, "def writes a constant register");
  if (texOp && RegKindOf(dst) != eSR_Address)
    return Fail(a, "'" + std::string(op.mName) + "' writes a texture register");
  if (op.mCode == eSO_texbem && (RegKindOf(params[1]) != eSR_Address || RegNumberOf(params[1]) >= RegNumberOf(dst)))
    return Fail(a, "texbem reads a texture register of an earlier stage");
  if (!a.mbPixel && RegKindOf(dst) == eSR_Address && op.mCode != eSO_mov)
    return Fail(a, "a0 is written by mov only");
  // A matrix reads one register a row from its second source on: every one must exist.
  const int rows = op.mCode == eSO_m4x4 || op.mCode == eSO_m3x4 ? 4 : op.mCode == eSO_m4x3 || op.mCode == eSO_m3x3 ? 3
                   : op.mCode == eSO_m3x2 ? 2 : 0;
  const uint32_t matrix = params[2];
  const int last = (int)RegNumberOf(matrix) + rows - 1;
  if (rows && !(matrix & kRelative) && last >= ShaderRegCount(RegKindOf(matrix), a.mbPixel))
    return Fail(a, "'" + std::string(op.mName) + "' reads registers " + std::to_string(RegNumberOf(matrix)) +
                       " to " + std::to_string(last) + ", past the last one");
  return true;
}

// Splits a line into its operation word and comma-separated operands, blanks removed.
void SplitLine(const std::string& line, std::string* word, std::vector<std::string>* operands)
{
  size_t at = 0;
  while (at < line.size() && isspace((unsigned char)line[at]))
    at++;
  const size_t start = at;
  while (at < line.size() && !isspace((unsigned char)line[at]))
    at++;
  *word = line.substr(start, at - start);
  operands->clear();
  std::string current;
  bool any = false;
  for (; at < line.size(); at++)
  {
    const char c = line[at];
    if (c == ',')
    {
      operands->push_back(current);
      current.clear();
      any = true;
    }
    else if (!isspace((unsigned char)c))
      current += c, any = true;
  }
  if (any)
    operands->push_back(current);
}

// Replaces each whole word that a #define names by its text.
std::string Substitute(const SAssembly& a, const std::string& line)
{
  if (a.mDefines.empty())
    return line;
  std::string out;
  for (size_t at = 0; at < line.size();)
  {
    if (!isalnum((unsigned char)line[at]) && line[at] != '_')
    {
      out += line[at++];
      continue;
    }
    size_t end = at;
    while (end < line.size() && (isalnum((unsigned char)line[end]) || line[end] == '_'))
      end++;
    const std::string word = line.substr(at, end - at);
    const auto found = a.mDefines.find(word);
    out += found != a.mDefines.end() ? found->second : word;
    at = end;
  }
  return out;
}

// "#define NAME text": NAME stands for the text from the next line on; no other directive is
// taken.
bool ReadDirective(SAssembly& a, const std::string& line)
{
  const size_t hash = line.find('#');
  char name[64] = {}, rest[256] = {};
  const int got = sscanf(line.c_str() + hash, "#define %63[A-Za-z0-9_] %255[^\n]", name, rest);
  if (got < 1 || isdigit((unsigned char)name[0]))
    return Fail(a, "only '#define NAME text' is taken, found '" + line.substr(hash) + "'");
  std::string text = rest;
  while (!text.empty() && isspace((unsigned char)text.back()))
    text.pop_back();
  a.mDefines[name] = text;
  return true;
}

// One statement of the text (comments already gone, not blank).
bool AssembleLine(SAssembly& a, std::string line)
{
  if (line[line.find_first_not_of(" \t\r\v\f")] == '#')
    return ReadDirective(a, line);
  line = Substitute(a, line);
  std::string word;
  std::vector<std::string> operands;
  // Co-issue: "+" before a pixel shader instruction.
  size_t first = line.find_first_not_of(" \t\r\v\f");
  const bool coIssue = line[first] == '+';
  if (coIssue)
    line[first] = ' ';
  SplitLine(line, &word, &operands);
  if (!a.mbVersion)
    return !coIssue ? ReadVersion(a, word, operands) : Fail(a, "expected the shader version");
  if (word.size() == 6 && (StartsWithNoCase(word, 0, "vs.") || StartsWithNoCase(word, 0, "ps.")))
    return Fail(a, "a second shader version");
  if (coIssue && (!a.mbPixel || a.mTokens.size() < 2))
    return Fail(a, "nothing to co-issue with");

  int scale;
  bool saturate;
  const SShaderOp* op = ReadOperation(a, word, &scale, &saturate);
  if (!op)
    return false;
  const size_t expect = (size_t)(op->mnDst + op->mnSrcs + (op->mCode == eSO_def ? 4 : 0));
  if (operands.size() != expect)
    return Fail(a, "'" + std::string(op->mName) + "' takes " + std::to_string(expect) + " operands, found " +
                       std::to_string(operands.size()));
  uint32_t params[kMaxFollowing] = {};
  for (size_t i = 0; i < expect; i++)
  {
    const bool ok = i == 0 && op->mnDst ? ReadDestination(a, operands[i], op->mCode == eSO_def, &params[i])
                    : op->mCode == eSO_def ? ReadValue(a, operands[i], &params[i])
                                           : ReadSource(a, operands[i], &params[i]);
    if (!ok)
      return false;
  }
  if (op->mnDst)
    params[0] |= ((uint32_t)scale & 15) << 24 | (saturate ? kSaturate : 0);
  if (!CheckOperands(a, *op, params))
    return false;
  a.mTokens.push_back(op->mCode | (uint32_t)expect << 24 | (coIssue ? kCoIssue : 0));
  a.mTokens.insert(a.mTokens.end(), params, params + expect);
  return true;
}

// The line without its comment, or empty when only blanks remain.
std::string Statement(const char* text, size_t length)
{
  std::string line(text, length);
  for (const char* mark : {"//", ";"})
  {
    const size_t at = line.find(mark);
    if (at != std::string::npos)
      line.erase(at);
  }
  if (line.find_first_not_of(" \t\r\v\f") == std::string::npos)
    line.clear();
  return line;
}

ID3DXBuffer* NewBuffer(const void* bytes, size_t size)
{
  ID3DXBuffer* b = new ID3DXBuffer;
  b->mBytes.assign((const BYTE*)bytes, (const BYTE*)bytes + size);
  return b;
}
}  // namespace

HRESULT D3DXAssembleShader(const void* source, UINT length, DWORD, LPD3DXBUFFER* constants,
                           LPD3DXBUFFER* compiled, LPD3DXBUFFER* errors)
{
  if (constants)
    *constants = nullptr;
  if (compiled)
    *compiled = nullptr;
  if (errors)
    *errors = nullptr;
  if (!source && length)
    return D3DERR_INVALIDCALL;

  // Line by line, within `length` and up to a NUL; "/* */" comments become blanks first, their
  // line ends kept so that lines keep their numbers.
  const char* raw = source ? (const char*)source : "";
  std::string uncommented(raw, strnlen(raw, length));
  SAssembly a;
  int unterminated = 0;
  for (size_t at = 0, line = 1; at < uncommented.size(); at++)
  {
    if (uncommented[at] == '\n')
      line++;
    else if (uncommented.compare(at, 2, "//") == 0 || uncommented[at] == ';')
      at = uncommented.find('\n', at) - 1;   // to the line's end: "/*" there starts nothing
    else if (uncommented.compare(at, 2, "/*") == 0)
    {
      const size_t close = uncommented.find("*/", at + 2);
      const size_t end = close == std::string::npos ? uncommented.size() : close + 2;
      if (close == std::string::npos)
        unterminated = (int)line;
      for (size_t k = at; k < end; k++)
        if (uncommented[k] != '\n')
          uncommented[k] = ' ';
        else
          line++;
      at = end - 1;
    }
    if (at >= uncommented.size())
      break;
  }
  if (unterminated)
    a.mErrors += "line " + std::to_string(unterminated) + ": unterminated comment\n";
  const char* text = uncommented.c_str();
  const size_t size = uncommented.size();
  for (size_t at = 0; at < size || (at == 0 && size == 0);)
  {
    const char* end = (const char*)memchr(text + at, '\n', size - at);
    const size_t lineEnd = end ? (size_t)(end - text) : size;
    a.mnLine++;
    const std::string line = Statement(text + at, lineEnd - at);
    a.mWhy.clear();
    if (!line.empty() && !AssembleLine(a, line))
      a.mErrors += "line " + std::to_string(a.mnLine) + ": " + a.mWhy + "\n";
    at = lineEnd + 1;
  }
  if (!a.mbVersion && a.mErrors.empty())
    a.mErrors = "line " + std::to_string(a.mnLine) + ": no shader version\n";

  // Either the tokens or the reasons.
  if (!a.mErrors.empty())
  {
    if (errors)
      *errors = NewBuffer(a.mErrors.c_str(), a.mErrors.size() + 1);
    return D3DXERR_INVALIDDATA;
  }
  a.mTokens.push_back(kEnd);
  if (compiled)
    *compiled = NewBuffer(a.mTokens.data(), a.mTokens.size() * sizeof(uint32_t));
  return D3D_OK;
}
