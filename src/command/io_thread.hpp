#pragma once
// The one I/O context of `run`, on a thread of its own: every relay bridge of every participant
// lives on it, so a bridge costs no thread per connection.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string_view>
#include <thread>

#include "core/error.hpp"
#include "supervision/operator_log.hpp"

namespace korva::command {

inline constexpr std::string_view kNoIoThread = "cannot start the thread for the relay bridge";
// The operator log's line when a task on the I/O thread ended by an exception; its text follows.
inline constexpr std::string_view kLogIoTaskFailed = "relay bridge task failed: ";

class IoThread {
 public:
  // Makes the thread here, where a failure can be answered (kNoIoThread) instead of thrown.
  static Result<std::unique_ptr<IoThread>> start(supervision::OperatorLog log);
  // Stops the context and waits for the thread.
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  boost::asio::io_context& io() { return io_; }

 private:
  explicit IoThread(supervision::OperatorLog log);
  void run();

  supervision::OperatorLog log_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace korva::command
