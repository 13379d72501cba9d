// The host's fog settings: kept in the renderer until the next ones, turned into each back-end's
// fog at the frame's first scene pass.
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"

namespace
{
// The fog mode names of the host's fog record, by mode number.
const char* const kFogModes[] = {"None", "Linear", "Exp", "Exp2"};
}  // namespace

int CRender3D::mfSetFog(SHostFog* fog)
{
  RGUARD("CRender3D::mfSetFog")
  {
    // The next view marks its leaves afresh.
    mOldViews[0].mnCluster = mOldViews[1].mnCluster = -1;
    if (!fog)
    {
      mFogMode = 0;
      return 0;
    }
    mFogRange = fog->mRange;
    for (int c = 0; c < 3; c++)
      mFogRGB[c] = fog->mColor[c];
    // A name outside the table means no fog.
    mFogMode = 0;
    for (int m = 1; m < (int)(sizeof(kFogModes) / sizeof(kFogModes[0])); m++)
      if (fog->mpMode && !_stricmp(fog->mpMode, kFogModes[m]))
        mFogMode = m;
    // Surfaces queued for a light-style update are forgotten.
    memset(gDirtyLightmapLists, 0, sizeof(gDirtyLightmapLists));
  }
  RUNGUARD;
  return 1;
}
