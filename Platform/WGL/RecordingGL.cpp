/*
 * Implements the recording driver behind RecordingGL(). GLFuncs.h is expanded several times into
 * entry-point types, indices, names and a table in which every entry appends a text line to
 * gRec.mCalls and answers zero. Hand-written Rec_ functions replace the entries that must answer
 * queries, hand out names, record array contents or reach GDI32. Export serves lookups by name
 * once RegisterRecordingGL hands it to RegisterStandInModule, and Rec_wglGetProcAddress serves
 * extension lookups; both index the same SProcTable and honour mMissing. All state lives in one
 * SRecordingGL, which tests set before the calls and read after them.
 */
#include "Platform/WGL/RecordingGL.h"

#include "Platform/Win32/Immortal.h"

#include <cstring>
#include <utility>

#include "Platform/WGL/WGL.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Windows.h"

namespace
{
// Never destroyed: a renderer closed at exit still finds it.
SRecordingGL& gRec = MakeImmortal<SRecordingGL>();

// First expansion: a pointer type RPFN_name for each entry. GL_GROUP expands to nothing in every
// pass.
#define GL_GROUP(group)
#define GL_FUNC(group, ret, name, params) typedef ret(APIENTRY* RPFN_##name) params;
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP

// Second expansion: RI_name is each entry's position in GLFuncs.h, and NUM_ENTRIES is their count.
enum
{
#define GL_GROUP(group)
#define GL_FUNC(group, ret, name, params) RI_##name,
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP
  NUM_ENTRIES
};

struct SEntry
{
  const char* mName;
  const char* mGroup;
};
// Third expansion, in the same order as the enum, so kEntries[RI_x] holds the name and group of x
// as strings.
const SEntry kEntries[NUM_ENTRIES] = {
#define GL_GROUP(group)
#define GL_FUNC(group, ret, name, params) {#name, #group},
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP
};

// Formats nothing while recording is off, so benchmarks pay only the flag test.
template <class... A>
void Record(const char* name, A... args)
{
  if (!gRec.mbRecording)
    return;
  gRec.mCalls.push_back(GLCallText(name, args...));
}

// Every entry point: records the call and answers zero.
template <int I, class F>
struct SRecorder;
// The partial specialisation matches the entry's pointer type, so Call has exactly the entry's
// parameters and return type and its address can stand in the table. R() gives 0 or null.
template <int I, class R, class... A>
struct SRecorder<I, R(APIENTRY*)(A...)>
{
  static R APIENTRY Call(A... args)
  {
    Record(kEntries[I].mName, args...);
    if constexpr (!std::is_void_v<R>)
      return R();
  }
};

// The entries that answer something.
const GLubyte* APIENTRY Rec_glGetString(GLenum name)
{
  // The returned pointers point into gRec's strings, so they stay valid until a test changes those
  // strings or calls ResetRecordingGL.
  Record("glGetString", name);
  if (gRec.mbNullStrings)
    return nullptr;
  // Any other name gives null.
  const std::string* s = name == GL_EXTENSIONS ? &gRec.mExtensions
                         : name == GL_RENDERER ? &gRec.mRenderer
                         : name == GL_VENDOR   ? &gRec.mVendor
                         : name == GL_VERSION  ? &gRec.mVersion
                                               : nullptr;
  return s ? (const GLubyte*)s->c_str() : nullptr;
}

void APIENTRY Rec_glGetIntegerv(GLenum pname, GLint* params)
{
  Record("glGetIntegerv", pname, params);
  // A pname not set in mIntegers gives 0.
  auto it = gRec.mIntegers.find(pname);
  if (params)
    *params = it == gRec.mIntegers.end() ? 0 : it->second;
}

GLenum APIENTRY Rec_glGetError()
{
  // Each error is reported once and then cleared, as GL does.
  Record("glGetError");
  GLenum e = gRec.mError;
  gRec.mError = GL_NO_ERROR;
  return e;
}

void APIENTRY Rec_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                               GLsizei height, GLint border, GLenum format, GLenum type,
                               const GLvoid* pixels)
{
  Record("glTexImage2D", target, level, internalformat, width, height, border, format, type, pixels);
  // operator[] creates the target's entry. Clearing it means an upload of any other format leaves
  // that target empty instead of keeping the previous image. For example, a 2 by 2 GL_RGB upload
  // copies 12 bytes.
  std::vector<unsigned char>& image = gRec.mImages[target];
  image.clear();
  if (pixels && format == GL_RGB && type == GL_UNSIGNED_BYTE && width > 0 && height > 0)
    image.assign((const unsigned char*)pixels, (const unsigned char*)pixels + (size_t)width * height * 3);
}

