/*
 * Loads libEGL and libOpenGL at run time, binds their entry points into one record that is never
 * destroyed, and starts a surfaceless Mesa display with an exact 8/8/8/8, depth 24, stencil 8
 * pbuffer configuration. MesaEGL runs that start once, at its first call, and later calls reuse
 * the outcome. MesaCopyFrame and MesaReadFrame go through MesaEGL, so either one may be the call
 * that starts it. Failure text collects in the record's mError.
 */
#include "Platform/EGL/MesaEGL.h"

#include "Platform/Win32/Immortal.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace
{
const EGLint EGL_ALPHA_SIZE = 0x3021;
const EGLint EGL_BLUE_SIZE = 0x3022;
const EGLint EGL_GREEN_SIZE = 0x3023;
const EGLint EGL_RED_SIZE = 0x3024;
const EGLint EGL_DEPTH_SIZE = 0x3025;
const EGLint EGL_STENCIL_SIZE = 0x3026;
const EGLint EGL_SURFACE_TYPE = 0x3033;
const EGLint EGL_RENDERABLE_TYPE = 0x3040;
const EGLint EGL_PBUFFER_BIT = 0x0001;
const EGLint EGL_OPENGL_BIT = 0x0008;
const EGLenum EGL_OPENGL_API = 0x30A2;
const EGLenum EGL_PLATFORM_SURFACELESS_MESA = 0x31DD;
const GLenum kFramebuffer = 0x8D40, kReadFramebuffer = 0x8CA8, kDrawFramebuffer = 0x8CA9,
             kReadFramebufferBinding = 0x8CAA, kDrawFramebufferBinding = 0x8CA6;

// Never destroyed: contexts released from an exit handler or a static destructor still find it.
SMesaEGL& gEGL = MakeImmortal<SMesaEGL>();

// A dlsym result is an object pointer, so memcpy copies its bits into the function pointer instead
// of casting it. On a miss, `out` is null and the name is appended to mError.
template <class F>
bool Bind(void* lib, const char* name, F& out)
{
  void* p = dlsym(lib, name);
  memcpy(&out, &p, sizeof(p));
  if (!p)
    gEGL.mError += std::string("missing ") + name + "; ";
  return p != nullptr;
}

bool BindAll(SMesaEGL& e)
{
  // The && stops at the first missing name, so mError names only that one, and the entry points
  // after it are not bound.
  return Bind(e.mpLib, "eglGetProcAddress", e.GetProcAddress) &&
         Bind(e.mpLib, "eglInitialize", e.Initialize) && Bind(e.mpLib, "eglBindAPI", e.BindAPI) &&
         Bind(e.mpLib, "eglGetConfigs", e.GetConfigs) &&
         Bind(e.mpLib, "eglGetConfigAttrib", e.GetConfigAttrib) &&
         Bind(e.mpLib, "eglCreatePbufferSurface", e.CreatePbufferSurface) &&
         Bind(e.mpLib, "eglDestroySurface", e.DestroySurface) &&
         Bind(e.mpLib, "eglCreateContext", e.CreateContext) &&
         Bind(e.mpLib, "eglDestroyContext", e.DestroyContext) &&
         Bind(e.mpLib, "eglMakeCurrent", e.MakeCurrent) &&
         Bind(e.mpLib, "eglGetCurrentContext", e.GetCurrentContext) &&
         Bind(e.mpLib, "eglGetCurrentSurface", e.GetCurrentSurface) &&
         Bind(e.mpLib, "eglSwapInterval", e.SwapInterval) &&
         Bind(e.mpGLLib, "glGetString", e.glGetString) &&
         Bind(e.mpGLLib, "glReadPixels", e.glReadPixels) && Bind(e.mpGLLib, "glFinish", e.glFinish) &&
         Bind(e.mpGLLib, "glClearColor", e.glClearColor) &&
         Bind(e.mpGLLib, "glClearDepth", e.glClearDepth) &&
         Bind(e.mpGLLib, "glClearStencil", e.glClearStencil) && Bind(e.mpGLLib, "glClear", e.glClear) &&
         Bind(e.mpGLLib, "glScissor", e.glScissor) && Bind(e.mpGLLib, "glEnable", e.glEnable) &&
         Bind(e.mpGLLib, "glDisable", e.glDisable) && Bind(e.mpGLLib, "glDepthMask", e.glDepthMask) &&
         Bind(e.mpGLLib, "glColorMask", e.glColorMask) &&
         Bind(e.mpGLLib, "glStencilMask", e.glStencilMask) &&
         Bind(e.mpGLLib, "glGetIntegerv", e.glGetIntegerv) &&
         Bind(e.mpGLLib, "glIsEnabled", e.glIsEnabled) &&
         Bind(e.mpGLLib, "glBindFramebuffer", e.glBindFramebuffer) &&
         Bind(e.mpGLLib, "glBlitFramebuffer", e.glBlitFramebuffer);
}

// Picks the configuration whose channels are exactly 8/8/8/8 with depth 24 and stencil 8 (the
// first match by EGL's own order can be 10-bit).
EGLConfig ChooseConfig(SMesaEGL& e)
{
  // Two calls: the first only counts, the second fills. A count of zero or less leaves the vector
  // empty, so the loop is skipped and null is returned.
  EGLint count = 0;
  e.GetConfigs(e.mDisplay, nullptr, 0, &count);
  std::vector<EGLConfig> configs((size_t)(count > 0 ? count : 0));
  if (count > 0)
    e.GetConfigs(e.mDisplay, configs.data(), count, &count);
  for (EGLConfig c : configs)
  {
    // A failed attribute query leaves v at 0, so that configuration cannot match.
    auto attr = [&](EGLint a) {
      EGLint v = 0;
      e.GetConfigAttrib(e.mDisplay, c, a, &v);
      return v;
    };
    // A 10/10/10/2 configuration fails at the red size. A configuration with the right sizes but
    // no pbuffer or desktop OpenGL bit is skipped as well.
    if (attr(EGL_RED_SIZE) == 8 && attr(EGL_GREEN_SIZE) == 8 && attr(EGL_BLUE_SIZE) == 8 &&
        attr(EGL_ALPHA_SIZE) == 8 && attr(EGL_DEPTH_SIZE) == 24 && attr(EGL_STENCIL_SIZE) == 8 &&
        (attr(EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT) && (attr(EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT))
      return c;
  }
  return nullptr;
}

bool Start()
{
  SMesaEGL& e = gEGL;
  // The heap's policy and the driver Mesa picks (its environment) are the host's choice
  // (Host/HostProcess.h): they are its process's, not a plug-in's. The display's platform is
  // named in the call below.
  e.mpLib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  // RTLD_LOCAL keeps these symbols out of the global namespace, so each name is looked up through
  // its own library's handle.
  e.mpGLLib = dlopen("libOpenGL.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!e.mpLib || !e.mpGLLib)
  {
    e.mError = "libEGL.so.1 or libOpenGL.so.0 not found";
    return false;
  }
  if (!BindAll(e))
    return false;
  // An extension entry point: it is reached through eglGetProcAddress, not dlsym.
  void* p = e.GetProcAddress("eglGetPlatformDisplayEXT");
  memcpy(&e.GetPlatformDisplayEXT, &p, sizeof(p));
  if (!p)
  {
    e.mError = "eglGetPlatformDisplayEXT missing";
    return false;
  }
  e.mDisplay = e.GetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, nullptr, nullptr);
  EGLint major = 0, minor = 0;
  // Binding EGL_OPENGL_API makes later contexts desktop OpenGL rather than OpenGL ES.
  if (!e.mDisplay || !e.Initialize(e.mDisplay, &major, &minor) || !e.BindAPI(EGL_OPENGL_API))
  {
    e.mError = "the surfaceless EGL display does not start";
    return false;
  }
  e.mConfig = ChooseConfig(e);
  if (!e.mConfig)
  {
    e.mError = "no 8/8/8/8 depth 24 stencil 8 pbuffer configuration";
    return false;
  }
  return true;
}
}  // namespace

SMesaEGL* MesaEGL()
{
  // mbTried is set before Start, so a failed start is never retried. Later calls return null, and
  // mError keeps the same message.
  if (!gEGL.mbTried)
  {
    gEGL.mbTried = true;
    gEGL.mbReady = Start();
  }
  return gEGL.mbReady ? &gEGL : nullptr;
}

const std::string& MesaEGLError()
{
  // Forces the start attempt first, so the message reflects it even when nothing has called
  // MesaEGL yet.
  MesaEGL();
  return gEGL.mError;
}

SMesaEGL& MesaEGLRecord()
{
  return gEGL;
}

bool MesaCopyFrame(EGLContext context, EGLSurface from, EGLSurface to, int width, int height)
{
  SMesaEGL* e = MesaEGL();
  // `to` is bound as the draw surface and `from` as the read surface, so the blit below moves
  // pixels from `from` into `to`.
  if (!e || !context || !from || !to || !e->MakeCurrent(e->mDisplay, to, from, context))
    return false;
  // The copy goes from window-system framebuffer to window-system framebuffer, whole: a bound
  // framebuffer object and the scissor step aside for it.
  GLint draw = 0, read = 0;
  // The caller's bindings and scissor state are saved here so they can be put back once the blit
  // is done.
  e->glGetIntegerv(kDrawFramebufferBinding, &draw);
  e->glGetIntegerv(kReadFramebufferBinding, &read);
  const GLboolean scissor = e->glIsEnabled(GL_SCISSOR_TEST);
  if (draw || read)
    e->glBindFramebuffer(kFramebuffer, 0);
  if (scissor)
    e->glDisable(GL_SCISSOR_TEST);
  e->glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (scissor)
    e->glEnable(GL_SCISSOR_TEST);
  if (draw || read)
  {
    // Draw and read are restored separately because the caller may have bound different
    // framebuffers to them.
    e->glBindFramebuffer(kDrawFramebuffer, (GLuint)draw);
    e->glBindFramebuffer(kReadFramebuffer, (GLuint)read);
  }
  // Puts the context back on `from` for both draw and read; the result is whether that succeeded.
  return e->MakeCurrent(e->mDisplay, from, from, context) != 0;
}

bool MesaReadFrame(EGLSurface surface, int width, int height, unsigned char* bgraBottomUp)
{
  SMesaEGL* e = MesaEGL();
  if (!e || !surface)
    return false;
  // Made lazily, with no shared context and no attributes. If creation fails, every later call
  // tries again and returns false.
  if (!e->mReader)
    e->mReader = e->CreateContext(e->mDisplay, e->mConfig, nullptr, nullptr);
  // When no context is current, the restore below passes nulls, which leaves nothing current.
  const EGLContext saved = e->GetCurrentContext();
  const EGLSurface draw = saved ? e->GetCurrentSurface(EGL_DRAW) : nullptr;
  const EGLSurface read = saved ? e->GetCurrentSurface(EGL_READ) : nullptr;
  if (!e->mReader || !e->MakeCurrent(e->mDisplay, surface, surface, e->mReader))
    return false;
  // Mesa's pbuffers hold blue, green, red, alpha: read in that order, the rows are a copy.
  e->glReadPixels(0, 0, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, bgraBottomUp);
  // The restore's result is not checked: the read itself already succeeded.
  e->MakeCurrent(e->mDisplay, draw, read, saved);
  return true;
}
