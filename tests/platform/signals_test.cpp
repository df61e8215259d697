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

}  // namespace
}  // namespace korva::platform
