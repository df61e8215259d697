// The shipped systemd units, started the way systemd starts them: the ExecStart line and the
// Environment of each unit file, with %i (the instance, the companion's name) and the state
// directory mapped into a scratch folder and /usr/bin/korvavesk to the quick build, run against the
// reference wallet service; stopped with the unit's KillSignal. The participant is named with
// --node-binary, as the drop-in that the unit's comment shows would name it.
#include <signal.h>


#include "e2e/run_fixture.hpp"

namespace korva::e2e {
namespace {

// The "Key=value" lines of a unit file, every value of a key in order; sections and comments dropped.
std::multimap<std::string, std::string> unitEntries(const fs::path& file) {
  std::multimap<std::string, std::string> entries;
  std::istringstream lines(readText(file));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#' || line.front() == '[') continue;
    const auto equals = line.find('=');
    if (equals != std::string::npos) entries.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return entries;
}

std::string only(const std::multimap<std::string, std::string>& entries, const std::string& key) {
  EXPECT_EQ(entries.count(key), 1u) << key;
  auto found = entries.find(key);
  return found == entries.end() ? "" : found->second;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(RunEndToEnd, EachShippedUnitsExecStartRunsACompanionAndItsKillSignalEndsItCleanly) {
  struct Case {
    std::string name;
    fs::path unit;
    std::string stateRoot;  // what the unit's state directory root is, mapped to the scratch folder
  };
  const Case cases[] = {
      {"system unit", KORVAVESK_SYSTEM_UNIT, "/var/lib"},
      {"user unit", KORVAVESK_USER_UNIT, "%S"},
  };
  std::ofstream(work.path() / "substitute-control.json") << R"({"blockTimeMs":0})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries = unitEntries(c.unit);
    const fs::path stateRoot = work.path() / (c.name == "system unit" ? "var-lib" : "user-state");
    const std::string instance = "e2e-node";
    // The companion directory as StateDirectory= makes it before the start.
    const fs::path companionDirectory = stateRoot / replaced(only(entries, "StateDirectory"), "%i", instance);
    fs::create_directories(companionDirectory);
    EXPECT_EQ(only(entries, "StateDirectoryMode"), "0700");
    fs::permissions(companionDirectory, fs::perms(0700));

    std::vector<std::string> command = words(only(entries, "ExecStart"));
    ASSERT_GE(command.size(), 2u);
    EXPECT_EQ(command.front(), "/usr/bin/korvavesk");
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < command.size(); ++i) {
      arguments.push_back(replaced(replaced(command[i], c.stateRoot, stateRoot.string()), "%i", instance));
    }
    EXPECT_EQ(arguments, (std::vector<std::string>{"run", "--data-dir", companionDirectory.string()}));
    arguments.insert(arguments.end(), {"--node-binary", SUBSTITUTE_PARTICIPANT_BIN});

    // Paired as the guide says, then the instance started with the unit's environment.
    const fs::path invitation = work.path() / (instance + "-invite.json");
    ASSERT_TRUE(wallet->invite(invitation));
    Outcome paired = companion({"pair", "--invite", invitation.string(), "--data-dir", companionDirectory.string()});
    ASSERT_EQ(paired.exitStatus, 0) << paired.err;
    // The participant's own file of knobs lies in its home, the companion directory.
    fs::copy_file(work.path() / "substitute-control.json", companionDirectory / "substitute-control.json");
    auto environment = this->environment();
    for (auto [at, end] = entries.equal_range("Environment"); at != end; ++at) {
      const auto equals = at->second.find('=');
      ASSERT_NE(equals, std::string::npos) << at->second;
      environment[at->second.substr(0, equals)] = at->second.substr(equals + 1);
    }
    EXPECT_EQ(environment["KORVAVESK_LOG"], "1");

    setDesired("running");
    const std::size_t before = reports().size();
    Session run({.executable = KORVAVESK_QUICK_BIN, .arguments = arguments, .extraEnvironment = environment,
                 .workingDirectory = "/"});
    ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "ready"; }, before)) << run.errors();

    EXPECT_EQ(only(entries, "KillSignal"), "SIGINT");
    EXPECT_EQ(only(entries, "Restart"), "on-failure");
    run.signal(SIGINT);
    // Status 0: a stop that systemd does not count as a failure to restart after.
    ASSERT_EQ(run.wait(), 0) << run.errors();
    const auto all = reports();
    EXPECT_EQ(text(all.back(), "phase"), "stopped");
    EXPECT_EQ(text(all.back(), "genesisHash"), KORVAVESK_GENESIS_HASH);
    // What the journal receives: the operator's log, each line behind its time.
    const std::string journal = run.errors();
    EXPECT_NE(journal.find("Z participant started\n"), std::string::npos) << journal;
    const std::size_t shutdown = journal.find("Z shutting down\n");
    EXPECT_NE(shutdown, std::string::npos) << journal;
    EXPECT_TRUE(journal.ends_with("Z final report sent\n")) << journal;
    EXPECT_LT(shutdown, journal.rfind("Z final report sent\n")) << journal;
    setDesired("stopped");
  }
}

}  // namespace
}  // namespace korva::e2e
