// The lifecycle tests' program: GoogleTest's runner, or, executed again by a host-order test with
// the player's flag, the player of one order or of one fresh renderer's frame, in a process that
// starts clean (tests/host/HostOrder.h).
#include <cstring>

#include <gtest/gtest.h>

#include "tests/host/HostOrder.h"

int main(int argc, char** argv)
{
  if (argc > 1 && !strcmp(argv[1], kOrderPlayerFlag))
    return OrderPlayerMain(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
