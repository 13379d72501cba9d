// The particle spray: an emitter that an effector script describes. Once a frame, when an entity
// of its effector is seen, it moves its live particles, lets them hit a plane or the world (a hit
// stops the particle in front of it and throws sparks from there) and emits new ones; its fill
// writes each particle as a camera-facing quad, a trail of quads or a beam, or hands the list to
// the renderer to draw as points or lines. The particles live in the element: every entity of the
// effector shows the same ones.
#pragma once

#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/RendElements/RendElement.h"

const int MAX_PART_MOVE_STAGES = 4;
// Positions of a particle's trail; a longer "StackSize" is cut to this.
const int MAX_PARTICLE_HISTORY = 8;
// Most quads one particle's trail draws, whatever its "SegmsMax" says.
const int kMaxTrailQuads = 256;

// Primitive kinds of a description.
enum EParticleKind
{
  PART_POINTS = 0,
  PART_LINES = 1,
  PART_POLYSEGS = 2,    // a trail of quads from the oldest kept position to the particle
  PART_POLYGONS = 3,    // one quad
  PART_BEAM = 4,        // quads from the object's old origin (or its target) to its origin
};

class CRender3D;

// One move stage: the wave moves the drawn position along, around or toward the move direction.
struct SParticleMove
{
  int mType;            // 0 Wave, 1 Whirl, 2 Squeeze
  SWaveForm mWave;
};

// A particle description; angles in degrees, speeds and forces in units a frame, lives in frames.
struct SParticleInfo
{
  float mYaw, mVarYaw;
  float mPitch, mVarPitch;
  float mSpeed, mVarSpeed;
  int mLife, mVarLife;
  float mStartColor[4], mVarStartColor[4];
  float mEndColor[4], mVarEndColor[4];
  float mForce[3];      // added to the velocity every frame
  int mKind;            // EParticleKind
  int mFlags;           // no keyword sets it
  SParticleMove mMoves[MAX_PART_MOVE_STAGES];
  int mnMoves;
  float mMoveDir[3], mVarMoveDir[3];
  float mStartSize, mVarStartSize, mEndSize, mVarEndSize;
  float mSegmOffs;      // trail quads' spacing, times the particle size
  int mSegmsMax;        // most quads of one trail
  int mStackSize;       // trail positions kept, 1 .. MAX_PARTICLE_HISTORY
  float mSqueeze;
};

// One particle of a pool. Positions are relative to the emitting object's origin.
struct SParticle
{
  SParticle* mpPrev;
  SParticle* mpNext;
  float mPos[3];
  float mHistory[MAX_PARTICLE_HISTORY][3];  // entry 0 the newest
  float mDrawPos[3];    // the position after the move stages: what is drawn and collides
  float mVelocity[3];
  float mMoveDir[3];
  int mLife, mTotalLife;  // frames left, frames given
  float mColor[4];
  float mPrevColor[4];
  float mColorStep[4];
  int mbSpark;
  float mSize, mSizeStep;
};

// A fixed pool of particles with its free list.
struct SParticlePool
{
  SParticle* mpBlock;   // mnSize particles; null when empty
  SParticle* mpFree;    // head of the list of particles given back
  int mnSize;
  int mnLive;
  int mnFresh;          // particles of the block handed out so far; the rest are untouched
};

class CREParticleSpray : public CRendElement
{
public:
  CREParticleSpray();
  ~CREParticleSpray() override;
  void mfFillRB() override;                                             // 1
  int mfOccludeObject(CCObject* obj) override;                          // 3
  CRendElement* mfClone() override;                                     // 8
  int mfIsPlaying(SEffector* ef, CCObject* obj, float time) override;   // 12
  int mfCompile(SEffector* ef, char* params) override;                  // 15

  // Script blocks: a description, a collision, a move stage (false when the stage fails).
  void mfCompileParticleInfo(SEffector* ef, char* text, SParticleInfo* pi);
  void mfCompileCollision(SEffector* ef, const char* value, char* text);
  bool mfCompileMove(SEffector* ef, char* text, SParticleMove* move, SParticleInfo* pi);

  // The parameter block, which the renderer's particle drawing reads.
  SParticleInfo mParticle;
  float mStartPos[3], mVarStartPos[3];
  SParticle* mLive;     // head of the live list, newest first
  int mnTotal;          // main pool size ("TotalParticles")
  int mnSparkPool;      // spark pool size: mnTotal x mnSparks
  int mnLiveMain, mnLiveSparks;
  int mnEmits, mnVarEmits;  // particles a frame
  int mCollide;         // 0 none, 1 a world trace, 2 a plane
  float mPlaneAxis[3], mPlaneOffs[3];
  SParticleInfo mSparkParticle;
  int mnSparks;         // sparks a hit throws
  float mLife;          // seconds the effect runs (positive), a capped total (negative), 0 endless

  SParticlePool mMain, mSparks;
  int mLastFrame;       // gnFrameID of the last step
};

// The description defaults and an empty live list.
void ParticleSprayInit(CREParticleSpray* ps);
void ParticleInfoDefaults(SParticleInfo* pi);
// Allocates both pools and links their free lists; false (with a message) when the sizes
// overflow or memory runs out, leaving the spray without particles.
bool ParticleSprayAllocPools(CREParticleSpray* ps);
// The once-a-frame step for the object: moves, collides, emits.
void ParticleSprayUpdate(CREParticleSpray* ps, CCObject* obj);
// Emits one particle of `pi` (main or spark description) for the object.
void ParticleEmit(CREParticleSpray* ps, CCObject* obj, const SParticleInfo* pi, bool spark);
// One particle's frame; false when it died.
bool ParticleMove(CREParticleSpray* ps, CCObject* obj, SParticle* p);

// The renderer's drawing of a spray as points or lines, shared by the back-ends.
// The first steps of a back-end's draw of a spray: nothing while the renderer `r` is closed; the
// current batch's first layer, when it has one, binds its first texture (flags 0, the current
// stage) and passes its state word to `setState`. False when there is nothing to draw (closed, or
// no spray).
bool ParticleDrawBegin(const CRender3D* r, const CREParticleSpray* spray,
                       void (*setState)(unsigned int state));
// The vertices of a spray drawn as points or lines, in drawing order: for lines each live
// particle's newest kept position in its previous colour, then for both kinds its drawn position
// in its colour. `emit(position, colour)` takes each (colour: r, g, b, a, 0..1).
template <class Emit>
void ParticleListVertices(const CREParticleSpray* spray, Emit&& emit)
{
  const bool lines = spray->mParticle.mKind == PART_LINES;
  for (const SParticle* p = spray->mLive; p; p = p->mpNext)
  {
    if (lines)
      emit(p->mHistory[0], p->mPrevColor);
    emit(p->mDrawPos, p->mColor);
  }
}

// The position every spark of the current hit starts from.
extern float gSparkOrigin[3];

// Per-frame counters of the sprays, zeroed with the frame statistics.
// The sprays' frame counters, zeroed by the frame statistics reset.
extern int gnSprayIndices, gnSprayVerts;
extern int gnParticlesRendered, gnSpraysRendered, gnSpraysAdded;
