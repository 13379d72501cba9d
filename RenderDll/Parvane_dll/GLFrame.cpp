// Frame begin and end: changed variables take effect, the stencil speed test, the overdraw
// measurement, the log file, and the present.
#include <cmath>
#include <cstring>

#include "Platform/Win32/Clock.h"
#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/FrameLock.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/RenderFrame.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"
#include "Shared/ColorF.h"
#include "Shared/Parser.h"

static const char* const kLogFileName = "OpenGL.log";

static bool DrawsToFront()
{
  return gl_DrawBuffer.mStringValue && !_stricmp(gl_DrawBuffer.mStringValue, "GL_FRONT");
}

const char* GL_ErrorString(GLenum code)
{
  switch (code)
  {
    case GL_NO_ERROR: return "no error";
    case GL_INVALID_ENUM: return "invalid enum";
    case GL_INVALID_VALUE: return "invalid value";
    case GL_INVALID_OPERATION: return "invalid operation";
    case GL_STACK_OVERFLOW: return "stack overflow";
    case GL_STACK_UNDERFLOW: return "stack underflow";
    case GL_OUT_OF_MEMORY: return "out of memory";
    default: return nullptr;
  }
}

// Opens or closes the log file and the GL call log as gl_Log says.
void CRender3DOpenGL::mfApplyLogVariable()
{
  if (!gl_Log.mIntValue)
  {
    mfSetGLLog(0);
    CloseRenderLog(this, "OpenGL");
    return;
  }
  if (gl_Log.mIntValue == 2)
    mfSetGLLog(1);
  OpenRenderLog(this, kLogFileName, "OpenGL");
}

int CRender3DOpenGL::mfLock(int, float eye, float time, float objTime)
{
  RGUARD("CRender3DOpenGL::mfLock")
  {
    // A renderer that closed itself (a reopen that failed) has no driver to draw a frame with.
    if (!mbOpened)
      return 0;
    gTime = FiniteTime(time);
    gObjTime = FiniteTime(objTime);
    gLastKey = gpLastKey ? *gpLastKey : 0;

    LogFrameMark(this, true);

    // Overdraw: every fragment drawn counts up in the stencil buffer.
    if (r_MeasureOverdraw.mIntValue)
    {
      if (mStencilBits < 4)
      {
        gpConsole->LevelPrintf(3, "not enough stencil bits to measure overdraw: %d\n", mStencilBits);
        SetHostVariable("r_measureoverdraw", "0");
      }
      else if (r_Shadows.mIntValue)
      {
        gpConsole->LevelPrintf(3, "Stencil shadows and overdraw measurement are mutually exclusive\n");
        SetHostVariable("r_measureoverdraw", "0");
      }
      else
      {
        glEnable(GL_STENCIL_TEST);
        glStencilMask(~0u);
        glClearStencil(0);
        glStencilFunc(GL_ALWAYS, 0, ~0u);
        glStencilOp(GL_KEEP, GL_INCR, GL_INCR);
      }
    }
    else if (TakeModified(r_MeasureOverdraw))
      glDisable(GL_STENCIL_TEST);

    // Draw buffer of this eye. Without a stereo format there is no right buffer: asking for it
    // would raise an error every frame, so that eye draws to the one back buffer there is.
    mnEye = eye;
    GLenum buffer;
    if (eye < 0.0f)
      buffer = GL_BACK_LEFT;
    else if (eye > 0.0f)
      buffer = (mFeatures & RFT_STEREO) ? GL_BACK_RIGHT : GL_BACK_LEFT;
    else if (DrawsToFront())
      buffer = GL_FRONT;
    else
      buffer = GL_BACK;
    glDrawBuffer(buffer);

    if (TakeModified(gl_TextureFilter))
      GL_SetTextureFilter(gl_TextureFilter.mStringValue);
    const bool anisotropic = TakeModified(cv_GL_EXT_texture_filter_anisotropic);
    if ((TakeModified(r_Texture_Filter_Anisotropic) || anisotropic) && (mFeatures & RFT_ANISOTROPIC))
      GL_SetTextureFilter(gl_TextureFilter.mStringValue);
    ApplyViewVariables();
    if (TakeModified(gl_SwapInterval) && !(mFeatures & RFT_STEREO) && wglSwapIntervalEXT)
      wglSwapIntervalEXT(gl_SwapInterval.mIntValue);

    // The first sample after a change is dropped: its span covers the start-up of the shadows.
    StencilShadowTest(this, 1);

    ApplyShininessVariable();
    if (TakeGammaChange())
      mfSetGamma();
    WorldLightFollowsDisplay();

    mfSet2DMode(-1, -1);
    if (gl_Clear.mIntValue)
      glClear(GL_COLOR_BUFFER_BIT);

    if (TakeModified(gl_Log))
      mfApplyLogVariable();
  }
  RUNGUARD;
  return 1;
}

