#include "net/transfer_options.hpp"

#include "core/timeout.hpp"
#include "net/system_trust.hpp"

namespace korva::net {
namespace {

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t length = size * count;
  return readHeadLine(*static_cast<AnswerProgress*>(user), std::string_view(data, length)) ? length : 0;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t length = size * count;
  return readBodyChunk(*static_cast<AnswerProgress*>(user), std::string_view(data, length)) ? length : 0;
}

// Sets options one by one and remembers the first that the library refuses; later ones are skipped.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}

  template <class Value>
  void set(CURLoption option, std::string_view name, Value value) {
    if (refused_.empty() && curl_easy_setopt(easy_, option, value) != CURLE_OK) refused_ = name;
  }
  void require(bool done, std::string_view name) {
    if (refused_.empty() && !done) refused_ = name;
  }
  std::expected<void, std::string_view> outcome() const {
    if (refused_.empty()) return {};
    return std::unexpected(refused_);
  }

 private:
  CURL* easy_;
  std::string_view refused_;
};

#define KORVA_SET(setter, option, value) (setter).set(option, #option, value)

}  // namespace

std::expected<void, std::string_view> setTransferOptions(CURL* easy, const TransferPlan& plan,
                                                         const ClientOptions& options, AnswerProgress& progress) {
  const Outgoing& outgoing = *plan.outgoing;
  OptionSetter setter(easy);
  KORVA_SET(setter, CURLOPT_CURLU, plan.url.get());
  KORVA_SET(setter, CURLOPT_PROTOCOLS_STR, "http,https");
  KORVA_SET(setter, CURLOPT_FOLLOWLOCATION, 0L);
  KORVA_SET(setter, CURLOPT_HTTPHEADER, plan.headers.get());
  KORVA_SET(setter, CURLOPT_HEADERFUNCTION, onHeader);
  KORVA_SET(setter, CURLOPT_HEADERDATA, &progress);
  KORVA_SET(setter, CURLOPT_WRITEFUNCTION, onBody);
  KORVA_SET(setter, CURLOPT_WRITEDATA, &progress);
  KORVA_SET(setter, CURLOPT_TIMEOUT_MS, long{timeoutMilliseconds(plan.timeLimit, 1)});
  KORVA_SET(setter, CURLOPT_PROXY, plan.proxy.c_str());
  // An explicit (empty) exception list keeps libcurl from consulting no_proxy itself.
  KORVA_SET(setter, CURLOPT_NOPROXY, "");
  KORVA_SET(setter, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Giving up must not wait for a name lookup still running on libcurl's resolver thread, or a slow
  // resolver would outlast both the time limit and a cancellation.
  KORVA_SET(setter, CURLOPT_QUICK_EXIT, 1L);
  if (plan.method == "GET" && !outgoing.body) {
    KORVA_SET(setter, CURLOPT_HTTPGET, 1L);
  } else {
    KORVA_SET(setter, CURLOPT_CUSTOMREQUEST, plan.method.c_str());
  }
  if (outgoing.body || plan.method == "POST" || plan.method == "PUT" || plan.method == "PATCH") {
    // A bodiless POST still says "Content-Length: 0", which some servers insist on.
    std::string_view body = outgoing.body.value_or(std::string_view{});
    KORVA_SET(setter, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    KORVA_SET(setter, CURLOPT_POSTFIELDS, body.data());
  }
  const std::string& caFile = options.trust.caFile;
  const std::string& caDirectory = options.trust.caDirectory;
  if (caFile.empty() && caDirectory.empty()) setter.require(useSystemTrust(easy), "the system trust store");
  if (!caFile.empty()) KORVA_SET(setter, CURLOPT_CAINFO, caFile.c_str());
  if (!caDirectory.empty()) KORVA_SET(setter, CURLOPT_CAPATH, caDirectory.c_str());
  if (outgoing.basic) {
    KORVA_SET(setter, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    KORVA_SET(setter, CURLOPT_USERNAME, outgoing.basic->user.c_str());
    KORVA_SET(setter, CURLOPT_PASSWORD, outgoing.basic->password.c_str());
  }
  return setter.outcome();
}

#undef KORVA_SET

}  // namespace korva::net
