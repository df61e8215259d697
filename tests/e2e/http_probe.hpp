#pragma once
// A plain HTTP client for the dashboard's tests that sends exactly the bytes it is given (any Host,
// Origin or method a browser or an attacker might send) and reads the answer or an event stream.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korva::e2e {

struct HttpAnswer {
  int status = 0;  // 0 when nothing or no status line came
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Sends `request` (a whole request, headers and body) to 127.0.0.1:`port` and reads the answer to
// the end of the connection (the request should say "Connection: close").
HttpAnswer httpExchange(std::uint16_t port, const std::string& request);

struct StreamEvent {
  std::string name;
  std::string data;
};

// An event stream read on a thread of its own.
class EventStream {
 public:
  EventStream(std::uint16_t port, const std::string& target);
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  ~EventStream();

  // Waits for an event that satisfies `match`, looking from event `from` on; its index, or none when
  // the stream ends or `limit` passes first.
  std::optional<std::size_t> waitFor(const std::function<bool(const StreamEvent&)>& match, std::size_t from = 0,
                                     std::chrono::milliseconds limit = std::chrono::seconds(90));
  std::vector<StreamEvent> events();
  // Whether the server ended the stream, within `limit`.
  bool waitEnd(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace korva::e2e
