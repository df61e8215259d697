#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/helper_run.hpp"

namespace korva::platform {
namespace {

using namespace std::chrono_literals;

// Each case runs in the helper program, where blocking and raising signals cannot disturb the test.
TEST(SignalCapture, InterruptTerminationAndHangupCancelTheContext) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(test::runHelper({"capture", std::to_string(signal)}), 0) << "10: no capture; 11: not cancelled";
  }
}

TEST(SignalCapture, ReleasingRestoresTheDefaultAndDropsWhatArrivedMeanwhile) {
  EXPECT_EQ(test::runHelper({"release"}), 128 + SIGINT);
}

}  // namespace
}  // namespace korva::platform
