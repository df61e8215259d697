#pragma once
// The invitation's expiry instant: whole milliseconds since 1970-01-01T00:00:00 UTC as a JSON
// integer, or an RFC 3339 date-time as a JSON string.
#include <compare>
#include <cstdint>

#include "core/error.hpp"
#include "json/schema.hpp"

namespace korva::pairing {

inline constexpr std::string_view kInvalidExpiry = "invalid invitation expiry";
inline constexpr std::string_view kInvalidDateTime = "invalid rfc 3339 date-time";

// A point in UTC time with nanosecond precision and the whole range of millisecond counts.
struct Instant {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00 UTC; negative before it
  std::int32_t nanos = 0;    // 0 to 999,999,999

  static Instant fromMillis(std::int64_t millis);
  static Instant now();
  Instant plusSeconds(std::int64_t s) const { return {seconds + s, nanos}; }
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// A JSON null reads as 0, the start of 1970; a missing member, a fraction or any other JSON type fails.
Result<Instant> expiry(const json::Raw& value);

// "2026-12-15T10:00:00Z", "2026-12-15T10:00:00.5+02:00": date, "T", time with seconds, an optional
// fraction of one to nine digits, then "Z" or a "+hh:mm" / "-hh:mm" offset.
Result<Instant> parseRfc3339(std::string_view text);

}  // namespace korva::pairing
