// The GL entry points through which the Direct3D 8 stand-in draws on Mesa, as one list: the
// table of pointers and its loader are made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/D3D8/D3D8.h"
#include "Platform/EGL/MesaEGL.h"

//      return  name                     parameters
#define D3D8_GL_FUNCS(F)                                                                        \
  F(void,   glNormal3f,              (GLfloat x, GLfloat y, GLfloat z))                         \
  F(void,   glColor4ub,              (GLubyte r, GLubyte g, GLubyte b, GLubyte a))              \
  F(void,   glSecondaryColor3ub,     (GLubyte r, GLubyte g, GLubyte b))                         \
  F(void,   glMultiTexCoord4f,       (GLenum unit, GLfloat s, GLfloat t, GLfloat r, GLfloat q)) \
  F(void,   glVertexPointer,         (GLint size, GLenum type, GLsizei stride, const GLvoid* p)) \
  F(void,   glNormalPointer,         (GLenum type, GLsizei stride, const GLvoid* p))            \
  F(void,   glColorPointer,          (GLint size, GLenum type, GLsizei stride, const GLvoid* p)) \
  F(void,   glSecondaryColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* p)) \
  F(void,   glTexCoordPointer,       (GLint size, GLenum type, GLsizei stride, const GLvoid* p)) \
  F(void,   glClientActiveTexture,   (GLenum unit))                                             \
  F(void,   glEnableClientState,     (GLenum array))                                            \
  F(void,   glDisableClientState,    (GLenum array))                                            \
  F(void,   glVertexAttribPointer,   (GLuint index, GLint size, GLenum type, GLboolean normalized, \
                                      GLsizei stride, const GLvoid* p))                         \
  F(void,   glEnableVertexAttribArray,  (GLuint index))                                         \
  F(void,   glDisableVertexAttribArray, (GLuint index))                                         \
  F(void,   glDrawArrays,            (GLenum mode, GLint first, GLsizei count))                 \
  F(void,   glDrawElementsBaseVertex, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices, \
                                      GLint baseVertex))                                        \
  F(void,   glActiveTexture,         (GLenum unit))                                             \
  F(void,   glMatrixMode,            (GLenum mode))                                             \
  F(void,   glLoadMatrixf,           (const GLfloat* m))                                        \
  F(void,   glMultMatrixf,           (const GLfloat* m))                                        \
  F(void,   glLoadIdentity,          ())                                                        \
  F(void,   glPushMatrix,            ())                                                        \
  F(void,   glPopMatrix,             ())                                                        \
  F(void,   glOrtho,                 (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f)) \
  F(void,   glViewport,              (GLint x, GLint y, GLsizei w, GLsizei h))                  \
  F(void,   glDepthRange,            (GLdouble n, GLdouble f))                                  \
  F(void,   glClipPlane,             (GLenum plane, const GLdouble* equation))                  \
  F(void,   glDepthFunc,             (GLenum func))                                             \
  F(void,   glBlendFunc,             (GLenum src, GLenum dst))                                  \
  F(void,   glAlphaFunc,             (GLenum func, GLclampf ref))                               \
  F(void,   glCullFace,              (GLenum face))                                             \
  F(void,   glFrontFace,             (GLenum mode))                                             \
  F(void,   glPolygonMode,           (GLenum face, GLenum mode))                                \
  F(void,   glPolygonOffset,         (GLfloat factor, GLfloat units))                           \
  F(void,   glShadeModel,            (GLenum mode))                                             \
  F(void,   glFogi,                  (GLenum name, GLint value))                                \
  F(void,   glFogf,                  (GLenum name, GLfloat value))                              \
  F(void,   glFogfv,                 (GLenum name, const GLfloat* value))                       \
  F(void,   glStencilFunc,           (GLenum func, GLint ref, GLuint mask))                     \
  F(void,   glStencilOp,             (GLenum fail, GLenum zfail, GLenum zpass))                 \
  F(void,   glTexEnvi,               (GLenum target, GLenum name, GLint value))                 \
  F(void,   glTexEnvfv,              (GLenum target, GLenum name, const GLfloat* value))        \
  F(void,   glTexGeni,               (GLenum coord, GLenum name, GLint value))                  \
  F(void,   glTexGenfv,              (GLenum coord, GLenum name, const GLfloat* value))         \
  F(void,   glTexParameteri,         (GLenum target, GLenum name, GLint value))                 \
  F(void,   glTexParameterf,         (GLenum target, GLenum name, GLfloat value))               \
  F(void,   glGenTextures,           (GLsizei n, GLuint* names))                                \
  F(void,   glDeleteTextures,        (GLsizei n, const GLuint* names))                          \
  F(void,   glBindTexture,           (GLenum target, GLuint name))                              \
  F(void,   glPixelStorei,           (GLenum name, GLint value))                                \
  F(void,   glTexImage2D,            (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, \
                                      GLint border, GLenum format, GLenum type, const GLvoid* data)) \
  F(void,   glCompressedTexImage2D,  (GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, \
                                      GLint border, GLsizei bytes, const GLvoid* data))

