#pragma once
// One HTTP exchange through a Client, without any caller's wording: it reports where an exchange
// failed, and each caller names that failure in its own words (the wallet request client, the
// participant's local interface).
//
// Fixed behaviour: redirects are never followed (a 301/302/303/307/308 answer with a Location fails
// as noAnswer and the location is never requested); "Content-Type: application/json" goes on every
// request and no header of the transfer library's own choosing besides Host and Content-Length;
// at most kLargestBody + 1 body bytes are read; proxies come from the environment (see proxy.hpp);
// certificates are verified against the system trust store, or SSL_CERT_FILE / SSL_CERT_DIR when set.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "net/client.hpp"

namespace korva::net {

inline constexpr std::size_t kLargestBody = 65536;

struct BasicCredentials {
  std::string user;
  std::string password;
};

struct Outgoing {
  std::string_view method;
  std::string_view url;
  std::string_view bearerToken;            // empty: no bearer "Authorization" header
  std::optional<BasicCredentials> basic;   // HTTP basic authentication instead of a bearer token
  std::optional<std::string_view> body;    // none: the request carries no body
};

struct Answer {
  int status = 0;
  std::string body;  // at most kLargestBody bytes
};

enum class Failure {
  malformed,  // the method or the URL cannot make a request; nothing was sent
  noAnswer,   // no answer head: resolution, connection, TLS, time limit, cancellation, unusable scheme,
              // a refused redirect, or a context that had already ended (then nothing was sent)
  badBody,    // the head arrived but the body could not be read whole, or it exceeded kLargestBody
};

struct TransferError {
  Failure failure;
  // For a diagnosis only, never part of a caller's text: the transfer option that the library
  // refused, when that is why nothing was sent.
  std::string_view refusedOption;

  friend bool operator==(const TransferError& error, Failure wanted) { return error.failure == wanted; }
};

// Sends the request and reads the whole answer within the client's time limit and the context's
// deadline; the context ending (cancel) ends the exchange at once.
std::expected<Answer, TransferError> transfer(const Context& context, Client& client, const Outgoing& outgoing);

}  // namespace korva::net
