#pragma once
// The service's state: the served manifest, the enrolled nodes with their bearer tokens, desired
// states and reward challenges, the reports received and injected failures. Every change that a
// restart should keep is written to the state directory at once. One I/O thread owns it: no locks.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "wallet/fault.hpp"
#include "wallet/holds.hpp"
#include "wallet/pairing_tokens.hpp"
#include "wallet/reward.hpp"
#include "wallet/relay_script.hpp"

namespace korva::wallet {

struct Node {
  std::string id;
  std::string label;
  std::string tokenHash;  // SHA-256 of the bearer token; empty once revoked
  std::string desiredState = "stopped";
  std::int64_t enrolledAt = 0;
  std::optional<boost::json::object> challenge;     // served with every control answer while set
  std::map<std::string, IssuedChallenge> issued;    // by challenge id, to check proofs
  std::string headNumber;                           // from the latest report
  std::string headHash;
  std::string peerId;                               // of the key that signed the latest accepted heartbeat
  std::int64_t acceptedHeartbeats = 0;
};

class Wallet {
 public:
  // With `monetaryForkPin`, the default manifest adopts the service's monetary fork at that pin.
  Wallet(std::string origin, std::string genesis, std::filesystem::path stateDir,
         std::optional<std::uint64_t> monetaryForkPin = std::nullopt);

  // Nodes enrolled by an earlier run of the service in the same state directory.
  Status load();

  const std::string& origin() const noexcept { return origin_; }
  const std::string& genesis() const noexcept { return genesis_; }
  const std::filesystem::path& stateDir() const noexcept { return stateDir_; }
  PairingTokens& pairingTokens() noexcept { return tokens_; }

  const boost::json::object& manifest() const noexcept { return manifest_; }
  void replaceManifest(boost::json::object manifest);
  void resetManifest();

  struct Enrolled {
    Node* node;
    std::string token;
  };
  Enrolled enroll(std::string label);
  Node* nodeForToken(std::string_view token);
  // By id, or "latest" for the node enrolled last.
  Node* node(std::string_view idOrLatest);
  const std::deque<Node>& nodes() const noexcept { return nodes_; }
  void setDesiredState(Node& node, std::string state);
  void setChallenge(Node& node, std::optional<boost::json::object> challenge);
  // A new challenge for the node's latest reported head, issued now; none while no head is known.
  std::optional<boost::json::object> composeChallenge(Node& node);
  // While on, every control answer to a node with a known head carries a freshly composed challenge.
  bool autoChallenges() const noexcept { return autoChallenges_; }
  void setAutoChallenges(bool on) noexcept { autoChallenges_ = on; }
  void revoke(Node& node);

  // Stores {"nodeId","receivedAtMs","report"} (plus "rewardProofValid", "rewardProofError" and
  // "rewardPeerId" when the report carries a proof) in memory and as one line of reports.jsonl, and
  // returns it. An accepted proof is also recorded as a heartbeat.
  boost::json::object recordReport(Node& node, boost::json::value report);
  const boost::json::array& reports() const noexcept { return reports_; }
  // {"nodeId","challengeId","peerId","publicKey","headNumber","headHash","receivedAtMs"} per accepted
  // proof, in arrival order; also appended to heartbeats.jsonl.
  const boost::json::array& heartbeats() const noexcept { return heartbeats_; }

  // What the named endpoint answers instead of doing its work; a status of 0 when none.
  Fault fault(std::string_view endpoint) const;
  void setFault(std::string endpoint, Fault fault);
  boost::json::object faults() const;

  // The relay's behaviour for the next upgrades and the record of recent sessions; in memory only.
  RelayScript& relayScript() noexcept { return relayScript_; }
  RelaySessions& relaySessions() noexcept { return relaySessions_; }

  // Endpoints whose answers wait until released; in memory only.
  Holds& holds() noexcept { return holds_; }

 private:
  void saveNodes();
  void recordHeartbeat(Node& node, const boost::json::object& proof, const boost::json::object& report,
                       const std::string& peerId, std::int64_t receivedAt);
  void saveManifest();

  std::string origin_;
  std::string genesis_;
  std::filesystem::path stateDir_;
  PairingTokens tokens_;
  boost::json::object manifest_;
  std::deque<Node> nodes_;  // a deque keeps references valid as nodes are added
  boost::json::array reports_;
  boost::json::array heartbeats_;
  std::optional<std::uint64_t> monetaryForkPin_;
  bool autoChallenges_ = false;
  std::map<std::string, Fault, std::less<>> faults_;
  RelayScript relayScript_;
  RelaySessions relaySessions_;
  Holds holds_;
};

}  // namespace korva::wallet
