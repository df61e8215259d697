/*
 * Checks the environment list, the program's own path and the resident memory figure against the
 * running test process itself.
 */
#include "platform/process_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace korva::platform {
namespace {

TEST(ProcessEnvironment, ListsEveryEntryAsNameEqualsValue) {
  ::setenv("KORVA_ENVIRONMENT_TEST", "a=b \xff", 1);
  const auto entries = environmentEntries();
  // The value holds a second equals sign and a byte that is not valid UTF-8; both must come
  // through unchanged.
  EXPECT_NE(std::find(entries.begin(), entries.end(), "KORVA_ENVIRONMENT_TEST=a=b \xff"), entries.end());
  for (const std::string& entry : entries) EXPECT_NE(entry.find('='), std::string::npos) << entry;
  ::unsetenv("KORVA_ENVIRONMENT_TEST");
}

TEST(ProcessEnvironment, OwnExecutableIsThisTestProgram) {
  auto path = ownExecutable();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_TRUE(path->is_absolute());
  // Tied to the name of the built test binary.
  EXPECT_EQ(path->filename(), "platform_test");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

TEST(ProcessEnvironment, ResidentMemoryCountsPagesInUse) {
  const std::uint64_t before = residentMemoryBytes();
  EXPECT_GT(before, 0U);
  constexpr std::size_t kTouched = std::size_t{64} << 20;
  std::vector<char> block(kTouched, 1);  // every page written, so every page is in RAM
  const std::uint64_t after = residentMemoryBytes();
  // Half of the 64 MiB is enough, since other pages may leave memory meanwhile.
  EXPECT_GE(after, before + kTouched / 2) << "before " << before << ", after " << after;
  // Reading the block after the measurement keeps it in use until then.
  EXPECT_EQ(block[kTouched - 1], 1);
}

}  // namespace
}  // namespace korva::platform
