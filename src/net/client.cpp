#include "net/client.hpp"

#include <utility>

#include "net/handles.hpp"

namespace korva::net {

namespace {

// libcurl wants its process-wide initialisation exactly once before the first handle and not
// concurrently with other libcurl calls; a function-local static gives both without a global.
bool curlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

Client::Handles::Handles() {
  if (!curlReady()) return;
  easy = curl_easy_init();
  multi = curl_multi_init();
}

Client::Handles::~Handles() {
  if (easy) curl_easy_cleanup(easy);
  if (multi) curl_multi_cleanup(multi);
}

Client::Client(std::chrono::milliseconds timeLimit, ClientOptions options)
    : timeLimit_(timeLimit), options_(std::move(options)), handles_(std::make_unique<Handles>()) {}

Client::Client(Client&& other) noexcept = default;
Client& Client::operator=(Client&& other) noexcept = default;
Client::~Client() = default;

Client client(std::chrono::milliseconds timeLimit, ClientOptions options) { return Client(timeLimit, std::move(options)); }

}  // namespace korva::net
