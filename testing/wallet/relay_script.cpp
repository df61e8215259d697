/*
 * Reads a JSON description of what a relay session is to send and do next, describes such a script
 * as JSON again, and keeps records of sessions. parseRelayScript() returns either a complete
 * script or one fixed error, and describe() uses the same member names. RelaySessions shares a
 * record with whoever opens a session, lists the records it still holds and runs their reset
 * callbacks on request.
 */
#include "wallet/relay_script.hpp"

#include <boost/json/array.hpp>

namespace korva::wallet {

namespace {

constexpr std::string_view kBadScript =
    "relay script: {\"subprotocol\": text, \"send\": [{\"binary\": size} | {\"fragments\": [size…]} | "
    "{\"text\": text} | {\"ping\": text}], "
    "\"then\": \"join\" | \"close\" | \"close-message\" | \"stall\"}";
// Large enough for one message past the bridge's limit, small enough to keep the service small.
constexpr std::int64_t kLargestScriptedMessage = 1 << 20;

struct ThenName {
  RelayScript::Then then;
  std::string_view name;
};
// Parsing and describing both use this table: a Then value without a row could not be requested
// and would be described with an empty name.
constexpr ThenName kThenNames[] = {{RelayScript::Then::join, "join"},
                                   {RelayScript::Then::close, "close"},
                                   {RelayScript::Then::closeMessage, "close-message"},
                                   {RelayScript::Then::stall, "stall"}};

// A recognisable, position-dependent pattern, so that reordering or loss shows.
std::string scriptedPayload(std::size_t size) {
  std::string payload(size, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  return payload;
}

// The value must be held as a signed integer, so 5.0 is refused, while 0 is a valid size. The
// range keeps the later casts to std::size_t exact.
bool isScriptedSize(const boost::json::value& value) {
  return value.is_int64() && value.as_int64() >= 0 && value.as_int64() <= kLargestScriptedMessage;
}

Result<RelayMessage> parseMessage(const boost::json::value& value) {
  const auto* object = value.if_object();
  // An entry has exactly one member, whose key picks the kind; the test also makes begin() valid
  // below.
  if (object == nullptr || object->size() != 1) return fail(kBadScript);
  const auto& [key, content] = *object->begin();
  if (key == "binary") {
    if (!isScriptedSize(content)) return fail(kBadScript);
    return RelayMessage{RelayMessage::Kind::binary, scriptedPayload(static_cast<std::size_t>(content.as_int64())), {}};
  }
  if (key == "fragments") {
    const auto* sizes = content.if_array();
    if (sizes == nullptr || sizes->empty()) return fail(kBadScript);
    std::vector<std::size_t> fragments;
    std::int64_t total = 0;
    for (const auto& size : *sizes) {
      if (!isScriptedSize(size)) return fail(kBadScript);
      total += size.as_int64();
      fragments.push_back(static_cast<std::size_t>(size.as_int64()));
    }
    // The limit holds for the whole message, not just for each fragment. With [3, 2] the total is
    // 5, the payload "abcde" and the fragments {3, 2}.
    if (total > kLargestScriptedMessage) return fail(kBadScript);
    return RelayMessage{RelayMessage::Kind::binary, scriptedPayload(static_cast<std::size_t>(total)),
                        std::move(fragments)};
  }
  // The kinds left, text and ping, both take a string.
  if (!content.is_string()) return fail(kBadScript);
  if (key == "text") return RelayMessage{RelayMessage::Kind::text, std::string(content.as_string()), {}};
  // A WebSocket control frame carries at most 125 bytes of payload; a longer ping falls through to
  // the error.
  if (key == "ping" && content.as_string().size() <= 125) {
    return RelayMessage{RelayMessage::Kind::ping, std::string(content.as_string()), {}};
  }
  return fail(kBadScript);
}

}  // namespace

Result<RelayScript> parseRelayScript(const boost::json::value& body) {
  const auto* object = body.if_object();
  if (object == nullptr) return fail(kBadScript);
  RelayScript script;
  // Members may come in any order or be missing, in which case the defaults of RelayScript stay.
  // An unknown key or a value of the wrong type rejects the whole script, so a misspelt member is
  // not silently ignored.
  for (const auto& [key, value] : *object) {
    if (key == "subprotocol" && value.is_string()) {
      script.subprotocol = std::string(value.as_string());
    } else if (key == "send" && value.is_array()) {
      for (const auto& entry : value.as_array()) {
        auto message = parseMessage(entry);
        if (!message) return fail(message.error());
        script.send.push_back(std::move(*message));
      }
    } else if (key == "then" && value.is_string()) {
      bool known = false;
      for (const auto& [then, name] : kThenNames) {
        if (value.as_string() == name) {
          script.then = then;
          known = true;
        }
      }
      if (!known) return fail(kBadScript);
    } else {
      return fail(kBadScript);
    }
  }
  return script;
}

boost::json::object describe(const RelayScript& script) {
  boost::json::array send;
  for (const RelayMessage& message : script.send) {
    switch (message.kind) {
      case RelayMessage::Kind::binary:
        // An empty list marks a message given as one size. parseMessage() refuses an empty
        // "fragments" array, so {"fragments": [5]} and {"binary": 5} stay distinct.
        if (message.fragments.empty()) {
          send.push_back(boost::json::object{{"binary", message.payload.size()}});
        } else {
          send.push_back(boost::json::object{
              {"fragments", boost::json::array(message.fragments.begin(), message.fragments.end())}});
        }
        break;
      case RelayMessage::Kind::text:
        send.push_back(boost::json::object{{"text", message.payload}});
        break;
      case RelayMessage::Kind::ping:
        send.push_back(boost::json::object{{"ping", message.payload}});
        break;
    }
  }
  std::string_view then;
  for (const auto& [value, name] : kThenNames) {
    if (value == script.then) then = name;
  }
  return {{"subprotocol", script.subprotocol}, {"send", std::move(send)}, {"then", then}};
}

// The list and the caller share the record, so what the caller writes into it shows in describe().
// Beyond kKept records the oldest leaves the list; a caller's pointer keeps it alive, but
// describe() and resetOpen() no longer see it.
std::shared_ptr<RelaySessionRecord> RelaySessions::open(std::string nodeId, std::string offered) {
  auto record = std::make_shared<RelaySessionRecord>();
  record->nodeId = std::move(nodeId);
  record->offered = std::move(offered);
  records_.push_back(record);
  if (records_.size() > kKept) records_.pop_front();
  return record;
}

// Lists the oldest record first, with the values it holds at the time of the call.
boost::json::array RelaySessions::describe() const {
  boost::json::array out;
  for (const auto& record : records_) {
    out.push_back(boost::json::object{{"nodeId", record->nodeId},
                                      {"offered", record->offered},
                                      {"messagesIn", record->messagesIn},
                                      {"bytesIn", record->bytesIn},
                                      {"largestIn", record->largestIn},
                                      {"textIn", record->textIn},
                                      {"pongs", record->pongs},
                                      {"closeReceived", record->closeReceived},
                                      {"closeCode", record->closeCode},
                                      {"ended", record->ended}});
  }
  return out;
}

// Returns how many callbacks ran; a record without one is passed over.
std::size_t RelaySessions::resetOpen() {
  std::size_t count = 0;
  for (const auto& record : records_) {
    if (!record->reset) continue;
    // The callback ends the session, which clears it: take it out first.
    auto reset = std::move(record->reset);
    // A moved-from callable need not test as empty, so it is cleared explicitly, and a second
    // resetOpen() skips this record.
    record->reset = nullptr;
    reset();
    ++count;
  }
  return count;
}

}  // namespace korva::wallet
