// korva-loopback-probe: what another local user can do to the companion's loopback ports, one line of
// standard output per thing seen, so a test can wait for each. It ends when its standard input ends,
// holding what it opened until then.
//
//   connect PORT COUNT   opens COUNT connections to 127.0.0.1:PORT one after another, greeting each as a
//                        participant would; per connection "closed N" (ended or reset before a line came)
//                        or "answered N", then "done"
//   listen PORT          listens on 127.0.0.1:PORT ("listening", or "cannot listen" and the end); per
//                        request head received "request", and "authorization" when it carries credentials
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kHello = "KORVA-PEER-HELLO 12D3KooWAnotherLocalUser\n";

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Blocks until standard input ends.
void waitForTheEndOfInput() {
  char buffer[256];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
}

int connectMany(int port, int count) {
  std::vector<int> open;
  for (int i = 0; i < count; ++i) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    if (socket < 0 || ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      say("cannot connect " + std::to_string(i));
      return 1;
    }
    // A bridge that closes at once may already have gone: a failed write is no answer either way.
    (void)::send(socket, kHello.data(), kHello.size(), MSG_NOSIGNAL);
    std::string received;
    char c = 0;
    while (received.find('\n') == std::string::npos && ::recv(socket, &c, 1, 0) == 1) received += c;
    say((received.find('\n') == std::string::npos ? "closed " : "answered ") + std::to_string(i));
    open.push_back(socket);
  }
  say("done");
  waitForTheEndOfInput();
  return 0;
}

// Reads one request head (to its blank line or the end) and tells what it carried.
void readRequest(int connection) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  if (head.empty()) return;
  say("request");
  for (std::size_t at = 0; (at = head.find('\n', at)) != std::string::npos; ++at) {
    if (head.compare(at + 1, 14, "Authorization:") == 0 || head.compare(at + 1, 14, "authorization:") == 0) {
      say("authorization");
    }
  }
}

int listenOn(int port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback(port);
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    say("cannot listen");
    return 1;
  }
  say("listening");
  pollfd watched[2] = {{.fd = listener, .events = POLLIN, .revents = 0}, {.fd = STDIN_FILENO, .events = POLLIN, .revents = 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents != 0) {
      char buffer[256];
      if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return 0;
    }
    if ((watched[0].revents & POLLIN) != 0) {
      const int connection = ::accept(listener, nullptr, nullptr);
      if (connection < 0) continue;
      readRequest(connection);
      ::close(connection);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.size() == 3 && arguments[0] == "connect") return connectMany(std::atoi(argv[2]), std::atoi(argv[3]));
  if (arguments.size() == 2 && arguments[0] == "listen") return listenOn(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: korva-loopback-probe connect PORT COUNT | listen PORT\n");
  return 2;
}
