// korvavesk-dashboard end to end: the real dashboard over the quick companion build, the reference
// wallet service and the substitute, reached over HTTP as a browser or an attacker would.
#include <dirent.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>

#include "e2e/http_probe.hpp"
#include "e2e/run_fixture.hpp"

namespace korva::e2e {
namespace {

class DashboardEndToEnd : public RunEndToEnd {
 protected:
  // Starts the dashboard on `data` and reads the URL it prints; `wrapper` (a program and its
  // arguments) runs it when given, `extra` are more arguments and `extraEnvironment` more variables.
  void startDashboard(const fs::path& data, std::vector<std::string> wrapper = {}, std::vector<std::string> extra = {},
                      std::map<std::string, std::string> extraEnvironment = {}) {
    std::vector<std::string> arguments{"--data-dir", data.string(), "--companion", KORVAVESK_QUICK_BIN, "--node-binary",
                                       SUBSTITUTE_PARTICIPANT_BIN};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::string program = KORVAVESK_DASHBOARD_BIN;
    if (!wrapper.empty()) {
      wrapper.push_back(program);
      program = wrapper.front();
      arguments.insert(arguments.begin(), wrapper.begin() + 1, wrapper.end());
    }
    auto variables = environment();
    variables.insert(extraEnvironment.begin(), extraEnvironment.end());
    dashboard = std::make_unique<Session>(testsupport::SessionSpec{
        .executable = program, .arguments = arguments, .extraEnvironment = variables, .workingDirectory = work.path()});
    ASSERT_TRUE(dashboard->waitLines(1)) << dashboard->errors();
    const std::string line = dashboard->lines().at(0);
    const std::string prefix = "Korva Vesk dashboard: http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    port = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
    token = line.substr(line.find("?token=") + 7);
    ASSERT_EQ(token.size(), 64u) << line;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  std::unique_ptr<EventStream> events() {
    return std::make_unique<EventStream>(port, "/events?token=" + token);
  }

  HttpAnswer post(const std::string& command, const std::string& extraHeaders = "") {
    const std::string body = R"({"command":")" + command + "\"}";
    return httpExchange(port, "POST /command HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://" + host() +
                              "\r\nX-Korva-Token: " + token + "\r\nContent-Type: application/json\r\n" + extraHeaders +
                              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                              body);
  }

  // The phase of a status event, "" for other events.
  static std::string phaseOf(const StreamEvent& event) {
    if (event.name != "status") return "";
    return summary(boost::json::serialize(boost::json::parse(event.data).as_object().at("status")));
  }

  static std::string companionState(const StreamEvent& event) {
    if (event.name != "companion") return "";
    return std::string(boost::json::parse(event.data).as_object().at("state").as_string());
  }

  // Processes whose command line names the companion directory: the participant and anything it
  // left behind.
  std::vector<std::string> participants() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string commandLine = readText(entry.path() / "cmdline");
      std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
      if (commandLine.find(directory().string()) != std::string::npos &&
          commandLine.find("korva-substitute-participant") != std::string::npos) {
        found.push_back(name + ": " + commandLine);
      }
    }
    return found;
  }

  // Starts a companion to "ready", signals the dashboard, and checks the clean end.
  void quitsBySignal(int signal);

  std::unique_ptr<Session> dashboard;
  std::uint16_t port = 0;
  std::string token;
};

