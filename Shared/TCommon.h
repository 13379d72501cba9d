// CBArray and its typed forms TUArray and TUString, and the integer-keyed hash map TMap.
// Elements are moved as bytes, so element types must be trivially relocatable.
#pragma once

#include <cstring>
#include <new>

#include "Shared/RendMemory.h"

// Untyped growable array; the element size is passed to each operation.
class CBArray
{
public:
  void* Data = nullptr;  // ArrayMax elements; owned
  int ArrayNum = 0;      // element count
  int ArrayMax = 0;      // capacity

  CBArray() = default;
  CBArray(int n, int size);
  CBArray(const CBArray&) = delete;
  CBArray& operator=(const CBArray&) = delete;
  ~CBArray() noexcept(false);  // the guard passes exceptions on, as everywhere

  int Num() const;
  // Adds count elements at the end; growth to n + 3n/8 + 32. Index of the first new element,
  // or -1 (nothing added) when out of memory.
  int Add(int count, int size);
  void Empty(int size, int slack);
  // Reallocates to ArrayMax elements; false (storage unchanged) when out of memory.
  bool Realloc(int size);
};

template <class T>
class TUArray : public CBArray
{
public:
  TUArray() = default;
  explicit TUArray(int n) : CBArray(n, (int)sizeof(T)) {}
  ~TUArray()
  {
    RASSERT_AT(ArrayNum>=0, "Shared/TCommon.h", 729);
    RASSERT_AT(ArrayMax>=ArrayNum, "Shared/TCommon.h", 730);
    Remove(0, ArrayNum);
  }

  // Element i; i == ArrayNum gives the end address. An index outside the array is reported
  // and not used: the caller gets a scratch element instead of memory beyond the storage (so
  // does the end of an array that has no storage yet).
  T& operator()(int i)
  {
    RASSERT_AT(i>=0, "Shared/TCommon.h", 736);
    RASSERT_AT(i<=ArrayNum, "Shared/TCommon.h", 737);
    RASSERT_AT(ArrayMax>=ArrayNum, "Shared/TCommon.h", 738);
    return *Element(i);
  }
  const T& operator()(int i) const
  {
    RASSERT_AT(i>=0, "Shared/TCommon.h", 745);
    RASSERT_AT(i<=ArrayNum, "Shared/TCommon.h", 746);
    RASSERT_AT(ArrayMax>=ArrayNum, "Shared/TCommon.h", 747);
    return *const_cast<TUArray*>(this)->Element(i);
  }

  int Add(int n) { return CBArray::Add(n, (int)sizeof(T)); }
  int AddItem(const T& item)
  {
    T copy = item;  // the item may live inside the storage being moved
    int index = Add(1);
    if (index >= 0)
      ((T*)Data)[index] = copy;
    return index;
  }
  void Empty(int slack = 0) { CBArray::Empty((int)sizeof(T), slack); }
  // Removes count elements at index; a range outside the array is ignored.
  void Remove(int index, int count)
  {
    if (index < 0 || count < 0 || count > ArrayNum - index)
      return;
    if (count)
    {
      memmove((T*)Data + index, (T*)Data + index + count,
              sizeof(T) * (size_t)(ArrayNum - index - count));
      ArrayNum -= count;
    }
  }
private:
  T* Element(int i)
  {
    if (i >= 0 && i <= ArrayNum && ArrayNum <= ArrayMax && Data)
      return (T*)Data + i;
    static T sScratch;
    return &sScratch;
  }

public:
  // Room for one new element at the end, in which the caller constructs it; null when out of
  // memory.
  void* NewItem()
  {
    int index = Add(1);
    return index >= 0 ? (T*)Data + index : nullptr;
  }
};

// Text in a TUArray of char; the count includes the NUL. An empty text has no storage.
class TUString : public TUArray<char>
{
public:
  TUString() = default;
  explicit TUString(const char* text);
  TUString(const TUString&) = delete;
  TUString& operator=(const TUString& other);
  ~TUString() { Empty(0); }
  const char* Text() const;
};

// Hash map with integer-sized keys and values. Never removes pairs.
template <class K, class V>
class TMap
{
public:
  struct Pair
  {
    int HashNext;  // next pair of the bucket, -1 at the end
    K Key;
    V Value;
  };

  TUArray<Pair> Pairs;
  int* Hash = nullptr;  // HashCount bucket heads, -1 = empty; from RendAlloc("HashMapHash")
  int HashCount = 8;    // a power of two, at least 8

  TMap() { Rehash(); }
  TMap(const TMap&) = delete;
  TMap& operator=(const TMap&) = delete;
  ~TMap() { RendDelete(Hash); }

  V* Add(K key, V value)
  {
    void* room = Pairs.NewItem();
    if (!room)
      return nullptr;
    Pair* pair = new (room) Pair;
    int index = (int)(pair - (Pair*)Pairs.Data);
    pair->Key = key;
    pair->Value = value;
    if (Hash)
    {
      int& head = Hash[Bucket(key)];
      pair->HashNext = head;
      head = index;
    }
    else
      pair->HashNext = -1;
    if (Pairs.ArrayNum > HashCount * 2 + 8)
    {
      HashCount *= 2;
      Rehash();
    }
    return &((Pair*)Pairs.Data)[index].Value;
  }

  V* Set(K key, V value)
  {
    if (Pair* pair = FindPair(key))
    {
      pair->Value = value;
      return &pair->Value;
    }
    return Add(key, value);
  }

  V FindRef(K key) const
  {
    const Pair* pair = const_cast<TMap*>(this)->FindPair(key);
    return pair ? pair->Value : V(0);
  }

  void Rehash()
  {
    RASSERT_AT(!(HashCount&(HashCount-1)), "Shared/TCommon.h", 1163);
    RASSERT_AT(HashCount>=8, "Shared/TCommon.h", 1164);
    int* heads = (int*)RendAlloc(RendArrayBytes((size_t)HashCount, sizeof(int)), "HashMapHash");
    if (heads)
    {
      for (int i = 0; i < HashCount; i++)
        heads[i] = -1;
      Pair* pairs = (Pair*)Pairs.Data;
      for (int i = 0; i < Pairs.ArrayNum; i++)
      {
        int& head = heads[(size_t)pairs[i].Key & (size_t)(HashCount - 1)];
        pairs[i].HashNext = head;
        head = i;
      }
    }
    RendDelete(Hash);
    Hash = heads;
  }

private:
  int Bucket(K key) const { return (int)((size_t)key & (size_t)(HashCount - 1)); }

  Pair* FindPair(K key)
  {
    if (!Hash)
      return nullptr;
    Pair* pairs = (Pair*)Pairs.Data;
    for (int i = Hash[Bucket(key)]; i != -1; i = pairs[i].HashNext)
      if (pairs[i].Key == key)
        return &pairs[i];
    return nullptr;
  }
};
