#pragma once
// Standard input as the test feeds it: chunks arrive when the test sends them, and a read waits for
// the next chunk, the end of input, or the end of the reader's context.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/standard_streams.hpp"

namespace korva::desktoptest {

class FakeInput final : public platform::InputStream {
 public:
  void send(std::string bytes) {
    std::lock_guard lock(mu_);
    chunks_.push_back(std::move(bytes));
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    changed_.notify_all();
  }
  // Waits until the reader has taken every byte sent so far.
  void awaitTaken() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return chunks_.empty(); });
  }
  // Waits until the reader has taken every byte sent so far and asks for more: it has handled all of it.
  void awaitReaderIdle() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return chunks_.empty() && readersWaiting_ > 0; });
  }
  // Makes the next read fail instead of delivering.
  void breakInput() {
    std::lock_guard lock(mu_);
    broken_ = true;
    changed_.notify_all();
  }

  Result<std::size_t> read(const Context& context, std::span<char> buffer) override {
    auto registration = context.onCancel([this] {
      std::lock_guard lock(mu_);
      changed_.notify_all();
    });
    std::unique_lock lock(mu_);
    ++readersWaiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !chunks_.empty() || closed_ || broken_ || context.done(); });
    --readersWaiting_;
    if (!chunks_.empty()) {
      std::string& front = chunks_.front();
      std::size_t n = std::min(front.size(), buffer.size());
      std::memcpy(buffer.data(), front.data(), n);
      front.erase(0, n);
      if (front.empty()) chunks_.pop_front();
      changed_.notify_all();
      return n;
    }
    if (broken_) return fail(Error("read /dev/stdin: input/output error", Error::Kind::platform));
    if (closed_) return std::size_t{0};
    return fail(platform::kInputAbandoned);
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> chunks_;
  bool closed_ = false;
  bool broken_ = false;
  int readersWaiting_ = 0;
};

}  // namespace korva::desktoptest
