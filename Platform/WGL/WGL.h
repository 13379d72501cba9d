// WGL on EGL: the "OpenGL32.dll" and "GDI32.dll" stand-in modules. OpenGL is Mesa (llvmpipe on
// the surfaceless platform, compatibility profile); each window's device context draws into an
// EGL pbuffer of the window's client size, and SwapBuffers presents the frame in the window.
#pragma once

#include <string>

#include "Platform/WGL/GLDefs.h"

// Whether Mesa could be brought up, and why not. Loading "OpenGL32.dll" fails when it cannot.
bool WGLMesaAvailable();
const std::string& WGLMesaError();

// The WGL extensions that the stand-in adds to the driver's extension string.
extern const char* const kWGLExtensions;

// Whether `name` is one whole token of the space-separated `list`.
bool ExtensionListed(const char* list, const char* name);

// Marks every live pixel buffer lost, as a display change can on a real driver.
void WGLLosePixelBuffers();
