/*
 * Carries requests to the participant's local API and reduces failed exchanges to a few fixed
 * error texts. rpc wraps a method and its parameters in an envelope, sends it through exchange and
 * lets rpcResult unwrap the answer; the header's local template goes through the same exchange
 * with other bodies. The listener is asked first, and the shared client is then used under the
 * mutex.
 */
#include "participant/local_api.hpp"

#include "net/transfer.hpp"
#include "participant/command_line.hpp"

namespace korva::participant {
namespace {

// The error stays raw so that an absent or null member can be told from a real error whatever its
// shape.
struct RpcAnswer {
  std::string Result;
  json::Raw Error;
};

}  // namespace
}  // namespace korva::participant

// The specialization has to stand outside the unnamed namespace and ahead of rpcResult, whose
// decode call needs it; that is why the namespaces are closed and reopened around it.
template <>
struct korva::json::Schema<korva::participant::RpcAnswer> {
  static constexpr auto fields = std::tuple{field("result", &participant::RpcAnswer::Result),
                                            field("error", &participant::RpcAnswer::Error)};
};

namespace korva::participant {

std::string apiBase(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

LocalApi::LocalApi(std::string api, std::string password, ListenerCheck listener)
    : api_(std::move(api)),
      password_(std::move(password)),
      listener_(std::move(listener)),
      client_(kLocalTimeLimit) {}

Result<std::string> LocalApi::exchange(const Context& context, std::string_view method, std::string_view path,
                                       const std::string* body) {
  if (listener_) {
    const platform::Listener listener = listener_();
    if (listener == platform::Listener::none) return fail(kStartingOrSyncing);
    if (listener == platform::Listener::other) return fail(kApiPortTaken);
  }
  const std::string url = api_ + std::string(path);
  net::Outgoing outgoing{.method = method,
                         .url = url,
                         .basic = net::BasicCredentials{std::string(kApiUser), password_}};
  if (body != nullptr) outgoing.body = *body;
  std::lock_guard lock(mutex_);
  auto answer = net::transfer(context, client_, outgoing);
  // Only a bad body counts as unavailable state here; the other transfer failures read as a
  // participant still starting. An answer that does arrive with status 503, say, is unavailable
  // state too.
  if (!answer) return fail(answer.error() == net::Failure::badBody ? kStateUnavailable : kStartingOrSyncing);
  if (answer->status != 200) return fail(kStateUnavailable);
  return std::move(answer->body);
}

// The presence test must come first, since the null test dereferences the optional node.
bool rpcError(const json::Raw& error) { return error.node.has_value() && !error.node->isNull(); }

Result<std::string> rpcResult(std::string_view body) {
  RpcAnswer answer;
  if (auto status = json::decode(body, answer); !status) return fail(status.error());
  // The error is looked at before the result, so a result sent beside an error is dropped. A body
  // that cannot be decoded keeps the decoder's own error.
  if (rpcError(answer.Error)) return fail(kReadFailed);
  return std::move(answer.Result);
}

Result<std::string> LocalApi::rpc(const Context& context, std::string_view method,
                                  const std::vector<std::string>& params) {
  const RpcRequest request{.Method = std::string(method), .Params = params};
  const std::string encoded = json::encode(request);
  auto answer = exchange(context, "POST", kRpcPath, &encoded);
  if (!answer) return fail(answer.error());
  return rpcResult(*answer);
}

}  // namespace korva::participant