// Entries that take a short array: its values are recorded in place of the pointer, after the
// other arguments, so that tests can read matrices, planes and colours.
template <class T, size_t... I, class... A>
void RecordValues(const char* name, const T* values, std::index_sequence<I...>, A... lead)
{
  // The index sequence expands to values[0] through values[N-1] after the leading arguments. For
  // example, glClipPlane(GL_CLIP_PLANE0, eq) records "glClipPlane(12288, a, b, c, d)", and a null
  // array records "ptr".
  if (values)
    Record(name, lead..., values[I]...);
  else
    Record(name, lead..., values);
}

void APIENTRY Rec_glLoadMatrixf(const GLfloat* m)
{
  RecordValues("glLoadMatrixf", m, std::make_index_sequence<16>());
}

void APIENTRY Rec_glClipPlane(GLenum plane, const GLdouble* equation)
{
  RecordValues("glClipPlane", equation, std::make_index_sequence<4>(), plane);
}

void APIENTRY Rec_glFogfv(GLenum pname, const GLfloat* params)
{
  RecordValues("glFogfv", params, std::make_index_sequence<4>(), pname);
}

void APIENTRY Rec_glColor4fv(const GLfloat* v)
{
  RecordValues("glColor4fv", v, std::make_index_sequence<4>());
}

void APIENTRY Rec_glColor3fv(const GLfloat* v)
{
  RecordValues("glColor3fv", v, std::make_index_sequence<3>());
}

void APIENTRY Rec_glVertex3fv(const GLfloat* v)
{
  RecordValues("glVertex3fv", v, std::make_index_sequence<3>());
}

void APIENTRY Rec_glColor4ubv(const GLubyte* v)
{
  // GLubyte values are unsigned, so they are recorded as decimals from 0 to 255.
  RecordValues("glColor4ubv", v, std::make_index_sequence<4>());
}

void APIENTRY Rec_glTexCoord2fv(const GLfloat* v)
{
  RecordValues("glTexCoord2fv", v, std::make_index_sequence<2>());
}

// Array pointers: the call as the others, and the address apart, so that tests can tell arrays
// apart.
template <const char* Name>
void APIENTRY Rec_Pointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer)
{
  // Each Name gives a separate instantiation. The address is kept only while recording, so
  // mPointers stays in step with the calls in mCalls.
  Record(Name, size, type, stride, pointer);
  if (gRec.mbRecording)
    gRec.mPointers.push_back(pointer);
}
// These are named arrays rather than literals, because a template argument must be the address of
// a named object.
const char kVertexPointer[] = "glVertexPointer";
const char kColorPointer[] = "glColorPointer";
const char kTexCoordPointer[] = "glTexCoordPointer";

// The call as the others, and the indices it draws apart, so that tests can read them.
void APIENTRY Rec_glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices)
{
  Record("glDrawElements", mode, count, type, indices);
  if (!gRec.mbRecording || !gRec.mbKeepIndices)
    return;
  std::vector<unsigned> drawn;
  // Reads count indices of the given type, and any type other than int or short is read as bytes.
  // One vector is kept per call, and it is empty when indices is null.
  for (GLsizei i = 0; indices && i < count; i++)
    drawn.push_back(type == GL_UNSIGNED_INT     ? ((const GLuint*)indices)[i]
                    : type == GL_UNSIGNED_SHORT ? ((const GLushort*)indices)[i]
                                                : ((const GLubyte*)indices)[i]);
  gRec.mDrawnIndices.push_back(drawn);
}

// The NV shader entries that take four floats, a program's names or its text.
void APIENTRY Rec_glCombinerParameterfvNV(GLenum pname, const GLfloat* params)
{
  RecordValues("glCombinerParameterfvNV", params, std::make_index_sequence<4>(), pname);
}

