// The bump environment matrix from the effector's evaluation kind.
#include "RenderDll/Common/Passes/BumpEnvMatrix.h"

#include <cmath>

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/View/RenderView.h"

namespace
{
const float kDegToRad = 3.14159265358979f / 180.0f;

// Whole degrees in [0, 360) of an angle in radians, truncated as the angle tables count them.
float WholeDegrees(double radians)
{
  int d = (int)(radians * 180.0 / 3.14159265358979);
  if (d < 0)
    d += 360;
  return (float)d;
}

// The entries a, b, c, d of the rotation: a and d from one angle, b and c from the other.
struct SBumpAngles
{
  float a = 0, b = 0, c = 1, d = 1;
};

// The sun in the current object's space: its yaw turns, its pitch tilts.
SBumpAngles FromSun()
{
  const float x = gObjSunDir[0], y = gObjSunDir[1], z = gObjSunDir[2];
  float yaw, pitch;
  if (x == 0.0f && y == 0.0f)
  {
    yaw = 0;
    pitch = z > 0.0f ? 90.0f : 270.0f;
  }
  else
  {
    yaw = WholeDegrees(atan2((double)y, (double)x));
    pitch = WholeDegrees(atan2((double)z, sqrt((double)x * x + (double)y * y)));
  }
  SBumpAngles m;
  m.a = sinf(-pitch * kDegToRad);
  m.d = cosf(-pitch * kDegToRad);
  m.b = sinf(yaw * kDegToRad);
  m.c = cosf(yaw * kDegToRad);
  return m;
}

// The view's pitch and yaw.
SBumpAngles FromEye()
{
  const float p = gHostView.mAngles[0] * kDegToRad, q = gHostView.mAngles[1] * kDegToRad;
  SBumpAngles m;
  m.a = sinf(p);
  m.d = cosf(p);
  m.b = sinf(q);
  m.c = cosf(q);
  return m;
}

// A wave at the frame time through the sine and cosine tables; d stays 1.
SBumpAngles FromWave(const SWaveForm& w)
{
  SBumpAngles m;
  if (!w.mType)
    return m;
  // The low 10 bits of the truncated table position; fmod first keeps the truncation in range.
  const double x = ((double)gTime * w.mFreq + w.mPhase) * WAVE_TABLE_SIZE;
  const int i = std::isfinite(x) ? (int)fmod(x, (double)WAVE_TABLE_SIZE) & (WAVE_TABLE_SIZE - 1) : 0;
  const float s = gWaveTables[WT_SIN][i] * w.mAmp + w.mLevel;
  m.a = s;
  m.b = s;
  m.c = gWaveTables[WT_COS][i] * w.mAmp + w.mLevel;
  return m;
}
}  // namespace

void BumpEnvMatrix(const SEffector* ef, float out[4])
{
  SBumpAngles m;
  switch (ef ? ef->mBumpEvalKind : 0)
  {
  case 1: m = FromSun(); break;
  case 2: m = FromEye(); break;
  case 3: m = FromWave(ef->mBumpEvalWave); break;
  default: break;
  }
  out[0] = m.d;
  out[1] = 0.0f - m.a;  // a zero stays +0
  out[2] = m.b;
  out[3] = m.c;
}
