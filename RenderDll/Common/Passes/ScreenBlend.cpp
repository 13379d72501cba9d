// The colour of the full-screen tint over a view: the liquid the eye is in, and the glare of a sun
// in front of the viewer on top of it.
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/HostServices.h"

namespace
{
// The liquid is found by tracing down to the eye from this far above it.
const float kLiquidTraceHeight = 500.0f;

// The picture whose mean colour tints the screen while the eye is in a liquid: an effector made
// opaque by force shows its forced layer, any other its first texture or sequence that is not
// the lightmap. Null when there is none.
STexPic* LiquidPicture(const SEffector* ef)
{
  const bool forced = (ef->mFlags2 & EF2_FORCEOPAQUE) != 0;
  for (int l = 0; l < ef->mLayers.Num(); l++)
  {
    const SEfLayer& layer = ef->mLayers[l];
    for (int t = 0; t < layer.mTexLayers.Num(); t++)
    {
      const STexLayer* tl = layer.mTexLayers[t];
      if (!tl)
        continue;
      const bool found = forced ? tl->mbForceOpaque != 0
                                : tl->mpTexture || (tl->mpSequence && !tl->mbLightmap);
      if (!found)
        continue;
      if (tl->mpTexture)
        return tl->mpTexture;
      return tl->mpSequence ? tl->mpSequence->mpFirst : nullptr;
    }
  }
  return nullptr;
}

// The liquid's tint (mean colour, alpha 0.4) when the eye is inside one; false when not.
bool LiquidTint(float* tint)
{
  if (!(gHostView.mContents & kLiquidContents) || !gpfnTrace)
    return false;
  const float zero[3] = {0, 0, 0};
  const float* eye = gHostView.mOrigin;
  const float start[3] = {eye[0], eye[1], eye[2] + kLiquidTraceHeight};
  STraceResult trace{};
  gpfnTrace(&trace, start, zero, zero, eye, gTracePassEntity, kLiquidContents);
  if (trace.mFraction >= 1.0f || !trace.mpSurface || !trace.mpSurface->mpEffector)
    return false;
  const STexPic* pic = LiquidPicture(trace.mpSurface->mpEffector);
  if (!pic)
    return false;
  tint[0] = pic->mMeanColor[0];
  tint[1] = pic->mMeanColor[1];
  tint[2] = pic->mMeanColor[2];
  tint[3] = 0.4f;
  return true;
}

float Clamp01(float v)
{
  return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}
}  // namespace

bool ScreenBlendColour(float* tint)
{
  tint[0] = tint[1] = tint[2] = tint[3] = 0.0f;
  const bool liquid = LiquidTint(tint);
  const bool glare = gSunGlareFrame == gnFrameID && gSunGlareCos >= 0.75f;
  if (glare)
  {
    const float alpha = 2.0f * gSunGlareCos - 1.5f;
    if (liquid)
    {
      for (int c = 0; c < 3; c++)
        tint[c] += 0.6f;
      tint[3] += alpha;
    }
    else
    {
      tint[0] = tint[1] = 0.847059f;
      tint[2] = 0.749020f;
      tint[3] = alpha;
    }
  }
  if (!liquid && !glare)
    return false;
  for (int c = 0; c < 4; c++)
    tint[c] = Clamp01(tint[c]);
  return true;
}
