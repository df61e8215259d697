#include <gtest/gtest.h>

#include "platform/run_launch_probe.hpp"

namespace korva::platform {
namespace {

// In the launch probe, whose standard output is a pipe this test never reads.
TEST(StandardOutput, AWriteNobodyReadsStallsAtItsDeadlineAndEndsWhenAbandoned) {
  EXPECT_EQ(test::runLaunchProbe({"stalled-output"}), 0) << "11: not stalled; 12: never filled; 13: not abandoned";
}

}  // namespace
}  // namespace korva::platform
