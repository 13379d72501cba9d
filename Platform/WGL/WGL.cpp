/*
 * Puts the WGL and GDI pixel-format calls on top of EGL. Each context wraps one EGLContext, and
 * each device context owns a pbuffer surface. A window's surface follows its client size, while a
 * pixel buffer's surface keeps the size it was made with. The bound context and DC are recorded
 * per thread, and ReleaseSurface, swapping and the extension lookup read that record.
 * OpenGL32Export and GDI32Export look names up in the two export tables, and WGLRegisterModules
 * hands them to the module registry. The ARB entries know a single pixel format, number 1, while
 * the GDI entries choose from the display's descriptor list.
 */
#include "Platform/WGL/WGL.h"

#include "Platform/Win32/Immortal.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <set>
#include <vector>

#include "Platform/EGL/MesaEGL.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Windows.h"

// Appended to the driver's extension string; Wgl_GetProcAddress hands out a function only when its
// group is listed there, so a WGL extension's entries resolve only if named here.
const char* const kWGLExtensions = "WGL_EXT_swap_control WGL_ARB_pixel_format WGL_ARB_pbuffer";

namespace
{
// The shared record, whether or not Mesa started; entry points are bound once it has.
SMesaEGL& Egl()
{
  return MesaEGLRecord();
}

bool StartEGL()
{
  // The gate before any EGL call that needs the display and config: false when MesaEGL() gives no
  // record.
  return MesaEGL() != nullptr;
}
}  // namespace

struct HGLRC__
{
  // Created with the single config in Egl().mConfig, whatever pixel format the DC had.
  EGLContext mContext;
  bool mbUsed;  // made current once: its objects can no longer be shared with another context
};

// A pixel buffer: an EGL pbuffer surface behind a device context of its own.
struct HPBUFFERARB__
{
  // Wgl_GetPbufferDCARB returns this member's address, so the DC lives exactly as long as the
  // pbuffer.
  HDC__ mDC;
  bool mbLost;  // set by WGLLosePixelBuffers, as a display change can do on a real driver
};

