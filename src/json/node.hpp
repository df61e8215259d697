#pragma once
// A parsed JSON value that keeps what the typed decoder needs and a generic DOM would lose:
// object members in document order with repeats kept, and every number's literal text.
#include <string>
#include <vector>

namespace korva::json {

struct Node {
  enum class Kind { null, boolean, number, string, array, object };

  struct Member;

  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;  // a string's decoded bytes, or a number's literal as written
  std::vector<Node> items;
  std::vector<Member> members;

  bool isNull() const noexcept { return kind == Kind::null; }
};

// An object's member. A plain record rather than std::pair: pair's constructors ask whether Node is
// default-constructible while Node is still being defined, which clang refuses.
struct Node::Member {
  std::string key;
  Node value;
};

}  // namespace korva::json
