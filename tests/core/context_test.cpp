/*
 * Checks how a Context ends, by cancellation or by deadline, and how waits and callbacks learn of
 * it. Cancellation travels down to derived contexts, and callbacks run at most once while their
 * registration lives. Waits that should be cut short ask for an hour, so a lost wake-up cannot
 * pass for a normal return.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/context.hpp"

namespace korva {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesDescendantsButNotAncestors) {
  Context root = Context::background();
  Context child = root.withCancel();
  Context grandchild = child.withTimeout(1h);
  child.cancel();
  EXPECT_TRUE(child.done());
  EXPECT_TRUE(grandchild.done());
  EXPECT_TRUE(grandchild.cancelled());
  EXPECT_FALSE(root.done());
}

TEST(Context, DeadlineEndsTheContextAndIsInherited) {
  Context ctx = Context::background().withTimeout(300ms);
  Context child = ctx.withTimeout(1h);
  // A child asking for 1h under a parent with 300ms gets the parent's deadline, the earlier of the
  // two.
  EXPECT_EQ(child.deadline(), ctx.deadline());
  // Done only once the deadline has passed, however slowly this thread got here.
  const bool doneEarly = ctx.done() && Context::Clock::now() < *ctx.deadline();
  EXPECT_FALSE(doneEarly);
  EXPECT_TRUE(child.waitFor(1h));  // bounded by the inherited deadline
  EXPECT_TRUE(child.done());
  EXPECT_FALSE(child.cancelled());
}

TEST(Context, CancelWakesABlockedWaitFromAnotherThread) {
  Context ctx = Context::background().withCancel();
  // ctx is captured by copy, and cancelling the copy still ends the context waited on below.
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(10ms);
    ctx.cancel();
  });
  EXPECT_TRUE(ctx.waitFor(1h));
  canceller.join();
}

TEST(Context, WaitWithoutCancellationReportsTimeElapsed) {
  EXPECT_FALSE(Context::background().waitFor(1ms));
}

TEST(Context, CallbacksRunOnceAndNotAfterTheRegistrationEnds) {
  Context ctx = Context::background().withCancel();
  int first = 0, second = 0;
  auto keep = ctx.onCancel([&] { ++first; });
  { auto dropped = ctx.onCancel([&] { ++second; }); }
  ctx.cancel();
  ctx.cancel();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);

  int late = 0;
  auto immediate = ctx.onCancel([&] { ++late; });
  EXPECT_EQ(late, 1);  // an ended context runs the callback at once
}

TEST(Context, DroppingARegistrationWaitsForItsRunningCallback) {
  Context ctx = Context::background().withCancel();
  std::atomic<bool> inside{false}, finished{false};
  // Held through a pointer so that reset() can end the registration while the callback is still
  // running on the other thread.
  auto registration = std::make_unique<Context::Registration>(ctx.onCancel([&] {
    inside = true;
    std::this_thread::sleep_for(30ms);
    finished = true;
  }));
  std::thread canceller([ctx] { ctx.cancel(); });
  while (!inside) std::this_thread::yield();
  // The callback has begun by now, so reset() has to wait for it to return; otherwise finished
  // could still be false on the next line.
  registration.reset();
  EXPECT_TRUE(finished);
  canceller.join();
}

}  // namespace
}  // namespace korva

namespace korva {
namespace {

TEST(Context, ACallbackMayCancelItsOwnContextOrAnAncestor) {
  Context parent = Context::background().withCancel();
  Context child = parent.withCancel();
  int ran = 0;
  auto toParent = child.onCancel([&] {
    ++ran;
    parent.cancel();
    child.cancel();
  });
  child.cancel();  // must not deadlock
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(parent.done());

  Context other = Context::background().withCancel();
  Context otherChild = other.withCancel();
  // Runs inside other.cancel() and calls it again, so cancel() has to tolerate re-entry.
  auto again = otherChild.onCancel([&] { other.cancel(); });
  other.cancel();
  EXPECT_TRUE(otherChild.done());
}

}  // namespace
}  // namespace korva