void CRender3DOpenGL::mfUnLock()
{
  RGUARD("CRender3DOpenGL::mfUnLock")
  {
    if (!mbOpened)
      return;
    if (!mbFrameCleared && gl_Finish.mIntValue)
      glFinish();

    if (!gl_Ignore_Errors.mIntValue)
    {
      GLenum code = glGetError();
      if (code != GL_NO_ERROR)
      {
        const char* text = GL_ErrorString(code);
        if (text)
          gpConsole->ErrorPrintf("Yelvar OpenGL Error: %s\n", text);
        else
          gpConsole->ErrorPrintf("Yelvar OpenGL Error: unknown error 0x%x\n", (unsigned)code);
      }
    }

    LogFrameMark(this, false);

    // The system library presents through GDI itself, not through the dispatch table (so the
    // call log never shows it), and GDI's result says nothing useful.
    if (!DrawsToFront())
    {
      if (mGLC.mnDriverKind == 0)
        GDI32::SwapBuffers(mGLC.mhDC);
      else if (!wglSwapBuffers || !wglSwapBuffers(mGLC.mhDC))
        gpConsole->ErrorPrintf("CRender3DOpenGL::mfSwapBuffers - SwapBuffers failed");
    }
    StencilShadowFrameEnd();

    if (mLogFile)
      fflush(mLogFile);
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfStartRenderFrame()
{
  RGUARD("CRender3DOpenGL::mfStartRenderFrame")
  {
    RenderFrameStart(this);
    // This back-end's frame counter moves at the frame's start, not at the lock.
    gnFrameID++;
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfEndRenderFrame()
{
  RGUARD("CRender3DOpenGL::mfEndRenderFrame")
  {
    if (r_MeasureOverdraw.mIntValue)
    {
      size_t bytes = RendArrayBytes((size_t)(mWidth > 0 ? mWidth : 0), (size_t)(mHeight > 0 ? mHeight : 0));
      unsigned char* stencil = bytes ? (unsigned char*)gpMemory->Alloc(bytes, "Renderer") : nullptr;
      if (stencil)
      {
        // Rows of bytes are packed tightly: the driver's default 4-byte rows would write past
        // the buffer for widths that are not multiples of 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, mWidth, mHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
        unsigned long long sum = 0;
        for (size_t i = 0; i < bytes; i++)
          sum += stencil[i];
        gpMemory->Free(stencil);
        mfOverdrawSamples += (float)sum;
      }
    }
    mfDrawBorderTiles();
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfSet2DMode(int width, int height)
{
  RGUARD("CRender3DOpenGL::mfSet2DMode")
  {
    if (width < 1)
      width = mWidth;
    if (height < 1)
      height = mHeight;
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, -99999, 99999);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    mfState(0x10065);
    mfSetCullMode(2);
    glDisable(GL_CLIP_PLANE0);
    glDepthRange(0, 0);
    glColor4f(1, 1, 1, 1);
  }
  RUNGUARD;
}

int CRender3DOpenGL::mfClearColor(int buffers, float r, float g, float b, float a)
{
  RGUARD("CRender3DOpenGL::mfClearColor")
  {
    if (!mbOpened)
      return 0;
    glClearColor(r, g, b, a);
    GLbitfield mask = 0;
    if (buffers & 1)
      mask |= GL_COLOR_BUFFER_BIT;
    if (buffers & 2)
      mask |= GL_DEPTH_BUFFER_BIT;
    glClear(mask);
  }
  RUNGUARD;
  return 1;
}

void CRender3DOpenGL::mfReadPixels(unsigned char* out)
{
  RGUARD("CRender3DOpenGL::mfReadPixels")
  {
    if (!out || mWidth <= 0 || mHeight <= 0 || !mbOpened)
      return;
    const size_t row = (size_t)mWidth * 4;
    // Rows packed tightly, whatever alignment an earlier read left behind.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, out);

    // GL's first row is the bottom of the screen; the caller gets the top row first.
    unsigned char* flipped = (unsigned char*)RendNew(row * mHeight);
    if (flipped)
    {
      for (int y = 0; y < mHeight; y++)
        memcpy(flipped + row * y, out + row * (mHeight - 1 - y), row);
      memcpy(out, flipped, row * mHeight);
      RendDelete(flipped);
    }

    // With the hardware ramp in force the buffer holds values before gamma.
    if (mFeatures & RFT_HWGAMMA)
      for (size_t i = 0; i < row * mHeight; i += 4)
      {
        out[i] = mGammaTable[out[i]];
        out[i + 1] = mGammaTable[out[i + 1]];
        out[i + 2] = mGammaTable[out[i + 2]];
      }
  }
  RUNGUARD;
}
