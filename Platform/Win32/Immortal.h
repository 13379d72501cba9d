// An object made once and never destroyed, so that exit handlers and static destructors that run
// after ours can still reach it. A leak checker is told the block is meant to stay: when a
// plug-in is unloaded the only pointer to it goes with the plug-in's globals.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YELVAR_TELL_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(YELVAR_TELL_LEAK_CHECKER)
#define YELVAR_TELL_LEAK_CHECKER 1
#endif
#ifdef YELVAR_TELL_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

template <class T>
T& MakeImmortal()
{
  T* object = new T;
#ifdef YELVAR_TELL_LEAK_CHECKER
  // Kept, and scanned for the blocks it points at.
  __lsan_ignore_object(object);
#endif
  return *object;
}
