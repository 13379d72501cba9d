// The particle spray's pools, its once-a-frame step and its fill.
#include "RenderDll/Common/RendElements/ParticleSpray.h"

#include <climits>
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Batch/RenderBatch.h"
#include "RenderDll/Common/Batch/RenderBatchEval.h"
#include "RenderDll/Common/RenderStatus.h"
#include "RenderDll/Common/View/RenderView.h"
#include "RenderDll/Common/Batch/BatchFill.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/FastSqrt.h"
#include "Shared/RendMemory.h"

float gSparkOrigin[3];
int gnSprayIndices, gnSprayVerts;
int gnParticlesRendered, gnSpraysRendered, gnSpraysAdded;

// A variation factor in about -1 .. 1, a fresh draw each time.
static inline float SprayRand()
{
  return (float)(rand_msvc() - 16383) * 0.00006103888f;
}

// How far in front of a plane a particle that hits it stops.
static const float PLANE_STOP = 0.1f;
// A trace that gets this far hit nothing that matters.
static const float TRACE_NO_HIT = 0.99f;
// What a particle's world trace stops at.
static const int SPRAY_TRACE_MASK = 281;

// ---------------------------------------------------------------------------------------------
// Construction and pools.

CREParticleSpray::CREParticleSpray()
  : mParticle{}, mStartPos{}, mVarStartPos{}, mLive(nullptr), mnTotal(4096), mnSparkPool(0),
    mnLiveMain(0), mnLiveSparks(0), mnEmits(100), mnVarEmits(15), mCollide(0), mPlaneAxis{},
    mPlaneOffs{}, mSparkParticle{}, mnSparks(0), mLife(0), mMain{}, mSparks{}, mLastFrame(0)
{
  mType = RE_PARTICLESPRAY;
  mFlags = RE_FLAG_OBJECT_SPACE;
  ParticleSprayInit(this);
}

static void PoolFree(SParticlePool& pool)
{
  RendDelete(pool.mpBlock);
  pool = SParticlePool{};
}

CREParticleSpray::~CREParticleSpray()
{
  PoolFree(mMain);
  PoolFree(mSparks);
}

// A pool of `size` particles with all of them on the free list, in order.
static bool PoolAlloc(SParticlePool& pool, int size)
{
  PoolFree(pool);
  if (size <= 0)
    return true;
  pool.mpBlock = (SParticle*)RendAlloc(RendArrayBytes((size_t)size, sizeof(SParticle)), "new CREParticleSpray");
  if (!pool.mpBlock)
    return false;
  // Particles are cleared as they are first handed out: a large pool of which few are ever used
  // then costs no more than its address space.
  pool.mpFree = nullptr;
  pool.mnFresh = 0;
  pool.mnSize = size;
  return true;
}

// The next particle to hand out, first those given back (the last first), then the block's in
// order; null when the pool is used up.
static SParticle* PoolTake(SParticlePool& pool)
{
  if (pool.mnLive >= pool.mnSize)
    return nullptr;
  if (SParticle* p = pool.mpFree)
  {
    pool.mpFree = p->mpNext;
    return p;
  }
  if (pool.mnFresh >= pool.mnSize)
    return nullptr;
  SParticle* p = &pool.mpBlock[pool.mnFresh++];
  memset(p, 0, sizeof(*p));
  return p;
}

bool ParticleSprayAllocPools(CREParticleSpray* ps)
{
  ps->mLive = nullptr;
  ps->mnLiveMain = ps->mnLiveSparks = 0;
  // A spark pool that cannot be counted is refused, not wrapped around.
  const long long sparks = (long long)ps->mnTotal * (ps->mnSparks > 0 ? ps->mnSparks : 0);
  if (ps->mnTotal < 0 || sparks > INT_MAX)
  {
    gpConsole->LevelPrintf(3, "Particle pool too large (%d x %d sparks) (no particles)\n", ps->mnTotal,
                           ps->mnSparks);
    PoolFree(ps->mMain);
    PoolFree(ps->mSparks);
    ps->mnSparkPool = 0;
    return false;
  }
  ps->mnSparkPool = (int)sparks;
  if (!PoolAlloc(ps->mMain, ps->mnTotal) || !PoolAlloc(ps->mSparks, ps->mnSparkPool))
  {
    PoolFree(ps->mMain);
    PoolFree(ps->mSparks);
    return false;
  }
  return true;
}

