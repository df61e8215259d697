// What a user sees when a file of the companion directory has been replaced by a link to a file
// outside, a second name of such a file, a named pipe or a directory: the command refuses with its
// message (or the participant's start fails and the wallet hears NODE_START_FAILED), nothing waits
// on a pipe, and the file outside is never read into the program, written, emptied or re-moded.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/run_fixture.hpp"

namespace korva::e2e {
namespace {

enum class Plant { symlinkOutside, hardLinkOutside, pipe, directory };

const char* plantName(Plant plant) {
  switch (plant) {
    case Plant::symlinkOutside: return "link to a copy outside";
    case Plant::hardLinkOutside: return "hard link to a copy outside";
    case Plant::pipe: return "named pipe";
    case Plant::directory: return "directory";
  }
  return "?";
}

class FileAttackEndToEnd : public RunEndToEnd {
 protected:
  void SetUp() override {
    RunEndToEnd::SetUp();
    outside = work.path() / "outside";
    fs::create_directory(outside);
    fs::permissions(outside, fs::perms(0755));
  }

  // Moves the real `name` (or a private file with `content` when there is none) outside and puts
  // `plant` in its place; what lies outside is returned, to be compared afterwards.
  fs::path plant(const std::string& name, Plant plant, const std::string& content = "outside content") {
    const fs::path inside = directory() / name;
    const fs::path copy = outside / fs::path(name).filename();
    if (fs::exists(fs::symlink_status(inside))) {
      fs::rename(inside, copy);
    } else {
      std::ofstream(copy, std::ios::binary) << content;
    }
    fs::permissions(copy, fs::perms(0600));
    switch (plant) {
      case Plant::symlinkOutside: fs::create_symlink(copy, inside); break;
      case Plant::hardLinkOutside: fs::create_hard_link(copy, inside); break;
      case Plant::pipe: ::mkfifo(inside.c_str(), 0600); break;
      case Plant::directory: fs::create_directory(inside); fs::permissions(inside, fs::perms(0700)); break;
    }
    return copy;
  }

  void restore(const std::string& name, const fs::path& copy) {
    fs::remove_all(directory() / name);
    fs::rename(copy, directory() / name);
  }

  // The substitute reads its knobs from its home, the companion directory.
  void control(const std::string& json) { std::ofstream(directory() / "substitute-control.json") << json; }

  static unsigned mode(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
  }

