// Holds on effectors. The renderer's own users of an effector (a world, a model, an element that
// draws through another effector) hold it while they point at it, and the registry holds its
// system effectors. The host's free of a held effector leaves it to them: it goes when the last
// of them lets go, or with the registry's clear. A holder lets go before that clear (the models)
// or within it (an element, with its effector), where an effector the clear took already is
// passed over.
#pragma once

#include "Shared/TArray.h"

struct SEffector;

// One hold more, or one less, on a live effector of the table; a let-go of the last hold deletes
// an effector the host freed meanwhile. Anything else (null, a handle kept past its free) is
// passed over unread.
void EffectorHold(SEffector* ef);
void EffectorLetGo(SEffector* ef);
// A holder's one effector replaced: `ef` held, the one `held` pointed at let go.
void EffectorHoldInstead(SEffector*& held, SEffector* ef);
// The host's free (mfFreeEf): deletes an effector nobody holds; a held one waits for its last
// hold, and an ask for it by name before then takes the free back.
void EffectorFree(SEffector* ef);

// The effectors one holder points at, each held once for as long as the holder keeps them.
class CEffectorHolds
{
public:
  CEffectorHolds() = default;
  ~CEffectorHolds() { LetGoAll(); }
  CEffectorHolds(const CEffectorHolds&) = delete;
  CEffectorHolds& operator=(const CEffectorHolds&) = delete;

  // Holds `ef` unless this holder holds it already; null and handles kept past their free are
  // passed over.
  void Take(SEffector* ef);
  void LetGoAll();

private:
  TArray<SEffector*> mHeld;
};
