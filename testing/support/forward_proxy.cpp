/*
 * Runs a real squid for a test, with its files in a temporary directory and two loopback ports:
 * one forwards, the other denies every request. start() prepares the directory and the hosts file
 * once, then tries pairs of ports until squid reports both open. Afterwards the tests learn what
 * squid did from its access log, and logCaughtUp tells them when that log is complete enough to
 * read.
 */
#include "support/forward_proxy.hpp"

#include <pwd.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/eventually.hpp"
#include "support/read_text.hpp"
#include "support/free_port.hpp"
#include "support/installed_program.hpp"

namespace korva::testsupport {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kSquidNeverReady = "squid never became ready";
constexpr std::string_view kNoProxyUser = "squid's user \"proxy\" is missing (the squid package makes it)";
constexpr std::string_view kUnwritable = "squid's directory could not be prepared";
// Squid logs this once per listening port, so two occurrences mean that both are open.
constexpr std::string_view kAccepting = "Accepting HTTP Socket connections";

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The part must not be empty,
// since the search would then never move on.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Squid applies the first http_access rule that matches, so the denial for the port named
// "refusing" has to stand before "allow all". The zero shutdown lifetime lets squid end without
// waiting for open connections.
std::string configuration(const fs::path& directory, std::uint16_t port, std::uint16_t refusingPort, bool asRoot) {
  const std::string d = directory.string();
  std::ostringstream out;
  out << "# Generated for one test: squid's ports, files and names are this test's alone.\n"
      << "http_port 127.0.0.1:" << port << "\n"
      << "http_port 127.0.0.1:" << refusingPort << " name=refusing\n"
      << "acl refusing myportname refusing\n"
      << "http_access deny refusing\n"
      << "http_access allow all\n"
      << "visible_hostname korva-test-proxy\n"
      << "pid_filename " << d << "/squid.pid\n"
      << "cache_log " << d << "/cache.log\n"
      << "access_log stdio:" << d << "/access.log\n"
      << "cache_store_log none\n"
      << "logfile_rotate 0\n"
      << "coredump_dir " << d << "\n"
      << "hosts_file " << d << "/hosts\n"
      // Any name outside the hosts file is asked of nobody: no lookup leaves the machine.
      << "dns_nameservers 127.0.0.1\n"
      << "pinger_enable off\n"
      << "netdb_filename none\n"
      << "cache deny all\n"
      << "cache_mem 8 MB\n"
      << "shutdown_lifetime 0 seconds\n";
  // Started as root, squid switches to this user, which must be able to write the directory.
  if (asRoot) out << "cache_effective_user proxy\n";
  return out.str();
}

// Squid started as root writes its logs as "proxy": the directory becomes that user's.
Status prepareDirectory(const fs::path& directory) {
  std::error_code ec;
  // Mode 0755: other users may enter and read the directory, but only its owner may write.
  fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec, ec);
  if (ec) return fail(kUnwritable);
  // Without root squid keeps the current user, so no change of owner is needed.
  if (geteuid() != 0) return {};
  const passwd* user = getpwnam("proxy");
  if (user == nullptr) return fail(kNoProxyUser);
  if (chown(directory.c_str(), user->pw_uid, user->pw_gid) != 0) return fail(kUnwritable);
  return {};
}

}  // namespace

Result<ForwardProxy> ForwardProxy::start(const std::vector<std::string>& hostNames) {
  auto program = installedProgram("squid");
  if (!program) return fail(program.error());
  auto directory = std::make_unique<TemporaryDirectory>();
  const fs::path& d = directory->path();
  if (auto prepared = prepareDirectory(d); !prepared) return fail(prepared.error());
  {
    std::ofstream hosts(d / "hosts");
    hosts << "127.0.0.1";
    for (const std::string& name : hostNames) hosts << ' ' << name;
    hosts << '\n';
  }
  std::string lastLog;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    const std::uint16_t port = freePort();
    const std::uint16_t refusingPort = freePort();
    // Two separate lookups can return the same port. That uses up one attempt.
    if (port == refusingPort) continue;
    std::error_code ignored;
    // Lines left by an earlier attempt would count towards the two that signal readiness.
    fs::remove(d / "cache.log", ignored);
    std::ofstream(d / "squid.conf") << configuration(d, port, refusingPort, geteuid() == 0);
    // With -N squid stays in the foreground as the very process started here, so the handle can
    // watch and stop it.
    auto started = ChildProcess::start(*program, {"-N", "-f", (d / "squid.conf").string()}, d / "squid.out");
    if (!started) return fail(started.error());
    // Ready once it says it accepts on both ports; a port taken meanwhile ends it, and then it is tried
    // on two others.
    const bool ready = eventually([&] {
      return occurrences(readText(d / "cache.log"), kAccepting) == 2 || started->wait(0ms).has_value();
    }) && !started->wait(0ms).has_value();
    if (ready) return ForwardProxy(std::move(directory), std::move(*started), port, refusingPort);
    // Stopped before the logs are read, so that they hold everything it wrote.
    started->stop();
    lastLog = readText(d / "cache.log") + readText(d / "squid.out");
    // Only a taken port is worth another attempt; any other cause would just repeat.
    if (lastLog.find(kPortTaken) == std::string::npos) break;
  }
  return fail(std::string(kSquidNeverReady) + ":\n" + lastLog);
}

std::string ForwardProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ForwardProxy::refusingUrl() const { return "http://127.0.0.1:" + std::to_string(refusingPort_); }

std::vector<std::string> ForwardProxy::accessLines(std::string_view part) const {
  std::istringstream log(readText(directory_->path() / "access.log"));
  std::vector<std::string> out;
  for (std::string line; std::getline(log, line);) {
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Sends a request with a unique marker and waits until its line appears in the access log;
// requests that squid logged earlier stand before it. The refusing port is used because squid
// answers and logs a denial itself, without contacting any host.
bool ForwardProxy::logCaughtUp() const {
  namespace asio = boost::asio;
  // The clock value keeps a marker from an earlier call from being taken for this one.
  const std::string marker =
      "log-marker-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".korva.test:1";
  {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), refusingPort_}, ec);
    if (ec) return false;
    asio::write(socket, asio::buffer("CONNECT " + marker + " HTTP/1.1\r\nHost: " + marker + "\r\nConnection: close\r\n\r\n"), ec);
    if (ec) return false;
    std::string answer;
    // The error is not looked at: whether the marker reaches the log decides the result.
    asio::read_until(socket, asio::dynamic_buffer(answer), "\r\n\r\n", ec);  // the refusal's head
  }
  return eventually([&] { return !connects(marker).empty(); });
}

std::string ForwardProxy::logs() const {
  return "cache.log:\n" + readText(directory_->path() / "cache.log") + "access.log:\n" +
         readText(directory_->path() / "access.log");
}

}  // namespace korva::testsupport
