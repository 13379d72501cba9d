/*
 * Records OpenGL and WGL calls in the renderer's log by swapping the dispatch table's slots for
 * wrappers. Switching the log on saves every slot into gGLSavedTable and puts a wrapper into each
 * slot that holds an entry. Each wrapper prints a line, when gpRender is set, and then calls the
 * saved entry, so the saved table must stay filled while the log is on. Forty-seven wrappers print
 * their arguments, with enumerants named through small value tables; every other entry prints its
 * name alone. Switching off writes the saved table back into the slots, and GLLogReset and
 * GLClearSlot keep that table from holding entries that no longer belong in a slot.
 */
#include "RenderDll/Parvane_dll/GLLog.h"

#include <cstring>

#include "RenderDll/Parvane_dll/GLRender.h"

// Nonzero while the slots hold wrappers; it keeps the raw value given to mfSetGLLog, so any
// nonzero value counts as on.
int gbGLLogOn;
// The real entry points, indexed like the slots and saved when the log is switched on: the
// wrappers call through them, and switching off writes them back. All null after GLLogReset.
void* gGLSavedTable[NUM_GL_ENTRIES];

namespace
{
// One enumerant and its spelling. Name searches each table in order, so a value listed twice in
// one table would print its first name.
struct SNamedValue
{
  unsigned int mValue;
  const char* mName;
};
// Stringizes the constant's own spelling, so the printed name is exactly the name written in the
// table.
#define N(value) {value, #value}

const SNamedValue kPrimitives[] = {N(GL_POINTS), N(GL_LINES), N(GL_LINE_LOOP), N(GL_LINE_STRIP),
                                   N(GL_TRIANGLES), N(GL_TRIANGLE_STRIP), N(GL_TRIANGLE_FAN),
                                   N(GL_QUADS), N(GL_QUAD_STRIP), N(GL_POLYGON)};
const SNamedValue kComparisons[] = {N(GL_NEVER), N(GL_LESS), N(GL_EQUAL), N(GL_LEQUAL),
                                    N(GL_GREATER), N(GL_NOTEQUAL), N(GL_GEQUAL), N(GL_ALWAYS)};
const SNamedValue kBlends[] = {N(GL_ZERO), N(GL_ONE), N(GL_SRC_COLOR), N(GL_ONE_MINUS_SRC_COLOR),
                               N(GL_SRC_ALPHA), N(GL_ONE_MINUS_SRC_ALPHA), N(GL_DST_ALPHA),
                               N(GL_ONE_MINUS_DST_ALPHA), N(GL_DST_COLOR),
                               N(GL_ONE_MINUS_DST_COLOR), N(GL_SRC_ALPHA_SATURATE)};
const SNamedValue kDataTypes[] = {N(GL_BYTE), N(GL_UNSIGNED_BYTE), N(GL_SHORT),
                                  N(GL_UNSIGNED_SHORT), N(GL_INT), N(GL_UNSIGNED_INT),
                                  N(GL_FLOAT), N(GL_DOUBLE)};
const SNamedValue kClientArrays[] = {N(GL_VERTEX_ARRAY), N(GL_NORMAL_ARRAY), N(GL_COLOR_ARRAY),
                                     N(GL_TEXTURE_COORD_ARRAY), N(GL_VERTEX_ARRAY_RANGE_NV)};
const SNamedValue kFaces[] = {N(GL_FRONT), N(GL_BACK), N(GL_FRONT_AND_BACK)};
const SNamedValue kMatrices[] = {N(GL_MODELVIEW), N(GL_PROJECTION), N(GL_TEXTURE)};
const SNamedValue kLists[] = {N(GL_COMPILE), N(GL_COMPILE_AND_EXECUTE)};
const SNamedValue kStencilOps[] = {N(GL_ZERO), N(GL_KEEP), N(GL_REPLACE), N(GL_INCR), N(GL_DECR)};
const SNamedValue kAccumOps[] = {N(GL_ACCUM), N(GL_LOAD), N(GL_RETURN), N(GL_MULT), N(GL_ADD)};
const SNamedValue kUnits[] = {N(GL_TEXTURE0_ARB), N(GL_TEXTURE1_ARB), N(GL_TEXTURE2_ARB),
                              N(GL_TEXTURE3_ARB)};
const SNamedValue kFences[] = {N(GL_ALL_COMPLETED_NV)};
// Clip planes and lights after the first are spelled out by hand, because N(GL_CLIP_PLANE0 + 1)
// would print the expression rather than GL_CLIP_PLANE1.
const SNamedValue kCapabilities[] = {
    N(GL_POINT_SMOOTH), N(GL_LINE_SMOOTH), N(GL_LINE_STIPPLE), N(GL_POLYGON_STIPPLE),
    N(GL_CULL_FACE), N(GL_LIGHTING), N(GL_COLOR_MATERIAL), N(GL_FOG), N(GL_DEPTH_TEST),
    N(GL_STENCIL_TEST), N(GL_ALPHA_TEST), N(GL_DITHER), N(GL_BLEND), N(GL_INDEX_LOGIC_OP),
    N(GL_COLOR_LOGIC_OP), N(GL_SCISSOR_TEST), N(GL_TEXTURE_1D), N(GL_TEXTURE_2D),
    {GL_CLIP_PLANE0, "GL_CLIP_PLANE0"}, {GL_CLIP_PLANE0 + 1, "GL_CLIP_PLANE1"},
    {GL_CLIP_PLANE0 + 2, "GL_CLIP_PLANE2"}, {GL_CLIP_PLANE0 + 3, "GL_CLIP_PLANE3"},
    {GL_CLIP_PLANE0 + 4, "GL_CLIP_PLANE4"}, {GL_CLIP_PLANE0 + 5, "GL_CLIP_PLANE5"},
    {GL_LIGHT0, "GL_LIGHT0"}, {GL_LIGHT0 + 1, "GL_LIGHT1"}, {GL_LIGHT0 + 2, "GL_LIGHT2"},
    {GL_LIGHT0 + 3, "GL_LIGHT3"}, {GL_LIGHT0 + 4, "GL_LIGHT4"}, {GL_LIGHT0 + 5, "GL_LIGHT5"},
    {GL_LIGHT0 + 6, "GL_LIGHT6"}, {GL_LIGHT0 + 7, "GL_LIGHT7"}, N(GL_POLYGON_OFFSET_FILL),
    N(GL_VERTEX_ARRAY), N(GL_NORMAL_ARRAY), N(GL_COLOR_ARRAY), N(GL_TEXTURE_COORD_ARRAY)};
#undef N
// Guards the hand-written list: adding or dropping an entry changes this count.
static_assert(sizeof(kCapabilities) / sizeof(kCapabilities[0]) == 37, "37 named capabilities");

// A linear search of one table. A value that is not in it, such as GL_TEXTURE4_ARB for kUnits,
// prints as "Unknown" rather than as a number.
template <size_t n>
const char* Name(const SNamedValue (&set)[n], unsigned int value)
{
  for (const SNamedValue& v : set)
    if (v.mValue == value)
      return v.mName;
  return "Unknown";
}

template <class... A>
void Line(const char* format, A... args)
{
  // Without a renderer nothing is printed, but the wrapped call still goes through.
  if (gpRender)
    gpRender->mfLog(format, args...);
}

// The real entry point behind a wrapper.
template <class F>
F Real(int entry)
{
  // The saved address is copied bitwise into the function type, as the slots themselves are. It is
  // read at each call, so it must stay in the saved table for as long as a wrapper can still be
  // reached.
  F f;
  memcpy(&f, &gGLSavedTable[entry], sizeof(f));
  return f;
}

// The wrapper of every entry point that prints its name alone.
template <int I, class F>
struct SLogWrapper;
template <int I, class R, class... A>
struct SLogWrapper<I, R(APIENTRY*)(A...)>
{
  static R APIENTRY Call(A... args)
  {
    // The name comes from the dispatch list by index, so one template serves every entry without a
    // name of its own.
    Line("%s\n", GLEntryName(I));
    return Real<R (*)(A...)>(I)(args...);
  }
};

// The wrappers that show their arguments.
#define REAL(name) Real<PFN_##name>(GLE_##name)

// Each wrapper prints first and calls second, so the order of the lines is the order of the calls.
void APIENTRY Log_glAccum(GLenum op, GLfloat value)
{
  // Floats are widened to double explicitly, because %f reads a double.
  Line("%s (%s, %f)\n", "glAccum", Name(kAccumOps, op), (double)value);
  REAL(glAccum)(op, value);
}
void APIENTRY Log_glAlphaFunc(GLenum func, GLclampf ref)
{
  Line("%s (%s, %f)\n", "glAlphaFunc", Name(kComparisons, func), (double)ref);
  REAL(glAlphaFunc)(func, ref);
}
void APIENTRY Log_glArrayElement(GLint i)
{
  Line("%s (0x%x)\n", "glArrayElement", i);
  REAL(glArrayElement)(i);
}
void APIENTRY Log_glBegin(GLenum mode)
{
  Line("%s (%s)\n", "glBegin", Name(kPrimitives, mode));
  REAL(glBegin)(mode);
}
void APIENTRY Log_glBindTexture(GLenum target, GLuint texture)
{
  // The target and the texture name are printed as raw hex, not looked up in a table.
  Line("%s (0x%x, 0x%x)\n", "glBindTexture", target, texture);
  REAL(glBindTexture)(target, texture);
}
void APIENTRY Log_glBlendFunc(GLenum sfactor, GLenum dfactor)
{
  Line("%s (%s, %s)\n", "glBlendFunc", Name(kBlends, sfactor), Name(kBlends, dfactor));
  REAL(glBlendFunc)(sfactor, dfactor);
}
void APIENTRY Log_glCallList(GLuint list)
{
  Line("%s (0x%x)\n", "glCallList", list);
  REAL(glCallList)(list);
}
void APIENTRY Log_glClear(GLbitfield mask)
{
  // The mask is printed as its raw bit value, not split into named bits.
  Line("%s (0x%x)\n", "glClear", mask);
  REAL(glClear)(mask);
}
void APIENTRY Log_glClearAccum(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
  Line("%s (%f, %f, %f, %f)\n", "glClearAccum", (double)r, (double)g, (double)b, (double)a);
  REAL(glClearAccum)(r, g, b, a);
}
void APIENTRY Log_glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a)
{
  Line("%s (%f, %f, %f, %f)\n", "glClearColor", (double)r, (double)g, (double)b, (double)a);
  REAL(glClearColor)(r, g, b, a);
}
// The depth is a double: shown as one, not as half of its bits.
void APIENTRY Log_glClearDepth(GLclampd depth)
{
  Line("%s (%f)\n", "glClearDepth", depth);
  REAL(glClearDepth)(depth);
}
void APIENTRY Log_glColor3f(GLfloat r, GLfloat g, GLfloat b)
{
  Line("%s (%f, %f, %f)\n", "glColor3f", (double)r, (double)g, (double)b);
  REAL(glColor3f)(r, g, b);
}
void APIENTRY Log_glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
  Line("%s (%f, %f, %f, %f)\n", "glColor4f", (double)r, (double)g, (double)b, (double)a);
  REAL(glColor4f)(r, g, b, a);
}
void APIENTRY Log_glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
  Line("%s (%d, %d, %d, %d)\n", "glColorMask", r, g, b, a);
  REAL(glColorMask)(r, g, b, a);
}
// Pointer arguments print as MEM: neither the address nor the data behind it is shown.
void APIENTRY Log_glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)
{
  Line("%s (%d, %s, %d, MEM)\n", "glColorPointer", size, Name(kDataTypes, type), stride);
  REAL(glColorPointer)(size, type, stride, pointer);
}
void APIENTRY Log_glCullFace(GLenum mode)
{
  Line("%s (%s)\n", "glCullFace", Name(kFaces, mode));
  REAL(glCullFace)(mode);
}
void APIENTRY Log_glDeleteTextures(GLsizei n, const GLuint* textures)
{
  Line("%s (%d, MEM)\n", "glDeleteTextures", n);
  REAL(glDeleteTextures)(n, textures);
}
void APIENTRY Log_glDepthFunc(GLenum func)
{
  Line("%s (%s)\n", "glDepthFunc", Name(kComparisons, func));
  REAL(glDepthFunc)(func);
}
void APIENTRY Log_glDepthMask(GLboolean flag)
{
  Line("%s (%d)\n", "glDepthMask", flag);
  REAL(glDepthMask)(flag);
}
void APIENTRY Log_glDepthRange(GLclampd zNear, GLclampd zFar)
{
  Line("%s (%f, %f)\n", "glDepthRange", zNear, zFar);
  REAL(glDepthRange)(zNear, zFar);
}
void APIENTRY Log_glDisable(GLenum cap)
{
  // Capabilities use the shared table of 37 names, which GLLog_CapName also offers outside the
  // wrappers.
  Line("%s (%s)\n", "glDisable", GLLog_CapName(cap));
  REAL(glDisable)(cap);
}
void APIENTRY Log_glDisableClientState(GLenum array)
{
  Line("%s (%s)\n", "glDisableClientState", Name(kClientArrays, array));
  REAL(glDisableClientState)(array);
}
void APIENTRY Log_glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)
{
  Line("%s (%s, %d, %s, MEM)\n", "glDrawElements", Name(kPrimitives, mode), count,
       Name(kDataTypes, type));
  REAL(glDrawElements)(mode, count, type, indices);
}
void APIENTRY Log_glEnable(GLenum cap)
{
  Line("%s (%s)\n", "glEnable", GLLog_CapName(cap));
  REAL(glEnable)(cap);
}
void APIENTRY Log_glEnableClientState(GLenum array)
{
  Line("%s (%s)\n", "glEnableClientState", Name(kClientArrays, array));
  REAL(glEnableClientState)(array);
}
void APIENTRY Log_glMatrixMode(GLenum mode)
{
  Line("%s (%s)\n", "glMatrixMode", Name(kMatrices, mode));
  REAL(glMatrixMode)(mode);
}
void APIENTRY Log_glNewList(GLuint list, GLenum mode)
{
  // The list is printed in decimal here, while glCallList prints it in hex.
  Line("%s (%d, %s)\n", "glNewList", list, Name(kLists, mode));
  REAL(glNewList)(list, mode);
}
void APIENTRY Log_glNormal3d(GLdouble x, GLdouble y, GLdouble z)
{
  Line("%s (%f, %f, %f)\n", "glNormal3d", x, y, z);
  REAL(glNormal3d)(x, y, z);
}
void APIENTRY Log_glNormal3f(GLfloat x, GLfloat y, GLfloat z)
{
  Line("%s (%f, %f, %f)\n", "glNormal3f", (double)x, (double)y, (double)z);
  REAL(glNormal3f)(x, y, z);
}
void APIENTRY Log_glNormalPointer(GLenum type, GLsizei stride, const GLvoid* pointer)
{
  Line("%s (%s, %d, MEM)\n", "glNormalPointer", Name(kDataTypes, type), stride);
  REAL(glNormalPointer)(type, stride, pointer);
}
void APIENTRY Log_glPolygonOffset(GLfloat factor, GLfloat units)
{
  Line("%s (%f, %f)\n", "glPolygonOffset", (double)factor, (double)units);
  REAL(glPolygonOffset)(factor, units);
}
void APIENTRY Log_glScaled(GLdouble x, GLdouble y, GLdouble z)
{
  Line("%s (%f, %f, %f)\n", "glScaled", x, y, z);
  REAL(glScaled)(x, y, z);
}
void APIENTRY Log_glScalef(GLfloat x, GLfloat y, GLfloat z)
{
  Line("%s (%f, %f, %f)\n", "glScalef", (double)x, (double)y, (double)z);
  REAL(glScalef)(x, y, z);
}
void APIENTRY Log_glScissor(GLint x, GLint y, GLsizei w, GLsizei h)
{
  Line("%s (%d, %d, %d, %d)\n", "glScissor", x, y, w, h);
  REAL(glScissor)(x, y, w, h);
}
void APIENTRY Log_glStencilFunc(GLenum func, GLint ref, GLuint mask)
{
  Line("%s (%s, %d, 0x%x)\n", "glStencilFunc", Name(kComparisons, func), ref, mask);
  REAL(glStencilFunc)(func, ref, mask);
}
void APIENTRY Log_glStencilMask(GLuint mask)
{
  Line("%s (0x%x)\n", "glStencilMask", mask);
  REAL(glStencilMask)(mask);
}
void APIENTRY Log_glStencilOp(GLenum fail, GLenum zfail, GLenum zpass)
{
  Line("%s (%s, %s, %s)\n", "glStencilOp", Name(kStencilOps, fail), Name(kStencilOps, zfail),
       Name(kStencilOps, zpass));
  REAL(glStencilOp)(fail, zfail, zpass);
}
void APIENTRY Log_glTexCoord2f(GLfloat s, GLfloat t)
{
  Line("%s (%f, %f)\n", "glTexCoord2f", (double)s, (double)t);
  REAL(glTexCoord2f)(s, t);
}
void APIENTRY Log_glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)
{
  Line("%s (%d, %s, %d, MEM)\n", "glTexCoordPointer", size, Name(kDataTypes, type), stride);
  REAL(glTexCoordPointer)(size, type, stride, pointer);
}
void APIENTRY Log_glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)
{
  Line("%s (%d, %s, %d, MEM)\n", "glVertexPointer", size, Name(kDataTypes, type), stride);
  REAL(glVertexPointer)(size, type, stride, pointer);
}
void APIENTRY Log_glViewport(GLint x, GLint y, GLsizei w, GLsizei h)
{
  Line("%s (%d, %d, %d, %d)\n", "glViewport", x, y, w, h);
  REAL(glViewport)(x, y, w, h);
}
void APIENTRY Log_glLockArraysEXT(GLint first, GLsizei count)
{
  Line("%s (%d, %d)\n", "glLockArraysEXT", first, count);
  REAL(glLockArraysEXT)(first, count);
}
// The driver's result is passed back unchanged.
BOOL APIENTRY Log_wglSwapIntervalEXT(int interval)
{
  Line("%s (%d)\n", "wglSwapIntervalEXT", interval);
  return REAL(wglSwapIntervalEXT)(interval);
}
void APIENTRY Log_glActiveTextureARB(GLenum texture)
{
  // Only units 0 to 3 are named; a higher unit prints as "Unknown".
  Line("%s (%s)\n", "glActiveTextureARB", Name(kUnits, texture));
  REAL(glActiveTextureARB)(texture);
}
void APIENTRY Log_glClientActiveTextureARB(GLenum texture)
{
  Line("%s (%s)\n", "glClientActiveTextureARB", Name(kUnits, texture));
  REAL(glClientActiveTextureARB)(texture);
}
void APIENTRY Log_glFinishFenceNV(GLuint fence)
{
  Line("%s (%d)\n", "glFinishFenceNV", fence);
  REAL(glFinishFenceNV)(fence);
}
void APIENTRY Log_glSetFenceNV(GLuint fence, GLenum condition)
{
  // Only GL_ALL_COMPLETED_NV is named; any other condition prints as "Unknown".
  Line("%s (%d, %s)\n", "glSetFenceNV", fence, Name(kFences, condition));
  REAL(glSetFenceNV)(fence, condition);
}
#undef REAL

