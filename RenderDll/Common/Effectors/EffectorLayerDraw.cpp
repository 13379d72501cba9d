// The draw-time side of effector layers: stepping a texture sequence to the frame of the time,
// then binding the texture layer's texture through the back-end's operation.
#include "RenderDll/Common/Effectors/EffectorInternal.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/TexPic.h"

// Frames the object's sequence has advanced at `time`, plus `offset`; a negative count restarts
// the object's sequence at `time`. A looping sequence counts modulo its frames. The sequence has
// a time and frames.
static long long SequenceStep(CCObject* obj, float time, const STexSequence* seq, long long offset)
{
  float start = obj ? obj->mStartTime : 0.0f;
  double f = (double)(time - start) / (double)seq->mTime;
  if (!(f > -2e9 && f < 2e9))
    f = 0;
  long long n = offset + (long long)f;
  if (n < 0)
  {
    if (obj)
      obj->mStartTime = time;
    n = 0;
  }
  if (seq->mbLoop)
    n %= seq->mnFrames;
  return n;
}

int SequenceFrameCount(CCObject* obj, float time, const STexSequence* seq)
{
  if (!seq || seq->mTime == 0 || seq->mnFrames <= 0)
    return 0;
  return (int)SequenceStep(obj, time, seq, 0);
}

void STexLayer::mfUpdateSequence(CCObject* obj, int offset)
{
  STexSequence* seq = mpSequence;
  if (!seq || seq->mTime == 0 || seq->mnFrames <= 0)
    return;
  STexPic* frame = SequenceFrame(seq, SequenceStep(obj, gObjTime, seq, offset));
  // Past the last frame of a sequence that does not loop: the object's run is over.
  if (!frame && obj)
    obj->mSequenceDone = 1;
  mpTexture = frame;
}

void CRender3D::mfSetTexSequence(STexLayer* tl, int flags, int stage)
{
  if (!tl)
    return;
  STexSequence* seq = tl->mpSequence;
  if (seq && seq->mTime != 0 && seq->mnFrames > 0)
  {
    // The frame of the shader time, counted from 0 and always wrapped, looping or not.
    if (STexPic* frame = SequenceFrame(seq, SequenceStep(nullptr, gTime, seq, 0) % seq->mnFrames))
      tl->mpTexture = frame;
  }
  tl->mfSetTexture(flags, stage);
}
