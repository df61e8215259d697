#pragma once
// An injected failure of one endpoint, as a plain value: the status it answers and, optionally, an
// error body padded to a given size (to show a companion an answer larger than it accepts).
#include <boost/json/value.hpp>
#include <cstddef>
#include <optional>

#include "wallet/http_types.hpp"

namespace korva::wallet {

struct Fault {
  int status = 0;  // 0: none
  std::size_t bodyBytes = 0;  // 0: the plain error body
};

// A status (100 to 599, or 0 to clear), or {"status": N, "bodyBytes": M} with M up to 1 MiB.
std::optional<Fault> parseFault(const boost::json::value& value);
// A status alone as a number, else the object form.
boost::json::value describe(const Fault& fault);
// {"error":"injected failure"} with the fault's status, padded with spaces to `bodyBytes` (still one
// JSON value); a redirect status names a location, so a client sees a real redirect.
HttpResponse injectedFailure(const Fault& fault);

}  // namespace korva::wallet
