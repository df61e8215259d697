#pragma once
// The participant's local API on the loopback interface: GET /node-status and JSON-RPC at /eth/rpc,
// under HTTP basic authentication, each exchange within 2 s, and cut short when the caller's context
// ends (an interrupt, a desktop "stop").
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.hpp"
#include "json/decode.hpp"
#include "json/encode.hpp"
#include "net/client.hpp"
#include "net/request.hpp"
#include "platform/loopback_owner.hpp"

namespace korva::participant {

inline constexpr std::string_view kStartingOrSyncing = "participant is starting or syncing";
inline constexpr std::string_view kStateUnavailable = "participant state is unavailable";
inline constexpr std::string_view kReadFailed = "participant read failed";
inline constexpr std::string_view kApiPortTaken = "participant API port is held by another program";

inline constexpr std::chrono::milliseconds kLocalTimeLimit{2000};
inline constexpr std::string_view kNodeStatusPath = "/node-status";
inline constexpr std::string_view kRpcPath = "/eth/rpc";

// "http://127.0.0.1:<port>"
std::string apiBase(std::uint16_t port);

class LocalApi {
 public:
  // Asked before every exchange, each of which carries the password: who listens at the base address.
  // Empty: not asked (a server the caller made itself).
  using ListenerCheck = std::function<platform::Listener()>;

  // `api` is the base address, `password` the identity's API password. While `listener` finds nobody
  // an exchange fails with kStartingOrSyncing, and while it finds someone else with kApiPortTaken; in
  // both cases nothing is sent.
  LocalApi(std::string api, std::string password, ListenerCheck listener = {});

  // One exchange: `body` (any value the JSON encoder takes, or net::none) out as compact JSON, a 200
  // answer of at most 65,536 bytes in, decoded into `result`.
  template <class Body, class Out>
  Status local(const Context& context, std::string_view method, std::string_view path, const Body& body, Out& result) {
    Result<std::string> answer;
    if constexpr (std::is_same_v<Body, net::None>) {
      answer = exchange(context, method, path, nullptr);
    } else {
      const std::string encoded = json::encode(body);
      answer = exchange(context, method, path, &encoded);
    }
    if (!answer) return fail(answer.error());
    return json::decode(*answer, result);
  }

  // One JSON-RPC call; its "result" text (empty when absent or null).
  Result<std::string> rpc(const Context& context, std::string_view method, const std::vector<std::string>& params);

  const std::string& api() const noexcept { return api_; }

 private:
  Result<std::string> exchange(const Context& context, std::string_view method, std::string_view path,
                               const std::string* body);

  std::string api_;
  std::string password_;
  ListenerCheck listener_;
  std::mutex mutex_;  // the client serves one exchange at a time
  net::Client client_;
};

// The JSON-RPC request envelope.
struct RpcRequest {
  std::string JsonRPC = "2.0";
  int ID = 1;
  std::string Method;
  std::vector<std::string> Params;  // an empty list goes out as [], never null
};

// An answer whose "error" counts only when present and not null.
bool rpcError(const json::Raw& error);

// The "result" text of a JSON-RPC answer's body (empty when absent or null); kReadFailed for an
// answer that carries an error.
Result<std::string> rpcResult(std::string_view body);

}  // namespace korva::participant

namespace korva {

template <>
struct json::Schema<participant::RpcRequest> {
  static constexpr auto fields = std::tuple{
      field("jsonrpc", &participant::RpcRequest::JsonRPC), field("id", &participant::RpcRequest::ID),
      field("method", &participant::RpcRequest::Method), field("params", &participant::RpcRequest::Params)};
};

}  // namespace korva
