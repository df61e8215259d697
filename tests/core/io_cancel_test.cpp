// A Context's end reaching Asio operations: cancellation from another thread and deadlines both end
// the guarded operation on the I/O thread, and a destroyed watch stays silent.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <optional>
#include <thread>

#include "core/io_cancel.hpp"

namespace korva {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A timer that would wait an hour, guarded by a watch on `context`; records how it ended.
struct Guarded {
  Guarded(asio::io_context& io, const Context& context)
      : timer(io, 1h), watch(context, io.get_executor(), [this] { endThread = std::this_thread::get_id(); }) {
    timer.async_wait(asio::bind_cancellation_slot(watch.slot(), [this](const boost::system::error_code& ec) {
      result = ec;
    }));
  }
  asio::steady_timer timer;
  ContextWatch watch;
  std::optional<boost::system::error_code> result;
  std::thread::id endThread;
};

TEST(ContextWatch, EndsTheGuardedOperationOnTheIoThread) {
  struct Case {
    const char* name;
    std::function<Context(const Context&)> derive;
    bool cancelFromOtherThread;
  };
  const Case cases[] = {
      {"cancelled from another thread", [](const Context& c) { return c.withCancel(); }, true},
      {"deadline passed", [](const Context& c) { return c.withTimeout(50ms); }, false},
      {"parent cancelled", [](const Context& c) { return c.withCancel().withCancel(); }, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    asio::io_context io;
    Context root = Context::background().withCancel();
    Context context = test.derive(root);
    Guarded guarded(io, context);
    std::thread canceller;
    if (test.cancelFromOtherThread) {
      canceller = std::thread([&root] {
        std::this_thread::sleep_for(20ms);
        root.cancel();
      });
    }
    std::thread::id ioThread = std::this_thread::get_id();
    // Generous: an hour-long wait must end long before this bound unless cancellation is lost.
    io.run_for(30s);
    if (canceller.joinable()) canceller.join();
    ASSERT_TRUE(guarded.result.has_value());
    EXPECT_EQ(*guarded.result, asio::error::operation_aborted);
    EXPECT_TRUE(guarded.watch.fired());
    EXPECT_EQ(guarded.endThread, ioThread);
  }
}

TEST(ContextWatch, AnEndedContextFiresThroughTheExecutorNotTheConstructor) {
  asio::io_context io;
  Context context = Context::background().withCancel();
  context.cancel();
  bool ended = false;
  ContextWatch watch(context, io.get_executor(), [&] { ended = true; });
  EXPECT_FALSE(ended);
  io.run_for(30s);
  EXPECT_TRUE(ended);
}

TEST(ContextWatch, ADestroyedWatchNeverRunsItsCallback) {
  asio::io_context io;
  Context context = Context::background().withTimeout(1h);
  int ended = 0;
  {
    ContextWatch watch(context, io.get_executor(), [&] { ++ended; });
    context.cancel();  // posted, not yet run: the I/O context is not running
  }
  io.run_for(30s);
  EXPECT_EQ(ended, 0);
}

TEST(ContextWatch, FiresOnceWhenCancelledAndPastItsDeadline) {
  asio::io_context io;
  Context context = Context::background().withTimeout(10ms);
  int ended = 0;
  ContextWatch watch(context, io.get_executor(), [&] { ++ended; });
  std::this_thread::sleep_for(20ms);
  context.cancel();
  io.run_for(30s);
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace korva
