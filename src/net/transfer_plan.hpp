#pragma once
// One exchange, checked and prepared before the transfer handle is touched: the parsed URL, the
// header lines, the proxy and the moment the whole exchange must be over.
#include <curl/curl.h>

#include <expected>
#include <memory>
#include <string>

#include "core/context.hpp"
#include "net/client.hpp"
#include "net/transfer.hpp"

namespace korva::net {

struct UrlCleanup {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct HeaderCleanup {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

struct TransferPlan {
  const Outgoing* outgoing = nullptr;
  std::string method;
  std::unique_ptr<CURLU, UrlCleanup> url;
  std::unique_ptr<curl_slist, HeaderCleanup> headers;
  std::string proxy;                    // empty: a direct connection
  Context::Clock::duration timeLimit{};  // what the transfer library is told, from the moment of planning
  Context::Clock::time_point end;        // our own bound on the whole exchange
};

// Fails with malformed when the method or the URL cannot make a request, and with noAnswer when the
// exchange cannot be made (a context already ended, a scheme other than http and https, a header
// value that would end its line early, the library out of memory). Nothing is sent either way.
std::expected<TransferPlan, Failure> planTransfer(const Context& context, const Client& client,
                                                  const Outgoing& outgoing);

}  // namespace korva::net
