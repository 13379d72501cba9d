// The renderer's entry into nvparse: the checks that the driver can take a script, the
// recorders that turn a static script's calls into a GL command stream, and its playback.
#include <cstdlib>
#include <cstring>

#include "Platform/nvparse/nvparse.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLPShader.h"
#include "RenderDll/Parvane_dll/GLRender.h"

int gbNVParseTSInitialized = 0;

namespace
{
// The parsers' calls go through the dispatch table's slots, read at each call.
const SNVParseGL kDispatch = {
#define NVPARSE_ADDRESS(name, params) &name,
    NVPARSE_GL_ENTRIES(NVPARSE_ADDRESS)
#undef NVPARSE_ADDRESS
};

// ---- recorders ----

TArray<uint8_t>* gpRecord = nullptr;  // the buffer a recording appends to; null otherwise
bool gbRecordFailed = false;         // the buffer could not grow: the stream is incomplete

// Appends one record, field by field, little-endian.
class CStreamWriter
{
public:
  explicit CStreamWriter(EGLStreamOp op) { Bytes((uint32_t)op, 1); }
  CStreamWriter& Enum(GLenum v) { return Bytes(v, 2); }
  CStreamWriter& Int(GLint v) { return Bytes((uint32_t)v, 4); }
  CStreamWriter& Bool(GLboolean v) { return Bytes(v, 1); }
  CStreamWriter& Float(GLfloat v)
  {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return Bytes(bits, 4);
  }
  CStreamWriter& Floats(const GLfloat* v)
  {
    for (int i = 0; i < 4; i++)
      Float(v ? v[i] : 0.0f);
    return *this;
  }

private:
  CStreamWriter& Bytes(uint32_t v, int n)
  {
    int at = gpRecord->Num();
    if (!gpRecord->Grow(n))
    {
      gbRecordFailed = true;
      return *this;
    }
    for (int i = 0; i < n; i++)
      (*gpRecord)[at + i] = (uint8_t)(v >> (8 * i));
    return *this;
  }
};

void APIENTRY Rec_glTexEnvi(GLenum target, GLenum pname, GLint param)
{
  CStreamWriter(GLS_TEXENVI).Enum(target).Enum(pname).Enum((GLenum)param);
}
void APIENTRY Rec_glTexEnvf(GLenum target, GLenum pname, GLfloat param)
{
  CStreamWriter(GLS_TEXENVF).Enum(target).Enum(pname).Float(param);
}
void APIENTRY Rec_glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params)
{
  CStreamWriter(GLS_TEXENVFV).Enum(target).Enum(pname).Floats(params);
}
void APIENTRY Rec_glActiveTextureARB(GLenum texture)
{
  CStreamWriter(GLS_ACTIVETEXTURE).Enum(texture);
}
void APIENTRY Rec_glCombinerInputNV(GLenum stage, GLenum portion, GLenum variable, GLenum input,
                                    GLenum mapping, GLenum componentUsage)
{
  CStreamWriter(GLS_COMBINERINPUT).Enum(stage).Enum(portion).Enum(variable).Enum(input).Enum(mapping)
      .Enum(componentUsage);
}
void APIENTRY Rec_glCombinerOutputNV(GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput,
                                     GLenum sumOutput, GLenum scale, GLenum bias, GLboolean abDotProduct,
                                     GLboolean cdDotProduct, GLboolean muxSum)
{
  CStreamWriter(GLS_COMBINEROUTPUT).Enum(stage).Enum(portion).Enum(abOutput).Enum(cdOutput).Enum(sumOutput)
      .Enum(scale).Enum(bias).Bool(abDotProduct).Bool(cdDotProduct).Bool(muxSum);
}
void APIENTRY Rec_glCombinerParameterfvNV(GLenum pname, const GLfloat* params)
{
  CStreamWriter(GLS_COMBINERPARAMETERFV).Enum(pname).Floats(params);
}
void APIENTRY Rec_glCombinerParameteriNV(GLenum pname, GLint param)
{
  CStreamWriter(GLS_COMBINERPARAMETERI).Enum(pname).Int(param);
}
void APIENTRY Rec_glFinalCombinerInputNV(GLenum variable, GLenum input, GLenum mapping, GLenum componentUsage)
{
  CStreamWriter(GLS_FINALCOMBINERINPUT).Enum(variable).Enum(input).Enum(mapping).Enum(componentUsage);
}
void APIENTRY Rec_glCombinerStageParameterfvNV(GLenum stage, GLenum pname, const GLfloat* params)
{
  CStreamWriter(GLS_COMBINERSTAGEPARAMETERFV).Enum(stage).Enum(pname).Floats(params);
}
void APIENTRY Rec_glDisable(GLenum cap)
{
  CStreamWriter(GLS_DISABLE).Enum(cap);
}
void APIENTRY Rec_glEnable(GLenum cap)
{
  CStreamWriter(GLS_ENABLE).Enum(cap);
}

