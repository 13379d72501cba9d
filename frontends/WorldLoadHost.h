// A host in which programs outside the test suites (the fuzzers, the benchmarks) load worlds and
// models: the host stand-in with its worlds and models directory in a fresh temporary folder,
// the common console variables registered, and a light object that only numbers the pages it is
// handed.
#pragma once

#include <cstdlib>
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
};