TEST_F(DashboardEndToEnd, RefusesRequestsFromAnywhereButItsOwnPage) {
  startDashboard(directory());
  auto stream = events();
  ASSERT_TRUE(stream->waitFor([](const StreamEvent& e) { return phaseOf(e) == "stopped/stopped/"; }));

  const std::string body = R"({"command":"start"})";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  const std::string close = "Connection: close\r\n\r\n";
  struct Case {
    std::string name;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"the page without a token", "GET / HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 403},
      {"the page with a wrong token", "GET /?token=" + std::string(64, '0') + " HTTP/1.1\r\nHost: " + host() + "\r\n" + close,
       403},
      {"the events with a wrong token", "GET /events?token=" + token.substr(1) + "0 HTTP/1.1\r\nHost: " + host() + "\r\n" + close,
       403},
      {"a rebound DNS name", "GET /?token=" + token + " HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port) +
                                 "\r\n" + close,
       403},
      {"another origin reading the events", "GET /events?token=" + token + " HTTP/1.1\r\nHost: " + host() +
                                                "\r\nOrigin: http://attacker.example\r\n" + close,
       403},
      {"a cross-site form post", "POST /command HTTP/1.1\r\nHost: " + host() +
                                     "\r\nOrigin: http://attacker.example\r\nSec-Fetch-Site: cross-site\r\n"
                                     "Content-Type: text/plain\r\n" + length + close + body,
       403},
      {"a post without the token header", "POST /command HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://" + host() +
                                              "\r\nContent-Type: application/json\r\n" + length + close + body,
       403},
      {"a post with the token in the query", "POST /command?token=" + token + " HTTP/1.1\r\nHost: " + host() +
                                                 "\r\nContent-Type: application/json\r\n" + length + close + body,
       403},
      {"a form body with the token", "POST /command HTTP/1.1\r\nHost: " + host() + "\r\nX-Korva-Token: " + token +
                                         "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + length + close + body,
       415},
      {"a preflight", "OPTIONS /command HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://attacker.example\r\n"
                      "Access-Control-Request-Method: POST\r\n" + close,
       403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpAnswer answer = httpExchange(port, c.request);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_FALSE(answer.headers.contains("access-control-allow-origin"));
    EXPECT_EQ(answer.body.find(token), std::string::npos);
  }
  // Nothing refused reached the companion: it never asked the wallet for anything. The companion reads
  // a command as soon as it comes, so one it had been handed would show before its next two idle lines.
  auto idle = [](const StreamEvent& e) { return phaseOf(e) == "stopped/stopped/"; };
  auto firstIdle = stream->waitFor(idle, stream->events().size());
  ASSERT_TRUE(firstIdle);
  ASSERT_TRUE(stream->waitFor(idle, *firstIdle + 1));
  EXPECT_TRUE(reports().empty());
  EXPECT_FALSE(stream->waitFor([](const StreamEvent& e) { return phaseOf(e).starts_with("connecting"); }, 0, 0ms));

  // The page itself: its own script and style only, never framed, nothing cached, no referrer.
  HttpAnswer page = httpExchange(port, "GET /?token=" + token + " HTTP/1.1\r\nHost: localhost:" +
                                             std::to_string(port) + "\r\n" + close);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.headers["content-security-policy"].find("script-src 'self'"), std::string::npos);
  EXPECT_NE(page.headers["content-security-policy"].find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(page.headers["referrer-policy"], "no-referrer");
  EXPECT_EQ(page.headers["cache-control"], "no-store");
  EXPECT_EQ(page.body.find(token), std::string::npos);

  // The page's own request goes through, and the companion acts on it.
  EXPECT_EQ(post("start").status, 202);
  EXPECT_TRUE(stream->waitFor([](const StreamEvent& e) { return phaseOf(e).starts_with("connecting/running"); }));
  EXPECT_EQ(post("quit").status, 202);
  EXPECT_EQ(dashboard->wait(), 0) << dashboard->errors();
}

TEST_F(DashboardEndToEnd, ACompanionThatEndsByItselfShowsItsMessageAndCanBeStartedAgain) {
  // Another run holds the directory's lock.
  auto holder = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN, true));
  ASSERT_TRUE(holder->waitLines(1)) << holder->errors();
  startDashboard(directory());
  auto stream = events();
  auto ended = stream->waitFor([](const StreamEvent& e) { return companionState(e) == "ended"; });
  ASSERT_TRUE(ended);
  auto view = boost::json::parse(stream->events()[*ended].data).as_object();
  EXPECT_EQ(view.at("exitStatus").as_int64(), 1);
  const std::string message(view.at("errorText").as_string());
  EXPECT_EQ(message.rfind("Korva Vesk: ", 0), 0u) << message;
  // Starting it again is refused while it runs and taken once it has ended.
  EXPECT_EQ(post("start").status, 409);

  holder->closeInput();
  ASSERT_EQ(holder->wait(), 0);
  const std::size_t before = stream->events().size();
  EXPECT_EQ(post("launch").status, 202);
  EXPECT_TRUE(stream->waitFor([](const StreamEvent& e) { return companionState(e) == "running"; }, before));
  EXPECT_TRUE(stream->waitFor([](const StreamEvent& e) { return phaseOf(e) == "stopped/stopped/"; }, before));
  EXPECT_EQ(post("launch").status, 409);
  dashboard->signal(SIGINT);
  EXPECT_EQ(dashboard->wait(), 0) << dashboard->errors();
}

