// The effector table shared with the host. Compiled effectors come with the script compiler.
#pragma once

#include "Shared/TArray.h"

struct SEffector;

// Indexed by effector id; the host reads the array and the count in place.
extern TArray<SEffector*> gEffectors;
