// The invitation's expiry: RFC 3339 text and whole milliseconds. An accepted date-time is written
// back in UTC with all nine fraction digits and reads back as the same instant; "Z" and "+00:00"
// name the same instant.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "json/parse.hpp"
#include "json_round_trip.hpp"
#include "pairing/expiry.hpp"

using namespace korva;

namespace {

// "YYYY-MM-DDThh:mm:ss.nnnnnnnnnZ", or nothing for a year outside 0 to 9999.
std::optional<std::string> utcText(const pairing::Instant& instant) {
  using namespace std::chrono;
  const sys_seconds at{seconds(instant.seconds)};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{at - day};
  const int y = static_cast<int>(date.year());
  if (y < 0 || y > 9999) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%09dZ", y, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()), instant.nanos);
  return std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);
  if (auto node = json::parse(text)) {
    if (auto instant = pairing::expiry(json::Raw{*node})) {
      fuzz::require(instant->nanos >= 0 && instant->nanos < 1'000'000'000, "an expiry's fraction is in range");
    }
  }
  auto instant = pairing::parseRfc3339(text);
  if (!instant) return 0;
  fuzz::require(instant->nanos >= 0 && instant->nanos < 1'000'000'000, "a date-time's fraction is in range");
  if (auto utc = utcText(*instant)) {
    auto back = pairing::parseRfc3339(*utc);
    fuzz::require(back && *back == *instant, "a date-time written in UTC reads back the same");
  }
  if (text.ends_with('Z')) {
    std::string offset(text.substr(0, text.size() - 1));
    offset += "+00:00";
    auto same = pairing::parseRfc3339(offset);
    fuzz::require(same && *same == *instant, "Z and +00:00 are the same instant");
  }
  return 0;
}
