// The Windows side of the participant's sockets through the Windows calls themselves: the TCP table
// with its owning processes, and the job that the participant's helpers share. Under Wine the table
// names process 0 for every row, so the attribution to a process is checked on Windows alone.
#include <windows.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <algorithm>
#include <filesystem>

#include "platform/loopback_owner.hpp"
#include "platform/process.hpp"
#include "platform/process_environment.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/job.hpp"
#include "platform/windows/tcp_table.hpp"
#include "platform/windows/utf8_of.hpp"
#include "support/temporary_directory.hpp"

namespace korva::platform {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

const SocketAddress kLoopback = ipv4Address(127, 0, 0, 1);

// A listener on 127.0.0.1 and one connection to it, both ends open.
struct Connected {
  asio::io_context io;
  tcp::acceptor listener{io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
  tcp::socket client{io};
  tcp::socket accepted{io};
  Connected() {
    client.connect(listener.local_endpoint());
    listener.accept(accepted);
  }
  SocketEnd listening() const { return {kLoopback, listener.local_endpoint().port()}; }
  SocketEnd connecting() const { return {kLoopback, client.local_endpoint().port()}; }
};

TEST(WindowsSockets, TheTableShowsTheListenerAndBothEndsWithTheirOwner) {
  Connected sockets;
  const auto rows = tcpTable();
  ASSERT_TRUE(rows);
  // This process, or under Wine process 0 for every row.
  const std::uint64_t self = underWine() ? 0 : ::GetCurrentProcessId();
  auto find = [&](const SocketEnd& local, const SocketEnd& remote, SocketState state) {
    return std::find_if(rows->begin(), rows->end(), [&](const SocketRow& row) {
      return row.local == local && (state == SocketState::listening || row.remote == remote) && row.state == state;
    });
  };
  const auto listener = find(sockets.listening(), {}, SocketState::listening);
  ASSERT_NE(listener, rows->end());
  EXPECT_EQ(listener->owner, self);
  const auto connecting = find(sockets.connecting(), sockets.listening(), SocketState::live);
  ASSERT_NE(connecting, rows->end());
  EXPECT_EQ(connecting->owner, self);
  const auto accepted = find(sockets.listening(), sockets.connecting(), SocketState::live);
  ASSERT_NE(accepted, rows->end());
  EXPECT_EQ(accepted->owner, self);
}

TEST(WindowsSockets, BeforeTheParticipantIsNamedNothingIsItsAndAPortWithoutAListenerHasNobody) {
  Connected sockets;
  auto owner = participantSockets();
  EXPECT_FALSE(owner->ownsConnection(sockets.listening(), sockets.connecting()));
  EXPECT_EQ(owner->listener(sockets.listening().port), Listener::other);
  // The client's port carries a connection and no listener.
  EXPECT_EQ(owner->listener(sockets.connecting().port), Listener::none);
}

TEST(WindowsSockets, TheJobHoldsTheParticipantAndNoOtherProcess) {
  testsupport::TemporaryDirectory scratch;
  auto self = ownExecutable();
  ASSERT_TRUE(self);
  auto process = launch({.executable = self->parent_path() / "korva_test_child.exe",
                         .arguments = {"hold", test::utf8Of(scratch / "lock")},
                         .workingDirectory = scratch.path(),
                         .environment = environmentEntries()});
  ASSERT_TRUE(process) << process.error().text();
  auto containment = containChild(**process);
  ASSERT_TRUE(containment) << containment.error().text();
  const auto job = jobOf(**process);
  ASSERT_NE(job, nullptr);
  const Handle child(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>((*process)->id())));
  ASSERT_TRUE(child.valid());
  EXPECT_TRUE(job->holds(child.get()));
  EXPECT_FALSE(job->holds(::GetCurrentProcess()));

  // Naming it leaves this process's own sockets someone else's.
  Connected sockets;
  auto owner = participantSockets();
  owner->adopt(**process);
  EXPECT_FALSE(owner->ownsConnection(sockets.listening(), sockets.connecting()));
  EXPECT_EQ(owner->listener(sockets.listening().port), Listener::other);

  // A closed job holds nothing any more.
  containment->close();
  EXPECT_FALSE(job->holds(child.get()));
}

}  // namespace
}  // namespace korva::platform
