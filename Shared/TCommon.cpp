/*
 * Holds the out-of-line members of CBArray and TUString. Each operation takes the element size and
 * keeps byte storage from the host allocator sized to ArrayMax elements. Add raises the count
 * first and then grows the capacity; when the allocation fails it restores both, so nothing is
 * added. Realloc frees the block whenever the byte count comes to zero. TUString copies text with
 * its NUL counted in its length.
 */
#include "Shared/TCommon.h"

#include <climits>

CBArray::CBArray(int n, int size)
{
  ArrayNum = ArrayMax = n;
  // When allocation fails the array starts empty, instead of claiming n elements with no storage.
  if (!Realloc(size))
    ArrayNum = ArrayMax = 0;
}

CBArray::~CBArray() noexcept(false)
{
  RGUARD("CBArray::~CBArray")
  {
    if (Data)
      gpMemory->Free(Data);
  }
  RUNGUARD;
  Data = nullptr;
  ArrayNum = ArrayMax = 0;
}

int CBArray::Num() const
{
  RASSERT_AT(ArrayNum>=0, "Shared/TCommon.h", 595);
  RASSERT_AT(ArrayMax>=ArrayNum, "Shared/TCommon.h", 596);
  return ArrayNum;
}

int CBArray::Add(int Count, int size)
{
  RASSERT_AT(Count>=0, "Shared/TCommon.h", 621);
  RASSERT_AT(ArrayNum>=0, "Shared/TCommon.h", 622);
  RASSERT_AT(ArrayMax>=ArrayNum, "Shared/TCommon.h", 623);
  if (Count < 0 || ArrayNum < 0)
    return -1;
  long long want = (long long)ArrayNum + Count;
  if (want > INT_MAX)
  {
    RendOutOfMemory("TArray", (size_t)-1);
    return -1;
  }
  int index = ArrayNum;
  ArrayNum = (int)want;
  if (ArrayNum > ArrayMax)
  {
    int oldMax = ArrayMax;
    // For example, ArrayNum 10 and Count 1 give want 11, and 11 + 33/8 + 32 = 47 is passed to
    // RendCapacity.
    ArrayMax = RendCapacity(want + (3 * want) / 8 + 32);
    if (!Realloc(size))
    {
      ArrayMax = oldMax;
      // Rolling back the count keeps ArrayNum no greater than ArrayMax after a failed growth.
      ArrayNum = index;
      return -1;
    }
  }
  return index;
}

void CBArray::Empty(int size, int slack)
{
  ArrayNum = 0;
  ArrayMax = slack;
  if (!Realloc(size))
    ArrayMax = 0;
}

bool CBArray::Realloc(int size)
{
  // A negative capacity is sized as zero bytes, which frees the block.
  size_t bytes = RendArrayBytes((size_t)(ArrayMax > 0 ? ArrayMax : 0), (size_t)size);
  if (ArrayMax > 0 && size > 0 && !bytes)
  {
    RendOutOfMemory("TArray", (size_t)-1);
    return false;
  }
  // No elements keep no block: an emptied array that lives on (in static storage, say) would
  // otherwise hold a zero-size block of the host's for ever.
  if (!bytes)
  {
    if (Data)
      gpMemory->Free(Data);
    Data = nullptr;
    return true;
  }
  void* p = gpMemory->Realloc(Data, bytes, "TArray");
  if (!p)
  {
    RendOutOfMemory("TArray", bytes);
    return false;
  }
  Data = p;
  return true;
}

TUString::TUString(const char* text)
{
  // Null or empty text gets no storage, so Num is 0 and Text returns "".
  int n = (text && *text) ? (int)strlen(text) + 1 : 0;
  if (n)
  {
    ArrayNum = ArrayMax = n;
    if (Realloc(1))
      memcpy(Data, text, (size_t)n);
    else
      ArrayNum = ArrayMax = 0;
  }
}

TUString& TUString::operator=(const TUString& other)
{
  if (this == &other)
    return *this;
  // The count copied from other already includes its NUL, so the memcpy below carries the
  // terminator.
  ArrayNum = ArrayMax = other.Num();
  if (!Realloc(1))
  {
    ArrayNum = ArrayMax = 0;
    return *this;
  }
  if (ArrayNum)
    memcpy(Data, other.Data, (size_t)ArrayNum);
  return *this;
}

const char* TUString::Text() const
{
  return Num() ? (const char*)Data : "";
}
