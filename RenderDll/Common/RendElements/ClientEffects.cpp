// The client-effect kinds: the elements that effector scripts name in "ClientEffect" and that the
// host asks for by element type.
#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/RendElements/CRESkyZone.h"
#include "RenderDll/Common/RendElements/CRETerrain.h"
#include "RenderDll/Common/RendElements/Flare.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "RenderDll/Common/RendElements/PolyBlend.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RendElements/ProcTree/CRETree.h"
#include "Shared/RendMemory.h"

namespace
{
// A new element of one kind; `forHost` gives the defaults of an element the host asks for.
typedef CRendElement* (*PFN_ClientEffectNew)(bool forHost);

// Allocates one T under the given tag. The poly-blend host defaults are applied only when the
// element is for the host and the allocation succeeded, so a script's element keeps its plain
// defaults.
template <class T>
CRendElement* NewPolyBlend(bool forHost, const char* tag)
{
  T* pb = RendNewTagged<T>(tag);
  if (pb && forHost)
    PolyBlendHostDefaults(pb);
  return pb;
}

CRendElement* NewPolyBlendKind(bool forHost)
{
  return NewPolyBlend<CREPolyBlend>(forHost, "new CREPolyBlend");
}

CRendElement* NewAnimPolyBlendKind(bool forHost)
{
  return NewPolyBlend<CREAnimPolyBlend>(forHost, "new CREAnimPolyBlend");
}

CRendElement* NewParticleSprayKind(bool)
{
  return RendNewTagged<CREParticleSpray>("new CREParticleSpray");
}

CRendElement* NewFlarePropKind(bool)
{
  return RendNewTagged<CREFlareProp>("new CREFlareProp");
}

CRendElement* NewSkyZoneKind(bool)
{
  return RendNewTagged<CRESkyZone>("new CRESkyZone");
}

CRendElement* NewTreeKind(bool)
{
  return TreeCreate();
}

CRendElement* NewTerrainKind(bool)
{
  return TerrainCreate();
}

struct SClientEffectKind
{
  const char* mName;          // the script's name, matched without case
  int mnType;                 // ERendElementType
  PFN_ClientEffectNew mpfnNew;
};

// Each kind's script name, element type and constructor. Both the name lookup and the type lookup
// below search this one table and take the first entry that matches.
const SClientEffectKind kKinds[] = {
  {"PolyBlend", RE_POLYBLEND, NewPolyBlendKind},
  {"AnimPolyBlend", RE_ANIMPOLYBLEND, NewAnimPolyBlendKind},
  {"ParticleSpray", RE_PARTICLESPRAY, NewParticleSprayKind},
  {"Tree", RE_TREE, NewTreeKind},
  {"Terrain", RE_TERRAIN, NewTerrainKind},
  {"Flare", RE_FLAREPROP, NewFlarePropKind},
  {"SkyZone", RE_SKYZONE, NewSkyZoneKind},
};

// Linear, case-insensitive search: "flare" finds the "Flare" entry. A null name matches no entry
// and gives null.
const SClientEffectKind* KindOfName(const char* kind)
{
  for (const SClientEffectKind& k : kKinds)
    if (kind && !_stricmp(kind, k.mName))
      return &k;
  return nullptr;
}
}  // namespace

int ClientEffectType(const char* kind)
{
  const SClientEffectKind* k = KindOfName(kind);
  // An unknown or null name gives type 0.
  return k ? k->mnType : 0;
}

CRendElement* ClientEffectCreate(const char* kind)
{
  const SClientEffectKind* k = KindOfName(kind);
  // Constructs with forHost false, so poly blends skip the host defaults. An unknown name gives
  // null.
  return k ? k->mpfnNew(false) : nullptr;
}

// Matched by element type, not name; a type missing from the table gives null. Kinds whose
// constructors ignore forHost build the same element here as for a script.
CRendElement* ClientEffectCreateForHost(int type)
{
  for (const SClientEffectKind& k : kKinds)
    if (k.mnType == type)
      return k.mpfnNew(true);
  return nullptr;
}

void RendElementDelete(CRendElement* re)
{
  RendDestroy(re);
}
