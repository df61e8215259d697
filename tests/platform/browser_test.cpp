#include "platform/browser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/scratch.hpp"

namespace korva::platform {
namespace {

using namespace std::chrono_literals;
using test::ScratchDirectory;

TEST(Browser, WithoutAnOpenerOnThePathThereIsNoBrowser) {
  ScratchDirectory directory;
  EXPECT_EQ(openInBrowser("http://127.0.0.1:1/", {"PATH=" + directory.path().string()}).error(), kNoBrowser);
  EXPECT_EQ(openInBrowser("http://127.0.0.1:1/", {}).error(), kNoBrowser);
}

TEST(Browser, TheOpenerFoundOnThePathGetsTheUrlAndTheEnvironment) {
  ScratchDirectory empty;
  ScratchDirectory directory;
  const auto seen = directory / "seen";
  // A stand-in opener found before the system's own: says what it was given, then stays until the test
  // takes its answer away, so a call that waited for it would never return.
  test::writePlain(directory / "xdg-open",
                   "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$MARK\" > \"" + seen.string() + ".part\"\nmv \"" +
                       seen.string() + ".part\" \"" + seen.string() + "\"\nwhile [ -e \"" + seen.string() +
                       "\" ]; do sleep 0.1; done\n",
                   0700);
  ASSERT_TRUE(openInBrowser("http://127.0.0.1:1/?token=ab&x",
                            {"PATH=" + empty.path().string() + ":" + directory.path().string() + ":/usr/bin:/bin", "MARK=given"}));
  for (int i = 0; i < 1200 && !std::filesystem::exists(seen); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(test::contentOf(seen), "http://127.0.0.1:1/?token=ab&x given\n");
  std::filesystem::remove(seen);
}

}  // namespace
}  // namespace korva::platform
