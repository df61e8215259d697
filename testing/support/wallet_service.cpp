/*
 * Starts the wallet service as a child process and turns the ready.json it writes into a
 * WalletService object. start() launches the program, waits for the file or for an early exit, and
 * checks every field before handing the object out. Only a refused port that the caller chose
 * leads to another attempt. Afterwards invite() runs the same program as a second, short-lived
 * process on the same state directory.
 */
#include "support/wallet_service.hpp"

#include <boost/json.hpp>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/eventually.hpp"
#include "support/read_text.hpp"

namespace korva::testsupport {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kNeverReady = "the wallet service never became ready";
constexpr std::string_view kBadReadyFile = "the wallet service's ready.json is not what it should be";
constexpr std::string_view kInviteFailed = "korva-wallet-dev invite failed";
constexpr auto kReadyLimit = 120s;  // a cold start under a sanitizer makes its certificates slowly

}  // namespace

Result<WalletService> WalletService::start(const WalletServiceSetup& setup, std::optional<std::uint16_t> port) {
  const fs::path ready = setup.state / "ready.json";
  // Looked at only after a failed attempt, to decide on another one; the wait for readiness within
  // an attempt has its own kReadyLimit.
  const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
  for (;;) {
    // Without a given port the argument is 0, which lets the system pick a free one; the real
    // number then comes from ready.json.
    std::vector<std::string> arguments{"serve", "--genesis", setup.genesis, "--state-dir", setup.state.string(),
                                       "--listen-port", std::to_string(port.value_or(0))};
    arguments.insert(arguments.end(), setup.extraArguments.begin(), setup.extraArguments.end());
    auto started = ChildProcess::start(setup.program, arguments, setup.log);
    if (!started) return fail(started.error());
    // The service removes an earlier ready.json before it listens; the one seen here is its own.
    const bool isReady = eventually([&] { return fs::exists(ready) || started->wait(0ms).has_value(); }, kReadyLimit) &&
                         !started->wait(0ms).has_value() && fs::exists(ready);
    // The wait above also ends when the service exits, so both conditions are looked at again: the
    // process must still run and its file must be there.
    if (isReady) {
      // The process moves into `service` here. Every path through this block returns, so the loop
      // does not touch `started` again.
      WalletService service(setup, std::move(*started));
      boost::system::error_code ec;
      const boost::json::value facts = boost::json::parse(readText(ready), ec);
      if (ec || !facts.is_object()) return fail(kBadReadyFile);
      const auto& object = facts.as_object();
      const auto* origin = object.if_contains("origin");
      const auto* apiPort = object.if_contains("port");
      const auto* adminPort = object.if_contains("adminPort");
      const auto* adminUrl = object.if_contains("adminUrl");
      if (origin == nullptr || !origin->is_string() || apiPort == nullptr || !apiPort->is_number() ||
          adminPort == nullptr || !adminPort->is_number() || adminUrl == nullptr || !adminUrl->is_string()) {
        return fail(kBadReadyFile);
      }
      service.origin_ = std::string(origin->as_string());
      service.port_ = static_cast<std::uint16_t>(apiPort->to_number<std::int64_t>());
      service.adminPort_ = static_cast<std::uint16_t>(adminPort->to_number<std::int64_t>());
      service.adminUrl_ = std::string(adminUrl->as_string());
      return service;
    }
    // Only a port asked for by number can be taken; anything else is the service's own failure.
    const bool portTaken = port && readText(setup.log).find("cannot listen") != std::string::npos;
    if (!portTaken || std::chrono::steady_clock::now() >= deadline) return fail(kNeverReady);
    std::this_thread::sleep_for(200ms);
  }
}

std::map<std::string, std::string> WalletService::companionEnvironment() const {
  // Has the shape of SessionSpec::extraEnvironment, whose entries replace inherited ones of the
  // same name. SSL_CERT_FILE is where OpenSSL looks for the certificates it trusts, here this
  // service's ca.pem.
  return {{kTestWalletOriginVariable, origin_}, {"SSL_CERT_FILE", caFile().string()}, {"HTTPS_PROXY", ""},
          {"https_proxy", ""}};
}

Status WalletService::invite(const fs::path& out) const {
  auto minted = runProgram(setup_.program, {"invite", "--state-dir", setup_.state.string(), "--out", out.string()}, 60s);
  // An error here means the run itself gave no status; a status other than 0 is the program's own
  // refusal.
  if (!minted) return fail(minted.error());
  if (*minted != 0) return fail(kInviteFailed);
  return {};
}

}  // namespace korva::testsupport
