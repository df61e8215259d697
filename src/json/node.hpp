#pragma once
// A parsed JSON value that keeps what the typed decoder needs and a generic DOM would lose:
// object members in document order with repeats kept, and every number's literal text.
#include <string>
#include <utility>
#include <vector>

namespace korva::json {

struct Node {
  enum class Kind { null, boolean, number, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;  // a string's decoded bytes, or a number's literal as written
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;

  bool isNull() const noexcept { return kind == Kind::null; }
};

}  // namespace korva::json
