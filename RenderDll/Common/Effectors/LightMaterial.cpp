/*
 * Keeps named light materials in gLightMaterials, each in a zeroed block of its own. mfAdd returns
 * the record of a name or appends a new one with default front and back sides, while mfGet only
 * looks a name up and reports a missing one. gCurLightMaterial holds the material last handed to
 * the renderer's mfSetHWMaterial, which gets 1 when a material is set and null with 0 when it is
 * cleared. mfFreeAll frees every record and forgets the current one.
 */
#include "RenderDll/Common/Effectors/LightMaterial.h"

#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"

TArray<SLightMaterial*> gLightMaterials;
SLightMaterial* gCurLightMaterial;

static void SideDefaults(SLightMaterialSide* s)
{
  s->mAmbient = SColorF(0.2f, 0.2f, 0.2f, 1.0f);
  s->mDiffuse = SColorF(0.8f, 0.8f, 0.8f, 1.0f);
  s->mSpecular = SColorF(0.0f, 0.0f, 0.0f, 1.0f);
  s->mEmission = SColorF(0.0f, 0.0f, 0.0f, 1.0f);
  s->mShininess = 0;
}

SLightMaterial* SLightMaterial::mfAdd(const char* name)
{
  SLightMaterial* result = nullptr;
  RGUARD("SLightMaterial::mfAdd")
  {
    if (!name || !*name)
    {
      gpConsole->ErrorPrintf("SLightMaterial::mfAdd: NULL name\n");
      return nullptr;
    }
    // The same lookup mfGet makes: an existing name returns its record untouched, without the
    // defaults applied again.
    for (int i = 0; i < gLightMaterials.Num(); i++)
      if (EfFieldNameIs(gLightMaterials[i]->mName, sizeof(gLightMaterials[i]->mName), name))
        return gLightMaterials[i];
    SLightMaterial* m = (SLightMaterial*)RendAlloc(sizeof(SLightMaterial), "new SLightMaterial");
    if (!m)
      return nullptr;
    memset((void*)m, 0, sizeof(*m));
    // The index this record is about to take in the list.
    m->mnId = gLightMaterials.Num();
    StrCopy(m->mName, sizeof(m->mName), name);
    m->mnSide = 0;
    SideDefaults(&m->mFront);
    SideDefaults(&m->mBack);
    // On a failed append the block is freed and null returned, so no record exists without an
    // index.
    if (gLightMaterials.AddElem(m) < 0)
    {
      RendDelete(m);
      return nullptr;
    }
    result = m;
  }
  RUNGUARD;
  return result;
}

SLightMaterial* SLightMaterial::mfGet(const char* name)
{
  SLightMaterial* result = nullptr;
  RGUARD("SLightMaterial::mfGet")
  {
    if (!name || !*name)
    {
      gpConsole->ErrorPrintf("SLightMaterial::mfGet: NULL name\n");
      return nullptr;
    }
    for (int i = 0; i < gLightMaterials.Num(); i++)
      if (EfFieldNameIs(gLightMaterials[i]->mName, sizeof(gLightMaterials[i]->mName), name))
        return gLightMaterials[i];
    gpConsole->LevelPrintf(3, "Can't find LightMaterial '%s'\n", name);
  }
  RUNGUARD;
  return result;
}

void SLightMaterial::mfSetCurrent(SLightMaterial* m)
{
  // Setting the same material again makes no device call.
  if (m == gCurLightMaterial)
    return;
  gCurLightMaterial = m;
  if (gpRender)
    gpRender->mfSetHWMaterial(m, 1);
}

void SLightMaterial::mfClearCurrent()
{
  if (!gCurLightMaterial)
    return;
  gCurLightMaterial = nullptr;
  if (gpRender)
    gpRender->mfSetHWMaterial(nullptr, 0);
}

void SLightMaterial::mfFreeAll()
{
  for (int i = 0; i < gLightMaterials.Num(); i++)
    RendDelete(gLightMaterials[i]);
  gLightMaterials.Free();
  // Cleared so no current pointer outlives the freed records.
  gCurLightMaterial = nullptr;
}
