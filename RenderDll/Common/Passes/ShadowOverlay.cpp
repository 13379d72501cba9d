// When the shadow overlay is drawn.
#include "RenderDll/Common/Passes/ShadowOverlay.h"

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Render3D.h"

int gShadowFrame = -1;

namespace
{
// Fewer stencil bits than this cannot count overlapping volumes.
const int kMinStencilBits = 4;
}  // namespace

bool ShadowsUsable(int stencilBits)
{
  return r_Shadows.mIntValue && stencilBits >= kMinStencilBits;
}

bool ShadowOverlayWanted(int stencilBits)
{
  return ShadowsUsable(stencilBits) && gShadowFrame == gnFrameID;
}