// Pairs an entry index with its argument-showing wrapper, to be laid over the name-only table.
struct SWrapper
{
  int mEntry;
  void* mpWrapper;
};
#define W(name) {GLE_##name, (void*)&Log_##name}
// Each item is placed by its GLE_ index, so the order here does not matter; an entry listed twice
// would keep its later wrapper.
const SWrapper kArgumentWrappers[] = {
    W(glAccum), W(glAlphaFunc), W(glArrayElement), W(glBegin), W(glBindTexture), W(glBlendFunc),
    W(glCallList), W(glClear), W(glClearAccum), W(glClearColor), W(glClearDepth), W(glColor3f),
    W(glColor4f), W(glColorMask), W(glColorPointer), W(glCullFace), W(glDeleteTextures),
    W(glDepthFunc), W(glDepthMask), W(glDepthRange), W(glDisable), W(glDisableClientState),
    W(glDrawElements), W(glEnable), W(glEnableClientState), W(glMatrixMode), W(glNewList),
    W(glNormal3d), W(glNormal3f), W(glNormalPointer), W(glPolygonOffset), W(glScaled),
    W(glScalef), W(glScissor), W(glStencilFunc), W(glStencilMask), W(glStencilOp),
    W(glTexCoord2f), W(glTexCoordPointer), W(glVertexPointer), W(glViewport),
    W(glLockArraysEXT), W(wglSwapIntervalEXT), W(glActiveTextureARB),
    W(glClientActiveTextureARB), W(glFinishFenceNV), W(glSetFenceNV)};
