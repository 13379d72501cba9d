// Arbitrary text through one of the two pixel-shader script parsers (YELVAR_NVPARSE_LANGUAGE:
// NVParseRegisterCombiners or NVParseTextureShader), its calls landing in stubs that read every
// argument array: never a read past the text, never a hang, never more error lines than kept.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Platform/nvparse/nvparse.h"

namespace
{
volatile float gSink;

void Touch(const GLfloat* v)
{
  for (int i = 0; i < 4; i++)
    gSink = v[i];
}

void APIENTRY Stub_glTexEnvi(GLenum, GLenum, GLint) {}
void APIENTRY Stub_glTexEnvf(GLenum, GLenum, GLfloat) {}
void APIENTRY Stub_glTexEnvfv(GLenum, GLenum, const GLfloat* v) { Touch(v); }
void APIENTRY Stub_glActiveTextureARB(GLenum) {}
void APIENTRY Stub_glCombinerInputNV(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum) {}
void APIENTRY Stub_glCombinerOutputNV(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLboolean,
                                      GLboolean, GLboolean) {}
void APIENTRY Stub_glCombinerParameterfvNV(GLenum, const GLfloat* v) { Touch(v); }
void APIENTRY Stub_glCombinerParameteriNV(GLenum, GLint) {}
void APIENTRY Stub_glFinalCombinerInputNV(GLenum, GLenum, GLenum, GLenum) {}
void APIENTRY Stub_glCombinerStageParameterfvNV(GLenum, GLenum, const GLfloat* v) { Touch(v); }
void APIENTRY Stub_glDisable(GLenum) {}
void APIENTRY Stub_glEnable(GLenum) {}

// The slots, as a renderer's dispatch table holds them.
#define NVPARSE_STUB_SLOT(name, params) void(APIENTRY* gSlot_##name) params = &Stub_##name;
NVPARSE_GL_ENTRIES(NVPARSE_STUB_SLOT)
#undef NVPARSE_STUB_SLOT

const SNVParseGL kStubs = {
#define NVPARSE_STUB_ADDRESS(name, params) &gSlot_##name,
    NVPARSE_GL_ENTRIES(NVPARSE_STUB_ADDRESS)
#undef NVPARSE_STUB_ADDRESS
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Exactly the text and its NUL, so a read past the end is caught.
  char* text = (char*)malloc(size + 1);
  memcpy(text, data, size);
  text[size] = 0;
  NVParseClearErrors();
  int ok = YELVAR_NVPARSE_LANGUAGE(text, kStubs, 1);
  if ((ok && NVParseErrorCount()) || NVParseErrorCount() > NVPARSE_MAX_ERRORS)
    abort();
  for (int i = 0; i < NVParseErrorCount(); i++)
  {
    // Every error is a line of its own with some text before its newline.
    const size_t n = strlen(NVParseError(i));
    if (n < 2 || NVParseError(i)[n - 1] != '\n')
      abort();
  }
  free(text);
  return 0;
}
