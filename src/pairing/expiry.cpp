/*
 * Turns an invitation's expiry value into an Instant that can be compared with the present.
 * `expiry` chooses by JSON kind: null and integers go through fromMillis, strings through
 * parseRfc3339. Each way of building an Instant here keeps nanos between 0 and 999,999,999,
 * because the defaulted comparison looks at seconds first and then nanos.
 */
#include "pairing/expiry.hpp"

#include <chrono>

#include "json/decode.hpp"

namespace korva::pairing {
namespace {

// Reads exactly `count` decimal digits at `at`.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

Instant Instant::fromMillis(std::int64_t millis) {
  std::int64_t seconds = millis / 1000;
  std::int64_t rest = millis % 1000;
  // Division truncates toward zero, so a negative remainder borrows one second: -1 ms becomes
  // second -1 with 999,000,000 nanos.
  if (rest < 0) {
    rest += 1000;
    seconds -= 1;
  }
  return {seconds, static_cast<std::int32_t>(rest * 1'000'000)};
}

Instant Instant::now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // floor, unlike a truncating cast, keeps the remainder non-negative before 1970 too.
  auto whole = std::chrono::floor<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
  return {whole.count(), static_cast<std::int32_t>(nanos.count())};
}

Result<Instant> parseRfc3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  // The length test must precede text[4]: it guarantees that the fixed positions up to 18 exist.
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return fail(kInvalidDateTime);
  }
  std::size_t at = 19;
  std::int32_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    std::size_t first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    std::size_t count = at - first;
    if (count == 0 || count > 9) return fail(kInvalidDateTime);
    // Pads the fraction on the right to nine digits, so ".5" becomes 500,000,000.
    for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < count ? text[first + i] - '0' : 0);
  }
  std::int64_t offsetSeconds = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int offsetHours, offsetMinutes;
    // `digits` checks its own bounds, but the colon's position needs a separate test before it is
    // indexed.
    if (!digits(text, at + 1, 2, offsetHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return fail(kInvalidDateTime);
    }
    // Subtracted below to reach UTC: "+02:00" gives 7200, so 10:00:00 becomes 08:00:00.
    offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return fail(kInvalidDateTime);
  }
  // Text left over after the offset fails the whole value.
  if (at != text.size()) return fail(kInvalidDateTime);

  using namespace std::chrono;
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  // ok() refuses days the month lacks, such as 30 February; a leap second written as 60 is refused
  // too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return fail(kInvalidDateTime);
  std::int64_t days = sys_days(date).time_since_epoch().count();
  std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
  return Instant{seconds, nanos};
}

Result<Instant> expiry(const json::Raw& value) {
  if (!value.node) return fail(kInvalidExpiry);
  const json::Node& node = *value.node;
  std::int64_t millis = 0;
  // A null leaves millis at 0. A number that does not decode as an integer falls through to
  // kInvalidExpiry.
  if (node.isNull() || (node.kind == json::Node::Kind::number && json::decodeInto(node, millis))) {
    return Instant::fromMillis(millis);
  }
  if (node.kind == json::Node::Kind::string) return parseRfc3339(node.text);
  return fail(kInvalidExpiry);
}

}  // namespace korva::pairing