CRendElement* CREParticleSpray::mfClone()
{
  CREParticleSpray* copy = RendNewTagged<CREParticleSpray>("new CREParticleSpray");
  if (!copy)
    return nullptr;
  // The parameter block, then pools of the same sizes and no particles.
  copy->mParticle = mParticle;
  memcpy(copy->mStartPos, mStartPos, sizeof(mStartPos));
  memcpy(copy->mVarStartPos, mVarStartPos, sizeof(mVarStartPos));
  copy->mnTotal = mnTotal;
  copy->mnEmits = mnEmits;
  copy->mnVarEmits = mnVarEmits;
  copy->mCollide = mCollide;
  memcpy(copy->mPlaneAxis, mPlaneAxis, sizeof(mPlaneAxis));
  memcpy(copy->mPlaneOffs, mPlaneOffs, sizeof(mPlaneOffs));
  copy->mSparkParticle = mSparkParticle;
  copy->mnSparks = mnSparks;
  copy->mLife = mLife;
  copy->mFlags = mFlags;
  copy->mLastFrame = 0;
  if (mMain.mnSize || mSparks.mnSize)
    ParticleSprayAllocPools(copy);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Emission.

// The point a beam starts from: the object's old origin, or a point beside its target's origin
// as the viewer sees it.
static void BeamStart(const CCObject* obj, float* out)
{
  if (!obj->mTarget)
  {
    memcpy(out, obj->mOldOrigin, sizeof(float[3]));
    return;
  }
  float fwd[3], right[3], up[3];
  AnglesToAxes(gCurView.mAngles, fwd, right, up);
  for (int k = 0; k < 3; k++)
    out[k] = obj->mTarget->mOrigin[k] + 5 * fwd[k] + 2 * right[k] - 4 * up[k];
}

// Not a number counts as 0: a colour summed from huge parts (inf - inf) still becomes a byte.
static inline float Clamp01(float v)
{
  return !(v > 0) ? 0 : (v > 1 ? 1 : v);
}

void ParticleEmit(CREParticleSpray* ps, CCObject* obj, const SParticleInfo* pi, bool spark)
{
  // A particle from the pool's free list, at the head of the live list.
  SParticlePool& pool = spark ? ps->mSparks : ps->mMain;
  SParticle* p = PoolTake(pool);
  if (!p)
    return;
  p->mpPrev = nullptr;
  p->mpNext = ps->mLive;
  if (ps->mLive)
    ps->mLive->mpPrev = p;
  ps->mLive = p;
  p->mbSpark = spark;

  // Where it starts and where it goes.
  if (pi->mKind == PART_BEAM)
  {
    memcpy(p->mPos, obj->mOrigin, sizeof(p->mPos));
    memcpy(p->mDrawPos, p->mPos, sizeof(p->mPos));
    BeamStart(obj, p->mHistory[0]);
  }
  else
  {
    for (int k = 0; k < 3; k++)
      p->mPos[k] = spark ? gSparkOrigin[k] : ps->mStartPos[k] + SprayRand() * ps->mVarStartPos[k];
    memcpy(p->mDrawPos, p->mPos, sizeof(p->mPos));
    for (int i = 0; i < pi->mStackSize && i < MAX_PARTICLE_HISTORY; i++)
      memcpy(p->mHistory[i], p->mPos, sizeof(p->mPos));
  }
  const float pitch = pi->mPitch + SprayRand() * pi->mVarPitch;
  const float yaw = pi->mYaw + SprayRand() * pi->mVarYaw;
  const float angles[3] = {-pitch, yaw, 0};
  float dir[3];
  AnglesToAxes(angles, dir, nullptr, nullptr);
  for (int k = 0; k < 3; k++)
    p->mMoveDir[k] = pi->mMoveDir[k] + SprayRand() * pi->mVarMoveDir[k];
  const float speed = pi->mSpeed + SprayRand() * pi->mVarSpeed;
  for (int k = 0; k < 3; k++)
    p->mVelocity[k] = dir[k] * speed;

  // Colour, life and size with their steps to the end values; a life that comes out 0 or less
  // lasts one frame and does not change.
  float end[4];
  for (int k = 0; k < 4; k++)
  {
    p->mColor[k] = Clamp01(pi->mStartColor[k] + SprayRand() * pi->mVarStartColor[k]);
    end[k] = Clamp01(pi->mEndColor[k] + SprayRand() * pi->mVarEndColor[k]);
  }
  const int life = pi->mLife + (int)(SprayRand() * (float)pi->mVarLife);
  p->mLife = p->mTotalLife = life > 0 ? life : 1;
  const float inv = life > 0 ? 1.0f / (float)life : 0;
  for (int k = 0; k < 4; k++)
  {
    p->mColorStep[k] = (end[k] - p->mColor[k]) * inv;
    p->mPrevColor[k] = p->mColor[k];
  }
  p->mSize = pi->mStartSize + SprayRand() * pi->mVarStartSize;
  const float endSize = pi->mEndSize + SprayRand() * pi->mVarEndSize;
  p->mSizeStep = (endSize - p->mSize) * inv;
  pool.mnLive++;
  if (spark)
    ps->mnLiveSparks = pool.mnLive;
  else
    ps->mnLiveMain = pool.mnLive;
}

// ---------------------------------------------------------------------------------------------
// Motion.

static void ParticleApplyMoves(const SParticleInfo* pi, SParticle* p)
{
  for (int m = 0; m < pi->mnMoves; m++)
  {
    const SParticleMove& mv = pi->mMoves[m];
    switch (mv.mType)
    {
      case 0:
      {
        const float w = EvalWaveForm(&mv.mWave);
        for (int k = 0; k < 3; k++)
          p->mDrawPos[k] += w * p->mMoveDir[k];
        break;
      }
      case 1:
      {
        float out[3];
        VecRotateAroundAxis(out, p->mMoveDir, p->mDrawPos, EvalWaveForm(&mv.mWave));
        memcpy(p->mDrawPos, out, sizeof(out));
        break;
      }
      case 2:
      {
        const float s = EvalWaveForm2(&mv.mWave, (float)p->mLife / (float)p->mTotalLife);
        p->mDrawPos[0] *= s;
        p->mDrawPos[1] *= s;
        break;
      }
    }
  }
}

static void ParticleStep(const SParticleInfo* pi, SParticle* p, const CCObject* obj)
{
  if (pi->mKind == PART_BEAM)
  {
    if (obj->mTarget)
      BeamStart(obj, p->mHistory[0]);
  }
  else
  {
    // The trail moves up by one; then the particle moves.
    for (int i = pi->mStackSize - 1; i >= 1; i--)
      memcpy(p->mHistory[i], p->mHistory[i - 1], sizeof(p->mHistory[i]));
    memcpy(p->mHistory[0], p->mDrawPos, sizeof(p->mDrawPos));
    for (int k = 0; k < 3; k++)
      p->mPos[k] += p->mVelocity[k];
    memcpy(p->mDrawPos, p->mPos, sizeof(p->mPos));
    ParticleApplyMoves(pi, p);
    if (pi->mSqueeze != 0)
    {
      const float s = pi->mSqueeze * (float)p->mLife / (float)p->mTotalLife;
      p->mDrawPos[0] *= s;
      p->mDrawPos[1] *= s;
    }
  }
  for (int k = 0; k < 3; k++)
    p->mVelocity[k] += pi->mForce[k];
  for (int k = 0; k < 4; k++)
  {
    p->mPrevColor[k] = p->mColor[k];
    p->mColor[k] += p->mColorStep[k];
  }
  p->mSize += p->mSizeStep;
  p->mLife--;
}

// Whether the move from the old drawn position to the new one hits the plane or the world; on a
// hit the drawn position becomes the point where it stops.
static bool ParticleCollide(const CREParticleSpray* ps, CCObject* obj, SParticle* p)
{
  const float* o = obj->mOrigin;
  const float* from = p->mHistory[0];
  float oldW[3], newW[3];
  for (int k = 0; k < 3; k++)
  {
    oldW[k] = from[k] + o[k];
    newW[k] = p->mDrawPos[k] + o[k];
  }
  if (ps->mCollide == 2)
  {
    const float at[3] = {o[0] + ps->mPlaneOffs[0], o[1] + ps->mPlaneOffs[1], o[2] + ps->mPlaneOffs[2]};
    const float d = VecDot(ps->mPlaneAxis, at);
    const float h0 = VecDot(ps->mPlaneAxis, oldW) - d;
    if (h0 < 0)
      return false;
    const float h1 = VecDot(ps->mPlaneAxis, newW) - d;
    if (h1 > 0)
      return false;
    if (h0 != h1)
    {
      const float t = (h0 - PLANE_STOP) / (h0 - h1);
      for (int k = 0; k < 3; k++)
        p->mDrawPos[k] = from[k] + t * (p->mDrawPos[k] - from[k]);
    }
    return true;
  }
  if (!gpfnTrace)
    return false;
  STraceResult tr{};
  const float zero[3] = {0, 0, 0};
  gpfnTrace(&tr, oldW, zero, zero, newW, obj, SPRAY_TRACE_MASK);
  if (tr.mFraction >= TRACE_NO_HIT)
    return false;
  for (int k = 0; k < 3; k++)
    p->mDrawPos[k] = from[k] + tr.mFraction * (p->mDrawPos[k] - from[k]);
  return true;
}

bool ParticleMove(CREParticleSpray* ps, CCObject* obj, SParticle* p)
{
  // Alive: a step; a main particle that hits dies there and throws its sparks.
  if (p->mLife > 0)
  {
    ParticleStep(p->mbSpark ? &ps->mSparkParticle : &ps->mParticle, p, obj);
    if (!p->mbSpark && ps->mCollide && ParticleCollide(ps, obj, p))
    {
      p->mLife = 0;
      memcpy(gSparkOrigin, p->mDrawPos, sizeof(gSparkOrigin));
      for (int i = 0; i < ps->mnSparks; i++)
        ParticleEmit(ps, obj, &ps->mSparkParticle, true);
    }
  }
  if (p->mLife != 0)
    return true;

  // Dead: back on its pool's free list.
  if (p->mpPrev)
    p->mpPrev->mpNext = p->mpNext;
  else
    ps->mLive = p->mpNext;
  if (p->mpNext)
    p->mpNext->mpPrev = p->mpPrev;
  SParticlePool& pool = p->mbSpark ? ps->mSparks : ps->mMain;
  p->mpPrev = nullptr;
  p->mpNext = pool.mpFree;
  pool.mpFree = p;
  pool.mnLive--;
  ps->mnLiveMain = ps->mMain.mnLive;
  ps->mnLiveSparks = ps->mSparks.mnLive;
  return false;
}

void ParticleSprayUpdate(CREParticleSpray* ps, CCObject* obj)
{
  // One step a frame, however many entities show the spray.
  if (ps->mLastFrame == gnFrameID)
    return;
  ps->mLastFrame = gnFrameID;
  for (SParticle* p = ps->mLive; p;)
  {
    SParticle* next = p->mpNext;
    ParticleMove(ps, obj, p);
    p = next;
  }

  // New particles; a negative life caps the object's total. No more can live than the pool
  // holds, so the count is bounded by it before the sums that could overflow.
  long long want = (long long)ps->mnEmits + (long long)(SprayRand() * (float)ps->mnVarEmits);
  int n = want < 0 ? 0 : (want > ps->mMain.mnSize ? ps->mMain.mnSize : (int)want);
  if (ps->mLife < 0)
  {
    if ((long long)obj->mEmitted + n < ps->mnTotal)
      obj->mEmitted += n;
    else
    {
      n = ps->mnTotal - obj->mEmitted;
      obj->mEmitted = ps->mnTotal;
    }
  }
  // Emitting stops with the pool full: the rest would be refused one by one.
  const SParticlePool& main = ps->mMain;
  for (int i = 0; i < n && (main.mpFree || main.mnFresh < main.mnSize) && main.mnLive < main.mnSize; i++)
    ParticleEmit(ps, obj, &ps->mParticle, false);
}

// ---------------------------------------------------------------------------------------------
// Occlusion and play state.

static bool KindKeepsTrail(int kind)
{
  return kind == PART_LINES || kind == PART_POLYSEGS;
}

int CREParticleSpray::mfOccludeObject(CCObject* obj)
{
  ParticleSprayUpdate(this, obj);
  gnSpraysAdded++;
  if (r_NoCull.mIntValue)
    return 0;
  if (r_NoParticles.mIntValue)
    return 1;
  if (!mLive)
    return 0;
  // The box of the live particles (and of their trails' newest points).
  float mins[3] = {1e30f, 1e30f, 1e30f}, maxs[3] = {-1e30f, -1e30f, -1e30f};
  for (const SParticle* p = mLive; p; p = p->mpNext)
  {
    const int kind = (p->mbSpark ? mSparkParticle : mParticle).mKind;
    for (int k = 0; k < 3; k++)
    {
      float lo = p->mDrawPos[k], hi = lo;
      if (KindKeepsTrail(kind))
      {
        lo = lo < p->mHistory[0][k] ? lo : p->mHistory[0][k];
        hi = hi > p->mHistory[0][k] ? hi : p->mHistory[0][k];
      }
      mins[k] = lo < mins[k] ? lo : mins[k];
      maxs[k] = hi > maxs[k] ? hi : maxs[k];
    }
  }
  if (mFlags & RE_FLAG_OBJECT_SPACE)
    for (int k = 0; k < 3; k++)
    {
      mins[k] += obj->mOrigin[k];
      maxs[k] += obj->mOrigin[k];
    }
  return CullBox(mins, maxs);
}

int CREParticleSpray::mfIsPlaying(SEffector*, CCObject* obj, float)
{
  return obj->mEmitted == 0 || mLive != nullptr;
}

// ---------------------------------------------------------------------------------------------
// The fill.

// A quad's four corner offsets for half size h, from the view's right and up axes in the space
// the batch is drawn in.
struct SSprayCorners
{
  float mRight[3], mUp[3];
  float mHalf;
  float mCorner[4][3];

  void mfSet(float h)
  {
    mHalf = h;
    for (int k = 0; k < 3; k++)
    {
      mCorner[0][k] = (mUp[k] + mRight[k]) * h;
      mCorner[1][k] = (mUp[k] - mRight[k]) * h;
      mCorner[2][k] = (-mRight[k] - mUp[k]) * h;
      mCorner[3][k] = (mRight[k] - mUp[k]) * h;
    }
  }
};

static void SprayCornerAxes(SSprayCorners& c, bool objectSpace)
{
  const float mirror = (gCurView.mFlags & VIEW_MIRROR) ? -1.0f : 1.0f;
  const float right[3] = {-gCurView.mAxes[1][0], -gCurView.mAxes[1][1], -gCurView.mAxes[1][2]};
  const float up[3] = {mirror * gCurView.mAxes[2][0], mirror * gCurView.mAxes[2][1],
                       mirror * gCurView.mAxes[2][2]};
  for (int k = 0; k < 3; k++)
  {
    c.mRight[k] = objectSpace ? VecDot(gObjAxes[k], right) : right[k];
    c.mUp[k] = objectSpace ? VecDot(gObjAxes[k], up) : up[k];
  }
  c.mHalf = -1;
}

// One quad at p: false when the batch cannot take it.
static bool SprayQuad(const float* p, const SSprayCorners& c, const uint8_t* color)
{
  SRenderBatch& rb = gRenderBatch;
  if (!RBMakeRoom(4, 6))
    return false;
  static const int kQuad[6] = {3, 0, 2, 2, 0, 1};
  for (int i = 0; i < 6; i++)
    rb.mpIndices[rb.mnIndices + i] = (RBIndex)(rb.mnVerts + kQuad[i]);
  rb.mnIndices += 6;
  static const float kSt[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  static const float kNormal[3] = {0, 0, 1};
  for (int i = 0; i < 4; i++)
  {
    const float v[3] = {p[0] + c.mCorner[i][0], p[1] + c.mCorner[i][1], p[2] + c.mCorner[i][2]};
    SRBFillVertex out{v, kSt[i], kSt[i], color, gbSwapRB != 0, true, kNormal};
    RBWriteVertex(out, rb.mnVertexKind);
  }
  return true;
}

// The quads of one particle: one, or a trail from its oldest kept position. Returns the quads
// written, -1 when the batch stopped them.
static int SprayParticleQuads(const SParticleInfo* pi, const SParticle* p, const SSprayCorners& c,
                              const uint8_t* color)
{
  if (pi->mKind != PART_POLYSEGS && pi->mKind != PART_BEAM)
    return SprayQuad(p->mDrawPos, c, color) ? 1 : -1;
  const int oldest = pi->mStackSize - 1;
  const float* p0 = oldest >= 0 && oldest < MAX_PARTICLE_HISTORY ? p->mHistory[oldest] : p->mPos;
  const float d[3] = {p->mDrawPos[0] - p0[0], p->mDrawPos[1] - p0[1], p->mDrawPos[2] - p0[2]};
  const float len = FastSqrt(VecDot(d, d));
  // A spacing of 0 (the default) gives one quad, not an endless trail.
  const float spacing = pi->mSegmOffs * p->mSize;
  const float q = spacing > 0 ? len / spacing : 0;
  int n = 1;
  float step[3] = {0, 0, 0};
  if (q > 1)
  {
    // A trail draws at least its particle and at most kMaxTrailQuads quads: a negative maximum
    // would read as a refused batch, and a huge one with a tiny spacing would fill for seconds.
    const int most = pi->mSegmsMax < 1 ? 1 : (pi->mSegmsMax > kMaxTrailQuads ? kMaxTrailQuads : pi->mSegmsMax);
    n = q < (float)most ? (int)q : most;
    for (int k = 0; k < 3; k++)
      step[k] = d[k] / q;
  }
  for (int i = 0; i < n; i++)
  {
    const float at[3] = {p0[0] + i * step[0], p0[1] + i * step[1], p0[2] + i * step[2]};
    if (!SprayQuad(at, c, color))
      return -1;
  }
  return n;
}

bool ParticleDrawBegin(const CRender3D* r, const CREParticleSpray* spray,
                       void (*setState)(unsigned int state))
{
  if (!r->mbOpened)
    return false;
  if (SEfLayer* layer = gRenderBatch.mpLayers)
  {
    if (layer->mTexLayers.Num() && layer->mTexLayers[0])
      layer->mTexLayers[0]->mfSetTexture(0, -1);
    setState(layer->mState);
  }
  return spray != nullptr;
}

void CREParticleSpray::mfFillRB()
{
  gnSpraysRendered++;
  if (mParticle.mKind == PART_POINTS || mParticle.mKind == PART_LINES)
  {
    if (gpRender)
      gpRender->mfDrawParticles(this, mFlags);
    return;
  }

  // Every live particle as quads.
  SSprayCorners corners;
  SprayCornerAxes(corners, (mFlags & RE_FLAG_OBJECT_SPACE) != 0);
  int drawn = 0, written = 0;
  for (const SParticle* p = mLive; p; p = p->mpNext)
  {
    gnParticlesRendered++;
    const SParticleInfo* pi = p->mbSpark ? &mSparkParticle : &mParticle;
    const float h = p->mSize * 0.5f;
    if (h != corners.mHalf)
      corners.mfSet(h);
    uint8_t color[4];
    for (int k = 0; k < 4; k++)
      color[k] = (uint8_t)(Clamp01(p->mColor[k]) * 255 + 0.5f);
    const int n = SprayParticleQuads(pi, p, corners, color);
    if (n < 0)
      break;
    drawn++;
    written += n;
  }

  // The effect's end for the object: a capped spray that has nothing left, or its time is up.
  CCObject* obj = RendItemObject();
  if (obj && ((mLife < 0 && !drawn) || (mLife > 0 && gObjTime - obj->mStartTime >= mLife)))
  {
    obj->mSequenceDone = 1;
    return;
  }
  gnSprayVerts += 4 * written;
  gnSprayIndices += 6 * written;
}

void ParticleSprayPrintStatus()
{
  ElementStatusLine("Num Indices: %i\n", gnSprayIndices);
  ElementStatusLine("Num Verts: %i\n", gnSprayVerts);
  ElementStatusLine("Num Render Particles: %i\n", gnParticlesRendered);
  ElementStatusLine("Num Render Particle Sprays: %i\n", gnSpraysRendered);
  ElementStatusLine("Num Added Particle Sprays: %i\n", gnSpraysAdded);
  ElementStatusLine("\nParticles status info:\n", 0);
}
