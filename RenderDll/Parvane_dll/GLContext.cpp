// Pixel format and rendering context, and the card kind of the driver's renderer text.
#include <cctype>
#include <cstring>
#include <strings.h>

#include "Platform/Win32/Windows.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Parvane_dll/GLCVars.h"
#include "RenderDll/Common/HostVars.h"
#include "RenderDll/Parvane_dll/GLLibrary.h"
#include "RenderDll/Parvane_dll/GLRender.h"

namespace
{
// A lower-case copy of at most size - 1 characters; a null text reads as empty.
void LowerCopy(char* out, size_t size, const char* text)
{
  // The loop stops at size - 1, so the terminator written at out[i] always fits; a size of 0 would
  // write out of range.
  size_t i = 0;
  for (; text && text[i] && i + 1 < size; i++)
    out[i] = (char)tolower((unsigned char)text[i]);
  out[i] = 0;
}

// A driver's string, or an empty text when it gives none.
const char* DriverString(GLenum name)
{
  // glGetString is a loaded function pointer, so it is tested before the call; with no driver
  // loaded the result is an empty text.
  const GLubyte* s = glGetString ? glGetString(name) : nullptr;
  return s ? (const char*)s : "";
}

// Pixel-format calls of the driver kind: GDI32 for the system library, the driver's WGL
// functions for any other.
int Describe(int driverKind, HDC hdc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd)
{
  // Kind 0 is the opengl32 selection set by mfInitGLContext. With format 0, zero bytes and no
  // descriptor, both calls return the device's format count, which is how mfInitGLContext uses
  // them.
  if (driverKind == 0)
    return GDI32::DescribePixelFormat(hdc, format, bytes, pfd);
  return wglDescribePixelFormat ? wglDescribePixelFormat(hdc, format, bytes, pfd) : 0;
}

struct SFlagName
{
  DWORD mFlag;
  const char* mName;
};
// The macro stringizes each flag, so the log prints the flag's own name beside its bit.
#define F(flag) {flag, #flag}
const SFlagName kFormatFlags[] = {F(PFD_DRAW_TO_WINDOW),     F(PFD_DRAW_TO_BITMAP),
                                  F(PFD_SUPPORT_GDI),        F(PFD_SUPPORT_OPENGL),
                                  F(PFD_GENERIC_ACCELERATED), F(PFD_GENERIC_FORMAT),
                                  F(PFD_NEED_PALETTE),       F(PFD_NEED_SYSTEM_PALETTE),
                                  F(PFD_DOUBLEBUFFER),       F(PFD_STEREO),
                                  F(PFD_SWAP_LAYER_BUFFERS)};
#undef F

struct SCardKind
{
  const char* mWord;
  int mKind;
};
// The first matching word in table order wins. For example, a renderer text of "GDI Generic" is
// lowered to "gdi generic", matches "gdi" and gives 0x1000000.
const SCardKind kCardKinds[] = {{"permedia", 0x100}, {"glint", 0x200},    {"glzicd", 0x1000},
                                {"gdi", 0x1000000},  {"pcx2", 0x20}};
}  // namespace

