#include "RenderDll/Parvane_dll/GLPBuffer.h"

#include "Platform/Win32/Windows.h"
#include "RenderDll/Common/HostVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"

namespace
{
// The request flags that add an attribute, in list order, each asking for at least one.
const struct
{
  int mFlag;
  int mAttribute;
} kFlagAttributes[] = {
    {PBF_DOUBLE, WGL_DOUBLE_BUFFER_ARB},
    {PBF_DEPTH, WGL_DEPTH_BITS_ARB},
    {PBF_STENCIL, WGL_STENCIL_BITS_ARB},
    {PBF_ALPHA, WGL_ALPHA_BITS_ARB},
};

// The last errors of a failed buffer creation that get a line of their own.
const struct
{
  DWORD mCode;
  const char* mText;
} kCreateErrors[] = {
    {ERROR_INVALID_PIXEL_FORMAT, "ERROR_INVALID_PIXEL_FORMAT\n"},
    {ERROR_NO_SYSTEM_RESOURCES, "ERROR_NO_SYSTEM_RESOURCES\n"},
    {ERROR_INVALID_DATA, "ERROR_INVALID_DATA\n"},
};

// A failed step's message; the caller returns 0 after undoing what was made.
int Fail(const char* message)
{
  GLPrint(3, "%s", message);
  return 0;
}
}  // namespace

SPBuffer::SPBuffer(int width, int height, int flags)
    : hDC(nullptr), hGLRC(nullptr), hPBuffer(nullptr), mFlags(flags), mWidth(width),
      mHeight(height), mnShare(0)
{
}

int SPBuffer::mfCreate(int share)
{
  mnShare = share;
  // The window's device context chooses the format; its context is the one shared with.
  HDC windowDC = wglGetCurrentDC ? wglGetCurrentDC() : nullptr;
  HGLRC windowRC = wglGetCurrentContext ? wglGetCurrentContext() : nullptr;

  // The integer attributes: a pbuffer format of the pixel type, then what the flags ask for.
  int attribs[2 * 8 + 1];
  int n = 0;
  attribs[n++] = WGL_DRAW_TO_PBUFFER_ARB;
  attribs[n++] = 1;
  attribs[n++] = WGL_PIXEL_TYPE_ARB;
  attribs[n++] = (mFlags & PBF_COLORINDEX) ? WGL_TYPE_COLORINDEX_ARB : WGL_TYPE_RGBA_ARB;
  for (const auto& f : kFlagAttributes)
    if (mFlags & f.mFlag)
    {
      attribs[n++] = f.mAttribute;
      attribs[n++] = 1;
    }
  attribs[n++] = WGL_SUPPORT_OPENGL_ARB;
  attribs[n++] = 1;
  attribs[n] = 0;
  const FLOAT floatAttribs[1] = {0};

  // A driver without the extensions finds no format either.
  int formats[256];
  UINT count = 0;
  if (!wglChoosePixelFormatARB || !wglCreatePbufferARB || !wglGetPbufferDCARB ||
      !wglReleasePbufferDCARB || !wglDestroyPbufferARB || !wglQueryPbufferARB ||
      !wglChoosePixelFormatARB(windowDC, attribs, floatAttribs, 256, formats, &count) || !count)
    return Fail("PBuffer creation error:  Couldn't find a suitable pixel format.\n");

  // The buffer, with the driver's last error spelled out where it is a known one.
  const int noAttribs[1] = {0};
  hPBuffer = wglCreatePbufferARB(windowDC, formats[0], mWidth, mHeight, noAttribs);
  if (!hPBuffer)
  {
    const DWORD error = GetLastError();
    GLPrint(3, "PBuffer creation error:  wglCreatePbufferARB() failed\n");
    for (const auto& e : kCreateErrors)
      if (e.mCode == error)
        GLPrint(3, "%s", e.mText);
    return 0;
  }

  // Its device context and a context of its own, shared with the window's when asked.
  hDC = wglGetPbufferDCARB(hPBuffer);
  if (!hDC)
  {
    mfRelease();
    return Fail("PBuffer creation error:  wglGetPbufferDCARB() failed\n");
  }
  if (mFlags & PBF_NOCONTEXT)
    return mfQuerySize();
  hGLRC = wglCreateContext ? wglCreateContext(hDC) : nullptr;
  if (!hGLRC)
  {
    mfRelease();
    return Fail("PBuffer creation error:  wglCreateContext() failed\n");
  }
  if (share && (!wglShareLists || !wglShareLists(windowRC, hGLRC)))
  {
    mfRelease();
    return Fail("PBuffer: wglShareLists() failed\n");
  }

  return mfQuerySize();
}

int SPBuffer::mfQuerySize()
{
  // The size the driver gave, which can be larger than asked.
  wglQueryPbufferARB(hPBuffer, WGL_PBUFFER_WIDTH_ARB, &mWidth);
  if (wglQueryPbufferARB(hPBuffer, WGL_PBUFFER_HEIGHT_ARB, &mHeight))
    return 1;
  mfRelease();
  return 0;
}

void SPBuffer::mfRelease()
{
  if (!hPBuffer)
    return;
  if (hGLRC && wglDeleteContext)
    wglDeleteContext(hGLRC);
  if (hDC && wglReleasePbufferDCARB)
    wglReleasePbufferDCARB(hPBuffer, hDC);
  if (wglDestroyPbufferARB)
    wglDestroyPbufferARB(hPBuffer);
  // Nothing made is kept: a later make-current fails instead of naming freed handles.
  hGLRC = nullptr;
  hDC = nullptr;
  hPBuffer = nullptr;
}

void SPBuffer::mfRestoreIfLost()
{
  int lost = 0;
  if (hPBuffer && wglQueryPbufferARB)
    wglQueryPbufferARB(hPBuffer, WGL_PBUFFER_LOST_ARB, &lost);
  else
    lost = 1;
  if (!lost)
    return;
  mfRelease();
  mfCreate(mnShare);
}

int SPBuffer::mfMakeCurrent(HGLRC context)
{
  if (!context)
    context = hGLRC;
  // Without a context, wglMakeCurrent would release the window's context instead.
  if (!context || !hDC || !wglMakeCurrent || !wglMakeCurrent(hDC, context))
    return Fail("SPBuffer::mfMakeCurrent() failed.\n");
  return 1;
}
