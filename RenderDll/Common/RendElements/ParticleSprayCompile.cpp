// The particle spray's script: the spray's keywords, its particle descriptions, move stages and
// collision.
#include <cstdio>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/RendElements/ParticleSpray.h"
#include "Shared/Parser.h"

// Zeroes every field first, so whatever is not set below starts at 0: kind PART_POINTS, no move
// stages, zero sizes and no trail spacing. The only force is -0.001 on z, a small pull each frame,
// and a stack size of 1 keeps just the particle's own position.
void ParticleInfoDefaults(SParticleInfo* pi)
{
  *pi = SParticleInfo{};
  pi->mYaw = 0, pi->mVarYaw = 360;
  pi->mPitch = 90, pi->mVarPitch = 40;
  pi->mSpeed = 0.05f, pi->mVarSpeed = 0.01f;
  pi->mLife = 60, pi->mVarLife = 15;
  const float start[4] = {0.6f, 0.6f, 0.8f, 1.0f}, varStart[4] = {0.1f, 0.1f, 0.1f, 0.1f};
  const float end[4] = {0, 0, 0.8f, 0.1f}, varEnd[4] = {0.1f, 0.1f, 0.2f, 0.1f};
  for (int k = 0; k < 4; k++)
  {
    pi->mStartColor[k] = start[k], pi->mVarStartColor[k] = varStart[k];
    pi->mEndColor[k] = end[k], pi->mVarEndColor[k] = varEnd[k];
  }
  pi->mForce[2] = -0.001f;
  pi->mStackSize = 1;
}

// Only the main description gets defaults here; the spark description, collision settings and
// pools are left as they are. mLife 0 makes the effect endless until a "Life" keyword sets it.
void ParticleSprayInit(CREParticleSpray* ps)
{
  ParticleInfoDefaults(&ps->mParticle);
  ps->mLife = 0;
  ps->mLive = nullptr;
}

