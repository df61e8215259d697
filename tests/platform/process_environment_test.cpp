#include "platform/process_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace korva::platform {
namespace {

TEST(ProcessEnvironment, ListsEveryEntryAsNameEqualsValue) {
  ::setenv("KORVA_ENVIRONMENT_TEST", "a=b \xff", 1);
  const auto entries = environmentEntries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "KORVA_ENVIRONMENT_TEST=a=b \xff"), entries.end());
  for (const std::string& entry : entries) EXPECT_NE(entry.find('='), std::string::npos) << entry;
  ::unsetenv("KORVA_ENVIRONMENT_TEST");
}

TEST(ProcessEnvironment, OwnExecutableIsThisTestProgram) {
  auto path = ownExecutable();
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "platform_test");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

}  // namespace
}  // namespace korva::platform