#undef W
// Guards the hand-written list against an entry being added or dropped without notice.
static_assert(sizeof(kArgumentWrappers) / sizeof(kArgumentWrappers[0]) == 47,
              "47 entry points show their arguments");

// Every entry's wrapper, in list order.
struct SWrapperTable
{
  // Every entry first gets its name-only wrapper, generated from the same list as the slots, so
  // index i here is slot i.
  void* mProcs[NUM_GL_ENTRIES] = {
#define GL_GROUP(group)
#define GL_FUNC(group, ret, name, params) (void*)&SLogWrapper<GLE_##name, PFN_##name>::Call,
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP
  };
  // The argument wrappers then replace the name-only ones for their 47 entries.
  SWrapperTable()
  {
    for (const SWrapper& w : kArgumentWrappers)
      mProcs[w.mEntry] = w.mpWrapper;
  }
};
// Built on first use, which is the first time the log is switched on; later switches reuse the
// same table.
const SWrapperTable& Wrappers()
{
  static const SWrapperTable table;
  return table;
}
}  // namespace

const char* GLLog_CapName(unsigned int capability)
{
  return Name(kCapabilities, capability);
}

// Forgets the saved entries without writing them into the slots. mfUnloadLibrary has already
// nulled the slots, and with the flag at 0 a later switch-off returns at once.
void GLLogReset()
{
  gbGLLogOn = 0;
  memset(gGLSavedTable, 0, sizeof(gGLSavedTable));
}

// Empties one slot. With the log on, the saved entry is emptied too; otherwise switching off would
// write the old entry back into the slot.
void GLClearSlot(int entry)
{
  GLSetSlot(entry, nullptr);
  if (gbGLLogOn)
    gGLSavedTable[entry] = nullptr;
}

void CRender3DOpenGL::mfSetGLLog(int on)
{
  // Compared as truth values, so asking for on twice, or 1 and then 2, does nothing. A second save
  // would copy the wrappers into the saved table, and each wrapper would then call itself.
  if ((on != 0) == (gbGLLogOn != 0))
    return;
  gbGLLogOn = on;
  if (on)
  {
    const SWrapperTable& wrappers = Wrappers();
    for (int i = 0; i < NUM_GL_ENTRIES; i++)
    {
      // Every slot is saved, null ones included, so switching off gives back exactly the table
      // found here.
      gGLSavedTable[i] = GLGetSlot(i);
      // A missing entry stays missing, so that callers that test the slot still see it.
      if (gGLSavedTable[i])
        GLSetSlot(i, wrappers.mProcs[i]);
    }
  }
  else
    for (int i = 0; i < NUM_GL_ENTRIES; i++)
      GLSetSlot(i, gGLSavedTable[i]);
}
