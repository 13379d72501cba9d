#include "RenderDll/Common/RenderView.h"

#include "RenderDll/Common/CVars.h"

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
