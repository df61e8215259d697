/*
 * Keeps the service's state in memory and mirrors part of it to the state directory. Changes to
 * nodes rewrite nodes.json and changes to the manifest rewrite manifest.json, while reports and
 * heartbeats are appended as lines. Of these four files load() reads back only nodes.json, so
 * challenges, reported heads and heartbeat counts end with the process. A reward proof passes
 * through several methods: setChallenge files the challenge under its id, recordReport finds it
 * there and has the proof checked, and recordHeartbeat stores an accepted one.
 */
#include "wallet/wallet.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <iostream>

#include "wallet/files.hpp"
#include "wallet/identifiers.hpp"
#include "wallet/manifest.hpp"
#include "wallet/monetary_policy.hpp"
#include "wallet/reward.hpp"

namespace korva::wallet {

namespace {
constexpr std::string_view kBadNodesFile = "nodes.json is not a node list of this service";

// The service keeps serving from memory when its state directory fails it; the operator hears of it.
void warnIfFailed(const Status& status) {
  if (!status) std::cerr << "korva-wallet-dev: " << status.error().text() << "\n";
}

// A missing key and a value of another type both give "", so callers need only one test for
// emptiness.
std::string text(const boost::json::object& object, std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->as_string()) : std::string();
}
}  // namespace

Wallet::Wallet(std::string origin, std::string genesis, std::filesystem::path stateDir,
               std::optional<std::uint64_t> monetaryForkPin)
    : origin_(std::move(origin)),
      genesis_(std::move(genesis)),
      stateDir_(std::move(stateDir)),
      tokens_(stateDir_),
      monetaryForkPin_(monetaryForkPin) {
  // Runs after the members are set, since the default manifest is built from the origin, genesis
  // and fork pin. It also overwrites manifest.json, so a manifest put in place by replaceManifest
  // does not survive a restart.
  resetManifest();
}

Status Wallet::load() {
  auto content = readFile(stateDir_ / "nodes.json");
  // A file that cannot be read counts as no nodes, the normal case in a fresh directory.
  if (!content) return {};
  boost::system::error_code ec;
  boost::json::value document = boost::json::parse(*content, ec);
  if (ec || !document.is_array()) return fail(kBadNodesFile);
  // Entries are appended to nodes_, so this is meant to run once, before any enrollment. A bad
  // entry ends the load with the earlier ones already added; serve gives up in that case.
  for (const boost::json::value& entry : document.as_array()) {
    if (!entry.is_object()) return fail(kBadNodesFile);
    const auto& object = entry.as_object();
    Node node{.id = text(object, "nodeId"),
              .label = text(object, "nodeLabel"),
              .tokenHash = text(object, "tokenSha256"),
              .desiredState = text(object, "desiredState")};
    if (const auto* at = object.if_contains("enrolledAtMs"); at != nullptr && at->is_int64()) node.enrolledAt = at->as_int64();
    // The id is the one required field. An empty token hash must be accepted, because that is how
    // a revoked node is stored.
    if (node.id.empty()) return fail(kBadNodesFile);
    nodes_.push_back(std::move(node));
  }
  return {};
}

void Wallet::replaceManifest(boost::json::object manifest) {
  manifest_ = std::move(manifest);
  saveManifest();
}

void Wallet::resetManifest() {
  boost::json::object manifest = defaultManifest(origin_, genesis_);
  // Added before replaceManifest, so that the file is written once with the fork in it. Manifests
  // handed to replaceManifest directly are taken unchanged.
  if (monetaryForkPin_) addMonetaryFork(manifest, genesis_, *monetaryForkPin_);
  replaceManifest(std::move(manifest));
}

Wallet::Enrolled Wallet::enroll(std::string label) {
  std::string token = randomToken();
  // Only the hash is kept; the token itself leaves through the return value and cannot be read
  // back later.
  nodes_.push_back(Node{.id = randomNodeId(), .label = std::move(label), .tokenHash = sha256Hex(token),
                        .enrolledAt = nowMilliseconds()});
  saveNodes();
  return {&nodes_.back(), std::move(token)};
}

Node* Wallet::nodeForToken(std::string_view token) {
  if (token.empty()) return nullptr;
  std::string hash = sha256Hex(token);
  for (Node& node : nodes_) {
    // Revoked nodes stay in the list with an empty hash and are passed over here.
    if (!node.tokenHash.empty() && node.tokenHash == hash) return &node;
  }
  return nullptr;
}

Node* Wallet::node(std::string_view idOrLatest) {
  // load() keeps the file's order and enroll() appends, so the last element is the newest node,
  // even when it has been revoked.
  if (idOrLatest == "latest") return nodes_.empty() ? nullptr : &nodes_.back();
  for (Node& node : nodes_) {
    if (node.id == idOrLatest) return &node;
  }
  return nullptr;
}

// The node must be an element of nodes_, because saveNodes writes that list and not this
// reference.
void Wallet::setDesiredState(Node& node, std::string state) {
  node.desiredState = std::move(state);
  saveNodes();
}

