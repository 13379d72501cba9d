// Neutral bodies of the common view steps until the world walk is built: no transform, no
// frustum, no render items.
#include "RenderDll/Common/Render3D.h"

void CRender3D::mfSetWorldTransform() {}
void CRender3D::mfSetFrustum() {}
void CRender3D::mfAddPolys() {}
