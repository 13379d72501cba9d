// Pixel formats of a device context: the record and the GDI32 calls that choose, describe and
// set them, and SwapBuffers. The renderer calls these directly for the system OpenGL library,
// so they live in a namespace of their own: the dispatch table has slots of the same names.
#pragma once

#include "Platform/Win32/Win32Types.h"

typedef float FLOAT;
typedef intptr_t (*PROC)();

// A pixel format: 40 bytes, version 1.
struct PIXELFORMATDESCRIPTOR
{
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "pixel format record is 40 bytes");
typedef PIXELFORMATDESCRIPTOR* LPPIXELFORMATDESCRIPTOR;

const DWORD PFD_DOUBLEBUFFER = 0x00000001;
const DWORD PFD_STEREO = 0x00000002;
const DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
const DWORD PFD_DRAW_TO_BITMAP = 0x00000008;
const DWORD PFD_SUPPORT_GDI = 0x00000010;
const DWORD PFD_SUPPORT_OPENGL = 0x00000020;
const DWORD PFD_GENERIC_FORMAT = 0x00000040;
const DWORD PFD_NEED_PALETTE = 0x00000080;
const DWORD PFD_NEED_SYSTEM_PALETTE = 0x00000100;
const DWORD PFD_SWAP_LAYER_BUFFERS = 0x00000800;
const DWORD PFD_GENERIC_ACCELERATED = 0x00001000;
const BYTE PFD_TYPE_RGBA = 0;
const BYTE PFD_MAIN_PLANE = 0;

namespace GDI32
{
int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd);
// With a null record or a format of 0, only the highest format index is returned.
int DescribePixelFormat(HDC hdc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR pfd);
int GetPixelFormat(HDC hdc);
BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* pfd);
// Publishes the window's frame (see Windows.h) when a GL context draws into it.
BOOL SwapBuffers(HDC hdc);
}
