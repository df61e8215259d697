// JSON-RPC: the answer envelope read for its "result", and the request envelope, whose writing must
// read back as the same request whatever the method and parameters.
#include <cstddef>
#include <cstdint>

#include "json/utf8.hpp"
#include "json_round_trip.hpp"
#include "participant/local_api.hpp"

using namespace korva;

namespace {

// The input cut at NUL bytes: the method, then the parameters.
participant::RpcRequest requestOf(std::string_view text) {
  participant::RpcRequest request;
  std::size_t end = text.find('\0');
  request.Method = utf8::valid(text.substr(0, end));
  while (end != std::string_view::npos) {
    text.remove_prefix(end + 1);
    end = text.find('\0');
    request.Params.push_back(utf8::valid(text.substr(0, end)));
  }
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);
  (void)participant::rpcResult(text);

  const participant::RpcRequest request = requestOf(text);
  auto back = json::decode<participant::RpcRequest>(json::encode(request));
  fuzz::require(back.has_value(), "a written request reads back");
  fuzz::require(back->JsonRPC == "2.0" && back->ID == 1 && back->Method == request.Method &&
                    back->Params == request.Params,
                "a written request reads back the same");
  return 0;
}