int CRender3DOpenGL::mfInitGLContext()
{
  RGUARD("CRender3DOpenGL::mfInitGLContext")
  {
    // Driver kind from the selection text.
    char selection[80];
    LowerCopy(selection, sizeof(selection), gDriverName);
    // Kind 0 is the system library, 2 is a 3dfx library name, and 1 is anything else. For example,
    // "3DFXVGL.DLL" lowers to "3dfxvgl.dll" and gives 2. Only kind 0 takes the GDI32 calls below;
    // kinds 1 and 2 both take the wgl path.
    if (strstr(selection, "opengl32"))
      mGLC.mnDriverKind = 0;
    else if (strstr(selection, "3dfxogl") || strstr(selection, "3dfxvgl"))
      mGLC.mnDriverKind = 2;
    else
      mGLC.mnDriverKind = 1;
    const int kind = mGLC.mnDriverKind;

    // An existing DC is only logged; it is replaced by the new one.
    if (mGLC.mhDC)
      GLPrint(4, "CRender3DOpenGL::mfInitGLContext - non-NULL DC exist\n");
    mGLC.mhDC = GetDC(mGLC.mhWnd);
    if (!mGLC.mhDC)
    {
      GLPrint(4, "CRender3DOpenGL::mfInitGLContext - GetDC failed\n");
      return 0;
    }
    HDC dc = mGLC.mhDC;

    // Every format of the device goes to the log.
    GLPrint(4, "\n");
    // Called with format 0 and no descriptor, this returns the number of formats. Format indices
    // run from 1 to that count, so the loop is inclusive.
    const int formats = Describe(kind, dc, 0, 0, nullptr);
    for (int i = 1; i <= formats; i++)
      mfPrintFormat(dc, i);
    GLPrint(4, "\n");

    // The requested format, from the host's video variables.
    PIXELFORMATDESCRIPTOR pfd;
    memset(&pfd, 0, sizeof(pfd));
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    // Each host value is narrowed to a BYTE, so a value above 255 wraps.
    pfd.cColorBits = (BYTE)HostVarInt("vid_colordepth");
    pfd.cAlphaBits = (BYTE)HostVarInt("vid_alphadepth");
    pfd.cDepthBits = (BYTE)HostVarInt("vid_zdepth");
    pfd.cStencilBits = (BYTE)HostVarInt("vid_stencildepth");
    pfd.iLayerType = PFD_MAIN_PLANE;
    if (gl_Stereo.mIntValue)
    {
      GLPrint(4, "...attempting to use stereo\n");
      mFeatures |= RFT_STEREO;
      pfd.dwFlags |= PFD_STEREO;
    }
    else
      mFeatures &= ~RFT_STEREO;

    // Choose and set it; the chosen format's description replaces the request.
    int format;
    if (kind == 0)
    {
      format = GDI32::ChoosePixelFormat(dc, &pfd);
      if (!format)
      {
        GLPrint(4, "CRender3DOpenGL::mfInitGLContext - ChoosePixelFormat failed\n");
        return 0;
      }
      if (!GDI32::SetPixelFormat(dc, format, &pfd))
      {
        GLPrint(4, "CRender3DOpenGL::mfInitGLContext - SetPixelFormat failed\n");
        return 0;
      }
      // The chosen format's own description replaces the request, so pfd now holds the bits
      // actually obtained. A format counts as generic when it supports GDI or software rendering
      // is allowed.
      GDI32::DescribePixelFormat(dc, format, sizeof(pfd), &pfd);
      mGLC.mbGenericFormat = ((pfd.dwFlags & PFD_SUPPORT_GDI) || gl_AllowSoftware.mIntValue) ? 1 : 0;
    }
    else
    {
      format = wglChoosePixelFormat ? wglChoosePixelFormat(dc, &pfd) : 0;
      if (!format)
      {
        GLPrint(4, "CRender3DOpenGL::mfInitGLContext - wglChoosePixelFormat failed\n");
        return 0;
      }
      if (!wglSetPixelFormat || !wglSetPixelFormat(dc, format, &pfd))
      {
        GLPrint(4, "CRender3DOpenGL::mfInitGLContext - wglSetPixelFormat failed\n");
        return 0;
      }
      Describe(kind, dc, format, sizeof(pfd), &pfd);
    }
    GLPrint(4, "Choose %d pixel format\n", format);

    // Stereo asked for but not obtained is not a failure: stereo is off.
    if (gl_Stereo.mIntValue && !(pfd.dwFlags & PFD_STEREO))
    {
      // Both the host variable and the stereo feature bit are cleared, so they agree with the
      // format obtained.
      GLPrint(4, "...failed to select stereo pixel format\n");
      HostSetVar("gl_stereo", "0");
      mFeatures &= ~RFT_STEREO;
    }

    // The context, made current.
    mGLC.mhGLRC = wglCreateContext ? wglCreateContext(dc) : nullptr;
    if (!mGLC.mhGLRC)
    {
      GLPrint(4, "CRender3DOpenGL::mfInitGLContext - wglCreateContext failed\n");
      return 0;
    }
    if (!wglMakeCurrent(dc, mGLC.mhGLRC))
    {
      GLPrint(4, "CRender3DOpenGL::mfInitGLContext - wglMakeCurrent failed\n");
      return 0;
    }

    // The generic software renderer only when software rendering is acceptable.
    char renderer[128];
    snprintf(renderer, sizeof(renderer), "%s", DriverString(GL_RENDERER));
    // This is the only failure that deletes the context and releases the DC before returning 0.
    if (strcasecmp(renderer, "gdi generic") == 0 && !mGLC.mbGenericFormat)
    {
      GLPrint(4, "No hardware acceleration enabled\n");
      if (!wglDeleteContext(mGLC.mhGLRC))
        GLPrint(7, "WARNING: wglDeleteContext failed\n");
      mGLC.mhGLRC = nullptr;
      ReleaseDC(mGLC.mhWnd, mGLC.mhDC);
      mGLC.mhDC = nullptr;
      return 0;
    }

    // What we got goes back to the host and the renderer.
    GLPrint(4, "PIXELFORMAT: Color(%d bits) Alpha(%d bits) Z(%d bits) Stencil(%d bits)\n",
            pfd.cColorBits, pfd.cAlphaBits, pfd.cDepthBits, pfd.cStencilBits);
    // The host gets the depths actually obtained, not the ones requested. Stencil and alpha bits
    // are also kept on the renderer.
    HostSetVar("vid_colordepth", "%i", pfd.cColorBits);
    HostSetVar("vid_zdepth", "%i", pfd.cDepthBits);
    HostSetVar("vid_stencildepth", "%i", pfd.cStencilBits);
    HostSetVar("vid_alphadepth", "%i", pfd.cAlphaBits);
    mStencilBits = pfd.cStencilBits;
    mAlphaBits = pfd.cAlphaBits;
    return 1;
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfPrintFormat(HDC hdc, int index)
{
  RGUARD("CRender3DOpenGL::mfPrintFormat")
  {
    PIXELFORMATDESCRIPTOR pfd;
    memset(&pfd, 0, sizeof(pfd));
    Describe(mGLC.mnDriverKind, hdc, index, sizeof(pfd), &pfd);
    // Eleven flag names, each with a leading space, fit well within 1024 bytes.
    char flags[1024] = "";
    for (const SFlagName& f : kFormatFlags)
      if (pfd.dwFlags & f.mFlag)
      {
        strcat(flags, " ");
        strcat(flags, f.mName);
      }
    GLPrint(4, "Pixel format: %i...\n", index);
    GLPrint(4, "   Flags: %s\n", flags);
    GLPrint(4, "   Pixel Type: %i\n", pfd.iPixelType);
    GLPrint(4, "   Bits: Color=%i R=%i G=%i B=%i A=%i\n", pfd.cColorBits, pfd.cRedBits,
            pfd.cGreenBits, pfd.cBlueBits, pfd.cAlphaBits);
    GLPrint(4, "   Bits: Accum=%i Depth=%i Stencil=%i\n", pfd.cAccumBits, pfd.cDepthBits,
            pfd.cStencilBits);
  }
  RUNGUARD;
}

void CRender3DOpenGL::mfSetCardKind(const char* rendererText)
{
  char text[80];
  LowerCopy(text, sizeof(text), rendererText);
  // This value stays as the card kind when no word matches.
  int kind = (int)0x80000000u;
  // The 3dfx words are tested before the table, so they win over a table word; a text that also
  // contains "rush" gives 4, otherwise 1.
  if (strstr(text, "voodoo") || strstr(text, "3dfx") || strstr(text, "glide"))
    kind = strstr(text, "rush") ? 4 : 1;
  else
    for (const SCardKind& c : kCardKinds)
      if (strstr(text, c.mWord))
      {
        kind = c.mKind;
        break;
      }
  mGLC.mnCardKind = kind;
  // The system's software renderer finishes every frame.
  if (kind == 0x1000000)
    HostSetVar("gl_finish", "1");
  // Mode changes are refused when the kind has any of bits 0xF00. Permedia (0x100) and glint
  // (0x200) refuse them; 3dfx (1), the software renderer (0x1000000) and no match are allowed.
  mGLC.mbAllowModeChange = (kind & 0xF00) ? 0 : 1;
}
