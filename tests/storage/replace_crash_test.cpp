// A process killed at any moment while writing private files leaves, at every name, nothing or one
// whole version, never a mix or a short file, and its leftovers never block the next write.
#include <signal.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "platform/process_environment.hpp"
#include "platform/scratch.hpp"
#include "storage/private_files.hpp"
#include "storage/versions.hpp"

namespace korva::storage {
namespace {

using namespace std::chrono_literals;

constexpr int kCrashRounds = 60;

// Starts the endless writer, waits until it says it is going, lets it write for a random while and kills it.
class Crasher {
 public:
  Crasher() : seed_(std::random_device{}()), random_(seed_) {}
  unsigned seed() const { return seed_; }

  void runAndKill(std::vector<std::string> arguments) {
    auto process = platform::launch({.executable = KORVA_ENDLESS_WRITER, .arguments = std::move(arguments),
                                     .workingDirectory = {}, .environment = platform::environmentEntries()});
    ASSERT_TRUE(process) << process.error().text();
    std::string said;
    std::array<char, 16> buffer{};
    while (!said.ends_with("\n")) {
      auto count = (*process)->readOutput(buffer);
      ASSERT_TRUE(count && *count > 0) << "the writer ended before it began";
      said.append(buffer.data(), *count);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_(random_)));
    ASSERT_TRUE((*process)->terminate());
    auto status = (*process)->wait(Context::background().withTimeout(60s));
    ASSERT_TRUE(status);
    ASSERT_EQ(*status, 128 + SIGKILL);
  }

 private:
  unsigned seed_;
  std::mt19937 random_;
  std::uniform_int_distribution<int> delay_{0, 15000};
};

TEST(ReplaceCrash, TheTargetAlwaysHoldsOneWholeVersion) {
  testsupport::TemporaryDirectory scratch;
  const auto target = scratch / "pairing.json";
  ASSERT_TRUE(privateFile(target, version(0)));
  Crasher crasher;
  SCOPED_TRACE("seed " + std::to_string(crasher.seed()));
  for (int round = 0; round < kCrashRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    crasher.runAndKill({"replace-forever", target.string(), std::to_string(round + 1)});
    auto content = readPrivate(target);
    ASSERT_TRUE(content) << content.error().text();
    ASSERT_TRUE(wholeVersion(*content)) << "size " << content->size();
  }

  ASSERT_TRUE(replacePrivateFile(target, version(25)));
  EXPECT_EQ(*readPrivate(target), version(25));
}

// A pair killed while writing pairing.json: the name is either missing or holds all the data.
TEST(CreateCrash, ANewFileIsThereWholeOrNotAtAll) {
  testsupport::TemporaryDirectory scratch;
  Crasher crasher;
  SCOPED_TRACE("seed " + std::to_string(crasher.seed()));
  for (int round = 0; round < kCrashRounds / 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto directory = scratch / std::to_string(round);
    std::filesystem::create_directory(directory);
    crasher.runAndKill({"create-forever", directory.string()});
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".pending-") != std::string::npos) continue;  // a crash's leftover under its own name
      auto content = readPrivate(entry.path());
      ASSERT_TRUE(content) << name << ": " << content.error().text();
      ASSERT_TRUE(wholeVersion(*content)) << name << " has " << content->size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace korva::storage
