// The model registry shared with the host. The models themselves come later; until then every
// name resolves to no model.
#pragma once

#include "Shared/TArray.h"

class CModel
{
public:
  virtual ~CModel() = default;

  // The registered model of that name, loading it on first request; null when none loads.
  // `report` 0 keeps a missing file quiet.
  static CModel* mfForName(const char* name, int report);
};

// The registry: entry 0 is reserved, so that id 0 means "no model". The host reads the array
// and the count in place.
extern TArray<CModel*> gModels;

// The host's model lookup by name: the registry number, 0 when no model comes back.
int ModelIdForName(const char* name);
