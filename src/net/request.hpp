#pragma once
// The one JSON exchange with the wallet service: an optional JSON body out, a 200 answer of at most
// 64 KiB in, decoded into an optional record. Failures carry one of four fixed texts, in the order in
// which they can arise; none carries the URL, the platform's error or the answer's body.
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/context.hpp"
#include "core/error.hpp"
#include "json/decode.hpp"
#include "json/encode.hpp"
#include "net/client.hpp"

namespace korva::net {

inline constexpr std::string_view kInvalidEndpoint = "invalid endpoint";
inline constexpr std::string_view kEndpointUnavailable = "companion endpoint unavailable";
inline constexpr std::string_view kInvalidResponse = "invalid companion response";
// %d stands for the answer's status code in decimal.
inline constexpr std::string_view kRequestRejected = "companion request rejected (HTTP %d)";

Error requestRejected(int status);

// "No body" and "no result record".
struct None {};
inline constexpr None none{};

// The non-template core: sends `body` when given and returns the body of a 200 answer.
Result<std::string> exchange(const Context& context, Client& client, std::string_view method, std::string_view url,
                             std::string_view token, const std::string* body);

// `body` is any value the JSON encoder takes, or `none`; `result` is any decodable record, or `none`
// (then the answer's body is read and dropped). On failure `result` may be partly filled.
template <class Body, class Out>
Status request(const Context& context, Client& client, std::string_view method, std::string_view url,
               std::string_view token, const Body& body, Out& result) {
  constexpr bool noResult = std::same_as<std::remove_const_t<Out>, None>;
  static_assert(noResult || !std::is_const_v<Out>, "the result record must be writable");
  Result<std::string> answer;
  if constexpr (std::same_as<Body, None>) {
    answer = exchange(context, client, method, url, token, nullptr);
  } else {
    std::string encoded = json::encode(body);
    answer = exchange(context, client, method, url, token, &encoded);
  }
  if (!answer) return fail(answer.error());
  if constexpr (!noResult) {
    if (!json::decode(*answer, result)) return fail(kInvalidResponse);
  }
  return {};
}

}  // namespace korva::net
