// A world fog volume takes its colour, density, texture scale and plane from the fog effector
// that its record names.
#include <cstring>

#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"

static_assert(sizeof(SColorF) == 16 && sizeof(SWaveForm) == 24,
              "the fog words are colour (4), axis, density and wave (6)");

// A colour component as a byte, 0..1 mapped to 0..255 and truncated.
static uint32_t FogColourByte(float c)
{
  if (!(c > 0.0f))
    return 0;
  if (c >= 1.0f)
    return 255;
  return (uint32_t)(c * 255.0f);
}

void FogVolumeFromEffector(SBspFogVolume* fog, SEffector* ef)
{
  if (!fog || !ef)
    return;

  // Colour as bytes R, G, B in memory order, opaque.
  fog->mColor = FogColourByte(ef->mFogColor.r) | FogColourByte(ef->mFogColor.g) << 8 |
                FogColourByte(ef->mFogColor.b) << 16 | 0xFFu << 24;

  // Thinner than 1 would make the texture scale blow up.
  float density = ef->mFogDensity < 1.0f ? 1.0f : ef->mFogDensity;

  // Untessellated fog runs at twice the density. The effector outlives the world, so a second
  // volume or a later world with the same effector must not double it again.
  if (r_FogNoTess.mIntValue)
  {
    if (!(ef->mFlags2 & EF2_FOGDOUBLED))
    {
      ef->mFlags2 |= EF2_FOGDOUBLED;
      ef->mFogDensity = density * 2.0f;
      if (ef->mFogWave.mType)
      {
        ef->mFogWave.mLevel *= 2.0f;
        ef->mFogWave.mAmp *= 2.0f;
      }
    }
    fog->mTexScale = 1.0f / (8.0f * ef->mFogDensity);
  }
  else if (ef->mFogAxis)
    fog->mTexScale = 2.0f / (density * density);
  else
    fog->mTexScale = 1.0f / density;

  // The effector's fog words as they stand now, bit for bit: colour, axis, density, wave.
  memcpy(&fog->mFogValues[0], &ef->mFogColor, sizeof(ef->mFogColor));
  memcpy(&fog->mFogValues[4], &ef->mFogAxis, sizeof(ef->mFogAxis));
  memcpy(&fog->mFogValues[5], &ef->mFogDensity, sizeof(ef->mFogDensity));
  memcpy(&fog->mFogValues[6], &ef->mFogWave, sizeof(ef->mFogWave));

  // A fog with an axis fades towards the volume's top (axis above 0) or bottom face.
  memset(fog->mPlaneNormal, 0, sizeof(fog->mPlaneNormal));
  fog->mPlaneDist = 0.0f;
  if (ef->mFogAxis > 0)
  {
    fog->mPlaneNormal[2] = -1.0f;
    fog->mPlaneDist = -fog->mMaxs[2];
  }
  else if (ef->mFogAxis < 0)
  {
    fog->mPlaneNormal[2] = 1.0f;
    fog->mPlaneDist = fog->mMins[2];
  }
}

SBspFogVolume* WorldFogVolume(int fog)
{
  if (!gpWorld || fog <= 0 || fog >= gpWorld->mFogVolumes.Num())
    return nullptr;
  return &gpWorld->mFogVolumes[fog];
}
