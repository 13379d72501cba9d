// Neutral bodies of the world's operations that come with the world's elements and effectors:
// surfaces stay without elements, the world without effector groups, fog volumes without the
// fog effector's values.
#include "RenderDll/Common/Models/ModelBsp.h"

void CModelBsp::mfCreateSurfaceElement(SSurface*, const SSurfaceGeometry&) {}

void CModelBsp::mfFreeSurfaceElements() {}

void CModelBsp::mfPrepareWorld() {}