namespace
{
// Each thread sees only what it made current; ReleaseSurface, GDI32::SwapBuffers and
// Wgl_GetProcAddress compare against these.
thread_local HGLRC tCurrentContext;
thread_local HDC tCurrentDC;

void ReleaseSurface(HDC hdc)
{
  // Unbinds before destroying, so this thread never stays current on a destroyed surface.
  if (tCurrentDC == hdc)
  {
    Egl().MakeCurrent(Egl().mDisplay, nullptr, nullptr, nullptr);
    tCurrentDC = nullptr;
    tCurrentContext = nullptr;
  }
  if (hdc->mpSurface)
    Egl().DestroySurface(Egl().mDisplay, hdc->mpSurface);
  // A window DC gets a new surface on its next EnsureSurface, but a pixel-buffer DC never does, so
  // it then fails to become current.
  hdc->mpSurface = nullptr;
}

// The pbuffer a window's device context draws into, of the window's client size.
bool EnsureSurface(HDC hdc)
{
  // A pixel buffer keeps the fixed-size surface made by Wgl_CreatePbufferARB.
  if (hdc->mbPBuffer)
    return hdc->mpSurface != nullptr;
  int w = 0, h = 0;
  // A client area of zero width or height fails rather than making an empty pbuffer.
  if (!GetClientSize(hdc->mhWnd, &w, &h) || w <= 0 || h <= 0)
    return false;
  // A window resized from 640x480 to 800x600 loses its old pbuffer (unbound first if current) and
  // gets a new 800x600 one; the old frame is not copied over.
  if (hdc->mpSurface && (hdc->mWidth != w || hdc->mHeight != h))
    ReleaseSurface(hdc);
  if (!hdc->mpSurface)
  {
    const EGLint attribs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    hdc->mpSurface = Egl().CreatePbufferSurface(Egl().mDisplay, Egl().mConfig, attribs);
    // The size is recorded even when creation failed; the return value reports the failure.
    hdc->mWidth = w;
    hdc->mHeight = h;
  }
  return hdc->mpSurface != nullptr;
}

const std::vector<PIXELFORMATDESCRIPTOR>& Formats()
{
  return DisplayStandIn().mPixelFormats;
}

// The driver's extension string with the WGL extensions of the stand-in behind it.
const char* Extensions()
{
  // Callers keep the c_str() pointer, so the text lives in one string that is rebuilt only when
  // needed.
  static std::string& text = MakeImmortal<std::string>();
  static const GLubyte* from;
  const GLubyte* mesa = Egl().glGetString(GL_EXTENSIONS);
  // A null driver string gives null and leaves the cached text as it was.
  if (!mesa)
    return nullptr;
  // Rebuilt on the first call and whenever the driver hands back a different pointer; otherwise
  // the same buffer is returned.
  if (mesa != from || text.empty())
  {
    from = mesa;
    text = (const char*)mesa;
    text += " ";
    text += kWGLExtensions;
  }
  return text.c_str();
}

// -------------------------------------------------------------------------------------------
// The exports of "OpenGL32.dll".

const GLubyte* APIENTRY Mesa_glGetString(GLenum name)
{
  // Only GL_EXTENSIONS is rewritten; every other name goes straight to the driver.
  if (name == GL_EXTENSIONS)
    return (const GLubyte*)Extensions();
  return Egl().glGetString(name);
}

HGLRC APIENTRY Wgl_CreateContext(HDC hdc)
{
  // A DC must have a pixel format set through SetPixelFormat before it can get a context.
  if (!hdc || !hdc->mnPixelFormat || !StartEGL())
    return nullptr;
  EGLContext c = Egl().CreateContext(Egl().mDisplay, Egl().mConfig, nullptr, nullptr);
  if (!c)
    return nullptr;
  // mbUsed starts false, so Wgl_ShareLists may still remake this context.
  return new HGLRC__{c, false};
}

HGLRC APIENTRY Wgl_CreateLayerContext(HDC hdc, int layer)
{
  return layer == 0 ? Wgl_CreateContext(hdc) : nullptr;
}

BOOL APIENTRY Wgl_MakeCurrent(HDC hdc, HGLRC hglrc)
{
  // Before EGL is ready, releasing with a null context succeeds as a no-op, but binding fails.
  if (!Egl().mbReady)
    return hglrc ? FALSE : TRUE;
  if (!hglrc)
  {
    Egl().MakeCurrent(Egl().mDisplay, nullptr, nullptr, nullptr);
    tCurrentContext = nullptr;
    tCurrentDC = nullptr;
    return TRUE;
  }
  // EnsureSurface can replace a window's pbuffer after a resize, so the surface is read only after
  // it runs; the draw and read surfaces are the same pbuffer.
  if (!hdc || !EnsureSurface(hdc) ||
      !Egl().MakeCurrent(Egl().mDisplay, hdc->mpSurface, hdc->mpSurface, hglrc->mContext))
    return FALSE;
  // The per-thread record changes only when EGL accepted the binding.
  tCurrentContext = hglrc;
  tCurrentDC = hdc;
  hglrc->mbUsed = true;
  return TRUE;
}

BOOL APIENTRY Wgl_DeleteContext(HGLRC hglrc)
{
  if (!hglrc)
    return FALSE;
  // Released first, so tCurrentContext never points at the deleted object.
  if (tCurrentContext == hglrc)
    Wgl_MakeCurrent(nullptr, nullptr);
  Egl().DestroyContext(Egl().mDisplay, hglrc->mContext);
  delete hglrc;
  return TRUE;
}

HGLRC APIENTRY Wgl_GetCurrentContext()
{
  return tCurrentContext;
}

HDC APIENTRY Wgl_GetCurrentDC()
{
  return tCurrentDC;
}

BOOL APIENTRY Wgl_CopyContext(HGLRC, HGLRC, UINT)
{
  // Copying context state is not supported.
  return FALSE;
}

BOOL APIENTRY Wgl_SwapIntervalEXT(int interval)
{
  if (!tCurrentContext)
    return FALSE;
  // EGL's result is ignored, so any interval gives TRUE once a context is current.
  Egl().SwapInterval(Egl().mDisplay, interval);
  return TRUE;
}

// EGL shares objects only between contexts made to share. A context that was never current holds
// no objects yet (WGL asks the same of the second context), so it is made again sharing with the
// first.
BOOL APIENTRY Wgl_ShareLists(HGLRC first, HGLRC second)
{
  // A context that was ever current may hold objects that the remake would drop, so it is refused.
  if (!first || !second || second->mbUsed || second == first || !Egl().mbReady)
    return FALSE;
  EGLContext c = Egl().CreateContext(Egl().mDisplay, Egl().mConfig, first->mContext, nullptr);
  if (!c)
    return FALSE;
  // The old context is destroyed only after its replacement exists, so a failure leaves `second`
  // untouched. The handle keeps its address, so holders of it now use the shared context.
  Egl().DestroyContext(Egl().mDisplay, second->mContext);
  second->mContext = c;
  return TRUE;
}

// -------------------------------------------------------------------------------------------
// WGL_ARB_pixel_format and WGL_ARB_pbuffer: one format, the stand-in's RGBA configuration, which
// has double buffering, depth, stencil and alpha besides; colour-index pixels are never offered.
// Never destroyed: a renderer closed at exit still finds it.
std::set<HPBUFFERARB>& gPixelBuffers = MakeImmortal<std::set<HPBUFFERARB>>();

BOOL APIENTRY Wgl_ChoosePixelFormatARB(HDC hdc, const int* ints, const FLOAT*, UINT max,
                                       int* formats, UINT* count)
{
  if (!hdc || !formats || !count || !StartEGL())
    return FALSE;
  bool offered = true;
  // The list is attribute/value pairs ending at 0, and only WGL_PIXEL_TYPE_ARB is read. For
  // example, asking for WGL_TYPE_COLORINDEX_ARB returns TRUE with *count 0.
  for (int i = 0; ints && ints[i]; i += 2)
    if (ints[i] == WGL_PIXEL_TYPE_ARB && ints[i + 1] != WGL_TYPE_RGBA_ARB)
      offered = false;
  *count = 0;
  if (offered && max > 0)
  {
    // Format 1 is the only number the ARB entries below accept.
    formats[0] = 1;
    *count = 1;
  }
  return TRUE;
}

// What the one format has: an RGBA pbuffer format of 8-bit channels, depth 24 and stencil 8.
int FormatAttribute(int attribute)
{
  switch (attribute)
  {
  case WGL_DRAW_TO_PBUFFER_ARB: case WGL_SUPPORT_OPENGL_ARB: case WGL_DOUBLE_BUFFER_ARB: return 1;
  case WGL_PIXEL_TYPE_ARB: return WGL_TYPE_RGBA_ARB;
  case WGL_ALPHA_BITS_ARB: return 8;
  case WGL_DEPTH_BITS_ARB: return 24;
  case WGL_STENCIL_BITS_ARB: return 8;
  // Any attribute not listed reads as 0.
  default: return 0;
  }
}

BOOL APIENTRY Wgl_GetPixelFormatAttribivARB(HDC hdc, int format, int, UINT count,
                                            const int* attributes, int* values)
{
  // A count of 0 with null arrays is accepted and writes nothing.
  if (!hdc || format != 1 || (count && (!attributes || !values)))
    return FALSE;
  for (UINT i = 0; i < count; i++)
    values[i] = FormatAttribute(attributes[i]);
  return TRUE;
}

BOOL APIENTRY Wgl_GetPixelFormatAttribfvARB(HDC hdc, int format, int, UINT count,
                                            const int* attributes, FLOAT* values)
{
  if (!hdc || format != 1 || (count && (!attributes || !values)))
    return FALSE;
  for (UINT i = 0; i < count; i++)
    values[i] = (FLOAT)FormatAttribute(attributes[i]);
  return TRUE;
}

HPBUFFERARB APIENTRY Wgl_CreatePbufferARB(HDC hdc, int format, int width, int height, const int*)
{
  if (!hdc || format != 1 || width <= 0 || height <= 0 || !StartEGL())
  {
    // Format 1 with a bad size or no EGL reports ERROR_INVALID_DATA.
    SetLastError(format != 1 ? ERROR_INVALID_PIXEL_FORMAT : ERROR_INVALID_DATA);
    return nullptr;
  }
  const EGLint attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = Egl().CreatePbufferSurface(Egl().mDisplay, Egl().mConfig, attribs);
  if (!surface)
  {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return nullptr;
  }
  // Value-initialised, so mbLost is false and the other DC fields, mhWnd included, are zero.
  HPBUFFERARB pbuffer = new HPBUFFERARB__{};
  pbuffer->mDC.mnPixelFormat = format;
  pbuffer->mDC.mpSurface = surface;
  pbuffer->mDC.mWidth = width;
  pbuffer->mDC.mHeight = height;
  pbuffer->mDC.mbPBuffer = true;
  // Registered so every other pbuffer entry can reject handles it did not create or has already
  // destroyed.
  gPixelBuffers.insert(pbuffer);
  return pbuffer;
}

HDC APIENTRY Wgl_GetPbufferDCARB(HPBUFFERARB pbuffer)
{
  return gPixelBuffers.count(pbuffer) ? &pbuffer->mDC : nullptr;
}

int APIENTRY Wgl_ReleasePbufferDCARB(HPBUFFERARB pbuffer, HDC hdc)
{
  // There is nothing to release: it answers 1 only for the pbuffer's own DC.
  return gPixelBuffers.count(pbuffer) && hdc == &pbuffer->mDC ? 1 : 0;
}

BOOL APIENTRY Wgl_DestroyPbufferARB(HPBUFFERARB pbuffer)
{
  // Erasing first checks the handle, so destroying it twice returns FALSE without touching freed
  // memory.
  if (!gPixelBuffers.erase(pbuffer))
    return FALSE;
  ReleaseSurface(&pbuffer->mDC);
  delete pbuffer;
  return TRUE;
}

BOOL APIENTRY Wgl_QueryPbufferARB(HPBUFFERARB pbuffer, int attribute, int* value)
{
  if (!gPixelBuffers.count(pbuffer) || !value)
    return FALSE;
  switch (attribute)
  {
  case WGL_PBUFFER_WIDTH_ARB: *value = pbuffer->mDC.mWidth; return TRUE;
  case WGL_PBUFFER_HEIGHT_ARB: *value = pbuffer->mDC.mHeight; return TRUE;
  // Becomes 1 once WGLLosePixelBuffers has run and stays 1 until the pbuffer is destroyed.
  case WGL_PBUFFER_LOST_ARB: *value = pbuffer->mbLost ? 1 : 0; return TRUE;
  default: return FALSE;
  }
}

// The stand-in's own entries behind wglGetProcAddress; the others are Mesa's.
const struct SOwnEntry
{
  const char* mName;
  void* mpProc;
} kOwnEntries[] = {
    {"wglSwapIntervalEXT", (void*)&Wgl_SwapIntervalEXT},
    {"wglGetPixelFormatAttribivARB", (void*)&Wgl_GetPixelFormatAttribivARB},
    {"wglGetPixelFormatAttribfvARB", (void*)&Wgl_GetPixelFormatAttribfvARB},
    {"wglChoosePixelFormatARB", (void*)&Wgl_ChoosePixelFormatARB},
    {"wglCreatePbufferARB", (void*)&Wgl_CreatePbufferARB},
    {"wglGetPbufferDCARB", (void*)&Wgl_GetPbufferDCARB},
    {"wglReleasePbufferDCARB", (void*)&Wgl_ReleasePbufferDCARB},
    {"wglDestroyPbufferARB", (void*)&Wgl_DestroyPbufferARB},
    {"wglQueryPbufferARB", (void*)&Wgl_QueryPbufferARB},
};


// Entries of the extensions that the current context's extension string lists, and no others.
PROC APIENTRY Wgl_GetProcAddress(LPCSTR name)
{
  // As in WGL, nothing is resolved without a current context on the calling thread.
  if (!name || !tCurrentContext)
    return nullptr;
  // One entry per GL_FUNC of GLFuncs.h: the function name and its stringified group.
  static const struct SEntry
  {
    const char* mName;
    const char* mGroup;
  } kEntries[] = {
#define GL_GROUP(group)
#define GL_FUNC(group, ret, fname, params) {#fname, #group},
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP
  };
  for (const SEntry& e : kEntries)
  {
    if (strcmp(e.mName, name) != 0)
      continue;
    // The group name without its first character is the extension checked. The core group "GL" is
    // never resolved here, since OpenGL32Export already exports those names.
    const char* extension = e.mGroup + 1;
    if (strcmp(extension, "GL") == 0 || !ExtensionListed(Extensions(), extension))
      return nullptr;
    // Functions implemented in this file take precedence over Mesa's.
    for (const SOwnEntry& own : kOwnEntries)
      if (strcmp(own.mName, name) == 0)
        return (PROC)own.mpProc;
    // A listed wgl name with no entry of its own is not passed on to the driver.
    if (strncmp(name, "wgl", 3) == 0)
      return nullptr;
    return (PROC)Egl().GetProcAddress(name);
  }
  return nullptr;
}

int APIENTRY Wgl_ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd)
{
  return GDI32::ChoosePixelFormat(hdc, pfd);
}

