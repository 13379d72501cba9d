// The common code compiled with Quillax's 16-bit batch indices: its index arrays are sized from
// the index type, and the whole of it links against the back-end boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "RenderDll/Common/Batch/RenderBatch.h"

static_assert(std::is_same<RBIndex, uint16_t>::value, "this test builds with 16-bit indices");

TEST(IndexWidth, IndexArraysHoldTwoBytesAnIndex)
{
  struct Case { int tris; size_t bytes; };
  const Case kCases[] = {{0, 32}, {1, 38}, {100, 632}, {RB_MAX_TRIS, 6u * RB_MAX_TRIS + 32}};
  for (const Case& c : kCases)
    EXPECT_EQ(RBIndexArrayBytes(c.tris), c.bytes) << c.tris;
  EXPECT_EQ(sizeof(*gRenderBatch.mpIndices), 2u);
}