  fs::path outside;
};

// pairing.json and run.lock are read before anything runs: the command ends with its message.
TEST_F(FileAttackEndToEnd, ThePairingAndTheLockRefuseWhatIsPlanted) {
  struct Case {
    std::string file;
    Plant plant;
    std::vector<std::string> command;  // with --data-dir appended
    int status;
    std::string err;
  };
  const std::string notPaired = "Korva Vesk: pair this directory first\n";
  const std::string badLock = "Korva Vesk: invalid companion lock file\n";
  const Case cases[] = {
      {"pairing.json", Plant::symlinkOutside, {"status"}, 1, notPaired},
      {"pairing.json", Plant::pipe, {"status"}, 1, notPaired},
      {"pairing.json", Plant::directory, {"status"}, 1, notPaired},
      {"pairing.json", Plant::symlinkOutside, {"run"}, 1, notPaired},
      {"pairing.json", Plant::pipe, {"run"}, 1, notPaired},
      {"pairing.json", Plant::directory, {"run", "--desktop"}, 1, notPaired},
      // A second name of the real file is that file: it is read, and only read.
      {"pairing.json", Plant::hardLinkOutside, {"status"}, 0, ""},
      {"run.lock", Plant::symlinkOutside, {"run"}, 1, badLock},
      {"run.lock", Plant::pipe, {"run"}, 1, badLock},
      {"run.lock", Plant::directory, {"run", "--desktop"}, 1, badLock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ", " + plantName(c.plant) + ", " + c.command.front());
    const fs::path copy = plant(c.file, c.plant, "");
    const std::string before = readText(copy);
    std::vector<std::string> arguments = c.command;
    arguments.insert(arguments.begin() + 1, {"--data-dir", directory().string(), "--node-binary", SUBSTITUTE_PARTICIPANT_BIN});
    if (c.command.front() == "status") arguments.erase(arguments.begin() + 3, arguments.begin() + 5);
    Outcome outcome = companion(arguments);
    EXPECT_EQ(outcome.exitStatus, c.status) << outcome.err;
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(readText(copy), before);
    EXPECT_EQ(mode(copy), 0600u);
    if (c.file == "pairing.json") {
      restore(c.file, copy);
    } else {
      fs::remove_all(directory() / c.file);
      fs::remove(copy);
    }
  }
  EXPECT_EQ(mode(outside), 0755u);
}

// The files of a participant start: each attack fails that start (the wallet hears
// NODE_START_FAILED and the loop goes on), or, for a second name, gives the name a file of its own.
TEST_F(FileAttackEndToEnd, AParticipantStartRefusesWhatIsPlanted) {
  struct Case {
    std::string file;
    Plant plant;
    bool starts;
  };
  const Case cases[] = {
      {"identity.json", Plant::symlinkOutside, false},
      {"identity.json", Plant::pipe, false},
      {"identity.json", Plant::directory, false},
      {"participant.yml", Plant::symlinkOutside, false},
      {"participant.yml", Plant::pipe, false},
      {"participant.yml", Plant::directory, false},
      {"participant.yml", Plant::hardLinkOutside, true},
      {"node.log", Plant::symlinkOutside, false},
      {"node.log", Plant::pipe, false},
      {"node.log", Plant::directory, false},
      {"node.log", Plant::hardLinkOutside, true},
      // The previous log's name is renamed over, never opened: what is planted there is replaced.
      // A directory, which a rename cannot replace, costs the previous log only.
      {"node.log.1", Plant::symlinkOutside, true},
      {"node.log.1", Plant::pipe, true},
      {"node.log.1", Plant::hardLinkOutside, true},
      {"node.log.1", Plant::directory, true},
      {"txpin-journal", Plant::symlinkOutside, false},
      {"txpin-journal", Plant::pipe, false},
  };
  control(R"({"blockTimeMs":0})");
  setDesired("running");
  std::size_t from = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ", " + plantName(c.plant));
    // A log of an earlier start, for the start to move to node.log.1.
    if (c.file == "node.log.1") std::ofstream(directory() / "node.log") << "an earlier start\n";
    const fs::path copy = plant(c.file, c.plant);
    const std::string before = readText(copy);
    auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
    auto judged = waitReport(
        [](const auto& r) {
          return text(r, "errorCode") == "NODE_START_FAILED" || text(r, "phase") == "syncing" ||
                 text(r, "phase") == "ready";
        },
        from);
    ASSERT_TRUE(judged) << run->errors();
    EXPECT_EQ(text(reports()[*judged], "errorCode") != "NODE_START_FAILED", c.starts)
        << reports()[*judged];
    run->signal(SIGINT);
    EXPECT_EQ(run->wait(), 0) << run->errors();
    from = reports().size();
    EXPECT_EQ(readText(copy), before) << "the file outside was written";
    EXPECT_EQ(mode(copy), 0600u);
    if (c.file == "node.log.1" && c.plant != Plant::directory) {
      EXPECT_EQ(readText(directory() / c.file), "an earlier start\n");
    }
    // The next start makes whatever is missing afresh (a new identity included).
    fs::remove_all(directory() / c.file);
    fs::remove(copy);
  }
  EXPECT_EQ(mode(outside), 0755u);
}

// The participant's key folder replaced by a link to a copy outside while it runs: the companion
// signs no heartbeat with the key from outside (the reports carry no proof), and signs again once
// the folder is back.
TEST_F(FileAttackEndToEnd, AKeyFolderThatIsALinkSignsNothing) {
  control(R"({"blockTimeMs":0})");
  setDesired("running");
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "ready"; })) << run->errors();
  const fs::path folder = directory() / ".korv3";
  const fs::path copy = outside / ".korv3";
  fs::rename(folder, copy);
  fs::create_directory_symlink(copy, folder);
  const std::string key = readText(copy / "korvapk.json");

  ASSERT_EQ(admin(adminPort, "POST", "/admin/nodes/latest/reward-challenge", "{}").status, 200);
  const std::size_t challenged = reports().size();
  // Three ready polls after the challenge, each without a proof.
  std::optional<std::size_t> seen = challenged;
  for (int poll = 0; poll < 3 && seen; ++poll) {
    seen = waitReport([](const auto& r) { return text(r, "phase") == "ready"; }, *seen + (poll > 0 ? 1 : 0));
  }
  ASSERT_TRUE(seen) << run->errors();
  const auto all = reports();
  for (std::size_t i = challenged; i < all.size(); ++i) EXPECT_EQ(text(all[i], "rewardProof"), "absent");

  fs::remove(folder);
  fs::rename(copy, folder);
  EXPECT_TRUE(waitReport([](const auto& r) { return text(r, "rewardProof") != "absent"; }, all.size()))
      << "the challenge was there to sign once the folder was back";
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(readText(folder / "korvapk.json"), key);
}

}  // namespace
}  // namespace korva::e2e
