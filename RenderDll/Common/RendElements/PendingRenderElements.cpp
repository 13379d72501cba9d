// Client-effect kinds that the effector compiler makes by name, until their elements arrive: their
// compile accepts any parameter text; they draw nothing.
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"

#include "Platform/Win32/CRuntime.h"
#include "Shared/RendMemory.h"
#include "Shared/VecMath.h"

namespace
{
struct SClientEffectKind
{
  const char* mName;
  int mnType;
  // Allocation tag handed to RendNewTagged for this kind.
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

// Matches kind against the table's names, ignoring case; the first match gives its type, and null
// or unmatched text gives 0.
int ClientEffectType(const char* kind)
{
  for (const SClientEffectKind& k : kKinds)
    if (kind && !_stricmp(kind, k.mName))
      return k.mnType;
  return 0;
}

// Null or unknown kind gives nullptr; a kind whose type equals RE_TERRAIN comes from
// TerrainCreate, any other is a plain CRendElement tagged and stamped with the entry's type.
CRendElement* ClientEffectCreate(const char* kind)
{
  for (const SClientEffectKind& k : kKinds)
    if (kind && !_stricmp(kind, k.mName))
    {
      if (k.mnType == RE_TERRAIN)
        return TerrainCreate();
      CRendElement* re = RendNewTagged<CRendElement>(k.mTag);
      // A failed allocation returns null, unstamped.
      if (re)
        re->mnType = k.mnType;
      return re;
    }
  return nullptr;
}

// Releases elements from either creation path through RendDestroy.
void RendElementDelete(CRendElement* re)
{
  RendDestroy(re);
}
