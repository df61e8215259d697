/*
 * Computes the chain's head and answers node-status and JSON-RPC questions from the peer's state
 * and the control knobs. tick is the one function here that changes the peer; the others take it
 * as const. Both nodeStatus and monetaryPolicy go through committedHead, so a knob that moves the
 * head moves the fork's activation with it. rpcAnswer picks the method, builds the normal result
 * and then lays the control overrides over it.
 */
#include "participant/peer_chain.hpp"

#include <boost/json/array.hpp>
#include <algorithm>
#include <charconv>

#include "crypto/sha256.hpp"
#include "encoding/hex.hpp"
#include "participant/peer_contract.hpp"

namespace korva::peer {
namespace {

constexpr std::string_view kZeroWord = "0x0000000000000000000000000000000000000000000000000000000000000000";

// The whole text must be digits that fit 64 bits: an empty text, "12x", "0x10" and an overflow all
// give nullopt.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A JSON-RPC quantity or a 32-byte word as digits without "0x" and leading zeros, in lower case.
std::string quantityDigits(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  // A text of zeros only has no such position, so min cuts at the size and zero becomes an empty
  // string. "0x01" and the full 64-digit word for one both become "1".
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  return lower(text);
}

// Objects merge member by member; anything else replaces.
void mergePatch(boost::json::object& target, const boost::json::object& patch) {
  // A patch of {"fee": {"amountUnits": "1"}} changes that one member and leaves "kind" and
  // "collector" alone. A null in the patch is stored as null; it does not remove the member.
  for (const auto& [key, value] : patch) {
    boost::json::value* existing = target.if_contains(key);
    if (existing != nullptr && existing->is_object() && value.is_object()) {
      mergePatch(existing->as_object(), value.as_object());
    } else {
      target[key] = value;
    }
  }
}

// A missing or non-text parameter reads as an empty string, which matches neither the contract's
// address nor its slot.
std::string param(const boost::json::array* params, std::size_t index) {
  if (params == nullptr || index >= params->size() || !(*params)[index].is_string()) return {};
  return std::string((*params)[index].as_string());
}

}  // namespace

void tick(Peer& peer, const Control& control, std::chrono::steady_clock::time_point now) {
  // With no block time the head jumps to the limit. max keeps it from going back when the limit
  // has been lowered below it.
  if (control.blockTimeMs <= 0) {
    peer.head = std::max(peer.head, control.headLimit);
    return;
  }
  const auto blockTime = std::chrono::milliseconds(control.blockTimeMs);
  // Catches up on all blocks due since the last call. With a block time of 1000 ms, nextBlock at
  // 5000 and now at 7200, the head gains three (5000, 6000, 7000) and nextBlock becomes 8000,
  // provided the limit allows it. Adding blockTime to nextBlock rather than to now keeps late
  // calls from slowing the chain.
  while (peer.head < control.headLimit && now >= peer.nextBlock) {
    ++peer.head;
    peer.nextBlock += blockTime;
  }
  // A limit reached, or a block time changed to a shorter one, starts counting from now.
  if (peer.head >= control.headLimit || peer.nextBlock > now + blockTime) peer.nextBlock = now + blockTime;
}

// Hashes a fixed text with the number in it, "korvapeer block 7" for 7, so no block has to be
// stored.
std::string headHash(std::uint64_t number) {
  std::string seed = "korvapeer block " + std::to_string(number);
  return "0x" + encoding::hexEncode(crypto::sha256(bytesOf(seed)).value_or(crypto::Sha256Digest{}));
}

// The order decides: "before" or "after" wins if a fork is configured, then a decimal headNumber,
// then the head that tick moves. Any other monetary word, or a headNumber that is not decimal,
// falls through to the next.
std::uint64_t committedHead(const Peer& peer, const Control& control) {
  if (control.monetary && peer.config.monetaryFork) {
    const std::uint64_t pin = peer.config.monetaryFork->ActivationPin;
    // With a pin of 100, "before" gives 99 and "after" gives 100. A pin of 0 stays 0, because the
    // unsigned subtraction would wrap round to the largest value.
    if (*control.monetary == "before") return pin == 0 ? 0 : pin - 1;
    if (*control.monetary == "after") return pin;
  }
  if (control.headNumber) {
    if (auto number = decimal(*control.headNumber)) return *number;
  }
  return peer.head;
}

boost::json::object nodeStatus(const Peer& peer, const Control& control, std::uint64_t memoryBytes) {
  const std::uint64_t head = committedHead(peer, control);
  // Later lines win: the greeting gives 1 or 0, peerCount replaces that, and syncing forces 0 even
  // when peerCount is set.
  std::int64_t peers = peer.greeted ? 1 : 0;
  if (control.peerCount) peers = *control.peerCount;
  if (control.syncing) peers = 0;
  // headNumber goes out as given even if it is no number: with "abc" the text is reported, while
  // the hash is still that of peer.head. When the monetary knob is set, the computed head is
  // reported instead.
  return boost::json::object{
      {"chainId", control.chainId.value_or(peer.config.chainId)},
      {"genesisHash", control.genesisHash.value_or(peer.config.genesisHash)},
      {"headNumber", control.headNumber && !control.monetary ? *control.headNumber : std::to_string(head)},
      {"headHash", control.headHash.value_or(headHash(head))},
      {"peerCount", peers},
      {"peerId", peer.peerId},
      {"processMemoryBytes", memoryBytes},
      {"versionString", control.versionString.value_or(std::string(kVersionString))},
  };
}

boost::json::object monetaryPolicy(const Peer& peer, const Control& control) {
  const std::uint64_t head = committedHead(peer, control);
  const auto& fork = peer.config.monetaryFork;
  // Active from the pin itself: with an enabled fork at 100, head 99 still has the legacy gas fee
  // and 0 decimals, and head 100 has the flat fee and 6 decimals.
  const bool forked = fork && fork->Enabled && head >= fork->ActivationPin;
  boost::json::object activation{
      {"enabled", fork && fork->Enabled},
      {"active", forked},
      {"activationPin", fork ? fork->ActivationPin : 0},
      {"parentHash", fork ? fork->ParentHash : std::string()},
      {"balanceHash", fork ? fork->BalanceHash : std::string()},
      {"policyId", fork ? fork->PolicyID() : std::string()},
  };
  // forked implies that fork holds a value, so reading its Collector needs no further check.
  boost::json::object fee = forked ? boost::json::object{{"kind", "flat"}, {"amountUnits", "500000"}, {"collector", fork->Collector}}
                                   : boost::json::object{{"kind", "legacy-gas"}, {"amountUnits", ""}, {"collector", ""}};
  // The chain id and genesis hash come from the configuration, not from the knobs that change them
  // in nodeStatus; to alter them here, patch them through monetaryPolicy.
  return boost::json::object{
      {"version", 1},
      {"chainId", peer.config.chainId},
      {"genesisHash", peer.config.genesisHash},
      {"nativeDecimals", forked ? 6 : 0},
      {"committedHead", boost::json::object{{"number", head}, {"hash", control.headHash.value_or(headHash(head))}}},
      {"activation", std::move(activation)},
      {"fee", std::move(fee)},
  };
}

boost::json::object rpcAnswer(const Peer& peer, const Control& control, const boost::json::value& request) {
  // The id is 1 until the request brings its own, which is echoed whatever its JSON type. A body
  // that is no object, a batch array for example, ends at the unknown-method error with id 1.
  boost::json::object answer{{"jsonrpc", "2.0"}, {"id", 1}};
  const boost::json::object* call = request.is_object() ? &request.as_object() : nullptr;
  if (call != nullptr) {
    if (const auto* id = call->if_contains("id")) answer["id"] = *id;
  }
  const boost::json::value* method = call != nullptr ? call->if_contains("method") : nullptr;
  const boost::json::value* paramsValue = call != nullptr ? call->if_contains("params") : nullptr;
  const boost::json::array* params = paramsValue != nullptr && paramsValue->is_array() ? &paramsValue->as_array() : nullptr;
  const std::string name = method != nullptr && method->is_string() ? std::string(method->as_string()) : std::string();

  if (name == "korva_getMonetaryPolicy") {
    boost::json::object result = monetaryPolicy(peer, control);
    if (control.monetaryPolicy && control.monetaryPolicy->is_object()) mergePatch(result, control.monetaryPolicy->as_object());
    // An object knob has been merged into the result above; any other JSON value, null included,
    // replaces the result as a whole.
    answer["result"] = control.monetaryPolicy && !control.monetaryPolicy->is_object() ? *control.monetaryPolicy
                                                                                       : boost::json::value(std::move(result));
    // The error is added beside the result, which stays in the answer; rpcError below works the
    // same way.
    if (control.monetaryError) answer["error"] = *control.monetaryError;
    return answer;
  }
  const bool ours = lower(param(params, 0)) == lower(kContractAddress);
  if (name == "eth_getCode") {
    answer["result"] = control.contractCode.value_or(ours ? std::string(kContractCode) : "0x");
    if (control.rpcError) answer["error"] = *control.rpcError;
    return answer;
  }
  if (name == "eth_getStorageAt") {
    // Compared as digits, so a caller may send the slot as "0x1" or as the padded word.
    const bool slot = quantityDigits(param(params, 1)) == quantityDigits(kContractSlot);
    // The knob applies to any address and slot; without it, everything but the contract's one slot
    // reads as the zero word.
    answer["result"] = control.storageValue.value_or(std::string(ours && slot ? kContractValue : kZeroWord));
    if (control.rpcError) answer["error"] = *control.rpcError;
    return answer;
  }
  answer["error"] = boost::json::object{{"code", -32601}, {"message", "the method does not exist"}};
  return answer;
}

}  // namespace korva::peer
