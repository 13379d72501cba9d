#include "RenderDll/Common/Models/Animation.h"

#include <cstring>
#include <strings.h>

#include "Shared/RendMemory.h"

TArray<CMAnimation*> gAnimations;

void* CMAnimation::operator new(size_t size) noexcept
{
  return RendAlloc(size, "new CMAnimation");
}

void CMAnimation::operator delete(void* block)
{
  RendDelete(block);
}

CMAnimation* CMAnimation::mfForName(const char* name)
{
  CMAnimation* anim = nullptr;
  RGUARD("CMAnimation::mfForName")
  {
    if (!name || !name[0])
      return nullptr;
    for (int i = 0; i < gAnimations.Num(); i++)
      if (gAnimations[i] && !strncasecmp(gAnimations[i]->mName, name, MAX_ANIMATION_NAME - 1))
        return gAnimations[i];
    anim = new CMAnimation;
    if (!anim)
      return nullptr;
    size_t len = strnlen(name, MAX_ANIMATION_NAME - 1);
    memcpy(anim->mName, name, len);
    anim->mName[len] = 0;
    anim->mbLoaded = 0;
    anim->mnRegistry = gAnimations.AddElem(anim);
    if (anim->mnRegistry < 0)
    {
      delete anim;
      return nullptr;
    }
  }
  RUNGUARD;
  return anim;
}

void CMAnimation::mfClearAll()
{
  RGUARD("CMAnimation::mfClearAll")
  {
    for (int i = 0; i < gAnimations.Num(); i++)
      delete gAnimations[i];
    gAnimations.Free();
  }
  RUNGUARD;
}