// The twelve entries a recording replaces, and their recorders, in opcode order.
const int kRecordedEntries[] = {
#define NVPARSE_ENTRY(name, params) GLE_##name,
    NVPARSE_GL_ENTRIES(NVPARSE_ENTRY)
#undef NVPARSE_ENTRY
};
void* const kRecorders[] = {
#define NVPARSE_RECORDER(name, params) (void*)&Rec_##name,
    NVPARSE_GL_ENTRIES(NVPARSE_RECORDER)
#undef NVPARSE_RECORDER
};
const int kNumRecorded = (int)(sizeof(kRecordedEntries) / sizeof(kRecordedEntries[0]));
static_assert(kNumRecorded == GLS_ENABLE, "one recorder per stream opcode");

// Puts the recorders in place for its lifetime, so that every way out of a recording (a
// return or a thrown guard text) gives the twelve entries back; nothing when not recording.
class CRecording
{
public:
  explicit CRecording(TArray<uint8_t>* record)
  {
    gpRecord = record;
    gbRecordFailed = false;
    if (!record)
      return;
    for (int i = 0; i < kNumRecorded; i++)
    {
      mSaved[i] = GLGetSlot(kRecordedEntries[i]);
      GLSetSlot(kRecordedEntries[i], kRecorders[i]);
    }
  }
  ~CRecording()
  {
    if (gpRecord)
      for (int i = 0; i < kNumRecorded; i++)
        GLSetSlot(kRecordedEntries[i], mSaved[i]);
    gpRecord = nullptr;
  }

private:
  void* mSaved[kNumRecorded] = {};
};

// ---- the device checks ----

int Features()
{
  return gpRenderOGL ? gpRenderOGL->mFeatures : 0;
}

// Why the driver can't take a combiner script, or null. Besides the capability rules, every
// entry the parser calls must be loaded: a null slot would be called.
const char* CombinerRefusal()
{
  if (!glCombinerParameterfvNV && !(Features() & RFT_REGISTER_COMBINERS))
    return "Unable to initialize GL_NV_register_combiners";
  if (!glCombinerStageParameterfvNV && !(Features() & RFT_REGISTER_COMBINERS2))
    return "Unable to initialize GL_NV_register_combiners2";
  if (!glCombinerParameterfvNV || !glCombinerParameteriNV || !glCombinerInputNV || !glCombinerOutputNV ||
      !glFinalCombinerInputNV || !glEnable || !glDisable)
    return "Unable to initialize GL_NV_register_combiners";
  if (!glCombinerStageParameterfvNV)
    return "Unable to initialize GL_NV_register_combiners2";
  return nullptr;
}

const char* TextureShaderRefusal()
{
  if (!gbNVParseTSInitialized && !(Features() & RFT_TEXTURE_SHADER))
    return "Unable to initialize GL_NV_texture_shader";
  if (!glActiveTextureARB || !glTexEnvi || !glTexEnvf || !glTexEnvfv)
    return "Unable to initialize GL_NV_texture_shader";
  gbNVParseTSInitialized = 1;
  return nullptr;
}

// A script that selects texture units does so behind the unit cache's back: put the driver back
// on the unit the cache names, so that the cache holds and the next bind lands where it says.
void ResyncActiveUnit(GLenum driverUnit)
{
  CRender3DOpenGL* r = gpRenderOGL;
  if (!r || !glActiveTextureARB)
    return;
  GLenum cached = r->mnCurTMU ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB;
  if (driverUnit != cached)
    glActiveTextureARB(cached);
}

// ---- playback ----

class CStreamReader
{
public:
  explicit CStreamReader(const uint8_t* p) : mp(p) {}
  uint8_t Op() { return *mp++; }
  GLenum Enum() { return (GLenum)Bytes(2); }
  GLint Int() { return (GLint)Bytes(4); }
  GLboolean Bool() { return (GLboolean)Bytes(1); }
  GLfloat Float()
  {
    uint32_t bits = Bytes(4);
    GLfloat v;
    memcpy(&v, &bits, 4);
    return v;
  }
  const GLfloat* Floats()
  {
    for (GLfloat& f : mFloats)
      f = Float();
    return mFloats;
  }

private:
  uint32_t Bytes(int n)
  {
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
      v |= (uint32_t)mp[i] << (8 * i);
    mp += n;
    return v;
  }
  const uint8_t* mp;
  GLfloat mFloats[4];
};