// Copies an EfColor result into the four-float r, g, b, a layout that the descriptions store.
static void InfoColor(const char* v, float* out)
{
  SColorF c;
  EfColor(v, c);
  out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

// ---------------------------------------------------------------------------------------------
// Move stages.

static const SParseToken gMoveTokens[] = {{1, "Type"}, {2, "Dir"}, {3, "VarDir"}, {0, nullptr}};
// The three wave tables are alike; each only knows "WaveForm". kMoveTypes pairs each one with its
// type name.
static const SParseToken gMoveWaveTokens[] = {{1, "WaveForm"}, {0, nullptr}};
static const SParseToken gMoveWhirlTokens[] = {{1, "WaveForm"}, {0, nullptr}};
static const SParseToken gMoveSqueezeTokens[] = {{1, "WaveForm"}, {0, nullptr}};

// The move types by name, with the table their wave is read with.
static const struct
{
  const char* mName;
  const SParseToken* mpTokens;
} kMoveTypes[] = {{"Wave", gMoveWaveTokens}, {"Whirl", gMoveWhirlTokens}, {"Squeeze", gMoveSqueezeTokens}};

// Dir and VarDir are written into the description `pi`, not into the stage, so every stage of the
// description shares them and the last one read wins. They also stay in `pi` when this returns
// false and the caller drops the stage.
bool CREParticleSpray::mfCompileMove(SEffector* ef, char* text, SParticleMove* move, SParticleInfo* pi)
{
  const char* efName = ef ? ef->mName : "";
  bool ok = true;
  char* cursor = text;
  char *name, *data;
  int id;
  while (cursor && (id = ParseGetObject(&cursor, gMoveTokens, &name, &data)) > 0)
  {
    char* v = EfValue(name, data);
    if (id == 2 && v)
      EfVec3(v, pi->mMoveDir);
    else if (id == 3 && v)
      EfVec3(v, pi->mVarMoveDir);
    // Every keyword other than Type has been handled by now.
    if (id != 1)
      continue;
    if (EfEmpty(v))
    {
      gpConsole->LevelPrintf(3, "missing parameters for Move Type in Particle Client Effector '%s' (Skipping)\n",
                             efName);
      ok = false;
      continue;
    }
    // The index of the matching name becomes mType, matched case-insensitively: "whirl" gives 1. A
    // name that matches nothing leaves -1 and is rejected below.
    int type = -1;
    for (int t = 0; t < 3; t++)
      if (!_stricmp(v, kMoveTypes[t].mName))
        type = t;
    if (type < 0)
    {
      gpConsole->LevelPrintf(3, "Unknown move type '%s' in Effector '%s' (skipping)\n", v, efName);
      ok = false;
      continue;
    }
    // The wave comes from the keyword's data.
    move->mType = type;
    // The wave is read from the Type keyword's own data, and only when the parser returned a name.
    // Each WaveForm found recompiles the same move->mWave, so the last one counts.
    char* wcursor = name ? data : nullptr;
    char *wname, *wdata;
    while (wcursor && ParseGetObject(&wcursor, kMoveTypes[type].mpTokens, &wname, &wdata) > 0)
    {
      char* wv = EfValue(wname, wdata);
      if (wv)
        gEf.mfCompileWaveForm(&move->mWave, wv);
    }
  }
  // False once any Type keyword was empty or unknown, even if a later one succeeded.
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Particle descriptions.

static const SParseToken gParticleInfoTokens[] = {
  {7, "Yaw"}, {8, "VarYaw"}, {9, "Pitch"}, {10, "VarPitch"}, {11, "Speed"}, {12, "VarSpeed"},
  {13, "Life"}, {14, "VarLife"}, {15, "StartColor"}, {16, "VarStartColor"}, {17, "EndColor"},
  {18, "VarEndColor"}, {19, "Force"}, {21, "StartSize"}, {22, "EndSize"}, {23, "VarStartSize"},
  {24, "VarEndSize"}, {25, "SegmOffs"}, {26, "SegmsMax"}, {2, "Points"}, {3, "Lines"},
  {4, "PolySegs"}, {5, "Polygons"}, {6, "Beam"}, {27, "Move"}, {28, "StackSize"}, {29, "Squeeze"},
  {20, "Size"}, {0, nullptr},
};

// Only the move count, stack size and squeeze are reset. Every other field keeps its earlier
// value, whether a default or from an earlier block, so a second block for the same description
// overrides only what it names.
void CREParticleSpray::mfCompileParticleInfo(SEffector* ef, char* text, SParticleInfo* pi)
{
  const char* efName = ef ? ef->mName : "";
  pi->mnMoves = 0;
  pi->mStackSize = 1;
  pi->mSqueeze = 0;
  char* cursor = text;
  char *name, *data;
  int id;
  while (cursor && (id = ParseGetObject(&cursor, gParticleInfoTokens, &name, &data)) > 0)
  {
    char* v = EfValue(name, data);
    // Numeric keywords with no value are parsed from an empty string, not from null.
    const char* t = v ? v : "";
    switch (id)
    {
      // Ids 2 to 6 map onto EParticleKind in order: "Points" 2 gives 0, and "Beam" 6 gives 4,
      // PART_BEAM.
      case 2: case 3: case 4: case 5: case 6: pi->mKind = id - 2; break;
      case 7: pi->mYaw = ParseGetFloat(t); break;
      case 8: pi->mVarYaw = ParseGetFloat(t); break;
      case 9: pi->mPitch = ParseGetFloat(t); break;
      case 10: pi->mVarPitch = ParseGetFloat(t); break;
      case 11: pi->mSpeed = ParseGetFloat(t); break;
      case 12: pi->mVarSpeed = ParseGetFloat(t); break;
      case 13: pi->mLife = ParseGetInt(t); break;
      case 14: pi->mVarLife = ParseGetInt(t); break;
      case 15: InfoColor(v, pi->mStartColor); break;
      case 16: InfoColor(v, pi->mVarStartColor); break;
      case 17: InfoColor(v, pi->mEndColor); break;
      case 18: InfoColor(v, pi->mVarEndColor); break;
      case 19: EfVec3(t, pi->mForce); break;
      case 20:
        // Sets a fixed size with no variance. Order matters: a StartSize before this is
        // overwritten, and one after it overrides it.
        pi->mStartSize = pi->mEndSize = ParseGetFloat(t);
        pi->mVarStartSize = pi->mVarEndSize = 0;
        break;
      case 21: pi->mStartSize = ParseGetFloat(t); break;
      case 22: pi->mEndSize = ParseGetFloat(t); break;
      case 23: pi->mVarStartSize = ParseGetFloat(t); break;
      case 24: pi->mVarEndSize = ParseGetFloat(t); break;
      case 25: pi->mSegmOffs = ParseGetFloat(t); break;
      case 26: pi->mSegmsMax = ParseGetInt(t); break;
      case 27:
      {
        // A fifth Move block is logged and ignored.
        if (pi->mnMoves >= MAX_PART_MOVE_STAGES)
        {
          gpConsole->LevelPrintf(3, "MAX_PART_MOVE_STAGES hit in Effector '%s'\n", efName);
          break;
        }
        // The stage is compiled from the Move block's data into a zeroed local. It takes a slot
        // only when mfCompileMove succeeds, so a failed stage leaves no gap in mMoves.
        SParticleMove move{};
        if (mfCompileMove(ef, data, &move, pi))
          pi->mMoves[pi->mnMoves++] = move;
        break;
      }
      case 28:
        pi->mStackSize = ParseGetInt(t);
        // The trail holds MAX_PARTICLE_HISTORY positions, and at least the particle's own.
        if (pi->mStackSize > MAX_PARTICLE_HISTORY || pi->mStackSize < 1)
        {
          // Out-of-range values are clamped, and the message shows the value as asked: 12 becomes
          // 8, and 0 or -3 becomes 1.
          const int cut = pi->mStackSize < 1 ? 1 : MAX_PARTICLE_HISTORY;
          gpConsole->LevelPrintf(3, "StackSize %d out of range in Effector '%s' (use %d)\n",
                                 pi->mStackSize, efName, cut);
          pi->mStackSize = cut;
        }
        break;
      case 29: pi->mSqueeze = ParseGetFloat(t); break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Collision and the spray.

static const SParseToken gCollisionTokens[] = {
  {1, "PlaneAxis"}, {2, "PlaneOffs"}, {4, "NumSparks"}, {3, "Sparks"}, {0, nullptr},
};

void CREParticleSpray::mfCompileCollision(SEffector* ef, const char* value, char* text)
{
  const char* efName = ef ? ef->mName : "";
  // Either "True" (a world trace) or "Plane" is accepted, case-insensitively. Any other value
  // turns collision off and the block is never read, so Sparks and NumSparks inside it are lost.
  if (!_stricmp(value, "True"))
    mCollide = 1;
  else if (!_stricmp(value, "Plane"))
    mCollide = 2;
  else
  {
    gpConsole->LevelPrintf(3, "Can't determine collision type '%s' in Effector '%s' (skipping)\n", value,
                           efName);
    mCollide = 0;
    return;
  }
  // These defaults are set before the block is read: 4 sparks per hit and the plane through the
  // origin with axis (0, 0, -1). A keyword without values keeps them. With a null `text` the loop
  // is skipped and the defaults stand.
  mnSparks = 4;
  mPlaneAxis[0] = mPlaneAxis[1] = 0, mPlaneAxis[2] = -1;
  mPlaneOffs[0] = mPlaneOffs[1] = mPlaneOffs[2] = 0;
  char* cursor = text;
  char *name, *data;
  int id;
  while (cursor && (id = ParseGetObject(&cursor, gCollisionTokens, &name, &data)) > 0)
  {
    char* v = EfValue(name, data);
    switch (id)
    {
      case 1:
        if (EfEmpty(v))
          gpConsole->LevelPrintf(3, "missing parameters for PlaneAxis in Particle Client Effector '%s' (Use default)\n",
                                 efName);
        else
          EfVec3(v, mPlaneAxis);
        break;
      case 2:
        if (EfEmpty(v))
          gpConsole->LevelPrintf(3, "missing parameters for PlaneOffs in Particle Client Effector '%s' (Use default)\n",
                                 efName);
        else
          EfVec3(v, mPlaneOffs);
        break;
      // The spark description is compiled over whatever mSparkParticle already holds; nothing here
      // resets it to defaults first.
      case 3: mfCompileParticleInfo(ef, data, &mSparkParticle); break;
      case 4: mnSparks = ParseGetInt(v ? v : ""); break;
    }
  }
}

static const SParseToken gSprayTokens[] = {
  {1, "Particle"}, {2, "TotalParticles"}, {3, "Emits"}, {4, "VarEmits"}, {5, "StartPos"},
  {6, "VarStartPos"}, {7, "Collide"}, {8, "Life"}, {9, "AllowMerge"}, {0, nullptr},
};

int CREParticleSpray::mfCompile(SEffector* ef, char* params)
{
  const char* efName = ef ? ef->mName : "";
  char* cursor = params;
  char *name, *data;
  int id;
  while (cursor && (id = ParseGetObject(&cursor, gSprayTokens, &name, &data)) > 0)
  {
    char* v = EfValue(name, data);
    const char* t = v ? v : "";
    switch (id)
    {
      case 1: mfCompileParticleInfo(ef, data, &mParticle); break;
      case 2: mnTotal = ParseGetInt(t); break;
      case 3: mnEmits = ParseGetInt(t); break;
      case 4: mnVarEmits = ParseGetInt(t); break;
      // sscanf stops at the first missing number, so "1 2" sets x and y and leaves z unchanged.
      case 5: sscanf(t, "%f %f %f", &mStartPos[0], &mStartPos[1], &mStartPos[2]); break;
      case 6: sscanf(t, "%f %f %f", &mVarStartPos[0], &mVarStartPos[1], &mVarStartPos[2]); break;
      case 7:
        if (EfEmpty(v))
          gpConsole->LevelPrintf(3, "Missing Collide arg in Particle Effector '%s'\n", efName);
        else
          mfCompileCollision(ef, v, name ? data : nullptr);
        break;
      case 8: mLife = ParseGetFloat(t); break;
      // Clears RE_FLAG_OBJECT_SPACE from the element's own flags, not from the description's
      // mFlags.
      case 9: mFlags &= ~RE_FLAG_OBJECT_SPACE; break;
    }
  }
  // The pools are sized only after the whole block is read, so TotalParticles and a NumSparks
  // inside Collide count in any order. The result is not checked: compilation reports 1 even when
  // allocation fails, and the spray then has no particles.
  ParticleSprayAllocPools(this);
  return 1;
}