void APIENTRY Rec_glCombinerStageParameterfvNV(GLenum stage, GLenum pname, const GLfloat* params)
{
  RecordValues("glCombinerStageParameterfvNV", params, std::make_index_sequence<4>(), stage, pname);
}

void APIENTRY Rec_glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params)
{
  RecordValues("glTexEnvfv", params, std::make_index_sequence<4>(), target, pname);
}

void APIENTRY Rec_glProgramParameter4fvNV(GLenum target, GLuint index, const GLfloat* v)
{
  RecordValues("glProgramParameter4fvNV", v, std::make_index_sequence<4>(), target, index);
}

void APIENTRY Rec_glGenProgramsNV(GLsizei n, GLuint* programs)
{
  // Names are filled in before recording, so the text shows the first name handed out. For
  // example, with mnNextProgram 1 and n = 2 the programs get 1 and 2, and the call is recorded as
  // "glGenProgramsNV(2, 1)".
  for (GLsizei i = 0; programs && i < n; i++)
    programs[i] = gRec.mnNextProgram++;
  RecordValues("glGenProgramsNV", programs, std::make_index_sequence<1>(), n);
}

GLuint APIENTRY Rec_glGenLists(GLsizei range)
{
  const GLuint first = gRec.mnNextList;
  // A range of 0 or less hands out nothing but still returns the current next name. A range of 3
  // starting at 1 returns 1 and leaves 4 as the next name.
  gRec.mnNextList += range > 0 ? (GLuint)range : 0;
  Record("glGenLists", range);
  return first;
}

void APIENTRY Rec_glDeleteProgramsNV(GLsizei n, const GLuint* programs)
{
  // Records n and only the first name.
  RecordValues("glDeleteProgramsNV", programs, std::make_index_sequence<1>(), n);
}

// The program text as its characters.
void APIENTRY Rec_glLoadProgramNV(GLenum target, GLuint id, GLsizei len, const GLubyte* program)
{
  // The text is copied by length, because the program need not end in a zero. The const char*
  // overload of GLCallArgument appends it verbatim.
  std::string text = program && len > 0 ? std::string((const char*)program, (size_t)len) : "";
  Record("glLoadProgramNV", target, id, len, text.c_str());
}

struct HGLRCRecording
{
  int mUnused;
};
// Its address is the handle of every created context.
HGLRCRecording gContext;

HGLRC APIENTRY Rec_wglCreateContext(HDC hdc)
{
  Record("wglCreateContext", hdc);
  return gRec.mbFailContext ? nullptr : (HGLRC)&gContext;
}

BOOL APIENTRY Rec_wglMakeCurrent(HDC hdc, HGLRC hglrc)
{
  Record("wglMakeCurrent", hdc, hglrc);
  // Releasing the context, with a null hglrc, always succeeds.
  return (hglrc && gRec.mbFailMakeCurrent) ? FALSE : TRUE;
}

BOOL APIENTRY Rec_wglDeleteContext(HGLRC hglrc)
{
  Record("wglDeleteContext", hglrc);
  // Deleting a null context gives FALSE.
  return hglrc ? TRUE : FALSE;
}

BOOL APIENTRY Rec_wglShareLists(HGLRC first, HGLRC second)
{
  Record("wglShareLists", first, second);
  return gRec.mbFailShareLists ? FALSE : TRUE;
}

// Pixel buffers: fixed fake handles, since nothing is drawn into them.
HPBUFFERARB__* const kPbuffer = (HPBUFFERARB__*)&gContext.mUnused;
HDC__ gPbufferDC;

BOOL APIENTRY Rec_wglChoosePixelFormatARB(HDC hdc, const int* ints, const FLOAT* floats, UINT max,
                                          int* formats, UINT* count)
{
  Record("wglChoosePixelFormatARB", hdc, ints, floats, max, formats, count);
  gRec.mPixelFormatAttribs.clear();
  // Stops at the first zero attribute name and keeps name and value pairs for tests to read.
  for (int i = 0; ints && ints[i]; i += 2)
  {
    gRec.mPixelFormatAttribs.push_back(ints[i]);
    gRec.mPixelFormatAttribs.push_back(ints[i + 1]);
  }
  UINT n = 0;
  // Formats are numbered from 1, and their count is the smaller of mnPbufferFormats and max, or 0
  // when formats is null. The result is TRUE even when the count is 0.
  for (; (int)n < gRec.mnPbufferFormats && n < max && formats; n++)
    formats[n] = (int)n + 1;
  if (count)
    *count = n;
  return TRUE;
}

