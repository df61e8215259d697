#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/process_environment.hpp"

namespace korva::platform {
namespace {

TEST(WindowsProcessEnvironment, EntriesAreUtf8NameValuePairs) {
  ASSERT_EQ(::_wputenv(L"KORVA_TEST_ENTRY=ümlaut ✓"), 0);
  const auto entries = environmentEntries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "KORVA_TEST_ENTRY=ümlaut ✓"), entries.end());
  for (const std::string& entry : entries) EXPECT_NE(entry.find('=', 1), std::string::npos) << entry;
}

TEST(WindowsProcessEnvironment, TheOwnExecutableIsThisTest) {
  auto self = ownExecutable();
  ASSERT_TRUE(self) << self.error().text();
  EXPECT_TRUE(self->is_absolute());
  EXPECT_EQ(self->filename(), Path(L"platform_windows_test.exe"));
}

}  // namespace
}  // namespace korva::platform
