/*
 * Checks an outgoing request and prepares what its transfer needs, or returns the failure that
 * stops it before anything is sent. The method, URL, context and header values are checked first;
 * then the header list, proxy and time bound are filled in. The plan keeps a pointer to the
 * caller's Outgoing, which must therefore outlive it.
 */
#include "net/transfer_plan.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "net/proxy.hpp"

namespace korva::net {
namespace {

bool tokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool methodToken(std::string_view method) { return !method.empty() && std::ranges::all_of(method, tokenCharacter); }

// A header value that could end its line early would let a caller's text forge further headers.
bool headerSafe(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

// Empty when the part is absent or cannot be read. libcurl allocates the text, so it is copied and
// then released with curl_free.
std::string urlPart(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

bool addHeader(std::unique_ptr<curl_slist, HeaderCleanup>& headers, const std::string& line) {
  curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
  // A failed append leaves the old list untouched and still owned by `headers`.
  if (grown == nullptr) return false;
  (void)headers.release();  // the grown list starts with the same node
  headers.reset(grown);
  return true;
}

}  // namespace

std::expected<TransferPlan, Failure> planTransfer(const Context& context, const Client& client,
                                                  const Outgoing& outgoing) {
  using std::unexpected;
  if (!methodToken(outgoing.method)) return unexpected(Failure::malformed);
  TransferPlan plan{.outgoing = &outgoing, .method = std::string(outgoing.method), .url = {curl_url(), {}}};
  if (plan.url == nullptr) return unexpected(Failure::noAnswer);
  std::string urlText(outgoing.url);
  // An embedded NUL would silently cut the URL short at c_str(). The flag lets unknown schemes
  // parse, so they fail below as noAnswer, not here as malformed.
  if (urlText.find('\0') != std::string::npos ||
      curl_url_set(plan.url.get(), CURLUPART_URL, urlText.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return unexpected(Failure::malformed);
  }

  // Tested after the method and URL, so a malformed request is reported as such even when the
  // context has ended.
  if (context.done()) return unexpected(Failure::noAnswer);
  std::string scheme = urlPart(plan.url.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return unexpected(Failure::noAnswer);
  if (!headerSafe(outgoing.bearerToken)) return unexpected(Failure::noAnswer);
  if (outgoing.basic && (!headerSafe(outgoing.basic->user) || !headerSafe(outgoing.basic->password))) {
    return unexpected(Failure::noAnswer);
  }

  // A name with nothing after the colon makes libcurl leave out the header it would add itself.
  bool built = addHeader(plan.headers, "Content-Type: application/json") && addHeader(plan.headers, "Accept:") &&
               addHeader(plan.headers, "Expect:");
  if (!outgoing.bearerToken.empty()) {
    built = built && addHeader(plan.headers, "Authorization: Bearer " + std::string(outgoing.bearerToken));
  }
  if (!built) return unexpected(Failure::noAnswer);

  unsigned port = 0;
  std::string portText = urlPart(plan.url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  std::from_chars(portText.data(), portText.data() + portText.size(), port);
  plan.proxy = proxyFor(scheme, urlPart(plan.url.get(), CURLUPART_HOST), port, client.options().proxy);

  const auto now = Context::Clock::now();
  plan.end = now + client.timeLimit();
  // The earlier bound wins: a 30 s limit with a deadline 10 s away gives a timeLimit of 10 s.
  if (auto deadline = context.deadline(); deadline && *deadline < plan.end) plan.end = *deadline;
  plan.timeLimit = plan.end - now;
  return plan;
}

}  // namespace korva::net
