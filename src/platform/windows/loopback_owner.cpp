#include "platform/loopback_owner.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/windows/handle.hpp"
#include "platform/windows/job.hpp"
#include "platform/windows/socket_stand_in.hpp"
#include "platform/windows/tcp_table.hpp"

namespace korva::platform {
namespace {

constinit const SocketStandIn* socketStandIn = nullptr;

// The table's states as the IP helper numbers them (MIB_TCP_STATE).
constexpr DWORD kClosed = 1;
constexpr DWORD kListen = 2;
constexpr DWORD kTimeWait = 11;
constexpr DWORD kDeleteTcb = 12;
// A table that grows between the size asked for and the read is asked for again, with room to spare,
// a few times.
constexpr int kTableAttempts = 8;

SocketState stateOf(DWORD state) {
  if (state == kListen) return SocketState::listening;
  if (state == kClosed || state == kTimeWait || state == kDeleteTcb) return SocketState::gone;
  return SocketState::live;
}

// The port fields hold the port in network order in their low 16 bits.
std::uint16_t portOf(DWORD field) { return ::ntohs(static_cast<u_short>(field)); }

// One family's table with each connection's owning process.
template <class Table>
std::optional<std::vector<std::byte>> ownerTable(ULONG family) {
  std::vector<std::byte> buffer(sizeof(Table));
  for (int attempt = 0; attempt < kTableAttempts; ++attempt) {
    auto size = static_cast<DWORD>(buffer.size());
    const DWORD result = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    if (result == NO_ERROR) return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    buffer.resize(size + size / 4);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<SocketRow>> tcpTable() {
  const auto four = ownerTable<MIB_TCPTABLE_OWNER_PID>(AF_INET);
  const auto six = ownerTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6);
  if (!four || !six) return std::nullopt;
  std::vector<SocketRow> rows;
  const auto* table4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(four->data());
  for (DWORD i = 0; i < table4->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table4->table[i];
    // The addresses are in network order: their bytes in memory are the address's in order.
    std::uint8_t local[4];
    std::uint8_t remote[4];
    std::memcpy(local, &row.dwLocalAddr, 4);
    std::memcpy(remote, &row.dwRemoteAddr, 4);
    rows.push_back({.local = {ipv4Address(local[0], local[1], local[2], local[3]), portOf(row.dwLocalPort)},
                    .remote = {ipv4Address(remote[0], remote[1], remote[2], remote[3]), portOf(row.dwRemotePort)},
                    .state = stateOf(row.dwState),
                    .owner = row.dwOwningPid});
  }
  const auto* table6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(six->data());
  for (DWORD i = 0; i < table6->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = table6->table[i];
    SocketRow out{.state = stateOf(row.dwState), .owner = row.dwOwningPid};
    std::memcpy(out.local.address.data(), row.ucLocalAddr, 16);
    std::memcpy(out.remote.address.data(), row.ucRemoteAddr, 16);
    out.local.port = portOf(row.dwLocalPort);
    out.remote.port = portOf(row.dwRemotePort);
    rows.push_back(out);
  }
  return rows;
}

namespace {

// The participant's process and its job. Every process the participant starts joins its job, so a
// helper's socket counts as the participant's; the job is held weakly, since closing its last handle
// is what ends the participant.
class ProcessSockets final : public LoopbackOwner {
 public:
  void adopt(const Process& participant) override {
    std::lock_guard lock(mutex_);
    process_ = static_cast<DWORD>(participant.id());
    job_ = jobOf(participant);
  }

  bool ownsConnection(const SocketEnd& ours, const SocketEnd& peer) override {
    if (socketStandIn != nullptr) return socketStandIn->ownsConnection(ours, peer);
    const auto rows = tcpTable();
    return rows && connectionOwned(*rows, ours, peer, participantsProcess());
  }

  Listener listener(std::uint16_t port) override {
    if (socketStandIn != nullptr) return socketStandIn->listener(port);
    const auto rows = tcpTable();
    return rows ? listenerOwner(*rows, port, participantsProcess()) : Listener::other;
  }

 private:
  // Before the participant is named, and for a row the system attributes to no process (id 0), nothing
  // counts as its.
  OwnerTest participantsProcess() {
    std::lock_guard lock(mutex_);
    return [process = process_, weakJob = job_](std::uint64_t owner) {
      if (owner == 0 || process == 0) return false;
      if (owner == process) return true;
      const auto job = weakJob.lock();
      if (!job) return false;
      // Wine asks for the full query right where Windows takes the limited one, which is all that a
      // process of another integrity level grants.
      const auto id = static_cast<DWORD>(owner);
      Handle candidate(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
      if (!candidate.valid()) candidate = Handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
      return candidate.valid() && job->holds(candidate.get());
    };
  }

  std::mutex mutex_;
  DWORD process_ = 0;
  std::weak_ptr<Job> job_;
};

}  // namespace

void installSocketStandIn(const SocketStandIn& standIn) noexcept { socketStandIn = &standIn; }

std::shared_ptr<LoopbackOwner> participantSockets() { return std::make_shared<ProcessSockets>(); }

}  // namespace korva::platform
