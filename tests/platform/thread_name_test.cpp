#include "platform/thread_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace korva::platform {
namespace {

// Linux refuses a name past its limit outright, so a long one must be cut rather than passed on.
TEST(ThreadName, NamesTheCallingThreadCutWhereLinuxCutsNames) {
  struct Case {
    std::string given;
    std::string kept;
  };
  const Case cases[] = {
      {"watcher", "watcher"},
      {"signal watcher", "signal watcher"},
      {"a name of twenty-six bytes", "a name of twent"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.given);
    std::string seen;
    std::thread([&] {
      nameThisThread(test.given);
      seen = thisThreadName();
    }).join();
    EXPECT_EQ(seen, test.kept);
  }
}

}  // namespace
}  // namespace korva::platform
