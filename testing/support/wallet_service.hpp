#pragma once
// The reference wallet service korva-wallet-dev as every test starts it: on a free port of its own (so
// any number of tests run at once), its state in a directory of the test's, ready once it has written
// ready.json, which tells its origin, its ports and the CA file a companion must trust.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/child_process.hpp"

namespace korva::testsupport {

struct WalletServiceSetup {
  std::filesystem::path program;  // korva-wallet-dev
  std::string genesis;
  std::filesystem::path state;
  std::filesystem::path log;  // its output is appended here
  std::vector<std::string> extraArguments;
};

class WalletService {
 public:
  // Starts the service on a free port, or on `port` when given (a restart that keeps its origin; the
  // port may be held a moment by someone else, so a refused listen is tried again for a while).
  static Result<WalletService> start(const WalletServiceSetup& setup, std::optional<std::uint16_t> port = std::nullopt);

  const std::string& origin() const noexcept { return origin_; }  // https://127.0.0.1:<port>
  std::uint16_t port() const noexcept { return port_; }
  std::uint16_t adminPort() const noexcept { return adminPort_; }
  const std::string& adminUrl() const noexcept { return adminUrl_; }  // the operator plane
  std::filesystem::path caFile() const { return setup_.state / "ca.pem"; }
  // The environment a test build of the companion needs to reach this service and trust it.
  std::map<std::string, std::string> companionEnvironment() const;

  // The exit status once it has ended (by itself or stopped), or none while it runs.
  std::optional<int> ended() { return process_.wait(std::chrono::milliseconds(0)); }
  // Asks it to end (SIGTERM), and forces it after `grace`; its exit status.
  std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(5)) { return process_.stop(grace); }
  // Mints an invitation file at `out` through `korva-wallet-dev invite`.
  Status invite(const std::filesystem::path& out) const;

 private:
  WalletService(WalletServiceSetup setup, ChildProcess process) : setup_(std::move(setup)), process_(std::move(process)) {}

  WalletServiceSetup setup_;
  ChildProcess process_;
  std::string origin_;
  std::uint16_t port_ = 0;
  std::uint16_t adminPort_ = 0;
  std::string adminUrl_;
};

// The environment variable through which the test builds of the companion take a wallet origin.
inline constexpr const char* kTestWalletOriginVariable = "KORVAVESK_TEST_WALLET_ORIGIN";

}  // namespace korva::testsupport
