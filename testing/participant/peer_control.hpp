#pragma once
// Test knobs: `substitute-control.json` in the substitute's home directory, re-read at every request and
// every tick, so that a test can change a running participant's behaviour by rewriting the file.
// A missing or unreadable file means default behaviour. docs/participant.md lists every knob.
#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva::peer {

inline constexpr std::string_view kControlFileName = "substitute-control.json";

struct Control {
  // What /node-status reports.
  std::optional<std::string> versionString;
  std::optional<std::uint64_t> chainId;
  std::optional<std::string> genesisHash;
  std::optional<std::string> headNumber;  // reported as given; a decimal one is also the committed head
  std::optional<std::string> headHash;
  std::optional<std::int64_t> peerCount;
  bool syncing = false;  // reports no peers, whatever the bootstrap connection does
  // The chain's own progress.
  std::int64_t blockTimeMs = 1000;  // 0: the head is at headLimit at once
  std::uint64_t headLimit = 32;
  bool moveHeadOnRead = false;  // every /node-status read moves the head one block on
  std::optional<std::string> monetary;  // "before" / "after": the head sits one below / at the activation pin
  // JSON-RPC answers.
  std::optional<boost::json::value> monetaryPolicy;  // merged into korva_getMonetaryPolicy's result
  std::optional<boost::json::value> monetaryError;   // its "error" member
  std::optional<std::string> contractCode;           // eth_getCode's result
  std::optional<std::string> storageValue;           // eth_getStorageAt's result
  std::optional<boost::json::value> rpcError;        // "error" of eth_getCode and eth_getStorageAt
  // Every answer.
  std::int64_t delayMs = 0;
  // The bootstrap connection: how long a dial waits for the bootstrap peer's greeting.
  std::int64_t greetingLimitMs = 10000;
  std::optional<std::uint64_t> answerBytes;  // the body padded with spaces to this length
  std::optional<int> httpStatus;
  // Process behaviour. The first five act once, at start, in this order.
  bool ignoreSigterm = false;
  bool spawnChild = false;  // a child process that sleeps; its pid in substitute-child.pid
  std::uint64_t printBytes = 0;
  std::vector<std::string> print;  // each written and flushed, printPauseMs apart
  std::int64_t printPauseMs = 0;
  bool hang = false;  // after the above, never serve and never end on its own
  // The API port is not bound while the control file says so; once it has been held, a port that is
  // taken is tried again every 50 ms instead of ending the substitute.
  bool holdApi = false;
  std::optional<int> exitCode;  // exit with it once exitAfterMs have passed since start
  std::int64_t exitAfterMs = 0;
};

Control parseControl(std::string_view text);
Control readControl(const std::filesystem::path& home);

}  // namespace korva::peer
