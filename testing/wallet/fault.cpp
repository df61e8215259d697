/*
 * Turns an operator's JSON into a Fault, back into JSON, and into the HTTP answer a companion
 * gets. The functions keep no state; status 0 means no fault, and callers test for it before they
 * ask for injectedFailure.
 */
#include "wallet/fault.hpp"

#include <boost/json/object.hpp>


namespace korva::wallet {

namespace {

constexpr std::string_view kInjected = "injected failure";
constexpr std::size_t kLargestBody = 1024 * 1024;
constexpr std::string_view kMovedPath = "/api/wallet/nodes/moved";

bool validStatus(std::int64_t status) { return status == 0 || (status >= 100 && status <= 599); }

}  // namespace

std::optional<Fault> parseFault(const boost::json::value& value) {
  if (value.is_int64()) {
    // The range is checked on the 64-bit value, before the cast to int could wrap 4294967799 to
    // 503.
    if (!validStatus(value.as_int64())) return std::nullopt;
    return Fault{.status = static_cast<int>(value.as_int64())};
  }
  if (!value.is_object()) return std::nullopt;
  const auto& object = value.as_object();
  const auto* status = object.if_contains("status");
  const auto* bytes = object.if_contains("bodyBytes");
  if (status == nullptr || !status->is_int64() || !validStatus(status->as_int64())) return std::nullopt;
  Fault fault{.status = static_cast<int>(status->as_int64())};
  if (bytes != nullptr) {
    // 1048576 is the largest size accepted; a negative or larger one refuses the whole fault
    // instead of being clamped.
    if (!bytes->is_int64() || bytes->as_int64() < 0 || static_cast<std::uint64_t>(bytes->as_int64()) > kLargestBody) {
      return std::nullopt;
    }
    fault.bodyBytes = static_cast<std::size_t>(bytes->as_int64());
  }
  return fault;
}

boost::json::value describe(const Fault& fault) {
  if (fault.bodyBytes == 0) return fault.status;
  return boost::json::object{{"status", fault.status}, {"bodyBytes", fault.bodyBytes}};
}

HttpResponse injectedFailure(const Fault& fault) {
  HttpResponse response = errorResponse(fault.status, kInjected);
  // The plain body has 28 bytes, so bodyBytes 100 adds 72 spaces, while 10 adds none and cuts
  // nothing.
  if (response.body.size() < fault.bodyBytes) response.body.append(fault.bodyBytes - response.body.size(), ' ');
  if (fault.status >= 300 && fault.status < 400) response.headers.emplace_back("Location", std::string(kMovedPath));
  return response;
}

}  // namespace korva::wallet
