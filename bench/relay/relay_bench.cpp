// The relay bridge beside what a user could put there instead, each carrying the same stream to the same
// echo/sink endpoint over loopback: the bridge through the reference relay, stunnel in client mode
// (plain TCP in, TLS out), a Node.js `ws` tunnel through the same relay, and a direct TLS connection
// (the limit). Figures: a stream each way, the round trip of 64-byte messages, and the bridge's memory
// per connection. Run by hand from an optimised build (preset bench):
//
//   build-bench/bin/korva_relay_bench [--bytes N] [--round-trips N]
//
// `korva_relay_bench --bridge URL TOKEN CAFILE` runs a bare bridge (the process whose memory is read).
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "consensus/valid_manifest.hpp"
#include "endpoint.hpp"
#include "net/client.hpp"
#include "net/request.hpp"
#include "relay/bridge.hpp"
#include "support/certificates.hpp"
#include "support/child_process.hpp"
#include "support/free_port.hpp"
#include "support/read_text.hpp"
#include "support/temporary_directory.hpp"
#include "net/client_options.hpp"

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using korva::testsupport::ChildProcess;

using korva::testing_manifest::kGenesis;

using korva::testsupport::readText;

// The number after `key` in the first line of `path` that has it, once one does.
std::optional<std::string> waitForValue(const std::filesystem::path& path, const std::string& key,
                                        Clock::duration limit = 30s) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    std::string text = readText(path);
    if (auto at = text.find(key); at != std::string::npos) {
      std::size_t start = at + key.size();
      std::size_t stop = text.find_first_of(",}\" \n", start);
      if (stop != std::string::npos) return text.substr(start, stop - start);
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

bool listening(std::uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  return !ec;
}

long rssKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// ---- the client side: one connection to a path's entry, plain TCP or TLS --------------------------

struct Connection {
  asio::io_context io;
  ssl::context tls{ssl::context::tls_client};
  std::optional<ssl::stream<tcp::socket>> secure;
  std::optional<tcp::socket> plain;

  Connection(std::uint16_t port, const std::string* caFile) {
    tcp::endpoint to(asio::ip::make_address_v4("127.0.0.1"), port);
    if (caFile != nullptr) {
      tls.load_verify_file(*caFile);
      secure.emplace(io, tls);
      secure->set_verify_mode(ssl::verify_peer);
      secure->set_verify_callback(ssl::host_name_verification("127.0.0.1"));
      secure->next_layer().connect(to);
      secure->next_layer().set_option(tcp::no_delay(true));
      secure->handshake(ssl::stream_base::client);
    } else {
      plain.emplace(io);
      plain->connect(to);
      plain->set_option(tcp::no_delay(true));
    }
  }
  template <class Buffer>
  void write(const Buffer& buffer) {
    secure ? (void)asio::write(*secure, buffer) : (void)asio::write(*plain, buffer);
  }
  template <class Buffer>
  void read(const Buffer& buffer) {
    secure ? (void)asio::read(*secure, buffer) : (void)asio::read(*plain, buffer);
  }
  template <class Buffer>
  std::size_t readSome(const Buffer& buffer) {
    return secure ? secure->read_some(buffer) : plain->read_some(buffer);
  }
};

void header(Connection& c, char mode, std::uint64_t total) {
  std::array<char, 9> bytes{mode};
  std::memcpy(bytes.data() + 1, &total, sizeof total);
  c.write(asio::buffer(bytes, mode == 'E' ? 1 : 9));
}

double upload(std::uint16_t port, const std::string* caFile, std::uint64_t total) {
  Connection c(port, caFile);
  std::vector<char> chunk(65536, 'u');
  auto start = Clock::now();
  header(c, 'U', total);
  for (std::uint64_t left = total; left > 0;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    c.write(asio::buffer(chunk.data(), n));
    left -= n;
  }
  char done = 0;
  c.read(asio::buffer(&done, 1));
  return static_cast<double>(total) / std::chrono::duration<double>(Clock::now() - start).count();
}

double download(std::uint16_t port, const std::string* caFile, std::uint64_t total) {
  Connection c(port, caFile);
  std::vector<char> chunk(65536);
  auto start = Clock::now();
  header(c, 'D', total);
  for (std::uint64_t left = total; left > 0;) {
    left -= c.readSome(asio::buffer(chunk.data(), std::min<std::uint64_t>(left, chunk.size())));
  }
  return static_cast<double>(total) / std::chrono::duration<double>(Clock::now() - start).count();
}

struct RoundTrips {
  double p50us;
  double p99us;
};

RoundTrips roundTrips(std::uint16_t port, const std::string* caFile, int count) {
  Connection c(port, caFile);
  header(c, 'E', 0);
  std::array<char, 64> message{};
  std::vector<double> samples;
  for (int i = 0; i < count + count / 10; ++i) {
    auto start = Clock::now();
    c.write(asio::buffer(message));
    c.read(asio::buffer(message));
    if (i >= count / 10) samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// ---- the bare bridge ------------------------------------------------------------------------------

int runBridge(const std::string& url, const std::string& token, const std::string& caFile) {
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  korva::Context stop = korva::Context::background().withCancel();
  auto port = korva::relay::startBridge(io, stop, {.relayUrl = url, .token = token, .trust = {.caFile = caFile}});
  if (!port) {
    std::cerr << port.error().text() << "\n";
    return 1;
  }
  std::cout << "{\"port\":" << *port << "}" << std::endl;
  io.run();
  return 0;
}

struct Path {
  std::string name;
  std::uint16_t port;
  bool tls;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 4 && arguments[0] == "--bridge") return runBridge(arguments[1], arguments[2], arguments[3]);
  std::uint64_t bytes = 1ull << 30;
  int trips = 20000;
  for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
    if (arguments[i] == "--bytes") bytes = std::stoull(arguments[i + 1]);
    if (arguments[i] == "--round-trips") trips = std::stoi(arguments[i + 1]);
  }
  std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");

  korva::testsupport::TemporaryDirectory directory;
  auto certificates = korva::testsupport::makeCertificates(directory.path());
  if (!certificates) return 1;
  std::string caFile = certificates->caCertificate.string();

  // The endpoint, on a thread of its own.
  asio::io_context endpointIo;
  ssl::context serverTls(ssl::context::tls_server);
  serverTls.use_certificate_chain_file(certificates->serverCertificate.string());
  serverTls.use_private_key_file(certificates->serverKey.string(), ssl::context::pem);
  std::uint16_t tlsPort = korva::bench::startTlsEndpoint(endpointIo, serverTls);
  std::uint16_t plainPort = korva::bench::startPlainEndpoint(endpointIo);
  auto endpointWork = asio::make_work_guard(endpointIo);
  std::thread endpointThread([&] { endpointIo.run(); });

  // The reference relay, joined to the plain endpoint, and one enrolled node.
  auto walletLog = directory.path() / "wallet.log";
  auto wallet = ChildProcess::start(KORVA_WALLET_DEV,
                                    {"serve", "--genesis", kGenesis, "--state-dir", (directory.path() / "state").string(),
                                     "--listen-port", "0", "--bootstrap", "127.0.0.1:" + std::to_string(plainPort)},
                                    walletLog);
  auto origin = waitForValue(walletLog, "\"origin\":\"");
  auto adminUrl = waitForValue(walletLog, "\"adminUrl\":\"");
  auto walletCa = waitForValue(walletLog, "\"caFile\":\"");
  if (!wallet || !origin || !adminUrl || !walletCa) {
    std::cerr << "the reference wallet service did not start\n" << readText(walletLog);
    return 1;
  }
  korva::net::Client client = korva::net::client(8s, korva::net::ClientOptions{.trust = {.caFile = *walletCa}});
  auto minted = korva::net::exchange(korva::Context::background(), client, "POST", *adminUrl + "/admin/invitations", "",
                                     nullptr);
  std::string pairingToken = minted ? minted->substr(minted->find("\"pairingToken\":\"") + 16, 43) : "";
  std::string enrolment = "{\"label\":\"bench\",\"pairingToken\":\"" + pairingToken + "\"}";
  auto enrolled = korva::net::exchange(korva::Context::background(), client, "POST",
                                       *origin + "/api/wallet/nodes/enroll", "", &enrolment);
  if (!enrolled) {
    std::cerr << "enrolment failed: " << enrolled.error().text() << "\n";
    return 1;
  }
  std::string token = enrolled->substr(enrolled->find("\"token\":\"") + 9, 43);
  std::string relayUrl = "wss://" + origin->substr(8) + "/api/wallet/nodes/relay";

  std::vector<Path> paths{{"direct TLS", tlsPort, true}};
  std::vector<ChildProcess> helpers;

  // stunnel in client mode towards the TLS endpoint.
  std::uint16_t stunnelPort = korva::testsupport::freePort();
  auto stunnelConf = directory.path() / "stunnel.conf";
  std::ofstream(stunnelConf) << "foreground = yes\npid =\ndebug = 3\n[bench]\nclient = yes\naccept = 127.0.0.1:"
                             << stunnelPort << "\nconnect = 127.0.0.1:" << tlsPort
                             << "\nverifyChain = yes\ncheckIP = 127.0.0.1\nCAfile = " << caFile
                             << "\nsocket = l:TCP_NODELAY=1\nsocket = r:TCP_NODELAY=1\n";
  if (auto stunnel = ChildProcess::start("/usr/bin/stunnel4", {stunnelConf.string()}, directory.path() / "stunnel.log")) {
    auto end = Clock::now() + 10s;
    while (!listening(stunnelPort) && Clock::now() < end) std::this_thread::sleep_for(20ms);
    helpers.push_back(std::move(*stunnel));
    paths.push_back({"stunnel4 client", stunnelPort, false});
  } else {
    std::cerr << "no stunnel4: " << stunnel.error().text() << "\n";
  }

  // The bridge, as a process of its own so that its memory can be read.
  auto bridgeLog = directory.path() / "bridge.log";
  auto bridge = ChildProcess::start(self, {"--bridge", relayUrl, token, *walletCa}, bridgeLog);
  auto bridgePort = waitForValue(bridgeLog, "{\"port\":");
  if (!bridge || !bridgePort) {
    std::cerr << "the bridge did not start\n" << readText(bridgeLog);
    return 1;
  }
  int bridgePid = bridge->pid();
  helpers.push_back(std::move(*bridge));
  paths.push_back({"bridge + relay", static_cast<std::uint16_t>(std::stoi(*bridgePort)), false});

  // The Node.js tunnel through the same relay.
  auto tunnelLog = directory.path() / "tunnel.log";
  auto tunnel = ChildProcess::start(KORVA_NODE, {std::string(KORVA_INTEROP_DIR) + "/ws_tunnel.mjs", relayUrl, token, *walletCa},
                                    tunnelLog);
  if (auto tunnelPort = tunnel ? waitForValue(tunnelLog, "{\"port\":") : std::nullopt) {
    helpers.push_back(std::move(*tunnel));
    paths.push_back({"node ws tunnel + relay", static_cast<std::uint16_t>(std::stoi(*tunnelPort)), false});
  } else {
    std::cerr << "no node tunnel\n" << readText(tunnelLog);
  }

  std::printf("%-24s %14s %14s %12s %12s\n", "path", "up MB/s", "down MB/s", "rtt p50 us", "rtt p99 us");
  for (const Path& path : paths) {
    const std::string* ca = path.tls ? &caFile : nullptr;
    double up = upload(path.port, ca, bytes) / 1e6;
    double down = download(path.port, ca, bytes) / 1e6;
    RoundTrips rtt = roundTrips(path.port, ca, trips);
    std::printf("%-24s %14.1f %14.1f %12.1f %12.1f\n", path.name.c_str(), up, down, rtt.p50us, rtt.p99us);
    std::fflush(stdout);
  }

  // Memory of the bridge process: at rest, with 4 idle bridged connections, with 4 busy ones.
  std::uint16_t port = paths[paths.size() > 3 ? 2 : paths.size() - 1].port;
  for (const Path& path : paths) {
    if (path.name == "bridge + relay") port = path.port;
  }
  {
    // One connection first, so that the one-time costs (trust store, TLS library) are not counted.
    Connection warm(port, nullptr);
    header(warm, 'E', 0);
    std::array<char, 64> message{};
    warm.write(asio::buffer(message));
    warm.read(asio::buffer(message));
  }
  std::this_thread::sleep_for(200ms);
  long atRest = rssKiB(bridgePid);
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<Connection>(port, nullptr));
    header(*idle.back(), 'E', 0);
    std::array<char, 64> message{};
    idle.back()->write(asio::buffer(message));
    idle.back()->read(asio::buffer(message));
  }
  std::this_thread::sleep_for(200ms);
  long withIdle = rssKiB(bridgePid);
  idle.clear();
  std::this_thread::sleep_for(500ms);
  std::atomic<bool> sampling = true;
  long busiest = 0;
  std::thread sampler([&] {
    while (sampling) {
      busiest = std::max(busiest, rssKiB(bridgePid));
      std::this_thread::sleep_for(20ms);
    }
  });
  std::vector<std::thread> busy;
  for (int i = 0; i < 4; ++i) {
    busy.emplace_back([&, i] {
      if (i % 2 == 0) upload(port, nullptr, bytes / 4);
      else download(port, nullptr, bytes / 4);
    });
  }
  for (auto& t : busy) t.join();
  sampling = false;
  sampler.join();
  std::printf("bridge RSS: at rest %ld KiB; 4 idle connections +%ld KiB (%ld KiB each); 4 busy +%ld KiB (%ld KiB each)\n",
              atRest, withIdle - atRest, (withIdle - atRest) / 4, busiest - atRest, (busiest - atRest) / 4);

  for (auto& helper : helpers) helper.stop(5s);
  wallet->stop(5s);
  endpointWork.reset();
  endpointIo.stop();
  endpointThread.join();
  return 0;
}
