/*
 * Turns JSON text into plain strings with Boost.JSON and answers lookups from them. A record keeps
 * the text of the whole object and of each member, so reading a nested object means parsing its
 * stored text again. The functions that take a whole wallet answer parse without throwing and give
 * an empty result when the outer type is wrong.
 */
#include "e2e/record.hpp"

#include <boost/json.hpp>
#include <stdexcept>

namespace korva::e2e {

Record Record::parse(std::string_view json) {
  const boost::json::value value = boost::json::parse(json);
  Record record;
  record.json_ = boost::json::serialize(value);
  for (const auto& [key, member] : value.as_object()) {
    record.members_.emplace(key, boost::json::serialize(member));
    // A string member lands in both maps: "32" is kept with its quotes in members_ and without
    // them here, so json() tells it from the number 32 while text() does not.
    if (member.is_string()) record.strings_.emplace(key, std::string(member.as_string()));
  }
  return record;
}

std::string Record::text(std::string_view key) const {
  if (auto string = strings_.find(key); string != strings_.end()) return string->second;
  auto member = members_.find(key);
  // A string member whose characters are "absent" reads the same as a missing one; contains() or
  // json() tells them apart.
  return member == members_.end() ? "absent" : member->second;
}

std::optional<std::string> Record::json(std::string_view key) const {
  auto member = members_.find(key);
  if (member == members_.end()) return std::nullopt;
  return member->second;
}

Record Record::at(std::string_view key) const {
  auto member = members_.find(key);
  if (member == members_.end()) throw std::out_of_range("no member " + std::string(key));
  return parse(member->second);
}

std::vector<Record> reportsIn(std::string_view answer) {
  std::vector<Record> out;
  boost::system::error_code ec;
  const boost::json::value all = boost::json::parse(answer, ec);
  if (ec || !all.is_array()) return out;
  for (const auto& entry : all.as_array()) {
    // Only the outer array is checked leniently; an entry without a "report" object throws.
    out.push_back(Record::parse(boost::json::serialize(entry.as_object().at("report"))));
  }
  return out;
}

std::size_t arrayLengthIn(std::string_view answer, std::string_view key) {
  boost::system::error_code ec;
  const boost::json::value all = boost::json::parse(answer, ec);
  if (ec || !all.is_object()) return 0;
  const auto* member = all.as_object().if_contains(key);
  return member != nullptr && member->is_array() ? member->as_array().size() : 0;
}

bool aProofIsAcceptedIn(std::string_view answer) {
  boost::system::error_code ec;
  const boost::json::value all = boost::json::parse(answer, ec);
  if (ec || !all.is_array()) return false;
  for (const auto& entry : all.as_array()) {
    const auto* valid = entry.as_object().if_contains("rewardProofValid");
    if (valid != nullptr && valid->is_bool() && valid->as_bool()) return true;
  }
  return false;
}

}  // namespace korva::e2e
