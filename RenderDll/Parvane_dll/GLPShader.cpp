// Parvane's pixel shaders and its factory of them.
#include "RenderDll/Parvane_dll/GLPShader.h"

#include <cstring>

#include "Platform/nvparse/nvparse.h"
#include "RenderDll/Common/BackEnd.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "Shared/Parser.h"
#include "Shared/RendMemory.h"

namespace
{
CPShader* MakePShader()
{
  return RendNewTagged<CPShader_GL>("new CPShader");
}

// The script and its stream of one kind. A section replaces both: the earlier script is freed,
// and so is a stream recorded from it, which no longer says what the script does.
void ReplaceScript(char** script, uint8_t** stream, char* with)
{
  RendDelete(*script);
  RendDelete(*stream);
  *script = with;
  *stream = nullptr;
}

// Records a static script into a stream ended by 0; null when the script has errors (printed)
// or records nothing.
uint8_t* RecordStream(const char* script)
{
  TArray<uint8_t> record;
  uint8_t* stream = nullptr;
  if (nvparse(script, &record) && !NVParseErrorCount() && record.Num() > 0)
  {
    stream = (uint8_t*)RendNew((size_t)record.Num() + 1);
    if (stream)
    {
      memcpy(stream, record.mData, (size_t)record.Num());
      stream[record.Num()] = GLS_END;
    }
  }
  GL_PrintNVParseErrors();
  record.Free();
  return stream;
}

// Runs one kind's set-up: its stream when recorded, else its script through the parser.
void RunScript(const char* script, const uint8_t* stream)
{
  if (stream)
    GL_PlayStream(stream);
  else if (script)
  {
    nvparse(script, nullptr);
    GL_PrintNVParseErrors();
  }
}
}  // namespace

CPShader* CPShader::mfForName(const char* name, int mustExist)
{
  return PShaderForName(name, mustExist, MakePShader);
}

void CPShader::mfClearAll()
{
  PShaderClearAll();
}

CPShader_GL::~CPShader_GL()
{
  RendDelete(mpTSScript);
  RendDelete(mpTSStream);
  RendDelete(mpRCScript);
  RendDelete(mpRCStream);
}

int CPShader_GL::mfCompile(char* text, SEffector* ef)
{
  static const SParseToken kKeywords[] = {{1, "TShaderStat"}, {2, "TShaderDyn"}, {3, "CombinersStat"},
                                          {4, "CombinersDyn"}, {0, nullptr}};
  RGUARD("CPShader_GL::mfCompile")
  {
    char* cur = text;
    char* name;
    char* data;
    int id;
    while (cur && (id = ParseGetObject(&cur, kKeywords, &name, &data)) > 0)
    {
      bool shaders = id <= 2;
      bool dynamic = id == 2 || id == 4;
      const char* header = shaders ? "!!TS1.0" : "!!RC1.0";
      char* from = data ? strstr(data, header) : nullptr;
      if (!from)
      {
        gpConsole->LevelPrintf(3, shaders ? "Invalid Texture Shader script in effector '%s'\n"
                                          : "Invalid Register Combiners script in effector '%s'\n",
                               ef ? ef->mName : "");
        continue;
      }
      if (shaders && !(gpRender && (gpRender->mFeatures & RFT_TEXTURE_SHADER)))
      {
        gpConsole->Warning("Render device doesn't support texture shaders (Effector '%s')\n", ef ? ef->mName : "");
        continue;
      }
      char* script = CopyScriptFrom(from, header, false);
      if (!script)
        continue;

      // A dynamic section marks its kind dynamic for good: a later static section replaces the
      // script but never clears the mark.
      if (dynamic)
        mFlags |= shaders ? PSF_TS_DYNAMIC : PSF_RC_DYNAMIC;
      if (shaders)
        ReplaceScript(&mpTSScript, &mpTSStream, script);
      else
        ReplaceScript(&mpRCScript, &mpRCStream, script);
    }
  }
  RUNGUARD;
  return 1;
}

int CPShader_GL::mfActivate()
{
  if (mbActivated)
    return 1;
  RGUARD("CPShader_GL::mfActivate")
  {
    mbActivated = 1;
    if (mpTSScript && !(mFlags & PSF_TS_DYNAMIC))
      mpTSStream = RecordStream(mpTSScript);
    if (mpRCScript && !(mFlags & PSF_RC_DYNAMIC))
      mpRCStream = RecordStream(mpRCScript);
  }
  RUNGUARD;
  return 1;
}

int CPShader_GL::mfSet(int enable)
{
  if (!mbActivated)
    return 0;
  RGUARD("CPShader_GL::mfSet")
  {
    // Without the extensions (Mesa) their switches are unknown to the driver: left alone.
    bool combiners = gbHas_GL_NV_register_combiners && glEnable && glDisable;
    bool shaders = gbHas_GL_NV_texture_shader && glEnable && glDisable;
    if (!enable)
    {
      if (combiners)
        glDisable(GL_REGISTER_COMBINERS_NV);
      if (shaders)
        glDisable(GL_TEXTURE_SHADER_NV);
      return 1;
    }
    RunScript(mpRCScript, mpRCStream);
    if ((mpRCStream || mpRCScript) && combiners)
      glEnable(GL_REGISTER_COMBINERS_NV);
    if ((mpTSStream || mpTSScript) && shaders)
      glEnable(GL_TEXTURE_SHADER_NV);
    RunScript(mpTSScript, mpTSStream);
  }
  RUNGUARD;
  return 1;
}
