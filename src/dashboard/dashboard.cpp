#include "dashboard/dashboard.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "dashboard/access_token.hpp"
#include "dashboard/board.hpp"
#include "dashboard/companion.hpp"
#include "dashboard/launch_file.hpp"
#include "dashboard/server.hpp"
#include "json/decode.hpp"
#include "platform/browser.hpp"

namespace korva::dashboard {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// How long the companion gets to stop its participant, tell the wallet and write its last line
// after "quit" before it is ended by force. Its own exit step is bounded by 3 s; a wallet request in
// flight ends at once.
constexpr auto kQuitLimit = 20s;
// Time for the pages to receive the last events before the server goes.
constexpr auto kFarewell = 300ms;

constexpr std::string_view kNotRunning = "the companion is not running";
constexpr std::string_view kStillRunning = "the companion is already running";
constexpr std::string_view kConnecting = "the companion is still connecting";
constexpr std::string_view kEnding = "the dashboard is ending";
constexpr std::string_view kUnknownCommand = "unknown command";
constexpr std::string_view kAccepted = "accepted";

// Lines read but not yet taken by the I/O thread. Each is at most kLongestLine long, so what waits
// stays within a few megabytes however fast the companion prints.
constexpr std::size_t kMostLinesInFlight = 64;

std::int64_t nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What `status` printed is cut back to its last kErrorTextLimit bytes whenever it passes this.
constexpr std::size_t kCheckTextSlack = 16 * kErrorTextLimit;

// The companion's lines on their way from its reading thread to the I/O thread, handed over in
// batches: one wake-up of the I/O thread takes every line waiting. The reader waits while
// kMostLinesInFlight are waiting, so a companion that prints without end is read only as fast as its
// lines are handled, instead of filling the I/O context's queue.
class LineInbox {
 public:
  // On the reading thread: waits for room, then adds `line`. True when the inbox was empty, so that
  // the I/O thread must be asked to take(); false also once closed (the line is then dropped).
  bool put(std::string line) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return lines_.size() < kMostLinesInFlight || closed_; });
    if (closed_) return false;
    lines_.push_back(std::move(line));
    return lines_.size() == 1;
  }
  // On the I/O thread: every line waiting, oldest first.
  std::deque<std::string> take() {
    std::deque<std::string> out;
    {
      std::lock_guard lock(mutex_);
      out.swap(lines_);
    }
    room_.notify_one();
    return out;
  }
  // Lets a waiting reader go for good: nothing takes its lines any more.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

class Dashboard {
 public:
  Dashboard(const DashboardSetting& setting, asio::io_context& io) : setting_(setting), io_(io), quitTimer_(io) {}
  // A companion still running is ended with its reading thread, which must not be left waiting.
  ~Dashboard() { inbox_.close(); }
  Dashboard(const Dashboard&) = delete;
  Dashboard& operator=(const Dashboard&) = delete;

  Status listen() {
    auto server = Server::listen(io_, setting_.options.port, newAccessToken(),
                                 {.snapshot = [this] { return board_.snapshot(); },
                                  .command = [this](std::string_view command) { return this->command(command); }});
    if (!server) return fail(server.error());
    server_ = std::move(*server);
    return {};
  }

  const Server& server() const { return *server_; }

  void quit() {
    if (ending_) return;
    ending_ = true;
    if (!companion_) {
      finish();
      return;
    }
    CompanionView view = board_.companion();
    view.State = "quitting";
    server_->broadcast(board_.companionChanged(std::move(view)));
    // "quit" when it can be written; otherwise the end of its input means the same.
    if (!checking_ && !companion_->send("quit")) companion_->closeInput();
    quitTimer_.expires_after(kQuitLimit);
    quitTimer_.async_wait([this](boost::system::error_code ec) {
      if (!ec && companion_) companion_->terminate();
    });
  }

  // Reads the pairing with `status`, then runs the companion when the directory is paired.
  void check() {
    checking_ = true;
    checkRecord_.reset();
    checkText_.clear();
    launch({"status", "--data-dir", setting_.options.dataDirectory});
  }

 private:
  void launch(std::vector<std::string> arguments) {
    const platform::LaunchSpec spec{.executable = setting_.companion,
                                    .arguments = std::move(arguments),
                                    .workingDirectory = {},
                                    .environment = setting_.environment};
    auto started = Companion::start(
        spec, {.line =
                   [this](std::string line) {
                     if (!inbox_.put(std::move(line))) return;
                     asio::post(io_, [this] {
                       for (const std::string& waiting : inbox_.take()) onLine(waiting);
                     });
                   },
               .ended = [this](int status) { asio::post(io_, [this, status] { onEnded(status); }); }});
    if (!started) {
      CompanionView view = board_.companion();
      view.State = "ended";
      view.ErrorText = started.error().text();
      server_->broadcast(board_.companionChanged(std::move(view)));
      checking_ = false;
      return;
    }
    companion_ = std::move(*started);
  }

