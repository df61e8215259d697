/*
 * Talks plain HTTP/1.1 to a server on the loopback address over raw sockets, in two ways. A single
 * exchange sends the caller's request text as it stands, reads until the connection ends and
 * splits the answer into status, headers and body. An event stream keeps its connection open while
 * a reader thread cuts the incoming bytes into named events and appends them to a shared list.
 * Waiting callers sleep on a condition variable that the reader signals for each stored event and
 * once at the end.
 */
#include "e2e/http_probe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace korva::e2e {
namespace {

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  // Generous: a loaded machine may be slow, but a test never hangs on a silent server.
  timeval limit{.tv_sec = 120, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// One send may take only part of the text, so it loops. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the test program; the caller then notices only
// through what it reads.
void sendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t count = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return;
    sent += static_cast<std::size_t>(count);
  }
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The status line and headers of `text` up to the blank line; the rest is the body.
HttpAnswer parse(const std::string& text) {
  HttpAnswer answer;
  const std::size_t end = text.find("\r\n\r\n");
  // Without a complete header section the answer stays default-constructed.
  if (text.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
  answer.status = std::stoi(text.substr(9, 3));
  std::size_t at = text.find("\r\n") + 2;
  while (at < end) {
    const std::size_t next = text.find("\r\n", at);
    const std::string line = text.substr(at, next - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      // Names are stored in lower case, so look them up that way; a repeated header keeps its last
      // value.
      answer.headers[lower(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    at = next + 2;
  }
  answer.body = text.substr(end + 4);
  return answer;
}

}  // namespace

// Reading stops at the peer's close, an error or the receive timeout, not at Content-Length, so
// the request should ask the server to close the connection.
HttpAnswer httpExchange(std::uint16_t port, const std::string& request) {
  const int fd = connectTo(port);
  sendAll(fd, request);
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return parse(text);
}

// `mu` guards `events` and `ended`. `fd` needs no lock: it is set before the reader starts and
// closed after it is joined.
struct EventStream::State {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<StreamEvent> events;
  bool ended = false;
  int fd = -1;
  std::thread reader;
};

EventStream::EventStream(std::uint16_t port, const std::string& target) : state_(std::make_shared<State>()) {
  state_->fd = connectTo(port);
  sendAll(state_->fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  state_->reader = std::thread([state = state_] {
    std::string pending;
    bool headerDone = false;
    char buffer[8192];
    for (;;) {
      const ssize_t count = ::recv(state->fd, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(count));
      if (!headerDone) {
        const std::size_t end = pending.find("\r\n\r\n");
        // The blank line may be split across two reads, so the bytes stay in `pending` until it is
        // whole.
        if (end == std::string::npos) continue;
        headerDone = true;
        pending.erase(0, end + 4);
      }
      // One read can carry several events or part of one; an unfinished tail waits for the next
      // read.
      for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
        const std::string block = pending.substr(0, end);
        pending.erase(0, end + 2);
        StreamEvent event;
        std::size_t at = 0;
        while (at <= block.size()) {
          std::size_t next = block.find('\n', at);
          if (next == std::string::npos) next = block.size();
          const std::string line = block.substr(at, next - at);
          if (line.rfind("event: ", 0) == 0) event.name = line.substr(7);
          if (line.rfind("data: ", 0) == 0) event.data = line.substr(6);
          at = next + 1;
        }
        if (event.name.empty()) continue;  // a keep-alive comment
        const std::lock_guard lock(state->mu);
        state->events.push_back(std::move(event));
        state->changed.notify_all();
      }
    }
    const std::lock_guard lock(state->mu);
    state->ended = true;
    state->changed.notify_all();
  });
}

EventStream::~EventStream() {
  ::shutdown(state_->fd, SHUT_RDWR);
  // The shutdown wakes a blocked recv, and joining before the close keeps the reader off a reused
  // descriptor number.
  state_->reader.join();
  ::close(state_->fd);
}

// `match` runs with the mutex held, so it must not call this stream's own methods. Events already
// stored from index `from` count; passing the returned index plus one finds the next match. A
// stream that ends without a match returns none at once.
std::optional<std::size_t> EventStream::waitFor(const std::function<bool(const StreamEvent&)>& match, std::size_t from,
                                                std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mu);
  std::optional<std::size_t> found;
  state_->changed.wait_for(lock, limit, [&] {
    for (std::size_t i = from; i < state_->events.size(); ++i) {
      if (match(state_->events[i])) {
        found = i;
        return true;
      }
    }
    return state_->ended;
  });
  return found;
}

std::vector<StreamEvent> EventStream::events() {
  const std::lock_guard lock(state_->mu);
  return state_->events;
}

bool EventStream::waitEnd(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, limit, [&] { return state_->ended; });
}

}  // namespace korva::e2e
