// A process killed at any moment while replacing a file leaves the old or the new content behind,
// never a mix, and its leftovers never block the next replacement.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/scratch.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {
namespace {

constexpr int kRounds = 60;
constexpr std::size_t kVersionSize = 60000;  // large enough to take several writes, within kReadLimit

// Version k is one letter repeated, so any mix of two versions or a cut-off write shows.
std::string version(unsigned k) { return std::string(kVersionSize, static_cast<char>('a' + k % 26)); }

bool wholeVersion(const std::string& content) {
  return content.size() == kVersionSize && content.find_first_not_of(content.front()) == std::string::npos;
}

[[noreturn]] void replaceForever(const std::filesystem::path& target, unsigned first) {
  ::alarm(10);  // in case the test itself dies before it can kill this child
  for (unsigned k = first;; ++k) (void)replacePrivateFile(target, version(k));
}

TEST(ReplaceCrash, TheTargetAlwaysHoldsOneWholeVersion) {
  test::ScratchDirectory scratch;
  const auto target = scratch / "pairing.json";
  ASSERT_TRUE(privateFile(target, version(0)));
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, 15000);

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) replaceForever(target, static_cast<unsigned>(round) + 1);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    auto content = readPrivate(target);
    ASSERT_TRUE(content) << content.error().text();
    ASSERT_TRUE(wholeVersion(*content)) << "size " << content->size();
  }

  ASSERT_TRUE(replacePrivateFile(target, version(25)));
  EXPECT_EQ(*readPrivate(target), version(25));
}

}  // namespace
}  // namespace korva::storage
