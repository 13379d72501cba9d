#include "RenderDll/Common/Models/Model.h"

#include "RenderDll/Common/Render3D.h"

TArray<CModel*> gModels;

CModel* CModel::mfForName(const char*, int)
{
  return nullptr;
}

int ModelIdForName(const char* name)
{
  CModel* model = gpRender ? gpRender->mfLoadModel(name, 1) : nullptr;
  if (!model)
    return 0;
  for (int i = 0; i < gModels.Num(); i++)
    if (gModels[i] == model)
      return i;
  return 0;
}
