#pragma once
// A JSON object read back in an end-to-end test (a report the wallet received, a status line, an
// operator-plane answer), member by member as text. Boost.JSON stays in record.cpp, out of the many
// tests that only compare a few members.
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korva::e2e {

class Record {
 public:
  // The object `json` holds; throws when it is no JSON object.
  static Record parse(std::string_view json);

  // A member as a test compares it: "absent", "null", a string's characters, else its JSON text.
  std::string text(std::string_view key) const;
  // A member's JSON text ("\"32\"" for a string, "32" for a number), or none when absent.
  std::optional<std::string> json(std::string_view key) const;
  // A member that is itself an object; throws when it is not.
  Record at(std::string_view key) const;
  bool contains(std::string_view key) const { return members_.contains(key); }
  // The whole object's JSON text.
  const std::string& json() const { return json_; }

 private:
  std::map<std::string, std::string, std::less<>> members_;  // each member's JSON text
  std::map<std::string, std::string, std::less<>> strings_;  // the string members' characters
  std::string json_;
};

inline std::ostream& operator<<(std::ostream& out, const Record& record) { return out << record.json(); }

// The reports in the wallet's GET /admin/reports answer, each the companion's body as sent; none when
// the answer is no array of entries.
std::vector<Record> reportsIn(std::string_view answer);
// The length of the array at member `key` of the object `answer` holds; 0 when there is none.
std::size_t arrayLengthIn(std::string_view answer, std::string_view key);
// Whether an entry of that answer says the wallet accepted its reward proof.
bool aProofIsAcceptedIn(std::string_view answer);

}  // namespace korva::e2e