// Render targets and fixed-function lighting.
#define D3D8_GL_TARGET_FUNCS(F)                                                                 \
  F(void,   glGenFramebuffers,       (GLsizei n, GLuint* names))                                \
  F(void,   glDeleteFramebuffers,    (GLsizei n, const GLuint* names))                          \
  F(void,   glBindFramebuffer,       (GLenum target, GLuint name))                              \
  F(void,   glFramebufferTexture2D,  (GLenum target, GLenum attachment, GLenum textarget,       \
                                      GLuint texture, GLint level))                             \
  F(GLenum, glCheckFramebufferStatus, (GLenum target))                                          \
  F(void,   glLightfv,               (GLenum light, GLenum name, const GLfloat* value))         \
  F(void,   glLightf,                (GLenum light, GLenum name, GLfloat value))                \
  F(void,   glLightModelfv,          (GLenum name, const GLfloat* value))                       \
  F(void,   glLightModeli,           (GLenum name, GLint value))                                \
  F(void,   glMaterialfv,            (GLenum face, GLenum name, const GLfloat* value))          \
  F(void,   glMaterialf,             (GLenum face, GLenum name, GLfloat value))                 \
  F(void,   glColorMaterial,         (GLenum face, GLenum mode))                                \
  F(void,   glGenBuffers,            (GLsizei n, GLuint* names))                                \
  F(void,   glDeleteBuffers,         (GLsizei n, const GLuint* names))                          \
  F(void,   glBindBuffer,            (GLenum target, GLuint name))                              \
  F(void,   glBufferData,            (GLenum target, ptrdiff_t bytes, const GLvoid* data, GLenum usage))

struct SD3D8GL
{
#define D3D8_GL_POINTER(ret, name, params) ret(*name) params = nullptr;
  D3D8_GL_FUNCS(D3D8_GL_POINTER)
  D3D8_GL_TARGET_FUNCS(D3D8_GL_POINTER)
#undef D3D8_GL_POINTER
  bool mbS3TC = false;   // Mesa decodes DXT itself
  bool mbAnisotropic = false;   // Mesa filters anisotropically
  bool mbPackInvert = false;    // Mesa packs read rows top row first on asking (GL_MESA_pack_invert)
};

// The bits of IDirect3DDevice8::mnArrays: the fixed function's arrays, a unit's coordinates from
// bit 8, a vertex shader's input register from bit 16.
enum EDrawArrays : unsigned
{
  eDA_Vertex = 1, eDA_Normal = 2, eDA_Colour = 4, eDA_Secondary = 8, eDA_TexCoord0 = 0x100,
  eDA_Register0 = 0x10000
};

// Direct3D samples a pixel at its whole coordinates, GL half a pixel on: screen (pre-transformed)
// vertices move half a pixel right and down. On a sample that lies on an edge GL decides rows the
// other way (Direct3D fills a top edge and not a bottom one): rows move a 256th of a pixel less,
// so such a sample falls inside under a top edge and outside over a bottom one, as in Direct3D.
// Transformed geometry keeps GL's centres, so that Quillax's frames compare with Parvane's pixel
// by pixel: with Direct3D's, every edge and point of a world moves half a pixel against
// Parvane's.
const float kD3DRowTie = 1.0f / 256.0f;

// Where an array starts as GL takes it: an address in memory, or an offset in the bound buffer
// where `base` stands for one.
inline const void* ArrayAddress(const BYTE* base, size_t offset)
{
  return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + offset);
}

// Whether a depth format has stencil bits.
bool D3D8HasStencil(D3DFORMAT format);

// Bytes of the memory a surface of the format takes, or of `levels` levels of a mip chain
// (0: the full chain), without row padding.
uint64_t D3D8SurfaceBytes(D3DFORMAT format, UINT width, UINT height, UINT levels = 1);

// The entry points, bound at the first call with a current context; null when any is missing.
SD3D8GL* D3D8GL();

// Binds a framebuffer object of the current context for drawing and reading (0: the pbuffer).
void D3D8BindFramebuffer(unsigned name);
// A level as RGBA rows, top row first (P8 levels read a white palette).
void D3D8LevelToRGBA(const IDirect3DSurface8& level, std::vector<BYTE>& rgba);
