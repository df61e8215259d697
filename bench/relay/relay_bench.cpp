// The relay bridge beside what a user could put there instead, each carrying the same stream over
// loopback to an echo/sink endpoint in this process: stunnel in client mode (plain TCP in, TLS out) to
// the TLS sink, the bridge and a Node.js `ws` tunnel to the same sink speaking the relay's WebSocket
// protocol (no relay hop), and a direct TLS connection (the limit). A second table takes the bridge and
// the Node tunnel through the reference relay (korva-wallet-dev) instead. Every path runs once per
// run, in turn, and each figure is the median over the runs. Figures: a stream each way, the round trip of 64-byte messages, the CPU time each tunnel
// process spends per GB (from /proc, so it holds on a loaded machine), and the bridge's memory per
// connection. Run by hand from an optimised build (preset bench); see docs/performance.md:
//
//   build-bench/bin/korva_relay_bench [--bytes N] [--round-trips N] [--runs N] [--only NAME] [--no-relay-hop]
//
// `korva_relay_bench --bridge URL TOKEN CAFILE` runs a bare bridge (the process whose memory is read).
#include <stdlib.h>
#include <unistd.h>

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
  // Polls the whole file every 20 ms, as another process is still writing it. A missing key and a
  // value not yet complete are treated alike: wait and read again.
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    std::string text = readText(path);
    if (auto at = text.find(key); at != std::string::npos) {
      std::size_t start = at + key.size();
      std::size_t stop = text.find_first_of(",}\" \n", start);
      // A value counts once a delimiter follows it, so a half-written line is not taken for a
      // shorter number: {"port":43 keeps waiting, while {"port":4321} gives 4321. The quote among
      // the delimiters ends string values such as URLs.
      if (stop != std::string::npos) return text.substr(start, stop - start);
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// Tests the port by making a real connection, which closes again on return.
bool listening(std::uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  return !ec;
}

// Resident memory of a process as the kernel reports it; stol skips the blanks before the number
// and stops at the unit after it. Gives -1 when the file or the line is not there.
long rssKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// ---- the client side: one connection to a path's entry, plain TCP or TLS --------------------------

struct Connection {
  // The context and the TLS settings are declared before the streams that use them, so they are
  // destroyed after them.
  asio::io_context io;
  ssl::context tls{ssl::context::tls_client};
  // Exactly one of these two is set, by the constructor, and the methods below choose by testing
  // secure.
  std::optional<ssl::stream<tcp::socket>> secure;
  std::optional<tcp::socket> plain;

  Connection(std::uint16_t port, const std::string* caFile) {
    tcp::endpoint to(asio::ip::make_address_v4("127.0.0.1"), port);
    // A CA file means TLS to this port, and a null pointer means plain TCP. Connecting and the
    // handshake block and throw on failure, so a constructed Connection is ready for use.
    if (caFile != nullptr) {
      tls.load_verify_file(*caFile);
      secure.emplace(io, tls);
      secure->set_verify_mode(ssl::verify_peer);
      // Checks that the certificate was issued for this address, on top of the chain check; both
      // must be set before the handshake.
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
    // Blocks for at least one byte and throws at the end of the stream, so a loop that counts down
    // by the result always advances or leaves.
    return secure ? secure->read_some(buffer) : plain->read_some(buffer);
  }
};

// Opens the endpoint's protocol: one mode byte, then the total in the host's byte order, which the
// endpoint copies back the same way.
void header(Connection& c, char mode, std::uint64_t total) {
  std::array<char, 9> bytes{mode};
  std::memcpy(bytes.data() + 1, &total, sizeof total);
  // Echo mode must send the mode byte alone. The endpoint echoes all that follows it, so eight
  // more bytes would come back and shift each 64-byte reply.
  c.write(asio::buffer(bytes, mode == 'E' ? 1 : 9));
}

// Bytes per second from the client to the far end. The clock starts once the connection stands, so
// the connect and TLS handshake to this port are left out.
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
  // The endpoint answers after it has read the whole total. Stopping the clock earlier would count
  // bytes still in socket or tunnel buffers as delivered.
  c.read(asio::buffer(&done, 1));
  return static_cast<double>(total) / std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes per second towards the client. The time includes the request's way to the endpoint, and
// the count ends with the last byte received.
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

// Sends one message at a time and waits for its full echo, so the samples show latency without
// queueing.
RoundTrips roundTrips(std::uint16_t port, const std::string* caFile, int count) {
  Connection c(port, caFile);
  header(c, 'E', 0);
  std::array<char, 64> message{};
  std::vector<double> samples;
  // Runs a tenth more than asked and drops that first tenth as warm-up: for 5000 it makes 5500
  // trips and skips the first 500. Of the 5000 sorted samples, index 2500 is the p50 and index
  // 4950 the p99.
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
  // Keeps run() from returning when the bridge has nothing pending. The stop context is not
  // cancelled here, so the process serves until it is ended from outside.
  auto work = asio::make_work_guard(io);
  korva::Context stop = korva::Context::background().withCancel();
  auto port = korva::relay::startBridge(io, stop, {.relayUrl = url, .token = token, .trust = {.caFile = caFile}});
  if (!port) {
    std::cerr << port.error().text() << "\n";
    return 1;
  }
  // The parent's startTunnel waits for this line in the log. endl flushes it, which matters
  // because run() does not return and a buffered line would stay unseen.
  std::cout << "{\"port\":" << *port << "}" << std::endl;
  io.run();
  return 0;
}

// CPU seconds the process `pid` has used, all its threads together, ended ones included.
double cpuSeconds(int pid) {
  if (pid <= 0) return 0;
  std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  // The second field is the program's name in parentheses and may itself hold spaces or
  // parentheses. Starting two characters after the last closing one makes the next word field 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // Fields 3 to 15 of proc(5): utime is the 14th, stime the 15th.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stod(field);
  }
  // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds.
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One way to reach the far end, described by the port the client connects to. With tls set the
// client speaks TLS to that port itself; the tunnels take plain TCP and encrypt on their other
// side.
struct Path {
  std::string name;
  std::uint16_t port;
  bool tls;
  int pid;  // the tunnel's process, whose CPU time is counted; 0 for none
};

// One path's results, one entry per run in each vector. The same index means the same run for all
// paths, which pairedMedian relies on.
struct Figures {
  std::vector<double> up, down, p50, p99, cpuUp, cpuDown;  // MB/s, µs, CPU s per GB
};

// Takes a copy, so sorting leaves the caller's run order intact for pairing. An even count
// averages the two middle values: 4, 1, 3, 2 gives 2.5. No values give 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values.size() % 2 ? values[values.size() / 2] : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
}

// Measures one path once and appends to its figures. The CPU reading between the two streams ends
// the upload's share and begins the download's; the round trips come after the last reading and
// are not charged to either.
void measure(const Path& path, const std::string& caFile, std::uint64_t bytes, int trips, Figures& figures) {
  const std::string* ca = path.tls ? &caFile : nullptr;
  const double gigabytes = static_cast<double>(bytes) / 1e9;
  double cpu = cpuSeconds(path.pid);
  figures.up.push_back(upload(path.port, ca, bytes) / 1e6);
  double cpuAfterUp = cpuSeconds(path.pid);
  figures.down.push_back(download(path.port, ca, bytes) / 1e6);
  double cpuAfterDown = cpuSeconds(path.pid);
  // Scaled to 1e9 bytes: 0.5 CPU seconds for 268435456 bytes come to about 1.86 s/GB.
  figures.cpuUp.push_back((cpuAfterUp - cpu) / gigabytes);
  figures.cpuDown.push_back((cpuAfterDown - cpuAfterUp) / gigabytes);
  RoundTrips rtt = roundTrips(path.port, ca, trips);
  figures.p50.push_back(rtt.p50us);
  figures.p99.push_back(rtt.p99us);
}

// Every path once per run, in turn, so that the machine's load falls on all of them alike.
std::vector<Figures> measureAll(const std::vector<Path>& paths, const std::string& caFile, std::uint64_t bytes,
                                int trips, int runs) {
  std::vector<Figures> figures(paths.size());
  for (int run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < paths.size(); ++i) measure(paths[i], caFile, bytes, trips, figures[i]);
    // Progress goes to stderr, so that redirected standard output holds the tables alone.
    std::fprintf(stderr, "run %d of %d done\n", run + 1, runs);
  }
  return figures;
}