  void onLine(const std::string& line) {
    // What `status` prints is read to its end but kept only as its last status record and, for a
    // failure, as much of its text as the running companion's messages keep.
    if (checking_) {
      if (line.starts_with('{')) {
        auto decoded = json::decode<desktop::DesktopStatus>(line);
        if (decoded && decoded->Type == "status") checkRecord_ = std::move(*decoded);
      }
      if (!line.empty()) appendMessage(checkText_, line, kCheckTextSlack);
      return;
    }
    if (auto event = board_.companionLine(line, nowMilliseconds())) server_->broadcast(*event);
  }

  void onEnded(int status) {
    companion_.reset();
    if (checking_) {
      checking_ = false;
      checked(status);
      return;
    }
    CompanionView view = board_.companion();
    view.State = "ended";
    view.ExitStatus = status;
    server_->broadcast(board_.companionChanged(std::move(view)));
    if (ending_) finish();
  }

  // What `status` said: the pairing, or why it could not tell.
  void checked(int status) {
    CompanionView view = board_.companion();
    const std::optional<desktop::DesktopStatus> record = std::move(checkRecord_);
    if (status != 0 || !record) {
      view.State = "ended";
      view.ExitStatus = status;
      cutMessages(checkText_);
      view.ErrorText = std::move(checkText_);
      server_->broadcast(board_.companionChanged(std::move(view)));
      if (ending_) finish();
      return;
    }
    view.Paired = record->Paired;
    view.NodeLabel = record->NodeLabel;
    if (ending_) {
      view.State = "ended";
      server_->broadcast(board_.companionChanged(std::move(view)));
      finish();
      return;
    }
    if (!record->Paired) {
      view.State = "notPaired";
      server_->broadcast(board_.companionChanged(std::move(view)));
      return;
    }
    view.State = "running";
    server_->broadcast(board_.companionChanged(std::move(view)));
    launch(runArguments(setting_.options.dataDirectory, setting_.options.nodeBinary));
  }

  CommandAnswer command(std::string_view command) {
    if (ending_) return {409, kEnding};
    if (command == "quit") {
      quit();
      return {202, kAccepted};
    }
    const bool running = companion_ && !checking_;
    if (command == "launch") {
      if (companion_) return {409, kStillRunning};
      server_->broadcast(board_.companionRelaunched());
      check();
      return {202, kAccepted};
    }
    if (command != "start" && command != "stop") return {400, kUnknownCommand};
    if (!running) return {409, kNotRunning};
    // A start while one is being passed to the wallet would only start the exchange again.
    if (command == "start" && board_.status() && board_.status()->Phase == "connecting") return {409, kConnecting};
    if (!companion_->send(command)) return {409, kNotRunning};
    return {202, kAccepted};
  }

  void finish() {
    quitTimer_.cancel();
    server_->broadcast(Board::bye());
    server_->close();
    quitTimer_.expires_after(kFarewell);
    quitTimer_.async_wait([this](boost::system::error_code) { io_.stop(); });
  }

  const DashboardSetting& setting_;
  asio::io_context& io_;
  asio::steady_timer quitTimer_;
  Board board_;
  std::unique_ptr<Server> server_;
  LineInbox inbox_;  // outlives companion_, whose reading thread uses it
  std::unique_ptr<Companion> companion_;
  std::optional<desktop::DesktopStatus> checkRecord_;  // the last status record `status` printed
  std::string checkText_;                              // the end of what it printed
  bool checking_ = false;
  bool ending_ = false;
};

}  // namespace

int runDashboard(const Context& interrupt, const DashboardSetting& setting, std::ostream& out, std::ostream& errors) {
  asio::io_context io;
  Dashboard dashboard(setting, io);
  if (auto listening = dashboard.listen(); !listening) {
    errors << "Korva Vesk dashboard: " << listening.error().text() << '\n';
    return 1;
  }
  const std::string url = dashboard.server().access().pageUrl();
  out << "Korva Vesk dashboard: " << url << std::endl;
  // The browser gets the address of a private file that forwards it to the page: the URL itself
  // would show the token to every local user on the opener's and the browser's command lines.
  std::optional<LaunchFile> launch;
  if (setting.options.open) {
    auto created = LaunchFile::create(platform::runtimeDirectory(setting.environment), url);
    if (!created) {
      errors << "Korva Vesk dashboard: " << created.error().text() << '\n';
    } else {
      launch.emplace(std::move(*created));
      if (auto opened = platform::openInBrowser(launch->url(), setting.environment); !opened) {
        errors << "Korva Vesk dashboard: " << opened.error().text() << '\n';
      }
    }
  }
  const Context::Registration onInterrupt = interrupt.onCancel([&] { asio::post(io, [&] { dashboard.quit(); }); });
  dashboard.check();
  // The dashboard ends through finish() alone: never because, for a moment, nothing is pending.
  const auto work = asio::make_work_guard(io);
  io.run();
  return 0;
}

}  // namespace korva::dashboard
