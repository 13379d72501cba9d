/*
 * Keeps every texture procedure in one registry, matched by name without regard to case. mfCreate
 * turns a class name into a type and passes it to mfForName. mfForName returns an existing entry
 * with that name whatever its type, and creates a new one only for a nonzero type. mfSetTexture
 * records the layer's texture as the procedure's source. mfUnbindAll clears every source, and
 * mfClearAll destroys every entry and empties the registry.
 */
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
  mLastTime = (float)time;
  if (mSource && gpRender)
    gpRender->mfSetTexture(mSource->mBind, flags);
}

static CTexProcedure* NewProcedure(const char* name, int type)
{
  // A type outside eTPT_Unknown to eTPT_Glass creates nothing.
  if (type < eTPT_Unknown || type > eTPT_Glass)
    return nullptr;
  CTexProcedure* p = RendNewTagged<CTexProcedure>("new CTexProcedure");
  if (!p)
    return nullptr;
  snprintf(p->mName, sizeof(p->mName), "%s", name);
  // The id is the index the entry takes, since it is appended at the end of the registry.
  p->mId = sProcedures.Num();
  p->meType = type;
  p->mFlags = 0;
  p->mWidth = p->mHeight = 64;
  p->mpImage = nullptr;
  p->mSource = nullptr;
  p->mLastTime = 0;
  // An entry the registry cannot hold is destroyed here, so every registered entry is owned by the
  // registry and freed only by mfClearAll.
  if (sProcedures.AddElem(p) < 0)
  {
    RendDestroy(p);
    return nullptr;
  }
  return p;
}

CTexProcedure* CTexProcedure::mfForName(const char* name, int type)
{
  // The search is linear and the first name match wins, so a name already registered keeps the
  // type it was first created with.
  for (int i = 0; i < sProcedures.Num(); i++)
    if (!_stricmp(sProcedures[i]->mName, name))
      return sProcedures[i];
  // A layer's unknown name makes no procedure: the layer keeps its own map.
  if (type == 0)
    return nullptr;
  return NewProcedure(name, type);
}

void* CTexProcedure::mfRegistry()
{
  return &sProcedures;
}

CTexProcedure* CTexProcedure::mfCreate(const char* className, const char* name)
{
  // The order in which the type names are compared.
  static const struct { int type; const char* name; } kTypes[] = {
    {eTPT_Water, "Water"}, {eTPT_WaterPhong, "WaterPhong"}, {eTPT_WaterBase, "WaterBase"},
    {eTPT_Sparks, "Sparks"}, {eTPT_Glass, "Glass"}, {eTPT_Unknown, "Unknown"}};
  for (const auto& t : kTypes)
    if (!_stricmp(className, t.name))
      return mfForName(name, t.type);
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
