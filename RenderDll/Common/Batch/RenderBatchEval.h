// Wave forms and the per-vertex evaluators of the render batch: vertex deforms, texture-coordinate
// generators and modifiers, colour and alpha generators and fog. The back-end's batch end calls
// the four dispatchers of CRender3D (mfEvalDeforms, mfEvalTexCoords, mfEvalFog, mfEvalColors);
// they reach the evaluators through gRBEvalFuncs, which a back-end may patch slot by slot.
#pragma once

#include <xmmintrin.h>

#include <cmath>

#include "RenderDll/Common/Batch/RenderBatch.h"

struct SWaveForm;

// Specular powers of values in 0..1: entry i = (i / 16384) to the power r_Shininess. Kept by the
// frame start; the specular evaluators read it instead of calling pow.
const int SHININESS_TABLE_SIZE = 16384;
extern float gShininessTable[SHININESS_TABLE_SIZE];

// The centre of the bone being filled, written by the motion models' bone fill; the from-centre
// deform pushes vertices away from it.
extern float gBoneCentre[3];

// The slots of gRBEvalFuncs.
enum ERBEvalSlot
{
  RBE_TC_ENVIRONMENT = 0,     // coordinate generators: argument = the coordinate set
  RBE_TC_SPHEREMAP = 1,
  RBE_TC_SPHEREMAP_ENV = 2,
  RBE_TM_TURBULENCE = 3,      // modifiers: the modifier record and the coordinate set
  RBE_TM_ROTATE = 4,
  RBE_TM_SCALE = 5,
  RBE_TM_SCROLL = 6,
  RBE_TM_CONSTSCROLL = 7,
  RBE_TM_STRETCH = 8,
  RBE_TM_TRANSFORM = 9,
  RBE_A_SPECULAR = 10,        // alpha generators
  RBE_A_DYNSPECULAR = 11,
  RBE_A_OBJECT = 12,
  RBE_A_ONEMINUSOBJECT = 13,
  RBE_A_WAVE = 14,            // the wave record
  RBE_A_VERTEXDECAY = 15,     // the layer
  RBE_A_TIMEDECAY = 16,
  RBE_FOG = 17,               // per-vertex fog factors
  RBE_C_DIFFUSE = 18,         // colour generators
  RBE_C_DYNDIFFUSE = 19,
  RBE_C_SPECULAR = 20,
  RBE_C_FOGALPHA = 21,
  RBE_C_FOGCOLOR = 22,
  RBE_C_ONEMINUSFOG = 23,
  RBE_C_OBJECT = 24,
  RBE_C_ONEMINUSOBJECT = 25,
  RBE_C_WAVE = 26,            // the wave record
  RBE_NOTHING = 27,
  RBE_D_WAVE = 28,            // deforms: the deform record
  RBE_D_BULGE = 29,
  RBE_D_SQUEEZE = 30,
  RBE_D_FROMCENTRE = 31,
  RBE_LF_RGB = 32,            // layer fog: fades colour, alpha or both
  RBE_LF_ALPHA = 33,
  RBE_LF_RGBA = 34,
};

// Table entries of an argument that could overflow an integer are reduced modulo the table
// first (exactly: fmod of a float is exact); an argument that is not a number, or infinite, gives
// entry 0.
inline float WaveReduceEntries(float entries)
{
  if (fabsf(entries) < 4194304.0f)
    return entries;
  return std::isfinite(entries) ? fmodf(entries, (float)WAVE_TABLE_SIZE) : 0.0f;
}

// The table entry of a phase x (periods): x x 1024 rounded to nearest with the processor's
// default rounding (ties to even) and masked to the table, so that the tables repeat with
// period 1.
inline int WaveIndex(float x)
{
  return (int)_mm_cvtss_si32(_mm_set_ss(WaveReduceEntries(x * (float)WAVE_TABLE_SIZE))) &
         (WAVE_TABLE_SIZE - 1);
}
// The same for an argument already in entries, truncated toward zero instead of rounded.
inline int WaveIndexTrunc(float entries)
{
  return (int)WaveReduceEntries(entries) & (WAVE_TABLE_SIZE - 1);
}

// The wave at gTime; 1.0 after an error print for type 0 or an unknown type.
float EvalWaveForm(const SWaveForm* wave);
// The wave at t; a clamped wave stays at its last entry past its end instead of repeating.
float EvalWaveForm2(const SWaveForm* wave, float t);

// Fog texture coordinates (s, t) of every batch vertex against the batch's fog volume, written
// `stride` bytes apart from `out`.
void fFogTexGen_C(float* out, int stride);
