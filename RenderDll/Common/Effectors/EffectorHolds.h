// Holds on effectors. The renderer's own users of an effector (a world, a model, an element that
// draws through another effector, a font) hold it while they point at it, and the registry holds
// its system effectors. The host's free of a held effector leaves it to them: it goes when the
// last of them lets go, or with the registry's clear. A holder lets go before that clear (the
// models) or within it (an element, with its effector), where an effector the clear took already is
// passed over; one that outlives the clear (an element the host made) lets go of nothing.
//
// A hold names its effector by address and by the serial of the allocation that made it: the
// clear deletes effectors whatever their holds, and a record made after it may take a held one's
// address, which a let-go of the old hold must not reach.
#pragma once

#include <cstdint>

#include "Shared/TArray.h"

struct SEffector;

// The host's free (mfFreeEf): deletes an effector nobody holds; a held one waits for its last
// hold, and an ask for it by name before then takes the free back.
void EffectorFree(SEffector* ef);

// One holder's one effector.
class CEffectorHold
{
public:
  CEffectorHold() = default;
  ~CEffectorHold() { Set(nullptr); }
  CEffectorHold(const CEffectorHold&) = delete;
  CEffectorHold& operator=(const CEffectorHold&) = delete;

  // Holds `ef` (null for none) and lets go of the one held before. An effector outside the table
  // (a test's own) is pointed at without a hold.
  void Set(SEffector* ef);
  // The effector held; null once the registry's clear took it (or for none).
  SEffector* Get() const;

private:
  SEffector* mpEf = nullptr;
  uint32_t mnSerial = 0;   // the allocation held; 0 for an effector outside the table
};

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
  struct SHeld
  {
    SEffector* mpEf;
    uint32_t mnSerial;
  };
  TArray<SHeld> mHeld;   // in address order
};
