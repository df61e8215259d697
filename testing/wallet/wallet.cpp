#include "wallet/wallet.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <iostream>

#include "wallet/files.hpp"
#include "wallet/identifiers.hpp"
#include "wallet/manifest.hpp"
#include "wallet/reward.hpp"

namespace korva::wallet {

namespace {
constexpr std::string_view kBadNodesFile = "nodes.json is not a node list of this service";

// The service keeps serving from memory when its state directory fails it; the operator hears of it.
void warnIfFailed(const Status& status) {
  if (!status) std::cerr << "korva-wallet-dev: " << status.error().text() << "\n";
}

std::string text(const boost::json::object& object, std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->as_string()) : std::string();
}
}  // namespace

Wallet::Wallet(std::string origin, std::string genesis, std::filesystem::path stateDir)
    : origin_(std::move(origin)),
      genesis_(std::move(genesis)),
      stateDir_(std::move(stateDir)),
      tokens_(stateDir_),
      manifest_(defaultManifest(origin_, genesis_)) {
  saveManifest();
}

Status Wallet::load() {
  auto content = readFile(stateDir_ / "nodes.json");
  if (!content) return {};
  boost::system::error_code ec;
  boost::json::value document = boost::json::parse(*content, ec);
  if (ec || !document.is_array()) return fail(kBadNodesFile);
  for (const boost::json::value& entry : document.as_array()) {
    if (!entry.is_object()) return fail(kBadNodesFile);
    const auto& object = entry.as_object();
    Node node{.id = text(object, "nodeId"),
              .label = text(object, "nodeLabel"),
              .tokenHash = text(object, "tokenSha256"),
              .desiredState = text(object, "desiredState")};
    if (const auto* at = object.if_contains("enrolledAtMs"); at != nullptr && at->is_int64()) node.enrolledAt = at->as_int64();
    if (node.id.empty()) return fail(kBadNodesFile);
    nodes_.push_back(std::move(node));
  }
  return {};
}

void Wallet::replaceManifest(boost::json::object manifest) {
  manifest_ = std::move(manifest);
  saveManifest();
}

void Wallet::resetManifest() { replaceManifest(defaultManifest(origin_, genesis_)); }

Wallet::Enrolled Wallet::enroll(std::string label) {
  std::string token = randomToken();
  nodes_.push_back(Node{.id = randomNodeId(), .label = std::move(label), .tokenHash = sha256Hex(token),
                        .enrolledAt = nowMilliseconds()});
  saveNodes();
  return {&nodes_.back(), std::move(token)};
}

Node* Wallet::nodeForToken(std::string_view token) {
  if (token.empty()) return nullptr;
  std::string hash = sha256Hex(token);
  for (Node& node : nodes_) {
    if (!node.tokenHash.empty() && node.tokenHash == hash) return &node;
  }
  return nullptr;
}

Node* Wallet::node(std::string_view idOrLatest) {
  if (idOrLatest == "latest") return nodes_.empty() ? nullptr : &nodes_.back();
  for (Node& node : nodes_) {
    if (node.id == idOrLatest) return &node;
  }
  return nullptr;
}

void Wallet::setDesiredState(Node& node, std::string state) {
  node.desiredState = std::move(state);
  saveNodes();
}

void Wallet::setChallenge(Node& node, std::optional<boost::json::object> challenge) {
  if (challenge) {
    std::string id = text(*challenge, "challengeId");
    if (!id.empty()) node.issued[id] = text(*challenge, "message");
  }
  node.challenge = std::move(challenge);
}

void Wallet::revoke(Node& node) {
  node.tokenHash.clear();
  saveNodes();
}

boost::json::object Wallet::recordReport(Node& node, boost::json::value report) {
  boost::json::object record{{"nodeId", node.id}, {"receivedAtMs", nowMilliseconds()}};
  if (report.is_object()) {
    const auto& body = report.as_object();
    if (std::string head = text(body, "headNumber"); !head.empty()) {
      node.headNumber = head;
      node.headHash = text(body, "headHash");
    }
    if (const auto* proof = body.if_contains("rewardProof"); proof != nullptr && proof->is_object()) {
      const auto& p = proof->as_object();
      auto issued = node.issued.find(text(p, "challengeId"));
      record["rewardProofValid"] = issued != node.issued.end() &&
                                   rewardProofValid(issued->second, text(p, "publicKey"), text(p, "signature"));
    }
  }
  record["report"] = std::move(report);
  warnIfFailed(appendLine(stateDir_ / "reports.jsonl", boost::json::serialize(record)));
  reports_.push_back(record);
  return record;
}

int Wallet::fault(std::string_view endpoint) const {
  auto it = faults_.find(endpoint);
  return it == faults_.end() ? 0 : it->second;
}

void Wallet::setFault(std::string endpoint, int status) {
  if (status == 0) {
    faults_.erase(endpoint);
  } else {
    faults_[std::move(endpoint)] = status;
  }
}

boost::json::object Wallet::faults() const {
  boost::json::object out;
  for (const auto& [endpoint, status] : faults_) out[endpoint] = status;
  return out;
}

void Wallet::saveNodes() {
  boost::json::array list;
  for (const Node& node : nodes_) {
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
