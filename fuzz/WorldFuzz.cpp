// Loads arbitrary bytes as a world pack, through the pack reader and the world loader, with and
// without graphics.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Host/Host.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/ResFile.h"

namespace {

// Takes the pages and numbers them as the back-ends do.
class CCountingLight : public CLight
{
public:
  void mfUploadBlock(unsigned char*) override { gnLightmapPics++; }
  void mfBeginUploadBlocks(CModel*) override { gnLightmapPics = 0; }
  void mfEndUploadBlocks() override {}
  void mfUpdateStyles(STexPic*) override {}
};

struct SFuzzHost
{
  std::string mDir;
  CHostStandIn* mpHost;
  CCountingLight mLight;

  SFuzzHost()
  {
    char templ[] = "/tmp/yelvar-fuzz-XXXXXX";
    mDir = mkdtemp(templ) ? templ : "/tmp";
    SHostDirectories dirs;
    dirs.mWorlds = mDir;
    mpHost = new CHostStandIn(dirs);
    HostServicesCopy(&mpHost->mServices);
    RegisterCommonVariables();
    gpLight = &mLight;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static SFuzzHost fuzz;
  std::string path = fuzz.mDir + "/fuzz.ylv";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f)
    return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  gbNoGraphics = size & 1;
  CModel* model = CModel::mfForName("fuzz.ylv", 1);
  if (model && model->mType == MODEL_BSP)
  {
    CModelBsp* world = (CModelBsp*)model;
    float p[3] = {0, 0, 0};
    world->mfPointInLeaf(p);
    for (int c = -1; c < 4; c++)
    {
      world->mfClusterPVS(c);
      world->mfClusterPHS(c);
    }
  }
  CModel::mfClearAll();
  ResFileCloseAll();
  fuzz.mpHost->mConsole.Clear();
  return 0;
}