HPBUFFERARB APIENTRY Rec_wglCreatePbufferARB(HDC hdc, int format, int width, int height,
                                             const int* attributes)
{
  Record("wglCreatePbufferARB", hdc, format, width, height, attributes);
  // A zero error means success with the fixed handle.
  if (!gRec.mPbufferError)
    return kPbuffer;
  SetLastError(gRec.mPbufferError);
  return nullptr;
}

HDC APIENTRY Rec_wglGetPbufferDCARB(HPBUFFERARB pbuffer)
{
  Record("wglGetPbufferDCARB", pbuffer);
  return gRec.mbFailPbufferDC ? nullptr : &gPbufferDC;
}

BOOL APIENTRY Rec_wglQueryPbufferARB(HPBUFFERARB pbuffer, int attribute, int* value)
{
  Record("wglQueryPbufferARB", pbuffer, attribute, value);
  if (!value)
    return FALSE;
  *value = attribute == WGL_PBUFFER_WIDTH_ARB    ? gRec.mPbufferWidth
           : attribute == WGL_PBUFFER_HEIGHT_ARB ? gRec.mPbufferHeight
           : attribute == WGL_PBUFFER_LOST_ARB   ? gRec.mPbufferLost
                                                 : 0;
  return TRUE;
}

int APIENTRY Rec_wglChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd)
{
  Record("wglChoosePixelFormat", hdc, pfd);
  // Pixel formats come from GDI32 on the same device context.
  return GDI32::ChoosePixelFormat(hdc, pfd);
}

int APIENTRY Rec_wglDescribePixelFormat(HDC hdc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR pfd)
{
  Record("wglDescribePixelFormat", hdc, format, bytes, pfd);
  return GDI32::DescribePixelFormat(hdc, format, bytes, pfd);
}

BOOL APIENTRY Rec_wglSetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* pfd)
{
  Record("wglSetPixelFormat", hdc, format, pfd);
  return GDI32::SetPixelFormat(hdc, format, pfd);
}

BOOL APIENTRY Rec_wglSwapBuffers(HDC hdc)
{
  Record("wglSwapBuffers", hdc);
  return TRUE;
}

BOOL APIENTRY Rec_wglSwapIntervalEXT(int interval)
{
  Record("wglSwapIntervalEXT", interval);
  return TRUE;
}

BOOL APIENTRY Rec_wglGetDeviceGammaRamp3DFX(HDC hdc, LPVOID ramp)
{
  Record("wglGetDeviceGammaRamp3DFX", hdc, ramp);
  // The gamma entries forward to the Windows device gamma functions.
  return GetDeviceGammaRamp(hdc, ramp);
}

BOOL APIENTRY Rec_wglSetDeviceGammaRamp3DFX(HDC hdc, LPVOID ramp)
{
  Record("wglSetDeviceGammaRamp3DFX", hdc, ramp);
  return SetDeviceGammaRamp(hdc, ramp);
}

void APIENTRY Rec_glGenTextures(GLsizei n, GLuint* textures)
{
  Record("glGenTextures", n, textures);
  // This counter lives outside gRec, so ResetRecordingGL does not restart texture names.
  static GLuint next = 1;
  for (GLsizei i = 0; textures && i < n; i++)
    textures[i] = next++;
}

// Declared here because the SProcTable constructor takes its address.
PROC APIENTRY Rec_wglGetProcAddress(LPCSTR name);

