// The sky zone: the world-effect surface of a "SkyZone" effector places the point the sky zone is
// seen from.
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/BspFile.h"
#include "RenderDll/Common/RendElements/CRESkyZone.h"

CRESkyZone::CRESkyZone() : mOrigin{}
{
  mType = RE_SKYZONE;
  mFlags = RE_FLAG_OBJECT_SPACE | RE_FLAG_SHARED;
}

// The record's origin (vector A) becomes the sky zone's; the surface itself draws nothing, so it
// gets the empty element. A later sky zone replaces an earlier one.
CRendElement* CRESkyZone::mfCreateObject(SEffector*, void*, void* rec)
{
  const SSurfaceFile* r = static_cast<const SSurfaceFile*>(rec);
  if (!r)
    return nullptr;
  for (int k = 0; k < 3; k++)
    mOrigin[k] = r->vecA[k];
  gEf.gpCurSkyZone = this;
  return nullptr;
}

int CRESkyZone::mfCompile(SEffector*, char*)
{
  return 1;
}