// Passing no challenge only stops serving the current one; those in `issued` stay, so a proof for
// an earlier challenge can still be matched. A challenge without an id is served but not filed,
// and a repeated id replaces the older entry.
void Wallet::setChallenge(Node& node, std::optional<boost::json::object> challenge) {
  if (challenge) {
    std::string id = text(*challenge, "challengeId");
    const boost::json::value* expires = challenge->if_contains("expiresAt");
    if (!id.empty()) {
      node.issued[id] = IssuedChallenge{text(*challenge, "message"),
                                        expires != nullptr && expires->is_int64() ? expires->as_int64() : 0};
    }
  }
  node.challenge = std::move(challenge);
}

std::optional<boost::json::object> Wallet::composeChallenge(Node& node) {
  if (node.headNumber.empty() || node.headHash.empty()) return std::nullopt;
  const std::int64_t now = nowMilliseconds();
  // Automatic challenges come once a poll; the ones long past their expiry cannot be answered anyway.
  std::erase_if(node.issued, [now](const auto& entry) { return entry.second.expiresAt + 60'000 < now; });
  boost::json::object challenge =
      rewardChallenge(freshStatement(origin_, genesis_, node.id, node.headNumber, node.headHash, now));
  setChallenge(node, challenge);
  return challenge;
}

void Wallet::revoke(Node& node) {
  node.tokenHash.clear();
  saveNodes();
}

boost::json::object Wallet::recordReport(Node& node, boost::json::value report) {
  // Read once, so that the record, the proof check and the heartbeat carry the same time.
  const std::int64_t receivedAt = nowMilliseconds();
  boost::json::object record{{"nodeId", node.id}, {"receivedAtMs", receivedAt}};
  if (report.is_object()) {
    const auto& body = report.as_object();
    // Number and hash are replaced together so they come from the same report. A report with a
    // number but no hash empties headHash, and composeChallenge then returns nothing; a report
    // without a number leaves the known head alone.
    if (std::string head = text(body, "headNumber"); !head.empty()) {
      node.headNumber = head;
      node.headHash = text(body, "headHash");
    }
    if (const auto* proof = body.if_contains("rewardProof"); proof != nullptr && proof->is_object()) {
      const auto& p = proof->as_object();
      auto issued = node.issued.find(text(p, "challengeId"));
      // An unknown challenge id is passed on as a null pointer, so the check decides that outcome
      // as well.
      ProofOutcome outcome =
          checkRewardProof(issued == node.issued.end() ? nullptr : &issued->second, p, body, receivedAt);
      record["rewardProofValid"] = outcome.valid;
      if (!outcome.valid) record["rewardProofError"] = outcome.error;
      if (outcome.peerId) record["rewardPeerId"] = *outcome.peerId;
      // Relies on a valid outcome carrying a peer id, which is dereferenced here.
      if (outcome.valid) recordHeartbeat(node, p, body, *outcome.peerId, receivedAt);
    }
  }
  // Moved only now: `body` and `p` refer into the report and would be left pointing at moved-from
  // data.
  record["report"] = std::move(report);
  warnIfFailed(appendLine(stateDir_ / "reports.jsonl", boost::json::serialize(record)));
  reports_.push_back(record);
  return record;
}

void Wallet::recordHeartbeat(Node& node, const boost::json::object& proof, const boost::json::object& report,
                             const std::string& peerId, std::int64_t receivedAt) {
  // The peer id and the counter are not among the fields saveNodes writes, so they start afresh
  // after a restart.
  node.peerId = peerId;
  ++node.acceptedHeartbeats;
  boost::json::object heartbeat{{"nodeId", node.id},
                                {"challengeId", text(proof, "challengeId")},
                                {"peerId", peerId},
                                {"publicKey", text(proof, "publicKey")},
                                {"headNumber", text(report, "headNumber")},
                                {"headHash", text(report, "headHash")},
                                {"receivedAtMs", receivedAt}};
  warnIfFailed(appendLine(stateDir_ / "heartbeats.jsonl", boost::json::serialize(heartbeat)));
  heartbeats_.push_back(std::move(heartbeat));
}

Fault Wallet::fault(std::string_view endpoint) const {
  auto it = faults_.find(endpoint);
  return it == faults_.end() ? Fault{} : it->second;
}

void Wallet::setFault(std::string endpoint, Fault fault) {
  // Status 0 is the value fault() returns for "none", so setting it removes the entry instead of
  // storing it.
  if (fault.status == 0) {
    faults_.erase(endpoint);
  } else {
    faults_[std::move(endpoint)] = fault;
  }
}

boost::json::object Wallet::faults() const {
  boost::json::object out;
  for (const auto& [endpoint, fault] : faults_) out[endpoint] = describe(fault);
  return out;
}

void Wallet::saveNodes() {
  boost::json::array list;
  for (const Node& node : nodes_) {
    // The keys must match those load() reads. The list is rewritten whole, which makes an
    // enrollment and a revocation the same kind of write.
    list.push_back(boost::json::object{{"nodeId", node.id},
                                       {"nodeLabel", node.label},
                                       {"tokenSha256", node.tokenHash},
                                       {"desiredState", node.desiredState},
                                       {"enrolledAtMs", node.enrolledAt}});
  }
  warnIfFailed(replaceFile(stateDir_ / "nodes.json", boost::json::serialize(list)));
}

void Wallet::saveManifest() { warnIfFailed(replaceFile(stateDir_ / "manifest.json", boost::json::serialize(manifest_))); }

}  // namespace korva::wallet
