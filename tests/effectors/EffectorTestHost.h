// A renderer with the effector registry over script files that each test writes into its own
// temporary directory ("effectors/", "hw/", "textures/").
#pragma once

#include <string>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeTables.h"
#include "tools/NullBackEnd/NullRender.h"
#include "tests/support/TestHost.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

class CEffectorTest : public CTestHost
{
protected:
  CEffectorTest();
  ~CEffectorTest() override;

  // Writes a file (directories made as needed) relative to the test directory.
  void Write(const std::string& path, const std::string& text);
  // Writes an effector script file holding the given ".Effector" objects.
  void Script(const std::string& path, const std::string& effectors);
  // A texture file of that size under "textures/" (a TGA header is enough for the lookup).
  void Texture(const std::string& name, int width = 64, int height = 64);

  // Loads the scripts and the system effectors.
  void Init();
  // Writes one script with effector 'T' holding `body`, loads it and compiles 'T'.
  SEffector* Compile(const std::string& body, int type = 0, int lightmap = -1);

  std::string Level3() const;    // level-3 texts joined
  std::string Printed(int level) const;
  bool Has(const std::string& text) const { return mHost.mConsole.AllTexts().find(text) != std::string::npos; }
  void Clear() { mHost.mConsole.Clear(); }

  char mEfDir[64] = "effectors";
  char mHWDir[64] = "hw";
  char mTexDir[64] = "textures";
};
