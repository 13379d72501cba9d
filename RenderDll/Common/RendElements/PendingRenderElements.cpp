#include "RenderDll/Common/RendElements/RendElement.h"

#include "Platform/Win32/CRuntime.h"
#include "Shared/RendMemory.h"
#include "Shared/VecMath.h"

int CRendElement::snBuildGeometry;

CRendElement::CRendElement() : mnType(0), mFlags(0), mnValues{0, 0, 0} {}
CRendElement::~CRendElement() {}
void CRendElement::mfFillRB() {}
int CRendElement::mfOcclude() { return 0; }
int CRendElement::mfOccludeObject(CCObject*) { return 0; }
int CRendElement::mfMarkDynLights(int) { return 0; }
void CRendElement::mfAddSurface(void*) {}
void CRendElement::mfAddSurfaceLit(void*, int) {}
CRendElement* CRendElement::mfCreateObject(SEffector*, void*, void*) { return nullptr; }

CRendElement* CRendElement::mfClone()
{
  CRendElement* copy = RendNewTagged<CRendElement>("new CRendElement");
  if (copy)
  {
    copy->mnType = mnType;
    copy->mFlags = mFlags;
  }
  return copy;
}

void CRendElement::mfGetPlane(SPlane* plane)
{
  *plane = SPlane{};
  plane->mNormal[2] = 1;
}

void CRendElement::mfGetCenter(float* centre)
{
  centre[0] = centre[1] = centre[2] = 0;
}

int CRendElement::mfTransformVerts() { return 0; }
int CRendElement::mfIsVisible(SEffector*, CCObject*, float) { return 1; }
void CRendElement::mfDraw() {}
void CRendElement::mfBuildGeometry() { snBuildGeometry++; }
int CRendElement::mfCompile(SEffector*, char*) { return 1; }

namespace
{
struct SClientEffectKind
{
  const char* mName;
  int mnType;
  const char* mTag;
};

const SClientEffectKind kKinds[] = {
  {"PolyBlend", 5, "new CREPolyBlend"},
  {"AnimPolyBlend", 6, "new CREAnimPolyBlend"},
  {"ParticleSpray", 9, "new CREParticleSpray"},
  {"Tree", 13, "new CRETree"},
  {"Terrain", 16, "new CRETerrain"},
  {"Flare", 12, "new CREFlareProp"},
  {"SkyZone", 17, "new CRESkyZone"},
};
}  // namespace

int ClientEffectType(const char* kind)
{
  for (const SClientEffectKind& k : kKinds)
    if (kind && !_stricmp(kind, k.mName))
      return k.mnType;
  return 0;
}

CRendElement* ClientEffectCreate(const char* kind)
{
  for (const SClientEffectKind& k : kKinds)
    if (kind && !_stricmp(kind, k.mName))
    {
      CRendElement* re = RendNewTagged<CRendElement>(k.mTag);
      if (re)
        re->mnType = k.mnType;
      return re;
    }
  return nullptr;
}

void RendElementDelete(CRendElement* re)
{
  RendDestroy(re);
}
