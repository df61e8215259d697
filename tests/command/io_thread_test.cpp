// The I/O thread of `run` outlives a task that throws: Asio throws, for one, when the helper thread
// its resolver wants cannot be made, and an exception leaving the thread would end the process.
#include "command/io_thread.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace korva::command {
namespace {

using namespace std::chrono_literals;

TEST(IoThread, ATaskThatThrowsEndsOnlyItselfAndIsTold) {
  std::mutex mutex;
  std::vector<std::string> lines;
  const supervision::OperatorLog log([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  }, [] { return std::chrono::system_clock::time_point(); });
  auto thread = IoThread::start(log);
  ASSERT_TRUE(thread) << thread.error().text();
  auto& io = (*thread)->io();
  boost::asio::post(io, [] {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
  });
  boost::asio::post(io, [] { throw 42; });
  std::promise<void> ran;
  boost::asio::post(io, [&ran] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(60s), std::future_status::ready) << "the tasks after the throw ran";
  thread->reset();  // stops and joins
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("1970-01-01T00:00:00Z " + std::string(kLogIoTaskFailed) + "thread: ")) << lines[0];
  EXPECT_EQ(lines[1], "1970-01-01T00:00:00Z " + std::string(kLogIoTaskFailed) + "unknown exception\n");
}

}  // namespace
}  // namespace korva::command
