#include "RenderDll/Common/ProcTextures/TexProcedure.h"

#include <cstdio>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/TArray.h"

static TArray<CTexProcedure*> sProcedures;

CTexProcedure::~CTexProcedure() {}
int CTexProcedure::mfLoad(char*) { return 1; }

void CTexProcedure::mfSetTexture(double time, STexLayer* layer, int flags)
{
  mSource = layer ? layer->mpTexture : nullptr;
  mLastTime = time;
  if (mSource && gpRender)
    gpRender->mfSetTexture(mSource->mBind, flags);
}

static CTexProcedure* NewProcedure(const char* name, int kind)
{
  CTexProcedure* p = RendNewTagged<CTexProcedure>("new CTexProcedure");
  if (!p)
    return nullptr;
  snprintf(p->mName, sizeof(p->mName), "%s", name);
  p->mnKind = kind;
  p->mFlags = 0;
  p->mnWidth = p->mnHeight = 64;
  p->mpImage = nullptr;
  p->mSource = nullptr;
  p->mLastTime = 0;
  if (sProcedures.AddElem(p) < 0)
  {
    RendDestroy(p);
    return nullptr;
  }
  return p;
}

CTexProcedure* CTexProcedure::mfForName(const char* name, int type)
{
  for (int i = 0; i < sProcedures.Num(); i++)
    if (!_stricmp(sProcedures[i]->mName, name))
      return sProcedures[i];
  return NewProcedure(name, type);
}

CTexProcedure* CTexProcedure::mfCreate(const char* className, const char* name)
{
  static const char* const kClasses[] = {"Water", "WaterPhong", "Sparks", "Glass"};
  for (int i = 0; i < 4; i++)
    if (!_stricmp(className, kClasses[i]))
      return NewProcedure(name, i + 1);
  return nullptr;
}

void CTexProcedure::mfClearAll()
{
  for (int i = 0; i < sProcedures.Num(); i++)
    RendDestroy(sProcedures[i]);
  sProcedures.Free();
}

void CTexProcedure::mfUnbindAll()
{
  for (int i = 0; i < sProcedures.Num(); i++)
    sProcedures[i]->mSource = nullptr;
}

int CTexProcedure::mfCount()
{
  return sProcedures.Num();
}
