#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "platform/signals.hpp"

namespace korva::platform {
namespace {

using namespace std::chrono_literals;

// Runs `body` in a forked child, where blocking and raising signals cannot disturb the test
// process; returns the child's wait status.
int inChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(SignalCapture, InterruptAndTerminationCancelTheContext) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    int status = inChild([signal] {
      auto capture = SignalCapture::start();
      if (!capture) return 10;
      ::kill(::getpid(), signal);
      if (!(*capture)->context().waitFor(10s)) return 11;
      ::kill(::getpid(), signal);  // a second one while shutting down is absorbed too
      ::usleep(50'000);
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(SignalCapture, ReleasingRestoresTheDefaultAndDropsWhatArrivedMeanwhile) {
  int status = inChild([] {
    {
      auto capture = SignalCapture::start();
      if (!capture) return 10;
      ::kill(::getpid(), SIGTERM);
      if (!(*capture)->context().waitFor(10s)) return 11;
      ::kill(::getpid(), SIGINT);
    }
    ::usleep(50'000);  // nothing captured while it lived arrives late
    ::kill(::getpid(), SIGINT);
    ::usleep(1'000'000);
    return 12;  // not reached: the default handling ends the process
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

}  // namespace
}  // namespace korva::platform