void printTable(const std::string& title, const std::vector<Path>& paths, const std::vector<Figures>& figures) {
  std::printf("\n%s\n\n", title.c_str());
  std::printf("| path | up MB/s | down MB/s | RTT p50 µs | RTT p99 µs | tunnel CPU s/GB up | tunnel CPU s/GB down |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Figures& f = figures[i];
    // A path without a tunnel process has no CPU time to show, and a dash keeps it from reading as
    // a measured zero.
    if (paths[i].pid > 0) {
      std::printf("| %s | %.0f | %.0f | %.1f | %.1f | %.2f | %.2f |\n", paths[i].name.c_str(), median(f.up),
                  median(f.down), median(f.p50), median(f.p99), median(f.cpuUp), median(f.cpuDown));
    } else {
      std::printf("| %s | %.0f | %.0f | %.1f | %.1f | – | – |\n", paths[i].name.c_str(), median(f.up), median(f.down),
                  median(f.p50), median(f.p99));
    }
  }
  std::fflush(stdout);
}

// Median over the runs of the run-by-run ratio (or difference) of one figure between two paths.
double pairedMedian(const std::vector<double>& a, const std::vector<double>& b, bool difference) {
  std::vector<double> values;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    // Comparing within a run cancels load that slowed both paths in it. Rates of 900 and 500
    // against 1000 and 500 give ratios 0.9 and 1.0, so the median is 0.95. A zero divisor, as when
    // no CPU tick was counted, gives 0.
    values.push_back(difference ? a[i] - b[i] : (b[i] != 0 ? a[i] / b[i] : 0));
  }
  return median(values);
}

