// Mesa through EGL on the surfaceless platform: the one set-up that the WGL and Direct3D 8
// stand-ins both draw through (llvmpipe, compatibility profile, no display needed).
#pragma once

#include <cstdint>
#include <string>

#include "Platform/WGL/GLDefs.h"

typedef void* EGLDisplay;
typedef void* EGLConfig;
typedef void* EGLContext;
typedef void* EGLSurface;
typedef int32_t EGLint;
typedef unsigned int EGLBoolean;
typedef unsigned int EGLenum;

// The display, the configuration every surface uses, and the entry points the stand-ins call.
struct SMesaEGL
{
  void* mpLib = nullptr;               // libEGL.so.1
  void* mpGLLib = nullptr;             // libOpenGL.so.0
  EGLDisplay mDisplay = nullptr;
  EGLConfig mConfig = nullptr;         // exactly 8/8/8/8, depth 24, stencil 8, pbuffers
  bool mbTried = false, mbReady = false;
  std::string mError;                  // why it did not start

  void* (*GetProcAddress)(const char*);
  EGLDisplay (*GetPlatformDisplayEXT)(EGLenum, void*, const EGLint*);
  EGLBoolean (*Initialize)(EGLDisplay, EGLint*, EGLint*);
  EGLBoolean (*BindAPI)(EGLenum);
  EGLBoolean (*GetConfigs)(EGLDisplay, EGLConfig*, EGLint, EGLint*);
  EGLBoolean (*GetConfigAttrib)(EGLDisplay, EGLConfig, EGLint, EGLint*);
  EGLSurface (*CreatePbufferSurface)(EGLDisplay, EGLConfig, const EGLint*);
  EGLBoolean (*DestroySurface)(EGLDisplay, EGLSurface);
  EGLContext (*CreateContext)(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
  EGLBoolean (*DestroyContext)(EGLDisplay, EGLContext);
  EGLBoolean (*MakeCurrent)(EGLDisplay, EGLSurface, EGLSurface, EGLContext);
  EGLContext (*GetCurrentContext)();
  EGLSurface (*GetCurrentSurface)(EGLint);
  EGLBoolean (*SwapInterval)(EGLDisplay, EGLint);

  // Mesa's own GL entry points that the stand-ins call themselves.
  const GLubyte* (*glGetString)(GLenum);
  void (*glReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*);
  void (*glFinish)();
  void (*glClearColor)(GLclampf, GLclampf, GLclampf, GLclampf);
  void (*glClearDepth)(double);
  void (*glClearStencil)(GLint);
  void (*glClear)(GLbitfield);
  void (*glScissor)(GLint, GLint, GLsizei, GLsizei);
  void (*glEnable)(GLenum);
  void (*glDisable)(GLenum);
  void (*glDepthMask)(GLboolean);
  void (*glColorMask)(GLboolean, GLboolean, GLboolean, GLboolean);
  void (*glStencilMask)(GLuint);
  void (*glGetIntegerv)(GLenum, GLint*);
  GLboolean (*glIsEnabled)(GLenum);
  void (*glBindFramebuffer)(GLenum, GLuint);
  void (*glBlitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);

  EGLContext mReader = nullptr;        // the frame reader's own context, made at its first read
};

const EGLint EGL_WIDTH = 0x3057;
const EGLint EGL_HEIGHT = 0x3056;
const EGLint EGL_NONE = 0x3038;
const EGLint EGL_DRAW = 0x3059;
const EGLint EGL_READ = 0x305A;

// Brings the display up at the first call; null when Mesa cannot be started (MesaEGLError says
// why). Later calls give the same record.
SMesaEGL* MesaEGL();
const std::string& MesaEGLError();
// The record itself, started or not (its entry points are null until MesaEGL succeeds).
SMesaEGL& MesaEGLRecord();

// Presented frames kept on the GPU side. MesaCopyFrame copies the `width` x `height` frame that
// `context` drew into the pbuffer `from` (the context current on it) into the pbuffer `to`, of the
// same configuration: Mesa copies the memory, nothing is read back. The context stays current on
// `from`, its state as it was. MesaReadFrame reads such a pbuffer as blue, green, red, alpha rows,
// bottom row first, through a context of its own (so that no renderer's pixel state reaches it),
// and leaves current what was.
bool MesaCopyFrame(EGLContext context, EGLSurface from, EGLSurface to, int width, int height);
bool MesaReadFrame(EGLSurface surface, int width, int height, unsigned char* bgraBottomUp);