TEST_F(DashboardEndToEnd, TheWalletUnreachableAtTheRefreshEndsTheCompanionWithItsMessage) {
  wallet->stop();
  startDashboard(directory());
  auto stream = events();
  auto ended = stream->waitFor([](const StreamEvent& e) { return companionState(e) == "ended"; });
  ASSERT_TRUE(ended);
  auto view = boost::json::parse(stream->events()[*ended].data).as_object();
  EXPECT_EQ(view.at("exitStatus").as_int64(), 1);
  EXPECT_TRUE(view.at("paired").as_bool());
  EXPECT_EQ(std::string(view.at("errorText").as_string()).rfind("Korva Vesk: ", 0), 0u) << view;
  // A tab opened now sees it at once.
  auto later = events();
  auto snapshot = later->waitFor([](const StreamEvent& e) { return e.name == "snapshot"; });
  ASSERT_TRUE(snapshot);
  EXPECT_NE(later->events()[*snapshot].data.find(R"("state":"ended")"), std::string::npos);
  EXPECT_EQ(post("quit").status, 202);
  EXPECT_EQ(dashboard->wait(), 0) << dashboard->errors();
  EXPECT_TRUE(stream->waitFor([](const StreamEvent& e) { return e.name == "bye"; }));
}

TEST_F(DashboardEndToEnd, AnUnpairedDirectoryIsShownAsNotPaired) {
  fs::create_directory(work.path() / "empty");
  startDashboard(work.path() / "empty");
  auto stream = events();
  auto notPaired = stream->waitFor([](const StreamEvent& e) { return companionState(e) == "notPaired"; });
  ASSERT_TRUE(notPaired);
  EXPECT_NE(stream->events()[*notPaired].data.find(R"("paired":false)"), std::string::npos);
  EXPECT_EQ(post("start").status, 409);
  dashboard->signal(SIGTERM);
  EXPECT_EQ(dashboard->wait(), 0) << dashboard->errors();
}

// Connections to 127.0.0.1:`port` that each send `request` and stay open: with `readAnswer`, once
// the whole answer has come (the connection is then idle and kept alive), otherwise at once.
class HeldConnections {
 public:
  HeldConnections(std::uint16_t port, int count, const std::string& request, bool readAnswer) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      sockets_.push_back(fd);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      timeval limit{.tv_sec = 60, .tv_usec = 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) continue;
      (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      if (readAnswer && answered(fd)) ++answered_;
    }
  }
  HeldConnections(const HeldConnections&) = delete;
  HeldConnections& operator=(const HeldConnections&) = delete;
  ~HeldConnections() {
    for (int fd : sockets_) ::close(fd);
  }
  std::size_t opened() const { return sockets_.size(); }
  int answered() const { return answered_; }

 private:
  // Reads one answer to its last byte of body; false when the connection ended before.
  static bool answered(int fd) {
    std::string answer;
    char buffer[8192];
    for (;;) {
      const std::size_t end = answer.find("\r\n\r\n");
      const std::size_t length = answer.find("Content-Length: ");
      if (end != std::string::npos && length != std::string::npos &&
          answer.size() >= end + 4 + std::stoul(answer.substr(length + 16))) {
        return true;
      }
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }

  std::vector<int> sockets_;
  int answered_ = 0;
};

