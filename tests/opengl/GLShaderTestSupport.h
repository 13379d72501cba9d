// A Parvane renderer on the recording driver with the NVIDIA shader extensions, for the pixel
// shader and vertex program tests.
#pragma once

#include <string>
#include <vector>

#include "Platform/WGL/GLDefsNV.h"
#include "Platform/WGL/RecordingGL.h"
#include "tests/opengl/GLTestRenderer.h"

class CGLShaderTest : public CGLRendererTest
{
protected:
  // `missing`: entry points the driver does not export.
  explicit CGLShaderTest(std::vector<std::string> missing = {})
  {
    ResetRecordingGL();
    RecordingGL().mIntegers[GL_MAX_TEXTURE_UNITS_ARB] = 4;
    RecordingGL().mIntegers[GL_PROGRAM_ERROR_POSITION_NV] = -1;
    RecordingGL().mExtensions = "GL_ARB_multitexture GL_NV_register_combiners GL_NV_register_combiners2 "
                                "GL_NV_texture_shader GL_NV_vertex_program";
    for (const std::string& m : missing)
      RecordingGL().mMissing.insert(m);
    RegisterRecordingGL("RecGL.dll");
    BindDriver("OpenGL.RecGL");
    // Texture shaders are off by default.
    mHost.mVariables.Set("GL_NV_texture_shader", "1");
    mpGL->mFeatures = 0;
    mpGL->mfCheckExtensions();
    Clear();
  }
  void Clear()
  {
    RecordingGL().mCalls.clear();
    mHost.mConsole.Clear();
  }
  std::vector<std::string>& Calls() { return RecordingGL().mCalls; }
  bool Called(const std::string& call) const
  {
    for (const std::string& c : RecordingGL().mCalls)
      if (c == call)
        return true;
    return false;
  }
  std::string Warnings() const
  {
    std::string all;
    for (const SConsoleMessage& m : mHost.mConsole.mMessages)
      if (m.mKind == SConsoleMessage::Warning)
        all += m.mText;
    return all;
  }
};

// Expected call texts.
template <class... A>
std::string Call(const char* name, A... args)
{
  return GLCallText(name, args...);
}
