#pragma once
// The fault matrix's shared ground: `run` with the substitute against the reference wallet service, and the
// checks that nothing was lost when something failed: no process of the companion directory left
// behind, `pairing.json` as it was, and the directory free for the next `run`.
#include <signal.h>
#include <sys/types.h>

#include "e2e/run_fixture.hpp"

namespace korva::e2e {

class FaultEndToEnd : public RunEndToEnd {
 protected:
  void SetUp() override {
    RunEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    pairingBefore = readText(directory() / "pairing.json");
  }

  // The substitute reads its knobs from its home, the companion directory; a rename, so it never reads half.
  void control(const std::string& json) {
    const fs::path pending = directory() / "substitute-control.json.new";
    std::ofstream(pending) << json;
    fs::rename(pending, directory() / "substitute-control.json");
  }

  // Every live process whose command line names `where`: the companion, its keeper, the participant
  // and whatever the participant forked.
  static std::vector<pid_t> processesNaming(const fs::path& where) {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (readText(entry.path() / "cmdline").find(where.string()) == std::string::npos) continue;
      out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
  }

  static bool alive(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    // A zombie has ended; only its parent's wait is missing.
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) != "Z";
  }

  // Waits until no process names `named` and none of `others` lives; how long that took, or none when
  // it did not happen within `limit`. The companion directory names the companion, its keeper and the
  // participant with whatever it forked; `participant.yml` names the participant's processes alone.
  std::optional<std::chrono::milliseconds> waitGone(const fs::path& named, const std::vector<pid_t>& others = {},
                                                    std::chrono::milliseconds limit = 30s) {
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
      bool any = false;
      for (pid_t pid : processesNaming(named)) any = any || alive(pid);
      for (pid_t pid : others) any = any || alive(pid);
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
      if (!any) return spent;
      if (spent > limit) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }
  std::optional<std::chrono::milliseconds> waitNothingRunning(const std::vector<pid_t>& others = {}) {
    return waitGone(directory(), others);
  }
  std::optional<std::chrono::milliseconds> waitParticipantGone(const std::vector<pid_t>& others = {}) {
    return waitGone(directory() / "participant.yml", others);
  }

  // The pid the substitute wrote for the helper it forks with "spawnChild", once it is there.
  std::optional<pid_t> helperPid() {
    return testsupport::eventuallyValue([&]() -> std::optional<pid_t> {
      const std::string text = readText(directory() / "substitute-child.pid");
      if (text.empty() || text.back() != '\n') return std::nullopt;
      return static_cast<pid_t>(std::stol(text));
    });
  }

  // The relay sessions the wallet opened so far (it keeps the last 64).
  std::size_t sessionCount() {
    auto answer = admin(adminPort, "GET", "/admin/relay");
    return answer.status == 200 ? arrayLengthIn(answer.body, "sessions") : 0;
  }

  // Nothing of the pairing was lost: the file is byte for byte what pair wrote.
  void expectPairingIntact() { EXPECT_EQ(readText(directory() / "pairing.json"), pairingBefore); }

  // No temporary file of an interrupted replacement was left in the directory.
  void expectNoPendingFiles() {
    for (const auto& entry : fs::directory_iterator(directory())) {
      EXPECT_EQ(entry.path().filename().string().find(".pending-"), std::string::npos) << entry.path();
    }
  }

  static std::function<bool(const Record&)> phaseIs(std::string phase, std::string code = "absent") {
    return [phase, code](const Record& r) { return text(r, "phase") == phase && text(r, "errorCode") == code; };
  }

  std::string pairingBefore;
};

}  // namespace korva::e2e
