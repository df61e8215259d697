#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/run_launch_probe.hpp"

namespace korva::platform {
namespace {

using namespace std::chrono_literals;

// Each case runs in the launch probe, where blocking and raising signals cannot disturb the test.
TEST(SignalCapture, InterruptTerminationAndHangupCancelTheContext) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(test::runLaunchProbe({"capture", std::to_string(signal)}), 0) << "10: no capture; 11: not cancelled";
  }
}

TEST(SignalCapture, ReleasingRestoresTheDefaultAndDropsWhatArrivedMeanwhile) {
  EXPECT_EQ(test::runLaunchProbe({"release"}), 128 + SIGINT);
}

// The watcher thread cannot be made: start() fails with a value, the signals unblocked and nothing
// left open (an exception would end the probe with SIGABRT).
TEST(SignalCapture, AWatcherThatCannotStartFailsTheStartAndUndoesIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit cannot hold beside the sanitizer's shadow memory";
#else
  EXPECT_EQ(test::runLaunchProbe({"capture-without-thread"}), 0)
      << "10: started; 11: a signal stays blocked; 12: a descriptor stays open; 13: no limit";
#endif
}

}  // namespace
}  // namespace korva::platform
