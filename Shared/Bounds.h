// Bounds checks of outside data, made once where the data enters: the code behind a check
// indexes without fear.
#pragma once

#include <cstdint>

// Whether the records first .. first + count - 1 lie inside a table of `total` records (an
// empty run at the end counts). Wide arithmetic, so that no lying count can wrap round.
inline bool InRange(int64_t first, int64_t count, int64_t total)
{
  return first >= 0 && count >= 0 && first <= total && count <= total - first;
}
