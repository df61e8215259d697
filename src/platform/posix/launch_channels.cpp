#include "platform/posix/launch_channels.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>
#include <utility>

#include "platform/posix/system_error.hpp"

namespace korva::platform {
namespace {

// Descriptors 0 to 2 are the keeper's standard ones; a descriptor made while one of them was closed
// would be overwritten there.
Result<Descriptor> aboveStandard(int descriptor, std::string_view operation) {
  if (descriptor < 0) return fail(systemError(operation, errno));
  Descriptor owned(descriptor);
  if (descriptor > 2) return owned;
  const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return fail(systemError(operation, errno));
  return Descriptor(moved);
}

struct Pair {
  Descriptor first;
  Descriptor second;
};

Result<Pair> abovePair(const int (&ends)[2], std::string_view operation) {
  auto first = aboveStandard(ends[0], operation);
  auto second = aboveStandard(ends[1], operation);
  if (!first) return fail(first.error());
  if (!second) return fail(second.error());
  return Pair{std::move(*first), std::move(*second)};
}

Result<Pair> pipePair() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(systemError("pipe", errno));
  return abovePair(ends, "pipe");
}

// A socket rather than a pipe wherever this program writes: a write after the other side's end must
// come back as EPIPE, never raise SIGPIPE here, whatever the signal settings.
Result<Pair> socketPair() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return fail(systemError("socketpair", errno));
  return abovePair(ends, "socketpair");
}

}  // namespace

void LaunchChannels::closeKeeperEnds() noexcept {
  outputWrite.reset();
  errorsWrite.reset();
  reportWrite.reset();
  controlRead.reset();
  inputRead.reset();
  nullDevice.reset();
}

Result<LaunchChannels> openLaunchChannels(const ChannelPlan& plan) {
  LaunchChannels channels;
  auto nullDevice = aboveStandard(::open("/dev/null", O_RDWR | O_CLOEXEC), "open /dev/null");
  if (!nullDevice) return fail(nullDevice.error());
  channels.nullDevice = std::move(*nullDevice);
  auto output = pipePair();
  if (!output) return fail(output.error());
  auto report = pipePair();
  if (!report) return fail(report.error());
  auto control = socketPair();
  if (!control) return fail(control.error());
  channels.outputRead = std::move(output->first);
  channels.outputWrite = std::move(output->second);
  // The system rounds the size up; whatever it grants, the program's writes wait once it is full.
  if (plan.outputCapacity > 0 &&
      ::fcntl(channels.outputRead.get(), F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(plan.outputCapacity, INT_MAX))) < 0) {
    return fail(systemError("F_SETPIPE_SZ", errno));
  }
  if (plan.separateErrors) {
    auto errors = pipePair();
    if (!errors) return fail(errors.error());
    channels.errorsRead = std::move(errors->first);
    channels.errorsWrite = std::move(errors->second);
  }
  channels.reportRead = std::move(report->first);
  channels.reportWrite = std::move(report->second);
  channels.controlWrite = std::move(control->first);
  channels.controlRead = std::move(control->second);
  if (plan.inputPipe) {
    auto input = socketPair();
    if (!input) return fail(input.error());
    channels.inputWrite = std::move(input->first);
    channels.inputRead = std::move(input->second);
    // Each side only one way: the program cannot hand anything back through its input.
    ::shutdown(channels.inputWrite.get(), SHUT_RD);
    ::shutdown(channels.inputRead.get(), SHUT_WR);
  }
  return channels;
}

}  // namespace korva::platform