// Arguments are read into records in order (braced initialisers evaluate left to right), then
// passed on.
struct SArgs3
{
  GLenum a, b, c;
};
}  // namespace

int GL_PlayStream(const uint8_t* stream)
{
  if (!stream)
    return 0;
  CStreamReader r(stream);
  GLenum lastUnit = 0;
  int result = 1;
  for (int op; (op = r.Op()) != GLS_END;)
  {
    switch (op)
    {
      case GLS_TEXENVI:
      {
        SArgs3 a{r.Enum(), r.Enum(), r.Enum()};
        glTexEnvi(a.a, a.b, (GLint)a.c);
        break;
      }
      case GLS_TEXENVF:
      {
        SArgs3 a{r.Enum(), r.Enum(), 0};
        glTexEnvf(a.a, a.b, r.Float());
        break;
      }
      case GLS_TEXENVFV:
      {
        SArgs3 a{r.Enum(), r.Enum(), 0};
        glTexEnvfv(a.a, a.b, r.Floats());
        break;
      }
      case GLS_ACTIVETEXTURE:
        lastUnit = r.Enum();
        glActiveTextureARB(lastUnit);
        break;
      case GLS_COMBINERINPUT:
      {
        GLenum a[6] = {r.Enum(), r.Enum(), r.Enum(), r.Enum(), r.Enum(), r.Enum()};
        glCombinerInputNV(a[0], a[1], a[2], a[3], a[4], a[5]);
        break;
      }
      case GLS_COMBINEROUTPUT:
      {
        GLenum a[7] = {r.Enum(), r.Enum(), r.Enum(), r.Enum(), r.Enum(), r.Enum(), r.Enum()};
        GLboolean b[3] = {r.Bool(), r.Bool(), r.Bool()};
        glCombinerOutputNV(a[0], a[1], a[2], a[3], a[4], a[5], a[6], b[0], b[1], b[2]);
        break;
      }
      case GLS_COMBINERPARAMETERFV:
      {
        GLenum pname = r.Enum();
        glCombinerParameterfvNV(pname, r.Floats());
        break;
      }
      case GLS_COMBINERPARAMETERI:
      {
        GLenum pname = r.Enum();
        glCombinerParameteriNV(pname, r.Int());
        break;
      }
      case GLS_FINALCOMBINERINPUT:
      {
        GLenum a[4] = {r.Enum(), r.Enum(), r.Enum(), r.Enum()};
        glFinalCombinerInputNV(a[0], a[1], a[2], a[3]);
        break;
      }
      case GLS_COMBINERSTAGEPARAMETERFV:
      {
        SArgs3 a{r.Enum(), r.Enum(), 0};
        glCombinerStageParameterfvNV(a.a, a.b, r.Floats());
        break;
      }
      case GLS_DISABLE: glDisable(r.Enum()); break;
      case GLS_ENABLE: glEnable(r.Enum()); break;
      default: result = 0; break;
    }
    if (!result)
      break;
  }
  if (lastUnit)
    ResyncActiveUnit(lastUnit);
  return result;
}

int nvparse(const char* script, TArray<uint8_t>* record)
{
  // Each call starts a fresh error list, refusals included, so that the list says what this
  // script did wrong and nothing older.
  NVParseClearErrors();
  char* text = strdup(script ? script : "");
  if (!text)
    return 0;
  bool combiners = !strncmp(text, "!!RC1.0", 7);
  bool shaders = !strncmp(text, "!!TS1.0", 7);
  const char* refusal = combiners ? CombinerRefusal()
                        : shaders ? TextureShaderRefusal()
                                  : "Invalid string. First 7 characters must be: !!RC1.0 or !!TS1.0";
  if (refusal)
  {
    NVParseAddError("%s", refusal);
    free(text);
    return 0;
  }

  // Run the parser on the program behind the header, through the recorders when recording.
  int ok;
  {
    CRecording recording(record);
    ok = combiners ? NVParseRegisterCombiners(text + 7, kDispatch, 1)
                   : NVParseTextureShader(text + 7, kDispatch, 1);
    if (ok && gbRecordFailed)
    {
      NVParseAddError("Out of memory recording the script");
      ok = 0;
    }
  }
  // A texture-shader program ends on unit 0.
  if (ok && shaders && !record)
    ResyncActiveUnit(GL_TEXTURE0_ARB);
  free(text);
  return ok;
}

void GL_PrintNVParseErrors()
{
  for (int i = 0; i < NVParseErrorCount(); i++)
    gpConsole->LevelPrintf(3, "%s", NVParseError(i));
}
