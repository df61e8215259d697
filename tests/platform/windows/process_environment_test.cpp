/*
 * Checks what the process reports about itself on Windows: its environment as UTF-8 entries, the
 * path of its own executable and its resident memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/process_environment.hpp"

namespace korva::platform {
namespace {

TEST(WindowsProcessEnvironment, EntriesAreUtf8NameValuePairs) {
  ASSERT_EQ(::_wputenv(L"KORVA_TEST_ENTRY=ümlaut ✓"), 0);
  const auto entries = environmentEntries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "KORVA_TEST_ENTRY=ümlaut ✓"), entries.end());
  // The search starts at index 1 because Windows keeps entries such as "=C:=C:\dir", whose name
  // itself begins with an equals sign.
  for (const std::string& entry : entries) EXPECT_NE(entry.find('=', 1), std::string::npos) << entry;
}

TEST(WindowsProcessEnvironment, TheOwnExecutableIsThisTest) {
  auto self = ownExecutable();
  ASSERT_TRUE(self) << self.error().text();
  EXPECT_TRUE(self->is_absolute());
  EXPECT_EQ(self->filename(), Path(L"platform_windows_test.exe"));
}

TEST(WindowsProcessEnvironment, ResidentMemoryCountsPagesInUse) {
  const std::uint64_t before = residentMemoryBytes();
  EXPECT_GT(before, 0U);
  constexpr std::size_t kTouched = std::size_t{64} << 20;
  std::vector<char> block(kTouched, 1);  // every page written, so every page is in RAM
  const std::uint64_t after = residentMemoryBytes();
  // Half of the 64 MiB is enough, so pages trimmed or released in between do not fail the test.
  EXPECT_GE(after, before + kTouched / 2) << "before " << before << ", after " << after;
  EXPECT_EQ(block[kTouched - 1], 1);
}

}  // namespace
}  // namespace korva::platform
