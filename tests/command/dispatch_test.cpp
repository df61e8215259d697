#include <gtest/gtest.h>

#include <sstream>

#include "command/dispatch.hpp"

namespace korva {
using namespace korva::command;
namespace {

// The counter belongs to the test and must outlive the object, whose destructor lowers it.
class RecordingSignals final : public platform::SignalCapture {
 public:
  explicit RecordingSignals(int& alive) : alive_(alive) { ++alive_; }
  ~RecordingSignals() override { --alive_; }
  Context context() const override { return context_; }

 private:
  int& alive_;
  // Nothing here cancels this context, so done() stays false for a command that receives it.
  Context context_ = Context::background().withCancel();
};

TEST(Dispatch, PassesTheArgumentsBehindTheCommandName) {
  std::vector<std::string> seen;
  Commands commands{
      .pair = [&](std::span<const std::string> args) -> Status {
        // Copied, because the span only views the arguments.
        seen.assign(args.begin(), args.end());
        return {};
      },
      .status = [](std::span<const std::string>) -> Status { return fail("status ran"); },
      .run = [](const Context&, std::span<const std::string>) -> Status { return {}; },
  };
  std::ostringstream errors;
  std::vector<std::string> arguments{"pair", "--invite", "x"};
  int alive = 0;
  auto signals = [&]() -> Result<std::unique_ptr<platform::SignalCapture>> {
    return std::make_unique<RecordingSignals>(alive);
  };
  EXPECT_EQ(dispatch(arguments, commands, signals, errors), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"--invite", "x"}));
  // Checked before the second dispatch, which writes to the same stream.
  EXPECT_EQ(errors.str(), "");

  std::vector<std::string> status{"status"};
  EXPECT_EQ(dispatch(status, commands, signals, errors), 1);
  EXPECT_EQ(errors.str(), "Korva Vesk: status ran\n");
}

TEST(Dispatch, RunKeepsTheSignalCaptureUntilItReturns) {
  int alive = 0;
  bool capturedDuringRun = false;
  Commands commands{
      .pair = {},
      .status = {},
      .run = [&](const Context& ctx, std::span<const std::string>) -> Status {
        // Evaluated inside the command: one capture must exist at that moment. The check for 0
        // after dispatch then shows that it was released.
        capturedDuringRun = alive == 1 && !ctx.done();
        return {};
      },
  };
  std::ostringstream errors;
  std::vector<std::string> arguments{"run"};
  auto signals = [&]() -> Result<std::unique_ptr<platform::SignalCapture>> {
    return std::make_unique<RecordingSignals>(alive);
  };
  EXPECT_EQ(dispatch(arguments, commands, signals, errors), 0);
  EXPECT_TRUE(capturedDuringRun);
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace korva
