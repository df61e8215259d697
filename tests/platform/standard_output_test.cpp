#include <gtest/gtest.h>

#include "platform/helper_run.hpp"

namespace korva::platform {
namespace {

// In the helper program, whose standard output is a pipe this test never reads.
TEST(StandardOutput, AWriteNobodyReadsStallsAtItsDeadlineAndEndsWhenAbandoned) {
  EXPECT_EQ(test::runHelper({"stalled-output"}), 0) << "11: not stalled; 12: never filled; 13: not abandoned";
}

}  // namespace
}  // namespace korva::platform