int APIENTRY Wgl_DescribePixelFormat(HDC hdc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR pfd)
{
  return GDI32::DescribePixelFormat(hdc, format, bytes, pfd);
}

BOOL APIENTRY Wgl_SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* pfd)
{
  return GDI32::SetPixelFormat(hdc, format, pfd);
}

BOOL APIENTRY Wgl_SwapBuffers(HDC hdc)
{
  return GDI32::SwapBuffers(hdc);
}

struct SExport
{
  const char* mName;
  void* mpProc;
};

#define EXPORT(name, proc) {name, (void*)&proc}
// Searched by OpenGL32Export by exact, case-sensitive name before any GL 1.1 lookup.
const SExport kWglExports[] = {
    EXPORT("glGetString", Mesa_glGetString),
    EXPORT("wglCopyContext", Wgl_CopyContext),
    EXPORT("wglCreateContext", Wgl_CreateContext),
    EXPORT("wglCreateLayerContext", Wgl_CreateLayerContext),
    EXPORT("wglDeleteContext", Wgl_DeleteContext),
    EXPORT("wglGetCurrentContext", Wgl_GetCurrentContext),
    EXPORT("wglGetCurrentDC", Wgl_GetCurrentDC),
    EXPORT("wglGetProcAddress", Wgl_GetProcAddress),
    EXPORT("wglMakeCurrent", Wgl_MakeCurrent),
    EXPORT("wglShareLists", Wgl_ShareLists),
    EXPORT("wglChoosePixelFormat", Wgl_ChoosePixelFormat),
    EXPORT("wglDescribePixelFormat", Wgl_DescribePixelFormat),
    EXPORT("wglSetPixelFormat", Wgl_SetPixelFormat),
    EXPORT("wglSwapBuffers", Wgl_SwapBuffers),
};

