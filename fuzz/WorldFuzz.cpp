// Loads arbitrary bytes as a world pack, through the pack reader and the world loader, with and
// without graphics.
#include <cstdint>
#include <cstdio>
#include <string>

#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/ResFile.h"
#include "frontends/WorldLoadHost.h"
#include "fuzz/FuzzFile.h"
#include "fuzz/FuzzReusingMemory.h"

static int RunInput(const uint8_t* data, size_t size)
{
  static SWorldLoadHost fuzz("yelvar-fuzz");
  // The comma expression lets a static run FuzzReuseHostMemory once per process, after the host
  // above exists.
  static const bool reusing = (FuzzReuseHostMemory(fuzz.mpHost->mServices), true);
  (void)reusing;
  std::string path = fuzz.mDir + "/fuzz.ylv";
  if (!FuzzWriteFile(path, data, size))
    return 0;

  // The size's lowest bit chooses the mode: odd inputs load without graphics, even ones with them.
  gbNoGraphics = size & 1;
  CModel* model = CModel::mfForName("fuzz.ylv", 1);
  if (model && model->mType == MODEL_BSP)
  {
    CModelBsp* world = (CModelBsp*)model;
    float p[3] = {0, 0, 0};
    world->mfPointInLeaf(p);
    // The clusters asked for run from -1 to 3, so a negative cluster is tried too.
    for (int c = -1; c < 4; c++)
    {
      world->mfClusterPVS(c);
      world->mfClusterPHS(c);
    }
  }
  // Models, open packs and messages are dropped, so the next input starts from none.
  CModel::mfClearAll();
  ResFileCloseAll();
  fuzz.mpHost->mConsole.Clear();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzCheckedInput(data, size, RunInput);
}
