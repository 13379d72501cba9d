// The lookup tables of the evaluators and the wave forms read from them.
#include <cmath>
#include <cstddef>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Batch/RenderBatchEvalInternal.h"

SWaveTables gWaveTables;

// The block's order is part of its contract with the back-ends.
static_assert(offsetof(SWaveTables, mRandBytes) == 256 * 4, "fog curve first");
static_assert(offsetof(SWaveTables, mRandFloats) == 256 * 5, "random bytes next");
static_assert(offsetof(SWaveTables, mWaves) == 256 * 9, "then the random floats and the waves");

void RBFillTables()
{
  // Sine and cosine step 2pi / 1023 and the hill pi / 1023, the ramps 1 / 1024.
  const double step = 2.0 * M_PI / 1023.0;
  float(*w)[WAVE_TABLE_SIZE] = gWaveTables.mWaves;
  float* tri = w[WT_TRIANGLE];
  for (int i = 0; i < WAVE_TABLE_SIZE; i++)
  {
    w[WT_SIN][i] = (float)sin(i * step);
    w[WT_COS][i] = (float)cos(i * step);
    w[WT_HILL][i] = (float)sin(i * M_PI / 1023.0);
    w[WT_SQUARE][i] = i < 512 ? 1.0f : -1.0f;
    w[WT_SAWTOOTH][i] = (float)i / 1024.0f;
    w[WT_INVSAWTOOTH][i] = 1.0f - (float)i / 1024.0f;
    // Up and down over the first half; the second half is one minus the first.
    if (i < 256)
      tri[i] = (float)i / 256.0f;
    else if (i < 512)
      tri[i] = 1.0f - tri[i - 256];
    else
      tri[i] = 1.0f - tri[i - 512];
  }
  // Two draws per entry: the float, then the byte.
  for (int i = 0; i < 256; i++)
  {
    int r = rand_msvc();
    gWaveTables.mRandFloats[i] = 2.0f * (float)r / (float)RAND_MAX_MSVC - 1.0f;
    r = rand_msvc();
    gWaveTables.mRandBytes[i] = (unsigned char)(r * 255 / RAND_MAX_MSVC);
  }
  for (int i = 0; i < 256; i++)
    gWaveTables.mFogCurve[i] = (float)pow(i / 255.0, 0.5);
}

// The table of each wave type; type 7 reads the hill upside down.
static const int kWaveTableOfType[8] = {-1, WT_SIN, WT_SQUARE, WT_TRIANGLE, WT_SAWTOOTH,
                                        WT_INVSAWTOOTH, WT_HILL, WT_HILL};

// The wave at phase x. `caller` names the operation in the error prints.
static float EvalWaveAt(const SWaveForm* w, float x, bool clamp, const char* caller)
{
  if (w->mType <= 0 || w->mType > 7)
  {
    if (w->mType == 0)
      gpConsole->ErrorPrintf("%s called with 'EWF_None' in Effector '%s'\n", caller,
                             RBEffectorName());
    else
      gpConsole->ErrorPrintf("%s: bad EWF '%d' in Effector '%s'\n", caller, w->mType,
                             RBEffectorName());
    return 1.0f;
  }
  int index;
  if (clamp)
  {
    // Past either end the wave keeps its end value.
    const float e = x * (float)WAVE_TABLE_SIZE;
    index = !(e > 0.0f) ? 0 : (e >= 1023.0f ? 1023 : (int)_mm_cvtss_si32(_mm_set_ss(e)));
  }
  else
    index = WaveIndex(x);
  const float v = gWaveTables.mWaves[kWaveTableOfType[w->mType]][index];
  return w->mLevel + w->mAmp * (w->mType == 7 ? 1.0f - v : v);
}

float EvalWaveForm(const SWaveForm* w)
{
  return EvalWaveAt(w, gTime * w->mFreq + w->mPhase, false, "EvalWaveForm");
}

float EvalWaveForm2(const SWaveForm* w, float t)
{
  return EvalWaveAt(w, t * w->mFreq + w->mPhase, w->mbClamp != 0, "EvalWaveForm2");
}
