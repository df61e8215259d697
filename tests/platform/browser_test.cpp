#include "platform/browser.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>

#include "platform/scratch.hpp"
#include "support/eventually.hpp"

namespace korva::platform {
namespace {

using testsupport::TemporaryDirectory;

TEST(Browser, WithoutAnOpenerOnThePathThereIsNoBrowser) {
  TemporaryDirectory directory;
  EXPECT_EQ(openInBrowser("http://127.0.0.1:1/", {"PATH=" + directory.path().string()}).error(), kNoBrowser);
  EXPECT_EQ(openInBrowser("http://127.0.0.1:1/", {}).error(), kNoBrowser);
}

TEST(Browser, TheOpenerFoundOnThePathGetsTheUrlAndTheEnvironment) {
  TemporaryDirectory empty;
  TemporaryDirectory directory;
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
  ASSERT_TRUE(testsupport::eventually([&] { return std::filesystem::exists(seen); }));
  EXPECT_EQ(testsupport::readText(seen), "http://127.0.0.1:1/?token=ab&x given\n");
  std::filesystem::remove(seen);
}

TEST(Browser, TheOpenerStartsWithTheDefaultSignalMaskAndDispositions) {
  TemporaryDirectory directory;
  const auto seen = directory / "seen";
  // The opener becomes the launch probe, which shows its own signal mask and ignored signals (a
  // shell would show its own, which it changes while it waits for a command).
  test::writePlain(directory / "xdg-open",
                   "#!/bin/sh\nexec \"" KORVA_LAUNCH_PROBE "\" signals > \"" + seen.string() + "\"\n", 0700);
  // What a companion or the dashboard has in force when it opens the page.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  sigset_t before;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  const auto pipeBefore = ::signal(SIGPIPE, SIG_IGN);
  const Status opened = openInBrowser("http://127.0.0.1:1/", {"PATH=" + directory.path().string() + ":/usr/bin:/bin"});
  ::signal(SIGPIPE, pipeBefore);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_TRUE(opened);
  std::string shown;
  EXPECT_TRUE(testsupport::eventually([&] { return std::ranges::count(shown = testsupport::readText(seen), '\n') >= 2; }));
  // The C library's own two signals (32 and 33) are left ignored by posix_spawn, and every program
  // built on it sets them up for itself at start.
  EXPECT_EQ(shown, "SigBlk:\t0000000000000000\nSigIgn:\t0000000180000000\n");
}

TEST(Browser, PrivateFilesGoToTheFirstAbsoluteRuntimeDirectoryNamed) {
  struct Case {
    std::vector<std::string> environment;
    const char* want;
  };
  const Case cases[] = {
      {{"XDG_RUNTIME_DIR=/run/user/1000", "TMPDIR=/var/tmp"}, "/run/user/1000"},
      {{"XDG_RUNTIME_DIR=relative", "TMPDIR=/var/tmp"}, "/var/tmp"},
      {{"XDG_RUNTIME_DIR=", "TMPDIR="}, "/tmp"},
      {{"XDG_RUNTIME_DIRX=/x"}, "/tmp"},
      {{}, "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(runtimeDirectory(c.environment), std::filesystem::path(c.want));
  }
}

}  // namespace
}  // namespace korva::platform
