#include "RenderDll/Common/Effector.h"

TArray<SEffector*> gEffectors;

// Until compiled effectors exist every effector handed out is one a script defined, and none has
// texture layers to size a font by.
bool EffectorIsDefault(const SEffector*)
{
  return false;
}

void EffectorFontTextureSize(const SEffector*, int*, int*)
{
}

void EffectorsInit()
{
}

void EffectorsClearAll()
{
}
