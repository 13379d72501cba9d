// The host's fog settings: kept in the renderer until the next ones, turned into each back-end's
// fog at the frame's first scene pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "Shared/ColorF.h"

namespace
{
// The fog mode names of the host's fog record, by mode number.
const char* const kFogModes[] = {"None", "Linear", "Exp", "Exp2"};

// The greatest range kept: the linear end (range x 10000), the density (range x 0.0001) and the
// device's 1 / (end - start) stay finite and normal floats, so that a range beyond it, endless
// included, draws as its limit: a linear fog that never thickens, an exponential one that is
// whole from the eye on.
const float kMaxFogRange = 1e30f;
// Where the linear fog starts, in world units.
const float kFogStart = 1.0f;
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
    // The colour as the devices take it, each channel 0 to 1 (not a number 0).
    for (int c = 0; c < 3; c++)
      mFogRGB[c] = ClampFloat(fog->mColor[c], 0.0f, 1.0f);
    // A name outside the table means no fog.
    mFogMode = 0;
    for (int m = 1; m < (int)(sizeof(kFogModes) / sizeof(kFogModes[0])); m++)
      if (fog->mpMode && !_stricmp(fog->mpMode, kFogModes[m]))
        mFogMode = m;
    // A range of 0 or below, or not a number, has no end and no density to fog with: no fog, in
    // every mode.
    mFogRange = ClampFloat(fog->mRange, 0.0f, kMaxFogRange);
    if (!(mFogRange > 0.0f))
      mFogMode = 0;
    // Surfaces queued for a light-style update are forgotten.
    memset(gDirtyLightmapLists, 0, sizeof(gDirtyLightmapLists));
  }
  RUNGUARD;
  return 1;
}

SViewFog CRender3D::mfViewFog() const
{
  // The range reads as the linear fog's end in units of 10000, or as the exponential fogs'
  // density in units of 0.0001. A linear fog that would end at or before its start is whole from
  // its start on: its end is the first float beyond it, so that no device divides by 0 or turns
  // the fog around.
  SViewFog fog;
  fog.mStart = kFogStart;
  fog.mEnd = std::max(mFogRange * 10000.0f, std::nextafter(kFogStart, 2.0f * kFogStart));
  fog.mDensity = mFogMode == 1 ? mFogRange : mFogRange * 0.0001f;
  return fog;
}
