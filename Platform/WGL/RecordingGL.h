// The recording GL driver: a stand-in module that exports the entry points Parvane binds,
// records every call with its arguments, and answers queries as the test scripts it. It is how
// tests check exact call sequences and the driver paths Mesa lacks.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/WGL/GLDefs.h"

struct SRecordingGL
{
  std::string mExtensions;                 // GL_EXTENSIONS
  std::string mRenderer = "Recording GL";  // GL_RENDERER
  std::string mVendor = "Yelvar";          // GL_VENDOR
  std::string mVersion = "1.1";            // GL_VERSION
  bool mbNullStrings = false;              // glGetString gives null for every name
  std::set<std::string> mMissing;          // entries neither exported nor handed out
  std::map<GLenum, GLint> mIntegers;       // glGetIntegerv answers; others give 0
  GLenum mError = GL_NO_ERROR;             // what the next glGetError returns
  bool mbFailContext = false;              // wglCreateContext fails
  bool mbFailMakeCurrent = false;          // wglMakeCurrent with a context fails
  bool mbRecording = true;                 // false: calls are answered but not kept (benchmarks)
  std::vector<std::string> mCalls;         // one text per call, see GLCallText
  bool mbKeepIndices = false;              // keep what glDrawElements reads (the caller's count of them)
  std::vector<std::vector<unsigned>> mDrawnIndices;  // the indices of each glDrawElements call
  std::vector<const void*> mPointers;      // the array of each glVertex/Color/TexCoordPointer call
  std::map<GLenum, std::vector<unsigned char>> mImages;  // last RGB glTexImage2D per target
  GLuint mnNextProgram = 1;                // the name glGenProgramsNV hands out next
  GLuint mnNextList = 1;                   // the first name glGenLists hands out next
  // Pixel buffers: wglChoosePixelFormatARB finds this many formats (and keeps the integer
  // attributes it was given); wglCreatePbufferARB fails with mPbufferError as the last error
  // when it is not 0; the other failures by name; the queries answer these.
  int mnPbufferFormats = 1;
  std::vector<int> mPixelFormatAttribs;
  unsigned mPbufferError = 0;
  bool mbFailPbufferDC = false, mbFailShareLists = false;
  int mPbufferWidth = 128, mPbufferHeight = 128;
  int mPbufferLost = 0;
};

SRecordingGL& RecordingGL();
// Forgets the calls and puts every setting back.
void ResetRecordingGL();
// Makes the driver loadable under `moduleName`, e.g. "RecGL.dll".
void RegisterRecordingGL(const char* moduleName);

// The text of one recorded call: the name, then the arguments in brackets, integers in decimal,
// floating-point values with %g and pointers as "ptr". Tests build expected calls with it.
inline void GLCallArgument(std::string& out, const char* text)
{
  out += text;
}
template <class T>
void GLCallArgument(std::string& out, T value)
{
  char text[64];
  if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
    snprintf(text, sizeof(text), "ptr");
  else if constexpr (std::is_floating_point_v<T>)
    snprintf(text, sizeof(text), "%g", (double)value);
  else if constexpr (std::is_signed_v<T>)
    snprintf(text, sizeof(text), "%lld", (long long)value);
  else
    snprintf(text, sizeof(text), "%llu", (unsigned long long)value);
  out += text;
}
template <class... A>
std::string GLCallText(const char* name, A... args)
{
  std::string out = name;
  out += "(";
  int n = 0;
  ((out += (n++ ? ", " : ""), GLCallArgument(out, args)), ...);
  out += ")";
  return out;
}