const SExport kGdiExports[] = {
    EXPORT("ChoosePixelFormat", GDI32::ChoosePixelFormat),
    EXPORT("DescribePixelFormat", GDI32::DescribePixelFormat),
    EXPORT("GetPixelFormat", GDI32::GetPixelFormat),
    EXPORT("SetPixelFormat", GDI32::SetPixelFormat),
    EXPORT("SwapBuffers", GDI32::SwapBuffers),
    EXPORT("GetDeviceCaps", GetDeviceCaps),
    EXPORT("GetDeviceGammaRamp", GetDeviceGammaRamp),
    EXPORT("SetDeviceGammaRamp", SetDeviceGammaRamp),
    EXPORT("GetStockObject", GetStockObject),
};
#undef EXPORT

// The names a system OpenGL library exports: OpenGL 1.1, nothing of any extension.
bool IsGL11(const char* name)
{
  static const std::set<std::string> names = {
#define GL_GROUP(group)
#define GL_FUNC(group, ret, fname, params) #fname,
#include "Platform/WGL/GLFuncs.h"
#undef GL_FUNC
#undef GL_GROUP
  };
  // For example, glBindBufferARB is refused, while glTexEnvf passes because strstr is
  // case-sensitive and "Env" is not "NV".
  return strncmp(name, "gl", 2) == 0 && names.count(name) &&
         (strstr(name, "EXT") == nullptr && strstr(name, "ARB") == nullptr &&
          strstr(name, "NV") == nullptr && strstr(name, "SGI") == nullptr);
}

