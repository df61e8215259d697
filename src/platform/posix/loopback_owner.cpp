#include "platform/loopback_owner.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/posix/descriptor.hpp"

namespace korva::platform {
namespace {

// The whole of a /proc table; none when it cannot be read. These files tell no size and are read
// to their end.
std::optional<std::string> readTable(const char* path) {
  const Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<std::vector<SocketRow>> socketTable() {
  return linuxSocketRows(readTable("/proc/net/tcp"), readTable("/proc/net/tcp6"));
}

// The participant runs as this program's user, so a socket of that user is the participant's as peer
// as anyone can tell: another process of the same user could act as the owner in any case.
class UserSockets final : public LoopbackOwner {
 public:
  void adopt(const Process&) override {}

  bool ownsConnection(const SocketEnd& ours, const SocketEnd& peer) override {
    const auto rows = socketTable();
    return rows && connectionOwned(*rows, ours, peer, ownUser());
  }

  Listener listener(std::uint16_t port) override {
    const auto rows = socketTable();
    return rows ? listenerOwner(*rows, port, ownUser()) : Listener::other;
  }

 private:
  static OwnerTest ownUser() {
    return [user = static_cast<std::uint64_t>(::geteuid())](std::uint64_t owner) { return owner == user; };
  }
};

}  // namespace

std::shared_ptr<LoopbackOwner> participantSockets() { return std::make_shared<UserSockets>(); }

}  // namespace korva::platform