struct SProcTable
{
  // Every entry defaults to its recorder, and the constructor body then overwrites the entries
  // that answer.
  void* mProcs[NUM_ENTRIES] = {
#define GL_GROUP(group)
#define GL_FUNC(group, ret, name, params) (void*)&SRecorder<RI_##name, RPFN_##name>::Call,
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP
  };
  SProcTable()
  {
#define ANSWER(name) mProcs[RI_##name] = (void*)&Rec_##name
    ANSWER(glGetString);
    ANSWER(glGetIntegerv);
    ANSWER(glGetError);
    ANSWER(glTexImage2D);
    ANSWER(glGenTextures);
    ANSWER(wglCreateContext);
    ANSWER(wglMakeCurrent);
    ANSWER(wglDeleteContext);
    ANSWER(wglGetProcAddress);
    ANSWER(wglChoosePixelFormat);
    ANSWER(wglDescribePixelFormat);
    ANSWER(wglSetPixelFormat);
    ANSWER(wglSwapBuffers);
    ANSWER(wglShareLists);
    ANSWER(wglChoosePixelFormatARB);
    ANSWER(wglCreatePbufferARB);
    ANSWER(wglGetPbufferDCARB);
    ANSWER(wglQueryPbufferARB);
    ANSWER(wglSwapIntervalEXT);
    ANSWER(wglGetDeviceGammaRamp3DFX);
    ANSWER(wglSetDeviceGammaRamp3DFX);
    ANSWER(glLoadMatrixf);
    ANSWER(glClipPlane);
    ANSWER(glFogfv);
    ANSWER(glColor4fv);
    ANSWER(glColor3fv);
    ANSWER(glVertex3fv);
    ANSWER(glColor4ubv);
    ANSWER(glTexCoord2fv);
    ANSWER(glDrawElements);
    ANSWER(glCombinerParameterfvNV);
    ANSWER(glCombinerStageParameterfvNV);
    ANSWER(glTexEnvfv);
    ANSWER(glProgramParameter4fvNV);
    ANSWER(glGenProgramsNV);
    ANSWER(glDeleteProgramsNV);
    ANSWER(glGenLists);
    ANSWER(glLoadProgramNV);
#undef ANSWER
    mProcs[RI_glVertexPointer] = (void*)&Rec_Pointer<kVertexPointer>;
    mProcs[RI_glColorPointer] = (void*)&Rec_Pointer<kColorPointer>;
    mProcs[RI_glTexCoordPointer] = (void*)&Rec_Pointer<kTexCoordPointer>;
  }
};
const SProcTable& Procs()
{
  // Built once, on first use from either lookup.
  static const SProcTable table;
  return table;
}

int Find(const char* name)
{
  // Exact names only, and -1 for a name not in GLFuncs.h.
  for (int i = 0; i < NUM_ENTRIES; i++)
    if (strcmp(kEntries[i].mName, name) == 0)
      return i;
  return -1;
}

bool IsGdi(int i)
{
  // Relies on ChoosePixelFormat through SwapBuffers being contiguous in GLFuncs.h.
  return i >= RI_ChoosePixelFormat && i <= RI_SwapBuffers;
}

// By name: everything but the GDI functions, which come from GDI32.
void* Export(const char* name)
{
  int i = Find(name);
  // mMissing lets a test make an entry look absent from the module.
  if (i < 0 || IsGdi(i) || gRec.mMissing.count(name))
    return nullptr;
  return Procs().mProcs[i];
}

// Through wglGetProcAddress: only the entries of the extensions the driver lists.
PROC APIENTRY Rec_wglGetProcAddress(LPCSTR name)
{
  // A null name is recorded as "(null)" and finds nothing.
  Record("wglGetProcAddress", name ? name : "(null)");
  int i = name ? Find(name) : -1;
  // Group "_GL" marks core entries, which wglGetProcAddress never hands out. For the others, the
  // group without its first character must be listed in mExtensions.
  if (i < 0 || strcmp(kEntries[i].mGroup, "_GL") == 0 || gRec.mMissing.count(name) ||
      !ExtensionListed(gRec.mExtensions.c_str(), kEntries[i].mGroup + 1))
    return nullptr;
  return (PROC)Procs().mProcs[i];
}
}  // namespace

SRecordingGL& RecordingGL()
{
  return gRec;
}

void ResetRecordingGL()
{
  // Replaces every field with its default, including the recorded calls, pointers, images and name
  // counters.
  gRec = SRecordingGL();
}

void RegisterRecordingGL(const char* moduleName)
{
  RegisterStandInModule(moduleName, Export);
}
