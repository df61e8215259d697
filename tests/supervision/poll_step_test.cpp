/*
 * Runs one poll of pollParticipant at a time, under the console rules and then under the desktop
 * rules, and compares everything it leaves behind. A table row gives the wanted state, the
 * participant found and the loop state before; the test turns it into a fake participant and into
 * start and sign actions that record their use. What the poll returns and what it does to the
 * caller's `current` pointer are gathered into one Left and compared with the row's result for
 * that loop. Further checks cover the number of starts, the status handed back and the head that
 * was signed.
 */
#include "supervision/poll_step.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "supervision/fake_participant.hpp"
#include "supervision/report.hpp"

namespace korva::supervision {
namespace {

using namespace std::chrono_literals;
using looptest::FakeParticipant;
using looptest::healthyStatus;
using looptest::kGenesis;

// The participant a poll finds, if any.
enum class Found { none, fresh, ready, exited, atLimit };

// What a poll leaves behind: "phase/code", held, whether a participant is still current, how often
// it was stopped, whether readiness ran, the uptime and whether a proof was signed.
struct Left {
  std::string phase;
  bool held;
  bool kept;
  int stops;
  bool judged;
  // In seconds: with an age of 75 s and a readiness check of 10 s, the rows expect 75 from the
  // console loop and 85 from the desktop loop where readiness ran, and 0 where no participant is
  // kept.
  std::int64_t uptime;
  bool proof;
  friend bool operator==(const Left&, const Left&) = default;
};

// Lets googletest print a mismatch field by field instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Left& l) {
  return out << l.phase << " held=" << l.held << " kept=" << l.kept << " stops=" << l.stops << " judged=" << l.judged
             << " uptime=" << l.uptime << " proof=" << l.proof;
}

// Each row side by side for the two loops: where the columns differ, the loops differ.
TEST(PollStep, TheLoopsDifferOnlyWhereTheirRulesSay) {
  struct Case {
    std::string name;
    std::string desired;
    Found found;
    LoopState before;
    // Matters only in a row whose poll calls the start action.
    bool startFails;
    Left console;
    Left desktop;
  };
  const LoopState fresh{};
  // An error from an earlier poll: "stopped" must clear it, while "running" must carry it over
  // unchanged.
  const LoopState held{.held = true, .phase = "error", .errorCode = "NODE_EXITED"};
  // Every participant has run 75 s, and its readiness check takes 10 s of that.
  const std::vector<Case> cases = {
      {"stopped stops the participant and clears held", "stopped", Found::ready, held, false,
       {"stopped/", false, false, 1, false, 0, false}, {"stopped/", false, false, 1, false, 0, false}},
      {"stopped without a participant", "stopped", Found::none, held, false,
       {"stopped/", false, false, 0, false, 0, false}, {"stopped/", false, false, 0, false, 0, false}},
      {"running starts one and judges it in the same poll", "running", Found::none, fresh, false,
       {"syncing/", false, true, 0, true, 75, false}, {"syncing/", false, true, 0, true, 85, false}},
      {"a failed start holds", "running", Found::none, fresh, true,
       {"error/NODE_START_FAILED", true, false, 0, false, 0, false},
       {"error/NODE_START_FAILED", true, false, 0, false, 0, false}},
      {"held starts nothing and keeps the last phase", "running", Found::none, held, false,
       {"error/NODE_EXITED", true, false, 0, false, 0, false}, {"error/NODE_EXITED", true, false, 0, false, 0, false}},
      {"ready signs the challenge", "running", Found::ready, fresh, false,
       {"ready/", false, true, 0, true, 75, true}, {"ready/", false, true, 0, true, 85, true}},
      {"an exited participant is forgotten, and stopped only by the desktop loop", "running", Found::exited, fresh,
       false, {"error/NODE_EXITED", true, false, 0, false, 0, false},
       {"error/NODE_EXITED", true, false, 1, false, 0, false}},
      {"the history limit: left running by the console loop, stopped and held by the desktop loop", "running",
       Found::atLimit, fresh, false, {"error/PARTICIPANT_HISTORY_LIMIT", false, true, 0, false, 75, false},
       {"error/PARTICIPANT_HISTORY_LIMIT", true, false, 1, false, 0, false}},
  };
  for (const auto& c : cases) {
    for (const bool desktop : {false, true}) {
      SCOPED_TRACE(c.name + (desktop ? " (desktop)" : " (console)"));
      // Builds both the participant a poll finds and the one it starts. A started one is not
      // ready, because `ready` is set only for Found::ready, so its row expects "syncing".
      auto make = [&] {
        auto fake = std::make_shared<FakeParticipant>();
        fake->started = std::chrono::steady_clock::now() - 75s;
        fake->readinessTakes = 10s;
        fake->ready = c.found == Found::ready;
        // Head 7 differs from the default head 0, so the checks below can tell whether the status
        // came from the participant.
        fake->status = healthyStatus("7");
        fake->hasExited = c.found == Found::exited;
        fake->historyLimit = c.found == Found::atLimit;
        return fake;
      };
      // A second owner besides `current`: when the poll lets go of the participant, its stops can
      // still be counted here.
      std::shared_ptr<FakeParticipant> fake = c.found == Found::none ? nullptr : make();
      int starts = 0;
      StartAction start = [&](const Context&) -> Result<std::shared_ptr<participant::Participant>> {
        // Counted before the failure is returned, so a failed start is a start as well.
        ++starts;
        if (c.startFails) return fail("could not start the participant binary");
        // Replaces the outer pointer, so that a participant started during the poll can be
        // examined afterwards; after a failed start it stays null and the stops read 0.
        fake = make();
        return fake;
      };
      // Stays empty unless the sign action is called.
      std::string signedHead;
      SignAction sign = [&](const RewardChallenge& challenge,
                            const participant::NodeStatus& status) -> Result<RewardHeartbeatProof> {
        signedHead = status.HeadNumber;
        return RewardHeartbeatProof{challenge.ChallengeID, "0x", "0x"};
      };
      consensus::Manifest manifest;
      manifest.GenesisHash = kGenesis;
      // Every row offers a challenge, so a missing proof comes from the poll's own decision and
      // not from having nothing to sign.
      ControlAnswer answer{.DesiredState = c.desired, .RewardChallenge = RewardChallenge{}};
      // The poll works on this pointer directly: it fills it after a start and clears it when it
      // gives the participant up.
      std::shared_ptr<participant::Participant> current = fake;

      PollOutcome outcome =
          pollParticipant(Context::background(), PollSetup{desktop ? kDesktopRules : kConsoleRules, manifest, start, sign, Context::background()},
                          answer, current, c.before);

      // Without an error code the text ends in the slash, as in "ready/".
      const Left left{outcome.state.phase + "/" + outcome.state.errorCode,
                      outcome.state.held,
                      current != nullptr,
                      fake ? fake->stops.load() : 0,
                      outcome.judged,
                      outcome.uptime,
                      outcome.proof.has_value()};
      EXPECT_EQ(left, desktop ? c.desktop : c.console);
      // One start is expected only when nothing was found, nothing is held and the wanted state is
      // "running"; in all other rows the start action must not be touched.
      EXPECT_EQ(starts, c.found == Found::none && !c.before.held && c.desired == "running" ? 1 : 0);
      if (outcome.judged) {
        EXPECT_EQ(outcome.status.HeadNumber, "7");  // what readiness read
      } else {
        EXPECT_EQ(outcome.status.HeadNumber, "0");  // the default: the manifest's genesis, head 0
        EXPECT_EQ(outcome.status.HeadHash, kGenesis);
      }
      // The proof must be made for the head that readiness read in this same poll.
      EXPECT_EQ(signedHead, outcome.proof ? "7" : "");
    }
  }
}

}  // namespace
}  // namespace korva::supervision