// More half-open connections than the dashboard has descriptors: it keeps answering its page and
// keeps the node running, instead of losing its listener and later ending without a word.
TEST_F(DashboardEndToEnd, AFloodOfHalfOpenConnectionsLeavesThePageAndTheNodeRunning) {
  startDashboard(directory(), {"/usr/bin/prlimit", "--nofile=1024:1024", "--"});
  auto stream = events();
  ASSERT_TRUE(stream->waitFor([](const StreamEvent& e) { return phaseOf(e) == "stopped/stopped/"; }));
  EXPECT_EQ(post("start").status, 202);
  auto ready = stream->waitFor([](const StreamEvent& e) { return phaseOf(e) == "ready/running/"; });
  ASSERT_TRUE(ready) << dashboard->errors();
  {
    // Half a request each, and then nothing.
    HeldConnections flood(port, 1100, "GET / HTTP/1.1\r\nHost: " + host() + "\r\n", false);
    ASSERT_EQ(flood.opened(), 1100u);
    const HttpAnswer page =
        httpExchange(port, "GET /?token=" + token + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(page.status, 200);
    // A page opened now still follows the node, and the node still runs.
    auto late = events();
    EXPECT_TRUE(late->waitFor([](const StreamEvent& e) { return phaseOf(e) == "ready/running/"; }));
    EXPECT_FALSE(participants().empty());
  }
  EXPECT_FALSE(dashboard->wait(std::chrono::milliseconds(0)));  // still there
  EXPECT_EQ(post("quit").status, 202);
  EXPECT_EQ(dashboard->wait(), 0) << dashboard->errors();
  EXPECT_EQ(text(reports().back(), "phase"), "stopped");
}

// The script and the style sheet are served without the token, so fetching them vouches for nobody:
// a crowd of such connections is closed first when the cap is reached, and the owner's page, event
// stream and commands still go through.
TEST_F(DashboardEndToEnd, KeptAssetConnectionsNeverLockTheOwnerOut) {
  startDashboard(directory());
  auto stream = events();
  ASSERT_TRUE(stream->waitFor([](const StreamEvent& e) { return phaseOf(e) == "stopped/stopped/"; }));
  // Each fetches the script and stays open (keep-alive), more than the 64 the dashboard holds at once.
  const std::string script = "GET /app.js HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  HeldConnections crowd(port, 70, script, true);
  EXPECT_GT(crowd.answered(), 0);
  const HttpAnswer page =
      httpExchange(port, "GET /?token=" + token + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(page.status, 200);
  HeldConnections more(port, 70, script, true);
  // The owner's stream, opened before the crowd, was kept and hears the command.
  const std::size_t before = stream->events().size();
  EXPECT_EQ(post("start").status, 202);
  EXPECT_TRUE(stream->waitFor([](const StreamEvent& e) { return phaseOf(e).starts_with("connecting/running"); },
                              before));
  EXPECT_EQ(post("quit").status, 202);
  EXPECT_EQ(dashboard->wait(), 0) << dashboard->errors();
}

// The dashboard's peak resident memory so far (VmHWM), in KiB; 0 when it cannot be read.
std::size_t peakKibibytes(std::int64_t pid) {
  std::istringstream status(readText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

// A companion whose `status` prints without end, in many short lines or in one long one: the
// dashboard reads it all but keeps only as much as the running companion's messages keep, its memory
// stays small, and an interrupt still ends it.
TEST_F(DashboardEndToEnd, AStatusThatPrintsWithoutEndIsKeptToItsLastBytes) {
  struct Case {
    std::string name;
    std::string print;  // shell commands
  };
  const Case cases[] = {
      {"two million short lines", "yes 0123456789 | head -n 2000000"},
      {"one line of 20 MB", "head -c 20000000 /dev/zero | tr '\\0' x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path fake = work.path() / "noisy-korvavesk";
    {
      std::ofstream script(fake);
      script << "#!/bin/sh\n" << c.print << "\nprintf '\\nKorva Vesk: the last words\\n' >&2\nexit 1\n";
    }
    fs::permissions(fake, fs::perms::owner_all);
    startDashboard(directory(), {}, {"--companion", fake.string()});
    auto stream = events();
    auto ended = stream->waitFor([](const StreamEvent& e) { return companionState(e) == "ended"; }, 0, 300s);
    ASSERT_TRUE(ended) << dashboard->errors();
    const auto view = boost::json::parse(stream->events()[*ended].data).as_object();
    EXPECT_EQ(view.at("exitStatus").as_int64(), 1);
    const std::string message(view.at("errorText").as_string());
    EXPECT_LE(message.size(), 4096u);
    EXPECT_TRUE(message.ends_with("\nKorva Vesk: the last words")) << message.substr(0, 200);
    const std::size_t peak = peakKibibytes(dashboard->pid());
    EXPECT_GT(peak, 0u);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Under the sanitizers freed memory waits in a quarantine and every byte has shadow bytes, so the
    // peak tells the allocator's holding, not the dashboard's; the plain builds hold the bound.
    EXPECT_LT(peak, 64u * 1024) << "KiB at the peak";
#endif
    dashboard->signal(SIGINT);
    EXPECT_EQ(dashboard->wait(), 0) << dashboard->errors();
  }
}

// --open hands the browser a private file that forwards to the page: the opener's command line, which
// every local user can read, holds no token, and the page still opens.
TEST_F(DashboardEndToEnd, OpenHandsTheBrowserAPrivateLaunchFileAndNoToken) {
  const fs::path bin = work.path() / "bin";
  fs::create_directory(bin);
  const fs::path seen = work.path() / "opener-arguments";
  const fs::path copy = work.path() / "launch-copy.html";
  {
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\nfile=\"${1#file://}\"\ncp \"$file\" \"" << copy.string() << ".part\"\nmv \""
           << copy.string() << ".part\" \"" << copy.string() << "\"\nprintf '%s\\n' \"$@\" > \"" << seen.string()
           << ".part\"\nmv \"" << seen.string() << ".part\" \"" << seen.string() << "\"\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  startDashboard(directory(), {}, {"--open"},
                 {{"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                  {"XDG_RUNTIME_DIR", work.path().string()}});
  ASSERT_TRUE(testsupport::eventually([&] { return fs::exists(seen); })) << dashboard->errors();
  const std::string arguments = readText(seen);
  EXPECT_EQ(arguments.find(token), std::string::npos) << arguments;
  ASSERT_EQ(arguments.rfind("file://" + work.path().string() + "/korvavesk-dashboard-", 0), 0u) << arguments;
  // The file itself: private, in a private directory, forwarding to the tokened page.
  const fs::path file = arguments.substr(7, arguments.size() - 8);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string launch = readText(copy);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token;
  EXPECT_NE(launch.find("url=" + url + "\""), std::string::npos) << launch;
  const HttpAnswer page = httpExchange(port, "GET /?token=" + token + " HTTP/1.1\r\nHost: " + host() +
                                                 "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(post("quit").status, 202);
  EXPECT_EQ(dashboard->wait(), 0) << dashboard->errors();
  EXPECT_FALSE(fs::exists(file.parent_path()));  // gone with the dashboard
}

TEST_F(DashboardEndToEnd, AnInterruptQuitsTheCompanionAwaitsItsFinalLineAndLeavesNoParticipant) {
  quitsBySignal(SIGINT);
}

// The terminal closing sends SIGHUP: the same clean end.
TEST_F(DashboardEndToEnd, AHangupQuitsTheCompanionAwaitsItsFinalLineAndLeavesNoParticipant) {
  quitsBySignal(SIGHUP);
}

void DashboardEndToEnd::quitsBySignal(int signal) {
  startDashboard(directory());
  auto stream = events();
  auto second = events();  // two pages both follow
  ASSERT_TRUE(stream->waitFor([](const StreamEvent& e) { return phaseOf(e) == "stopped/stopped/"; }));
  EXPECT_EQ(post("start").status, 202);
  auto ready = stream->waitFor([](const StreamEvent& e) { return phaseOf(e) == "ready/running/"; });
  ASSERT_TRUE(ready) << dashboard->errors();
  EXPECT_TRUE(second->waitFor([](const StreamEvent& e) { return phaseOf(e) == "ready/running/"; }));
  EXPECT_FALSE(participants().empty());

  dashboard->signal(signal);
  EXPECT_EQ(dashboard->wait(), 0) << dashboard->errors();
  // The companion's final line came through before it ended, and then the dashboard said goodbye.
  auto final = stream->waitFor([](const StreamEvent& e) { return companionState(e) == "quitting"; }, *ready);
  ASSERT_TRUE(final);
  auto stopped = stream->waitFor([](const StreamEvent& e) { return phaseOf(e) == "stopped/stopped/"; }, *final);
  ASSERT_TRUE(stopped);
  auto ended = stream->waitFor([](const StreamEvent& e) { return companionState(e) == "ended"; }, *stopped);
  ASSERT_TRUE(ended);
  EXPECT_NE(stream->events()[*ended].data.find(R"("exitStatus":0)"), std::string::npos);
  EXPECT_TRUE(stream->waitFor([](const StreamEvent& e) { return e.name == "bye"; }, *ended));
  EXPECT_TRUE(stream->waitEnd());
  EXPECT_TRUE(participants().empty()) << participants().front();
  // The wallet heard the end.
  auto all = reports();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(text(all.back(), "phase"), "stopped");
}

}  // namespace
}  // namespace korva::e2e
