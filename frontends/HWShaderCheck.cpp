#include "frontends/HWShaderCheck.h"

#include <cstring>

#include "Platform/D3D8/D3D8.h"
#include "Platform/D3DX8/D3DX8.h"
#include "Platform/nvparse/nvparse.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "Shared/Parser.h"
#include "Shared/RendMemory.h"
#include "tools/NullBackEnd/NullRender.h"

namespace
{
SShaderCheck* spCheck;

// What Quillax's device holds of vertex shader constants (its adapter's capabilities).
const int kD3DVertexConstants = 96;

const char* EfName(const SEffector* ef)
{
  return ef ? ef->mName : "";
}

// The lines of a parser's or assembler's reasons, joined on one line.
std::string OneLine(std::string text)
{
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  for (char& c : text)
    if (c == '\n')
      c = ';';
  return text;
}

// A declaration's script and parameter blocks, as the plug-ins read them (ReadProgramSections).
struct SShaderText
{
  char* mpScript = nullptr;              // from the header on; owned, a host block
  TArray<SShaderParam> mStat, mDyn;

  ~SShaderText()
  {
    RendDelete(mpScript);
    FreeShaderParams(mStat);
    FreeShaderParams(mDyn);
  }

  // False when the plug-in drops the declaration; the keywords other than the script and the
  // parameter blocks (a vertex shader's Declarations, a vertex program's TrackMatrix) are the
  // plug-in's own, and not read here.
  bool Read(char* text, const SParseToken* keywords, const char* header, SEffector* ef)
  {
    return ReadProgramSections(text, keywords, header, ef, &mpScript, mStat, mDyn, [](int, char*, char*) {});
  }
};

// Quillax: the script assembled as its first use assembles it, the constant registers checked
// against the device's as its activation checks them.
int CompileDirect3D(bool vertex, const char* name, char* text, SEffector* ef)
{
  static const SParseToken kKeywords[] = {{1, "Declarations"}, {2, "Script"}, {3, "StatParam"},
                                          {4, "DynParam"}, {0, nullptr}};
  const char* what = vertex ? "vertex shader" : "pixel shader";
  const std::string label = std::string(what) + " '" + name + "'";
  SShaderText shader;
  // A pixel shader's table is the vertex shader's without Declarations.
  if (!shader.Read(text, vertex ? kKeywords : kKeywords + 1, vertex ? "vs.1.0" : "ps.1.0", ef))
  {
    spCheck->mReport.push_back(label + ": no " + (vertex ? "vs.1.0" : "ps.1.0") + " script, dropped");
    return 0;
  }

  const int registers = vertex ? kD3DVertexConstants : (int)D3DPS_CONSTANTS;
  for (const TArray<SShaderParam>* params : {&shader.mStat, &shader.mDyn})
    for (int i = 0; i < params->Num(); i++)
    {
      const int reg = (*params)[i].mReg;
      if (reg != -1 && (reg < 0 || reg >= registers))
        gpConsole->LevelPrintf(3, "Constant register %d of %s '%s' is out of range (%d registers)\n", reg,
                               vertex ? "Vertex Shader" : "Pixel Shader", name, registers);
    }

  if (!shader.mpScript)
  {
    spCheck->mReport.push_back(label + ": no script");
    spCheck->mProblems.push_back(label + " of Effector '" + EfName(ef) + "' has no Script: the plug-in makes no shader");
    return 1;
  }
  LPD3DXBUFFER compiled = nullptr, errors = nullptr;
  const HRESULT hr = D3DXAssembleShader(shader.mpScript, (UINT)strlen(shader.mpScript), 0, nullptr, &compiled, &errors);
  if (SUCCEEDED(hr) && compiled)
    spCheck->mReport.push_back(label + ": assembled, " + std::to_string(compiled->GetBufferSize() / 4) + " tokens");
  else
  {
    const std::string why = errors ? OneLine((const char*)errors->GetBufferPointer()) : "no reason given";
    spCheck->mReport.push_back(label + ": does not assemble");
    spCheck->mProblems.push_back(label + " of Effector '" + EfName(ef) + "' does not assemble (" + why +
                                 "): the plug-in makes no shader of it");
  }
  if (compiled)
    compiled->Release();
  if (errors)
    errors->Release();
  return 1;
}

// Parvane's pixel shader: each texture-shader and register-combiner section read as its compile
// reads it, and parsed as its activation (or, for a dynamic one, each use) parses it.
void CompileOpenGLPixelShader(const char* name, char* text, SEffector* ef)
{
  static const SParseToken kKeywords[] = {{1, "TShaderStat"}, {2, "TShaderDyn"}, {3, "CombinersStat"},
                                          {4, "CombinersDyn"}, {0, nullptr}};
  const std::string label = std::string("pixel shader '") + name + "'";
  std::string parsed;
  char* cur = text;
  char* section;
  char* data;
  int id;
  while (cur && (id = ParseGetObject(&cur, kKeywords, &section, &data)) > 0)
  {
    const bool shaders = id <= 2;
    const char* header = shaders ? "!!TS1.0" : "!!RC1.0";
    const char* from = data ? strstr(data, header) : nullptr;
    if (!from)
    {
      gpConsole->LevelPrintf(3, shaders ? "Invalid Texture Shader script in effector '%s'\n"
                                        : "Invalid Register Combiners script in effector '%s'\n",
                             EfName(ef));
      continue;
    }
    if (shaders && !spCheck->mbTextureShaders)
    {
      gpConsole->Warning("Render device doesn't support texture shaders (Effector '%s')\n", EfName(ef));
      continue;
    }
    const char* kind = shaders ? "texture shaders" : "register combiners";
    NVParseClearErrors();
    const int ok = shaders ? NVParseTextureShader(from + 7, NVParseNoGL(), 1)
                           : NVParseRegisterCombiners(from + 7, NVParseNoGL(), 1);
    std::string why;
    for (int i = 0; i < NVParseErrorCount(); i++)
      why += NVParseError(i);
    NVParseClearErrors();
    if (ok && why.empty())
      parsed += std::string(parsed.empty() ? "" : ", ") + kind + " parsed";
    else
    {
      parsed += std::string(parsed.empty() ? "" : ", ") + kind + " do not parse";
      spCheck->mProblems.push_back(std::string(kind) + " of " + label + " of Effector '" + EfName(ef) +
                                   "' do not parse (" + OneLine(why) + "): the plug-in sets none");
    }
  }
  spCheck->mReport.push_back(label + ": " + (parsed.empty() ? "nothing to set" : parsed));
}

// Parvane's vertex program: its script from the "!!VP1.0" header and its parameters, as its
// compile reads them; the text itself is the driver's to compile.
int CompileOpenGLVertexProgram(const char* name, char* text, SEffector* ef)
{
  static const SParseToken kKeywords[] = {{1, "TrackMatrix"}, {2, "Script"}, {3, "StatParam"},
                                          {4, "DynParam"}, {0, nullptr}};
  const std::string label = std::string("vertex program '") + name + "'";
  SShaderText program;
  if (!program.Read(text, kKeywords, "!!VP1.0", ef))
  {
    spCheck->mReport.push_back(label + ": no !!VP1.0 script, dropped");
    return 0;
  }
  spCheck->mReport.push_back(label + (program.mpScript ? ": !!VP1.0 script for the driver to compile (not checked here)"
                                                       : ": no script"));
  return 1;
}

int CompileDeclaration(bool vertex, const char* name, char* text, SEffector* ef)
{
  if (spCheck->mnBackEndKind == 3)
    return CompileDirect3D(vertex, name, text, ef);
  if (vertex)
    return CompileOpenGLVertexProgram(name, text, ef);
  CompileOpenGLPixelShader(name, text, ef);
  return 1;
}
}  // namespace

void HWShaderCheckBegin(SShaderCheck* check)
{
  spCheck = check;
  gpfnNullShaderCompile = CompileDeclaration;
}

void HWShaderCheckEnd()
{
  gpfnNullShaderCompile = nullptr;
  spCheck = nullptr;
}
