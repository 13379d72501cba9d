// When the shadow overlay is drawn, and whose shadows a view needs.
#include "RenderDll/Common/Passes/ShadowOverlay.h"

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/VecMath.h"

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

bool ShadowMayShow(const float (*corners)[3], int count)
{
  for (int plane = 0; plane < 4; plane++)
  {
    const SPlane& p = gCurView.mFrustum[plane];
    bool reaches = false;
    for (int c = 0; c < count && !reaches; c++)
      reaches = VecDot(p.mNormal, corners[c]) - p.mDist >= -SHADOW_VOLUME_LENGTH;
    if (!reaches)
      return false;
  }
  return true;
}
