#include "command/io_thread.hpp"

#include <exception>
#include <string>
#include <system_error>

#include "platform/thread_name.hpp"

namespace korva::command {

Result<std::unique_ptr<IoThread>> IoThread::start(supervision::OperatorLog log) {
  auto made = std::unique_ptr<IoThread>(new IoThread(std::move(log)));
  try {
    made->thread_ = std::thread([raw = made.get()] { raw->run(); });
  } catch (const std::system_error&) {
    return fail(kNoIoThread);
  }
  return made;
}

IoThread::IoThread(supervision::OperatorLog log) : log_(std::move(log)), work_(boost::asio::make_work_guard(io_)) {}

IoThread::~IoThread() {
  work_.reset();
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void IoThread::run() {
  platform::nameThisThread("I/O thread");
  // A handler that throws ends its own task only; leaving the thread would end the whole process. The
  // context goes on where it was: run() may be called again after an exception without a restart.
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& error) {
      log_.write(std::string(kLogIoTaskFailed) + error.what());
    } catch (...) {
      log_.write(std::string(kLogIoTaskFailed) + "unknown exception");
    }
  }
}

}  // namespace korva::command
