// The dispatch of a parse that reaches no driver: every entry takes its arguments, reads each
// array it is given, and does nothing.
#include "Platform/nvparse/nvparse.h"

namespace
{
// Where the arrays are read to: a read past one shows under the sanitizers.
volatile float gSink;

void Touch(const GLfloat* v)
{
  for (int i = 0; i < 4; i++)
    gSink = v[i];
}

void APIENTRY NoGL_glTexEnvi(GLenum, GLenum, GLint) {}
void APIENTRY NoGL_glTexEnvf(GLenum, GLenum, GLfloat) {}
void APIENTRY NoGL_glTexEnvfv(GLenum, GLenum, const GLfloat* v) { Touch(v); }
void APIENTRY NoGL_glActiveTextureARB(GLenum) {}
void APIENTRY NoGL_glCombinerInputNV(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum) {}
void APIENTRY NoGL_glCombinerOutputNV(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLboolean,
                                      GLboolean, GLboolean) {}
void APIENTRY NoGL_glCombinerParameterfvNV(GLenum, const GLfloat* v) { Touch(v); }
void APIENTRY NoGL_glCombinerParameteriNV(GLenum, GLint) {}
void APIENTRY NoGL_glFinalCombinerInputNV(GLenum, GLenum, GLenum, GLenum) {}
void APIENTRY NoGL_glCombinerStageParameterfvNV(GLenum, GLenum, const GLfloat* v) { Touch(v); }
void APIENTRY NoGL_glDisable(GLenum) {}
void APIENTRY NoGL_glEnable(GLenum) {}

// The slots, as a renderer's dispatch table holds them.
#define NVPARSE_NOGL_SLOT(name, params) void(APIENTRY* gSlot_##name) params = &NoGL_##name;
NVPARSE_GL_ENTRIES(NVPARSE_NOGL_SLOT)
#undef NVPARSE_NOGL_SLOT

const SNVParseGL kNoGL = {
#define NVPARSE_NOGL_ADDRESS(name, params) &gSlot_##name,
    NVPARSE_GL_ENTRIES(NVPARSE_NOGL_ADDRESS)
#undef NVPARSE_NOGL_ADDRESS
};
}  // namespace

const SNVParseGL& NVParseNoGL()
{
  return kNoGL;
}
