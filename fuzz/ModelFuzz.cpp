// Loads arbitrary bytes as a mesh model or a motion model pack (YELVAR_MODEL_EXT), and draws
// what loads: a placement in front of the view and the fill of every item into a render batch,
// then a whole frame of the null back-end with the model's entity.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "Shared/ResFile.h"
#include "fuzz/FuzzPlacement.h"
#include "frontends/WorldLoadHost.h"
#include "fuzz/FuzzFile.h"
#include "fuzz/FuzzReusingMemory.h"

static int RunInput(const uint8_t* data, size_t size)
{
  static SWorldLoadHost fuzz("yelvar-fuzz");
  static const bool effectors =
      (FuzzReuseHostMemory(fuzz.mpHost->mServices), SetUpEffectors(&fuzz.mpHost->mServices), true);
  (void)effectors;
  const std::string name = std::string("fuzz.") + YELVAR_MODEL_EXT;
  if (!FuzzWriteFile(fuzz.mDir + "/" + name, data, size))
    return 0;

  fuzz.mpHost->mVariables.Set("r_MotModelRenderType", size & 1 ? "0" : "1");
  CModel* model = CModel::mfForName(name.c_str(), 1);
  if (model && model->mbLoaded)
  {
    CCObject obj{};
    for (int k = 0; k < 3; k++)
      obj.mAxes[k][k] = 1;
    OccludeAndFill(model, obj);
    // The whole frame finds the model by the entity's number of it.
    if (model->mnRegistry > 0 && model->mnRegistry <= 255)
    {
      obj.mnModel = (unsigned char)model->mnRegistry;
      DrawFrame(obj);
    }
  }
  CModel::mfClearAll();
  ResFileCloseAll();
  fuzz.mpHost->mConsole.Clear();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzCheckedInput(data, size, RunInput);
}
