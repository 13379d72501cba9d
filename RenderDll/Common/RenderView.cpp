#include "RenderDll/Common/RenderView.h"

#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Render3D.h"

const float gViewToEyeMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

SHostView gHostView;
SRenderView gCurView;
SRenderView gMainView;
int gnVisFrame;
int gnSkyVisFrame;
int gnFrameCount;
int gnSkyFrameCount;
int gbSkyVisible;
CCObject* gTracePassEntity;
float gSunGlareCos;
int gSunGlareFrame;
CCObject* gpCurObject;
int gnCurEntity;
CModel* gpCurModel;

uint32_t DynLightMask(int count)
{
  if (count <= 0)
    return 0;
  if (count >= MAX_DYN_LIGHTS)
    return 0xFFFFFFFFu;
  return (1u << count) - 1;
}

int CullBox(const float* mins, const float* maxs)
{
  if (r_NoCull.mIntValue)
    return 0;
  for (const SPlane& plane : gCurView.mFrustum)
    if (BoxPlaneSide(mins, maxs, &plane) == 2)
      return 1;
  return 0;
}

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
