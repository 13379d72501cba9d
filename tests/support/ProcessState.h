// One reset of the process-wide state that tests share. What a test leaves behind (the renderer
// and its device, registries, models, texture records, the name table, the pack cache) is freed
// through the host it was made with, and every process-wide value (console-variable records and
// their change marks, device globals, the clock, the random generator, the display stand-in) is put
// back as the process began, so that no test depends on the ones before it. CTestHost runs it
// before and after each test; a fixture that does not derive from it calls it itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

void ResetProcessState();

// A process-wide value as it was when the process began, and the way back to it. Made during
// static initialisation, when the renderer's globals still hold their constant initial values.
class CKeptValue
{
public:
  template <class T>
  CKeptValue(T& var) : mpVar(&var), mInitial(sizeof(T))
  {
    static_assert(std::is_trivially_copyable<T>::value, "kept by its bytes");
    memcpy(mInitial.data(), &var, sizeof(T));
  }
  void Restore() const { memcpy(mpVar, mInitial.data(), mInitial.size()); }

private:
  void* mpVar;
  std::vector<uint8_t> mInitial;
};

void RestoreKept(const std::vector<CKeptValue>& values);

// The parts of the layers above the foundation, each defined by the support object of its layer
// (tests/support/CommonState.cpp, tests/support/ParvaneState.cpp) when a suite links that layer,
// and called in this order by ResetProcessState.
void ReleaseDeviceState();    // the back-end's device: window, log file, render buffer, driver
void ReleaseRendererState();  // registries, models, the renderer, what its entry made, textures
void ResetBackEndState();     // the back-end's own values
void ResetCommonState();      // the common code's values and console-variable records
