#include "net/transfer.hpp"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>

#include "net/handles.hpp"
#include "net/proxy.hpp"
#include "net/system_trust.hpp"

namespace korva::net {

namespace {

using Clock = Context::Clock;

bool tokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool methodToken(std::string_view method) { return !method.empty() && std::ranges::all_of(method, tokenCharacter); }

// A header value that could end its line early would let a caller's text forge further headers.
bool headerSafe(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

bool redirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;

  std::string part(CURLUPart which, unsigned flags = 0) const {
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
  }
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  bool add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) return false;
    list = grown;
    return true;
  }
};

// What the callbacks learn while the answer arrives.
struct Progress {
  std::string body;
  bool oversize = false;
  int status = 0;         // of the head being read
  bool location = false;  // that head names a location
  bool headDone = false;  // a final (non-1xx) head has ended: failures from here on are body failures
  bool redirect = false;  // refused without reading its body
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& progress = *static_cast<Progress*>(user);
  std::size_t length = size * count;
  std::string_view line(data, length);
  if (progress.headDone) return length;  // trailers of a chunked body
  if (line.starts_with("HTTP/")) {
    progress.status = 0;
    progress.location = false;
    if (std::size_t space = line.find(' '); space != std::string_view::npos) {
      std::string_view code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), progress.status);
    }
  } else if (line == "\r\n" || line == "\n") {
    if (progress.status >= 100 && progress.status < 200) return length;  // an interim answer
    progress.headDone = true;
    if (redirectStatus(progress.status) && progress.location) {
      progress.redirect = true;
      return 0;  // ends the transfer before any of the redirect's body is read
    }
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    bool blank = value.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (equalsIgnoringCase(line.substr(0, colon), "location") && !blank) progress.location = true;
  }
  return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& progress = *static_cast<Progress*>(user);
  std::size_t length = size * count;
  std::size_t room = kLargestBody + 1 - progress.body.size();
  progress.body.append(data, std::min(length, room));
  if (progress.body.size() > kLargestBody) {
    progress.oversize = true;
    return 0;  // one byte past the limit tells an oversized answer; reading more would only waste time
  }
  return length;
}

long milliseconds(Clock::duration duration) {
  auto count = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
  return static_cast<long>(std::clamp<decltype(count)>(count, 1, INT_MAX));
}

}  // namespace

std::expected<Answer, Failure> transfer(const Context& context, Client& client, const Outgoing& outgoing) {
  using std::unexpected;
  if (!methodToken(outgoing.method)) return unexpected(Failure::malformed);
  UrlHandle url;
  if (url.handle == nullptr) return unexpected(Failure::noAnswer);
  std::string urlText(outgoing.url);
  if (urlText.find('\0') != std::string::npos ||
      curl_url_set(url.handle, CURLUPART_URL, urlText.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return unexpected(Failure::malformed);
  }

  if (context.done()) return unexpected(Failure::noAnswer);
  std::string scheme = url.part(CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return unexpected(Failure::noAnswer);
  if (!headerSafe(outgoing.bearerToken)) return unexpected(Failure::noAnswer);
  Client::Handles* handles = client.handles();
  if (handles == nullptr || handles->easy == nullptr || handles->multi == nullptr) {
    return unexpected(Failure::noAnswer);
  }
  CURL* easy = handles->easy;
  CURLM* multi = handles->multi;

  HeaderList headers;
  bool built = headers.add("Content-Type: application/json") && headers.add("Accept:") && headers.add("Expect:");
  if (!outgoing.bearerToken.empty()) built = built && headers.add("Authorization: Bearer " + std::string(outgoing.bearerToken));
  if (!built) return unexpected(Failure::noAnswer);

  unsigned port = 0;
  std::string portText = url.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  std::from_chars(portText.data(), portText.data() + portText.size(), port);
  std::string proxy = proxyFor(scheme, url.part(CURLUPART_HOST), port, client.options().proxy);

  auto now = Clock::now();
  auto end = now + client.timeLimit();
  if (auto deadline = context.deadline(); deadline && *deadline < end) end = *deadline;

  // Options are set afresh for every exchange; the reset keeps live connections for reuse.
  curl_easy_reset(easy);
  Progress progress;
  std::string method(outgoing.method);
  const std::string& caFile = client.options().trust.caFile;
  const std::string& caDirectory = client.options().trust.caDirectory;
  bool sendsNoBody = !outgoing.body && method != "POST" && method != "PUT" && method != "PATCH";
  bool set = curl_easy_setopt(easy, CURLOPT_CURLU, url.handle) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_HEADERDATA, &progress) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_WRITEDATA, &progress) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds(end - now)) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK &&
             // An explicit (empty) exception list keeps libcurl from consulting no_proxy itself.
             curl_easy_setopt(easy, CURLOPT_NOPROXY, "") == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
             // Giving up must not wait for a name lookup still running on libcurl's resolver thread,
             // or a slow resolver would outlast both the time limit and a cancellation.
             curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
  if (method == "GET" && !outgoing.body) {
    set = set && curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  } else {
    set = set && curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
  }
  if (!sendsNoBody) {
    // A bodiless POST still says "Content-Length: 0", which some servers insist on.
    std::string_view body = outgoing.body.value_or(std::string_view{});
    set = set && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
          curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
  }
  if (caFile.empty() && caDirectory.empty()) set = set && useSystemTrust(easy);
  if (!caFile.empty()) set = set && curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str()) == CURLE_OK;
  if (!caDirectory.empty()) set = set && curl_easy_setopt(easy, CURLOPT_CAPATH, caDirectory.c_str()) == CURLE_OK;
  if (outgoing.basic) {
    set = set && headerSafe(outgoing.basic->user) && headerSafe(outgoing.basic->password) &&
          curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) == CURLE_OK &&
          curl_easy_setopt(easy, CURLOPT_USERNAME, outgoing.basic->user.c_str()) == CURLE_OK &&
          curl_easy_setopt(easy, CURLOPT_PASSWORD, outgoing.basic->password.c_str()) == CURLE_OK;
  }
  if (!set || curl_multi_add_handle(multi, easy) != CURLM_OK) {
    curl_easy_reset(easy);
    return unexpected(Failure::noAnswer);
  }

  bool finished = false;
  CURLcode result = CURLE_OK;
  {
    std::atomic<bool> cancelled = false;
    Context::Registration wake = context.onCancel([&cancelled, multi] {
      cancelled = true;
      curl_multi_wakeup(multi);
    });
    while (!finished && !cancelled) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
          finished = true;
          result = message->data.result;
        }
      }
      if (finished || running == 0) break;
      // Our own bound as well as libcurl's: the deadline holds even if a timer inside the library slips.
      auto left = end - Clock::now();
      if (left <= Clock::duration::zero()) break;
      if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(milliseconds(left)), nullptr) != CURLM_OK) break;
    }
  }  // from here on no cancellation touches the multi handle
  long status = 0;
  if (finished && result == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_multi_remove_handle(multi, easy);
  // The reset drops the pointers into this frame (progress, headers, the URL) that the handle still holds.
  curl_easy_reset(easy);

  if (progress.redirect) return unexpected(Failure::noAnswer);
  if (progress.oversize) return unexpected(Failure::badBody);
  if (!finished || result != CURLE_OK) return unexpected(progress.headDone ? Failure::badBody : Failure::noAnswer);
  return Answer{.status = static_cast<int>(status), .body = std::move(progress.body)};
}

}  // namespace korva::net
