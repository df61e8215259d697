// The secrets of a companion directory stay in the files meant to hold them. A directory is paired,
// run in the console (a reward heartbeat signed) and in desktop mode, and asked for its status; then
// every byte the programs showed anyone is searched for each secret: standard output and error of
// every command (the runs with the operator's log on, KORVAVESK_LOG=1), node.log, what the wallet
// received (reports and heartbeats), and each process's command line and environment as other users could see them under /proc.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/run_fixture.hpp"
#include "encoding/base58.hpp"

namespace korva::e2e {
namespace {

std::string hexOf(const Bytes& bytes, std::size_t from, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xf];
  }
  return out;
}

std::string member(const fs::path& file, const char* key) {
  return Record::parse(readText(file)).text(key);
}

class SecretsEndToEnd : public RunEndToEnd {
 protected:
  void control(const std::string& json) { std::ofstream(directory() / "substitute-control.json") << json; }

  // Where one piece of output came from, and its bytes.
  void keep(const std::string& where, const std::string& bytes) { seen.emplace_back(where, bytes); }

  // The processes whose working directory is the companion directory: the participant and its keeper.
  static std::vector<pid_t> processesIn(const fs::path& directory) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code error;
      if (fs::read_symlink(entry.path() / "cwd", error) == fs::canonical(directory)) found.push_back(std::stoi(name));
    }
    return found;
  }

  // What others see of a running process: its command line (readable by everyone) is kept for the
  // search; its environment must be readable by its owner alone, this user.
  void lookAt(pid_t pid, const std::string& who, bool environmentSearched) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    keep(who + " command line", readText(proc / "cmdline"));
    struct stat status {};
    ASSERT_EQ(::stat((proc / "environ").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0400u) << who;
    EXPECT_EQ(status.st_uid, ::geteuid()) << who;
    if (environmentSearched) {
      keep(who + " environment", readText(proc / "environ"));
    } else {
      participantEnvironments += readText(proc / "environ");
    }
  }

  // Looks at the companion and at every process it started in the directory while they run.
  void lookAtTheRunningProcesses(Session& run, const std::string& mode) {
    lookAt(run.pid(), "companion (" + mode + ")", true);
    const auto started = processesIn(directory());
    EXPECT_FALSE(started.empty()) << "no participant found running in the directory";
    // The participant's environment carries its API password by design, for its eyes only.
    for (pid_t pid : started) lookAt(pid, "participant (" + mode + ")", false);
  }

  std::vector<std::pair<std::string, std::string>> seen;
  std::string participantEnvironments;
};

TEST_F(SecretsEndToEnd, NoSecretLeavesTheFilesMeantForIt) {
  control(R"({"blockTimeMs":0})");
  const std::string pairingToken = member(work.path() / "invite.json", "pairingToken");

  // run in the console until a heartbeat has been signed and accepted.
  setDesired("running");
  {
    auto run = loggedSession(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
    ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "ready"; })) << run->errors();
    ASSERT_EQ(admin(adminPort, "POST", "/admin/nodes/latest/reward-challenge", "{}").status, 200);
    ASSERT_TRUE(testsupport::eventually([&] { return aProofWasAccepted(); }))
        << "no heartbeat was signed: the key was never used";
    lookAtTheRunningProcesses(*run, "console");
    run->signal(SIGINT);
    ASSERT_EQ(run->wait(), 0) << run->errors();
    std::string out;
    for (const auto& line : run->lines()) out += line + "\n";
    keep("console run output", out);
    keep("console run errors", run->errors());
    // The log was on, so the search below covers the lines that come nearest a secret.
    EXPECT_NE(run->errors().find(" reward heartbeat signed at head "), std::string::npos) << run->errors();
    keep("node.log after the console run", readText(directory() / "node.log"));
  }

  // run in desktop mode until the participant is ready.
  {
    auto run = loggedSession(runArguments(SUBSTITUTE_PARTICIPANT_BIN, true));
    ASSERT_TRUE(run->waitLines(1)) << run->errors();
    run->send("{\"command\":\"start\"}\n");
    ASSERT_TRUE(run->waitFor([](const std::string& line) { return summary(line) == "ready/running/"; }))
        << run->errors();
    lookAtTheRunningProcesses(*run, "desktop");
    run->send("{\"command\":\"quit\"}\n");
    ASSERT_EQ(run->wait(), 0) << run->errors();
    std::string out;
    for (const auto& line : run->lines()) out += line + "\n";
    keep("desktop run output", out);
    keep("desktop run errors", run->errors());
    EXPECT_NE(run->errors().find(" participant started\n"), std::string::npos) << run->errors();
    keep("node.log after the desktop run", readText(directory() / "node.log"));
  }

  // pair once more, with the output kept (the fixture paired "companion" the same way); after the
  // runs, since the wallet's operator plane drives the latest node.
  fs::path second = work.path() / "invite-2.json";
  ASSERT_TRUE(wallet->invite(second));
  const std::string secondToken = member(second, "pairingToken");
  Outcome paired = companion({"pair", "--invite", second.string(), "--data-dir", "second"});
  ASSERT_EQ(paired.exitStatus, 0) << paired.err;
  keep("pair output", paired.out);
  keep("pair errors", paired.err);

  Outcome status = companion({"status", "--data-dir", directory().string()});
  ASSERT_EQ(status.exitStatus, 0) << status.err;
  keep("status output", status.out);
  keep("status errors", status.err);
  keep("reports the wallet received", admin(adminPort, "GET", "/admin/reports").body);
  keep("heartbeats the wallet received", admin(adminPort, "GET", "/admin/heartbeats").body);

  // The secrets, read from the files meant to hold them.
  const fs::path keyFile = directory() / ".korv3" / "korvapk.json";
  const std::string peerKey = member(keyFile, "korva-vesk-participant");
  auto peerKeyBytes = encoding::base58Decode(peerKey);
  ASSERT_TRUE(peerKeyBytes);
  // The serialised key: 4 bytes of field headers, then the 32-byte seed and the public key.
  const std::string peerSeed = hexOf(*peerKeyBytes, 4, 32);
  ASSERT_EQ(peerSeed.size(), 64u);
  const std::map<std::string, std::string> secrets{
      {"pairing token", pairingToken},
      {"second pairing token", secondToken},
      {"bearer token", member(directory() / "pairing.json", "token")},
      {"second bearer token", member(work.path() / "second" / "pairing.json", "token")},
      {"API password", member(directory() / "identity.json", "apiPassword")},
      {"node private key", member(directory() / "identity.json", "private")},
      {"peer key as stored", peerKey},
      {"peer key seed", peerSeed},
  };
  // The one place outside the files where the password belongs: so the search looks for the right text.
  EXPECT_NE(participantEnvironments.find("KORVA_REST_API_PASSWORD=" + secrets.at("API password") + std::string(1, '\0')),
            std::string::npos);
  for (const auto& [what, secret] : secrets) {
    SCOPED_TRACE(what);
    ASSERT_GE(secret.size(), 24u);
    for (const auto& [where, bytes] : seen) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << what << " found in " << where;
    }
  }
}

}  // namespace
}  // namespace korva::e2e
