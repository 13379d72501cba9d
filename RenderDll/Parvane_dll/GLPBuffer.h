// SPBuffer: an off-screen OpenGL surface, with a rendering context of its own or drawn with
// another one, made through the WGL pixel-format and pixel-buffer extensions. Parvane keeps one,
// for the light-style re-blend.
#pragma once

#include "Platform/WGL/GLDefs.h"

// Request flags; other bits are not read.
const int PBF_COLORINDEX = 0x2;   // colour-index pixels, else RGBA
const int PBF_DOUBLE = 0x4;
const int PBF_DEPTH = 0x8;
const int PBF_STENCIL = 0x10;
const int PBF_ALPHA = 0x20;
// No context of its own: the buffer is drawn with a context of the device context it was made
// on (the window's), which keeps the driver's compiled state for both surfaces in one context.
const int PBF_NOCONTEXT = 0x40;

struct SPBuffer
{
  HDC hDC;                 // the buffer's device context; null when none
  HGLRC hGLRC;             // the context made for hDC; null when none or with PBF_NOCONTEXT
  HPBUFFERARB hPBuffer;    // null means no pixel buffer
  int mFlags;              // PBF_* request flags
  int mWidth, mHeight;     // requested; the driver's after a creation

  SPBuffer(int width, int height, int flags);

  // Makes the buffer against the current device context's pixel formats; with `share`, its
  // context shares objects with the current context (PBF_NOCONTEXT makes neither). 0 on failure,
  // after its message, with nothing of the buffer left made.
  int mfCreate(int share);
  // Frees the context, the device context and the buffer; the handles become null.
  void mfRelease();
  // Makes the buffer again (with the sharing it was made with) when the driver reports it lost,
  // or when an earlier re-creation failed.
  void mfRestoreIfLost();
  // 1 when the buffer has become current with `context`, or with its own context when that is
  // null, else 0 after its message.
  int mfMakeCurrent(HGLRC context = nullptr);

private:
  // Takes the size the driver gave; 0 after releasing the buffer when it cannot tell.
  int mfQuerySize();

  int mnShare;             // the share argument of the last creation
};
