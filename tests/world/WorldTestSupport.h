// Fixture of the world tests: a host with the common console variables registered, a recording
// light object, and worlds written by our writer into the test's directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "tests/support/BatchFixture.h"
#include "tests/support/TestHost.h"
#include "tools/WorldWriter.h"

// Keeps every call and every page it is handed; numbers pages as the back-ends do.
class CRecordingLight : public CLight
{
public:
  void mfUploadBlock(unsigned char* texels) override;
  void mfBeginUploadBlocks(CModel* world) override;
  void mfEndUploadBlocks() override;
  int mfUpdateStyles(STexPic* page) override;

  std::vector<std::string> mCalls;                 // "begin", "upload 3", "end"
  std::vector<std::vector<uint8_t>> mPages;        // by upload order
};

// A recognisable page record for page n.
STexPic* FakePage(int n);

class CWorldTest : public CTestHost
{
protected:
  CWorldTest();
  ~CWorldTest() override;

  // Writes the writer's world as `name`, letting `edit` change the lumps first.
  void Write(const CWorldWriter& writer, const char* name,
             const std::function<void(std::vector<SWorldLumpOut>&)>& edit = nullptr);
  // Loads a world by name through the registry; null when it does not load.
  CModelBsp* Load(const char* name);
  void SetVar(const char* name, const char* value);
  std::string Errors() const { return mHost.mConsole.Texts(SConsoleMessage::Error); }
  std::string Levels() const { return mHost.mConsole.Texts(SConsoleMessage::Level); }

  CRecordingLight mLight;
};

// The lump of that name in a lump list.
std::vector<uint8_t>& LumpBytes(std::vector<SWorldLumpOut>& lumps, const char* name);
// A plain world of `rooms` rooms along x, 256 units each from x = 0.
void BuildRooms(CWorldWriter& writer, int rooms);
