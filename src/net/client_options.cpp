#include "net/client_options.hpp"

#include <string_view>

namespace korva::net {
namespace {

// The value of the first of `names` that is set and not empty; the first entry of a name counts,
// as getenv would answer.
std::string firstSet(std::span<const std::string> environment, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    for (const std::string& entry : environment) {
      if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
        std::string value = entry.substr(name.size() + 1);
        if (!value.empty()) return value;
        break;
      }
    }
  }
  return {};
}

}  // namespace

ClientOptions clientOptions(std::span<const std::string> environment) {
  return {
      .trust = {.caFile = firstSet(environment, {"SSL_CERT_FILE"}), .caDirectory = firstSet(environment, {"SSL_CERT_DIR"})},
      .proxy = {.httpsProxy = firstSet(environment, {"HTTPS_PROXY", "https_proxy"}),
                .httpProxy = firstSet(environment, {"HTTP_PROXY", "http_proxy"}),
                .noProxy = firstSet(environment, {"NO_PROXY", "no_proxy"})},
  };
}

}  // namespace korva::net
