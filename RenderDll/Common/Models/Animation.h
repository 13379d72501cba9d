// Animation controllers of the motion models: named sets of actions shared by name in one
// process-wide registry, so that several models can play the same animations.
#pragma once

#include "Shared/TArray.h"

const int MAX_ANIMATION_NAME = 256;

class CMAnimation
{
public:
  // Controllers live in host memory like every renderer object.
  static void* operator new(size_t size) noexcept;  // null when the host has no memory
  static void operator delete(void* block);

  // The registered controller of that name (without regard to case), else a new empty one
  // appended to the registry. Null for an empty name or when memory runs out.
  static CMAnimation* mfForName(const char* name);
  // Destroys every controller and empties the registry.
  static void mfClearAll();

  char mName[MAX_ANIMATION_NAME];  // the script path without extension; cut to fit
  int mnRegistry;                  // index in gAnimations
  int mbLoaded;                    // 1 once a script has been read into it
};

extern TArray<CMAnimation*> gAnimations;
