// A host in which programs outside the test suites (the fuzzers, the benchmarks) load worlds and
// models: the host stand-in with its worlds and models directory in a fresh temporary folder (gone
// with it), the common console variables registered, and a light object that only numbers the pages
// it is handed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Host/Host.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Light.h"

class CPageCountingLight : public CLight
{
public:
  void mfUploadBlock(unsigned char*) override { gnLightmapPics++; }
  void mfBeginUploadBlocks(CModel*) override { gnLightmapPics = 0; }
  void mfEndUploadBlocks() override {}
  int mfUpdateStyles(STexPic*) override { return 1; }
};

struct SWorldLoadHost
{
  std::string mDir;      // the worlds directory
  CHostStandIn* mpHost;  // lives as long as the process: the renderer's tables point into it
  CPageCountingLight mLight;

  explicit SWorldLoadHost(const char* prefix)
  {
    std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
    mDir = mkdtemp(&templ[0]) ? templ : "/tmp";
    SHostDirectories dirs;
    dirs.mWorlds = mDir;
    dirs.mModels = mDir;
    mpHost = new CHostStandIn(dirs);
    HostServicesCopy(&mpHost->mServices);
    RegisterCommonVariables();
    gpLight = &mLight;
  }
  // The folder, with what was written in it, goes with the host that made it: a run leaves
  // nothing in /tmp.
  ~SWorldLoadHost()
  {
    if (mDir == "/tmp")
      return;
    std::error_code error;
    std::filesystem::remove_all(mDir, error);
  }
  SWorldLoadHost(const SWorldLoadHost&) = delete;
  SWorldLoadHost& operator=(const SWorldLoadHost&) = delete;
};
