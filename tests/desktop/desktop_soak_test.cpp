// The desktop loop under a thousand random command sequences against a wallet service that fails,
// stalls and answers oddly at random: every run must end, stop every participant it started, write
// its lines one at a time and end with a final "stopped" line.
#include <gtest/gtest.h>

#include <future>
#include <random>

#include "desktop/desktop_loop.hpp"
#include "desktop/fake_input.hpp"
#include "desktop/status_record.hpp"
#include "json/decode.hpp"
#include "supervision/loop_fixture.hpp"

namespace korva::desktop {
namespace {

using namespace looptest;
using desktoptest::FakeInput;

constexpr int kSequences = 1000;

class DesktopSoak : public LoopTest {
 protected:
  std::mt19937 random{20261215};
  std::mutex randomMu;

  int roll(int below) {
    std::lock_guard lock(randomMu);
    return std::uniform_int_distribution<int>(0, below - 1)(random);
  }
};

TEST_F(DesktopSoak, RandomSequencesAlwaysEndCleanly) {
  wallet.set([this](WalletDouble& w) {
    w.chaos = [this](const SeenRequest&) -> std::optional<Reply> {
      // A silent answer holds the exit step's posts for their whole budget, so it stays rare; a late one
      // (past the loop's 100 ms request limit) stands for the ordinary stall.
      if (roll(1000) == 0) return Reply{.silent = true};
      switch (roll(20)) {
        case 0: return Reply::json(R"({"error":"injected"})", 503);
        case 1: return Reply::json(R"({"desiredState":"Running"})");
        case 2: return Reply::json("not json");
        case 3: return Reply{.status = 200, .body = R"({"desiredState":"stopped"})", .delay = 60ms};
        case 4: return Reply{.status = 200, .body = R"({"desiredState":"running"})", .delay = 150ms};
        case 5: return Reply::json(R"({"desiredState":"stopped"})");
        default: return std::nullopt;  // the ordinary answer: "running"
      }
    };
    w.desired = "running";
  });

  for (int sequence = 0; sequence < kSequences; ++sequence) {
    SCOPED_TRACE(sequence);
    FakeInput input;
    Context context = Context::background().withCancel();
    std::mutex mu;
    std::vector<std::shared_ptr<FakeParticipant>> started;
    std::vector<std::string> lines;
    std::atomic<bool> writing{false};
    std::atomic<int> overlaps{0};

    DesktopSettings loopSettings{
        .pinnedGenesis = kGenesis,
        .pairing = pairing,
        .output = [&](const Context&, std::string_view line) -> Status {
          if (writing.exchange(true)) ++overlaps;
          {
            std::lock_guard lock(mu);
            lines.emplace_back(line);
          }
          writing = false;
          return {};
        },
        .client = net::client(std::chrono::seconds(8), trusting),
        .pollInterval = 15ms,
        .start = [&](const Context&) -> Result<std::shared_ptr<participant::Participant>> {
          if (roll(8) == 0) return fail("could not start the participant binary");
          auto participant = std::make_shared<FakeParticipant>();
          participant->ready = roll(2) == 0;
          participant->status = healthyStatus(roll(4) == 0 ? "600" : "42");
          participant->hasExited = roll(10) == 0;
          participant->historyLimit = roll(10) == 0;
          std::lock_guard lock(mu);
          started.push_back(participant);
          return participant;
        },
        .sign = {},
        .requestLimit = 100ms,
        // The product's 3 s would make each silent answer at the way out cost that much.
        .exitBudget = 300ms,
    };
    auto outcome = std::async(std::launch::async, [&] { return runDesktopWith(context, input, std::move(loopSettings)); });

    const int steps = roll(7);
    for (int step = 0; step < steps; ++step) {
      switch (roll(5)) {
        case 0: input.send("{\"command\":\"start\"}\n"); break;
        case 1: input.send("{\"command\":\"stop\"}\n"); break;
        case 2: input.send(roll(2) == 0 ? "nonsense\n" : "{\"command\":\"START\"}\n"); break;
        default: std::this_thread::sleep_for(std::chrono::milliseconds(roll(20))); break;
      }
    }
    switch (roll(3)) {
      case 0: input.send("{\"command\":\"quit\"}\n"); break;
      case 1: input.close(); break;
      default: context.cancel(); break;
    }

    ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready) << "the loop did not end";
    EXPECT_TRUE(outcome.get());
    EXPECT_EQ(overlaps, 0);
    std::lock_guard lock(mu);
    ASSERT_FALSE(lines.empty());
    auto last = json::decode<DesktopStatus>(lines.back());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Phase, "stopped");
    EXPECT_EQ(last->DesiredState, "stopped");
    EXPECT_EQ(last->ErrorCode, "");
    EXPECT_FALSE(last->HeadNumber);
    for (const auto& participant : started) EXPECT_GE(participant->stops, 1) << "a participant was left running";
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace korva::desktop
