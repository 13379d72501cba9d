// TArray: the renderer's plain growable array. Storage comes from the host allocator with the
// tag "TArray"; elements are moved as bytes, so T must be trivially relocatable. It has no
// destructor: the process-wide tables outlive the host's allocator, so owners call Free.
#pragma once

#include <climits>
#include <cstring>

#include "Shared/RendMemory.h"

template <class T>
class TArray
{
public:
  T* mData = nullptr;  // mnMax elements, the first mnUse in use; owned
  int mnUse = 0;       // element count
  int mnMax = 0;       // capacity

  TArray() = default;
  TArray(const TArray&) = delete;
  TArray& operator=(const TArray&) = delete;

  int Num() const { return mnUse; }
  T& operator[](int i) { return mData[i]; }
  const T& operator[](int i) const { return mData[i]; }

  // Appends one element; growth to n + n/4 + 32. Returns its index, -1 when out of memory.
  int AddElem(const T& item)
  {
    T copy = item;  // the item may live inside the storage being moved
    if (!Grow(1))
      return -1;
    mData[mnUse - 1] = copy;
    return mnUse - 1;
  }

  // Adds k uninitialised elements at the end. False (and nothing added) when out of memory.
  bool Grow(int k)
  {
    long long want = (long long)mnUse + k;
    if (want < 0 || want > INT_MAX)
    {
      RendOutOfMemory("TArray", (size_t)-1);
      return false;
    }
    int n = (int)want;
    if (n > mnMax)
    {
      int oldMax = mnMax;
      mnMax = RendCapacity(want + (want >> 2) + 32);
      if (!Realloc())
      {
        mnMax = oldMax;
        return false;
      }
    }
    mnUse = n;
    return true;
  }

  // Makes room for n elements in all, for a caller that knows its count beforehand. A failure is
  // not reported and changes nothing: the appends that follow grow the storage as usual.
  void Reserve(int n)
  {
    if (n <= mnMax)
      return;
    const size_t bytes = RendArrayBytes((size_t)n, sizeof(T));
    void* p = bytes ? gpMemory->Realloc(mData, bytes, "TArray") : nullptr;
    if (!p)
      return;
    mData = (T*)p;
    mnMax = n;
  }

  // Fits the capacity to the count.
  void Shrink()
  {
    if (mnUse <= 0)
      return;
    RASSERT_AT(mnMax>=mnUse, "Shared/TArray.h", 48);
    if (mnUse != mnMax)
    {
      int oldMax = mnMax;
      mnMax = mnUse;
      if (!Realloc())
        mnMax = oldMax;
    }
  }

  // Reallocates the storage to mnMax elements; false (storage unchanged) when out of memory.
  bool Realloc()
  {
    size_t bytes = RendArrayBytes((size_t)mnMax, sizeof(T));
    if (mnMax > 0 && !bytes)
    {
      RendOutOfMemory("TArray", (size_t)-1);
      return false;
    }
    void* p = gpMemory->Realloc(mData, bytes, "TArray");
    if (!p && bytes)
    {
      RendOutOfMemory("TArray", bytes);
      return false;
    }
    mData = (T*)p;
    return true;
  }

  void Free()
  {
    if (mData)
      gpMemory->Free(mData);
    mData = nullptr;
    mnMax = mnUse = 0;
  }
};