// Needs the exact name, so the lookups in main must change with the names given there. Gives -1
// for a path that did not start or that --only removed.
int find(const std::vector<Path>& paths, const std::string& name) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Starts a tunnel process whose first line of output is {"port":N}; its path, or nothing.
std::optional<Path> startTunnel(std::vector<ChildProcess>& helpers, const std::string& name, const std::string& program,
                                const std::vector<std::string>& arguments, const std::filesystem::path& log) {
  // The log doubles as the channel for the port: the tunnel picks a free one and reports it there.
  // A failed start and a missing port line take the same way out, with the log printed to show
  // why.
  auto process = ChildProcess::start(program, arguments, log);
  auto port = process ? waitForValue(log, "{\"port\":") : std::nullopt;
  if (!port) {
    std::cerr << name << " did not start\n" << readText(log);
    return std::nullopt;
  }
  // Takes the pid before the process object moves into helpers, which keeps it until main stops
  // it.
  Path path{name, static_cast<std::uint16_t>(std::stoi(*port)), false, static_cast<int>(process->pid())};
  helpers.push_back(std::move(*process));
  return path;
}

// The bridge's resident memory: at rest, with 4 idle bridged connections, with 4 busy ones.
void bridgeMemory(const Path& bridge, std::uint64_t bytes) {
  {
    // One connection first, so that the one-time costs (trust store, TLS library) are not counted.
    Connection warm(bridge.port, nullptr);
    header(warm, 'E', 0);
    std::array<char, 64> message{};
    warm.write(asio::buffer(message));
    warm.read(asio::buffer(message));
  }
  // Gives the bridge a moment to finish with the closed connection before the baseline is read.
  std::this_thread::sleep_for(200ms);
  long atRest = rssKiB(bridge.pid);
  std::vector<std::unique_ptr<Connection>> idle;
  // Each connection completes one echo before the reading, which proves that its whole way through
  // the bridge stands and not just the local accept.
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<Connection>(bridge.port, nullptr));
    header(*idle.back(), 'E', 0);
    std::array<char, 64> message{};
    idle.back()->write(asio::buffer(message));
    idle.back()->read(asio::buffer(message));
  }
  std::this_thread::sleep_for(200ms);
  long withIdle = rssKiB(bridge.pid);
  idle.clear();
  // Lets the idle connections wind down, so that they do not add to the busy figure.
  std::this_thread::sleep_for(500ms);
  std::atomic<bool> sampling = true;
  // Written by the sampler thread and read here after its join, so it needs no atomic; the flag
  // does, as both threads use it at once. Starting at 0 also hides the -1 of a failed reading.
  long busiest = 0;
  std::thread sampler([&] {
    while (sampling) {
      busiest = std::max(busiest, rssKiB(bridge.pid));
      std::this_thread::sleep_for(20ms);
    }
  });
  std::vector<std::thread> busy;
  // Two uploads and two downloads at the same time, each with a quarter of the bytes: 67108864 at
  // the default size.
  for (int i = 0; i < 4; ++i) {
    busy.emplace_back([&, i] {
      if (i % 2 == 0) upload(bridge.port, nullptr, bytes / 4);
      else download(bridge.port, nullptr, bytes / 4);
    });
  }
  for (auto& t : busy) t.join();
  // The order matters: the streams finish first, then the flag ends the sampler, and its join
  // makes the peak final. Sampling every 20 ms can miss a shorter peak.
  sampling = false;
  sampler.join();
  // Growth is taken against the reading at rest, and the share per connection is a whole-number
  // division: 1030 KiB over 4 prints as 257.
  std::printf("\nbridge RSS: at rest %ld KiB; 4 idle connections +%ld KiB (%ld KiB each); 4 busy +%ld KiB (%ld KiB each)\n",
              atRest, withIdle - atRest, (withIdle - atRest) / 4, busiest - atRest, (busiest - atRest) / 4);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // This program starts itself with these arguments to get the bridge process, so this must come
  // before the option loop, which would refuse --bridge.
  if (arguments.size() == 4 && arguments[0] == "--bridge") return runBridge(arguments[1], arguments[2], arguments[3]);
  std::uint64_t bytes = 256ull << 20;
  int trips = 5000;
  int runs = 5;
  bool relayHop = true;
  bool memory = true;
  std::string only;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // An option that needs a value but stands last matches none of the branches and ends in the
    // usage message with exit code 2.
    bool value = i + 1 < arguments.size();
    if (arguments[i] == "--bytes" && value) bytes = std::stoull(arguments[++i]);
    else if (arguments[i] == "--round-trips" && value) trips = std::stoi(arguments[++i]);
    else if (arguments[i] == "--runs" && value) runs = std::stoi(arguments[++i]);
    else if (arguments[i] == "--only" && value) only = arguments[++i];
    else if (arguments[i] == "--no-relay-hop") relayHop = false;
    else if (arguments[i] == "--no-memory") memory = false;
    else {
      std::cerr << "usage: korva_relay_bench [--bytes N] [--round-trips N] [--runs N] [--only PATH-NAME-PART]"
                   " [--no-relay-hop] [--no-memory]\n";
      return 2;
    }
  }
  // Resolved to the real path, so that the same binary can be started again as the bridge.
  std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");

  // Declared ahead of the helper processes, whose logs and settings lie in it, so it is destroyed
  // after them.
  korva::testsupport::TemporaryDirectory directory;
  auto certificates = korva::testsupport::makeCertificates(directory.path());
  if (!certificates) return 1;
  std::string caFile = certificates->caCertificate.string();

  // The endpoints, on a thread of their own, with the reference relay's TLS server settings.
  asio::io_context endpointIo;
  ssl::context serverTls(ssl::context::tls_server);
  serverTls.use_certificate_chain_file(certificates->serverCertificate.string());
  serverTls.use_private_key_file(certificates->serverKey.string(), ssl::context::pem);
  // All three listeners are open and their ports known before the thread below begins to serve.
  std::uint16_t tlsPort = korva::bench::startTlsEndpoint(endpointIo, serverTls);
  std::uint16_t plainPort = korva::bench::startPlainEndpoint(endpointIo);
  std::uint16_t webSocketPort = korva::bench::startWebSocketEndpoint(endpointIo, serverTls);
  auto endpointWork = asio::make_work_guard(endpointIo);
  // One thread runs all endpoint sessions, so their handlers do not run at the same time and need
  // no locks.
  std::thread endpointThread([&] { endpointIo.run(); });
  const std::string sinkUrl = "wss://127.0.0.1:" + std::to_string(webSocketPort) + "/api/wallet/nodes/relay";
  // The in-process endpoint does not check the token; 43 is also the length cut out of the
  // wallet's answers below.
  const std::string sinkToken(43, 'A');

  std::vector<ChildProcess> helpers;
  std::vector<Path> direct{{"direct TLS (the limit)", tlsPort, true, 0}};

  // stunnel in client mode towards the TLS endpoint.
  std::uint16_t stunnelPort = korva::testsupport::freePort();
  auto stunnelConf = directory.path() / "stunnel.conf";
  // The temporary stream closes at the end of this statement, so the settings are complete on disk
  // before stunnel starts.
  std::ofstream(stunnelConf) << "foreground = yes\npid =\ndebug = 3\n[bench]\nclient = yes\naccept = 127.0.0.1:"
                             << stunnelPort << "\nconnect = 127.0.0.1:" << tlsPort
                             << "\nverifyChain = yes\ncheckIP = 127.0.0.1\nCAfile = " << caFile
                             << "\nsocket = l:TCP_NODELAY=1\nsocket = r:TCP_NODELAY=1\n";
  // stunnel is optional: if it cannot be started, its row and its comparison are left out and the
  // benchmark goes on.
  if (auto stunnel = ChildProcess::start("/usr/bin/stunnel4", {stunnelConf.string()}, directory.path() / "stunnel.log")) {
    // stunnel reports no port line as the other tunnels do; its port was chosen beforehand, so
    // readiness is tested by connecting.
    auto end = Clock::now() + 10s;
    while (!listening(stunnelPort) && Clock::now() < end) std::this_thread::sleep_for(20ms);
    direct.push_back({"stunnel4 client → TLS sink", stunnelPort, false, static_cast<int>(stunnel->pid())});
    helpers.push_back(std::move(*stunnel));
  } else {
    std::cerr << "no stunnel4: " << stunnel.error().text() << "\n";
  }
  // The bridge, as a process of its own so that its CPU time and memory can be read.
  auto bridge = startTunnel(helpers, "bridge → WSS sink", self, {"--bridge", sinkUrl, sinkToken, caFile},
                            directory.path() / "bridge.log");
  // The bridge is the subject of the benchmark, so unlike the other tunnels it must start.
  if (!bridge) return 1;
  direct.push_back(*bridge);
  const std::string tunnelScript = std::string(KORVA_INTEROP_DIR) + "/ws_tunnel.mjs";
  if (auto node = startTunnel(helpers, "node ws tunnel → WSS sink", KORVA_NODE, {tunnelScript, sinkUrl, sinkToken, caFile},
                              directory.path() / "tunnel.log")) {
    direct.push_back(*node);
  }

  // The relay-hop paths: the reference relay, joined to the plain endpoint, and one enrolled node.
  std::vector<Path> hop;
  // Kept apart from helpers so that it is stopped after the tunnels connected through it.
  std::optional<ChildProcess> wallet;
  if (relayHop) {
    auto walletLog = directory.path() / "wallet.log";
    auto started = ChildProcess::start(KORVA_WALLET_DEV,
                                       {"serve", "--genesis", kGenesis, "--state-dir", (directory.path() / "state").string(),
                                        "--listen-port", "0", "--bootstrap", "127.0.0.1:" + std::to_string(plainPort)},
                                       walletLog);
    // Port 0 makes the service choose its own port, so its addresses and CA file are read from its
    // log. Each wait has its own 30-second limit, and the results are checked together below.
    auto origin = waitForValue(walletLog, "\"origin\":\"");
    auto adminUrl = waitForValue(walletLog, "\"adminUrl\":\"");
    auto walletCa = waitForValue(walletLog, "\"caFile\":\"");
    if (!started || !origin || !adminUrl || !walletCa) {
      std::cerr << "the reference wallet service did not start\n" << readText(walletLog);
      return 1;
    }
    wallet.emplace(std::move(*started));
    // Trusts the CA file that the service names, which is not the one made for the local
    // endpoints.
    korva::net::Client client = korva::net::client(8s, korva::net::ClientOptions{.trust = {.caFile = *walletCa}});
    auto minted = korva::net::exchange(korva::Context::background(), client, "POST", *adminUrl + "/admin/invitations",
                                       "", nullptr);
    // Cuts the token out by position: 16 is the length of the searched text up to and including
    // the opening quote, and 43 the length of the token. A failed request leaves the token empty,
    // and the enrolment that follows decides the outcome.
    std::string pairingToken = minted ? minted->substr(minted->find("\"pairingToken\":\"") + 16, 43) : "";
    std::string enrolment = "{\"label\":\"bench\",\"pairingToken\":\"" + pairingToken + "\"}";
    auto enrolled = korva::net::exchange(korva::Context::background(), client, "POST",
                                         *origin + "/api/wallet/nodes/enroll", "", &enrolment);
    if (!enrolled) {
      std::cerr << "enrolment failed: " << enrolled.error().text() << "\n";
      return 1;
    }
    // The same cut with a shorter key: 9 characters up to the opening quote, then 43 of token.
    std::string token = enrolled->substr(enrolled->find("\"token\":\"") + 9, 43);
    std::string relayUrl = "wss://" + origin->substr(8) + "/api/wallet/nodes/relay";
    if (auto path = startTunnel(helpers, "bridge → reference relay → sink", self, {"--bridge", relayUrl, token, *walletCa},
                                directory.path() / "bridge-hop.log")) {
      hop.push_back(*path);
    }
    if (auto path = startTunnel(helpers, "node ws tunnel → reference relay → sink", KORVA_NODE,
                                {tunnelScript, relayUrl, token, *walletCa}, directory.path() / "tunnel-hop.log")) {
      hop.push_back(*path);
    }
  }
  // Filters by part of a name after all tunnels have started, so it shortens the measuring and not
  // the setup. The word bridge keeps the bridge both with and without the relay hop.
  auto keep = [&only](std::vector<Path>& paths) {
    if (only.empty()) return;
    std::erase_if(paths, [&only](const Path& path) { return path.name.find(only) == std::string::npos; });
  };
  keep(direct);
  keep(hop);

  std::printf("relay benchmark: %llu-byte stream each way, %d round trips of 64 bytes, median of %d interleaved runs\n",
              static_cast<unsigned long long>(bytes), trips, runs);
  auto directFigures = measureAll(direct, caFile, bytes, trips, runs);
  printTable("Without a relay hop (each tunnel to an in-process sink; direct TLS is the limit)", direct, directFigures);

  // Looked up after the filter, which shifts positions; these indexes fit both direct and
  // directFigures.
  int limit = find(direct, "direct TLS (the limit)");
  int stunnel = find(direct, "stunnel4 client → TLS sink");
  int ours = find(direct, "bridge → WSS sink");
  int node = find(direct, "node ws tunnel → WSS sink");
  // Without the bridge among the measured paths there is nothing to compare, and the memory
  // reading below is skipped as well.
  if (ours >= 0) {
    const Figures& b = directFigures[ours];
    std::printf("\n| bridge against | up | down | added RTT p50 µs | CPU/GB up | CPU/GB down |\n|---|---:|---:|---:|---:|---:|\n");
    if (stunnel >= 0) {
      const Figures& s = directFigures[stunnel];
      // Ratios are the bridge's figure over the other's: above 1 is better for the streams and
      // worse for CPU. Latency is a difference, so 80 µs against 65 prints as +15.0.
      std::printf("| stunnel4 (goal ≥ 0.9×, CPU ≤ 1.2×) | %.2f× | %.2f× | %+.1f | %.2f× | %.2f× |\n",
                  pairedMedian(b.up, s.up, false), pairedMedian(b.down, s.down, false),
                  pairedMedian(b.p50, s.p50, true), pairedMedian(b.cpuUp, s.cpuUp, false),
                  pairedMedian(b.cpuDown, s.cpuDown, false));
    }
    if (node >= 0) {
      const Figures& n = directFigures[node];
      std::printf("| node ws (goal ≥ 2×) | %.2f× | %.2f× | %+.1f | %.2f× | %.2f× |\n", pairedMedian(b.up, n.up, false),
                  pairedMedian(b.down, n.down, false), pairedMedian(b.p50, n.p50, true),
                  pairedMedian(b.cpuUp, n.cpuUp, false), pairedMedian(b.cpuDown, n.cpuDown, false));
    }
    if (limit >= 0) {
      const Figures& d = directFigures[limit];
      std::printf("| direct TLS (goal: added p50 ≤ 30 µs) | %.2f× | %.2f× | %+.1f | – | – |\n",
                  pairedMedian(b.up, d.up, false), pairedMedian(b.down, d.down, false), pairedMedian(b.p50, d.p50, true));
    }
    std::fflush(stdout);
  }
  if (!hop.empty()) {
    // These paths take plain TCP from the client, so measure does not use the CA file passed here.
    auto hopFigures = measureAll(hop, caFile, bytes, trips, runs);
    printTable("Through the reference relay (korva-wallet-dev: TLS, WebSocket, one more TCP hop to a plain sink)", hop,
               hopFigures);
  }
  // Runs after the timings, so that its extra connections do not disturb them.
  if (memory && ours >= 0) bridgeMemory(direct[ours], bytes);

  // Shutdown goes from the client side inwards: the tunnels, then the wallet service, then the
  // endpoints they lead to.
  for (auto& helper : helpers) helper.stop(5s);
  if (wallet) wallet->stop(5s);
  endpointWork.reset();
  // The listeners still wait for connections, so dropping the work guard alone would not let run()
  // return. The join must follow before the context and the TLS settings go out of scope, as the
  // thread uses both.
  endpointIo.stop();
  endpointThread.join();
  return 0;
}