void* OpenGL32Export(const char* name)
{
  for (const SExport& e : kWglExports)
    if (strcmp(e.mName, name) == 0)
      return e.mpProc;
  // glGetString matches the table first, so callers get the extended extension string; other GL
  // 1.1 names come straight from the library handle.
  return IsGL11(name) ? dlsym(Egl().mpGLLib, name) : nullptr;
}

bool OpenGL32Open()
{
  // When EGL cannot start, loading "OpenGL32.dll" fails.
  return StartEGL();
}

void* GDI32Export(const char* name)
{
  for (const SExport& e : kGdiExports)
    if (strcmp(e.mName, name) == 0)
      return e.mpProc;
  return nullptr;
}
}  // namespace

void WGLRegisterModules()
{
  RegisterStandInModule("OpenGL32.dll", OpenGL32Export, OpenGL32Open);
  RegisterStandInModule("GDI32.dll", GDI32Export);
  // Lets code outside this file drop a DC's surface through the same unbinding path.
  SetSurfaceReleaser(ReleaseSurface);
}

bool WGLMesaAvailable()
{
  return StartEGL();
}

const std::string& WGLMesaError()
{
  return MesaEGLError();
}

bool ExtensionListed(const char* list, const char* name)
{
  if (!list || !name || !*name)
    return false;
  size_t n = strlen(name);
  // With list "GL_ARB_foo_bar GL_ARB_foo" and name "GL_ARB_foo", the hit at offset 0 is followed
  // by '_' and rejected. The search moves on by n, and the hit at 15 is preceded by ' ' and ends
  // the string, so it matches.
  for (const char* p = list; (p = strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
      return true;
  return false;
}

// -------------------------------------------------------------------------------------------
// GDI32: pixel formats of the display's list, and SwapBuffers.

namespace GDI32
{
int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd)
{
  if (!hdc || !pfd)
    return 0;
  // Required: the surface kinds asked for. Preferred: the closest colour depth, alpha when
  // asked, at least the depth and stencil asked. Stereo is only a wish.
  const DWORD required = pfd->dwFlags & (PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI |
                                         PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER);
  // The lowest score wins, ties keep the earlier format, and 0 is returned when no format has the
  // required flags and pixel type.
  int best = 0, bestScore = 1 << 30;
  const auto& formats = Formats();
  for (size_t i = 0; i < formats.size(); i++)
  {
    const PIXELFORMATDESCRIPTOR& f = formats[i];
    if ((f.dwFlags & required) != required || f.iPixelType != pfd->iPixelType)
      continue;
    // Asking for 32 colour bits, alpha, and depth 24: a 16-bit format without alpha and with depth
    // 16 scores 16+64+32=112, while a 32-bit format with alpha and depth 24 scores 0.
    int score = abs((int)f.cColorBits - (int)pfd->cColorBits);
    if (pfd->cAlphaBits && !f.cAlphaBits)
      score += 64;
    if (f.cDepthBits < pfd->cDepthBits)
      score += 32;
    if (f.cStencilBits < pfd->cStencilBits)
      score += 16;
    if ((pfd->dwFlags & PFD_STEREO) && !(f.dwFlags & PFD_STEREO))
      score += 1;
    if (score < bestScore)
    {
      bestScore = score;
      // Pixel formats are numbered from 1.
      best = (int)i + 1;
    }
  }
  return best;
}

int DescribePixelFormat(HDC hdc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR pfd)
{
  const auto& formats = Formats();
  if (!hdc)
    return 0;
  // A null descriptor or format 0 only asks for the number of formats.
  if (pfd && format != 0)
  {
    if (format < 1 || format > (int)formats.size() || bytes < sizeof(PIXELFORMATDESCRIPTOR))
      return 0;
    *pfd = formats[(size_t)format - 1];
  }
  return (int)formats.size();
}

int GetPixelFormat(HDC hdc)
{
  return hdc ? hdc->mnPixelFormat : 0;
}

// A window's format is set once; setting the same one again is harmless.
BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*)
{
  if (!hdc || format < 1 || format > (int)Formats().size())
    return FALSE;
  // A DC that already has a different format refuses the new one; the descriptor argument is never
  // read.
  if (hdc->mnPixelFormat && hdc->mnPixelFormat != format)
    return FALSE;
  hdc->mnPixelFormat = format;
  return TRUE;
}

BOOL SwapBuffers(HDC hdc)
{
  if (!hdc)
    return FALSE;
  // A DC not current on this thread has nothing to present, yet the call still succeeds.
  if (tCurrentDC != hdc || !tCurrentContext)
    return TRUE;
  // The window keeps the frame in Mesa; it is read back only when someone asks for it.
  PresentWindowFrame(hdc, tCurrentContext->mContext, hdc->mpSurface, hdc->mWidth, hdc->mHeight, nullptr);
  return TRUE;
}
}  // namespace GDI32

void WGLLosePixelBuffers()
{
  // Pixel buffers created later start with mbLost false.
  for (HPBUFFERARB pbuffer : gPixelBuffers)
    pbuffer->mbLost = true;
}
