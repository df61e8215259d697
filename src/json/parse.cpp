#include "json/parse.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include "core/patterns.hpp"
#include "core/wipe.hpp"

namespace korva::json {
namespace {

using boost::json::string_view;
using boost::system::error_code;

// Builds a Node tree from the parser's events. Containers under construction live on `open`.
class TreeBuilder {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  Node root;

  // A text may hold a secret: the pieces of a value split across parts gather in one buffer, made
  // large enough for the whole text at once so that no outgrown copy is left behind, and wiped.
  void reserve(std::size_t size) { pending_.reserve(size); }
  ~TreeBuilder() { wipe(pending_); }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) { return open_(Node::Kind::array); }
  bool on_array_end(std::size_t, error_code&) { return close_(); }
  bool on_object_begin(error_code&) { return open_(Node::Kind::object); }
  bool on_object_end(std::size_t, error_code&) { return close_(); }
  bool on_string_part(string_view s, std::size_t, error_code&) { return pending_.append(s.data(), s.size()), true; }
  bool on_string(string_view s, std::size_t, error_code&) {
    Node node{.kind = Node::Kind::string};
    node.text = takePending_(s);
    return place_(std::move(node));
  }
  bool on_key_part(string_view s, std::size_t, error_code&) { return pending_.append(s.data(), s.size()), true; }
  bool on_key(string_view s, std::size_t, error_code&) {
    key_ = takePending_(s);
    return true;
  }
  bool on_number_part(string_view s, error_code&) { return pending_.append(s.data(), s.size()), true; }
  bool on_int64(std::int64_t, string_view s, error_code&) { return number_(s); }
  bool on_uint64(std::uint64_t, string_view s, error_code&) { return number_(s); }
  bool on_double(double, string_view s, error_code&) { return number_(s); }
  bool on_bool(bool b, error_code&) { return place_(Node{.kind = Node::Kind::boolean, .boolean = b}); }
  bool on_null(error_code&) { return place_(Node{}); }
  bool on_comment_part(string_view, error_code&) { return false; }
  bool on_comment(string_view, error_code&) { return false; }

 private:
  std::vector<Node> open_stack_;
  std::vector<std::string> open_keys_;
  std::string key_;
  std::string pending_;

  std::string takePending_(string_view last) {
    if (pending_.empty()) return std::string(last.data(), last.size());
    pending_.append(last.data(), last.size());
    std::string whole = pending_;
    pending_.clear();
    return whole;
  }
  bool number_(string_view last) {
    Node node{.kind = Node::Kind::number};
    node.text = takePending_(last);
    return place_(std::move(node));
  }
  bool open_(Node::Kind kind) {
    open_keys_.push_back(std::exchange(key_, {}));
    open_stack_.push_back(Node{.kind = kind});
    return true;
  }
  bool close_() {
    Node done = std::move(open_stack_.back());
    open_stack_.pop_back();
    key_ = std::move(open_keys_.back());
    open_keys_.pop_back();
    return place_(std::move(done));
  }
  bool place_(Node node) {
    if (open_stack_.empty()) {
      root = std::move(node);
    } else if (Node& parent = open_stack_.back(); parent.kind == Node::Kind::array) {
      parent.items.push_back(std::move(node));
    } else {
      parent.members.push_back({std::exchange(key_, {}), std::move(node)});
    }
    return true;
  }
};

boost::json::parse_options options() {
  boost::json::parse_options o;
  o.max_depth = kMaxDepth;
  o.allow_invalid_utf8 = true;  // kept as bytes here; readers and the writer turn them into U+FFFD
  return o;
}

// The code unit of a "\uXXXX" escape at `at`, or -1.
long escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int digit = patterns::hexDigitValue(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Boost's parser refuses an escaped UTF-16 surrogate that is not part of a pair, although the text is
// valid JSON; such an escape reads as U+FFFD. The replacement escape has the same length, so
// nothing else in the text moves. Returns the text unchanged when it holds no such escape.
// A backslash can stand only inside strings in valid JSON, so no string tracking is needed: an
// escape is a backslash preceded by an even run of backslashes.
std::string_view replaceLoneSurrogates(std::string_view text, std::string& storage) {
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
    std::size_t run = 0;
    while (run < at && text[at - run - 1] == '\\') ++run;
    if (run % 2 != 0) continue;  // the backslash is itself escaped
    long unit = escapedUnit(text, at);
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    long next = escapedUnit(text, at + 6);
    if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      at += 11;  // a proper pair: skip its low half too
      continue;
    }
    if (storage.empty()) storage.assign(text);
    storage.replace(at, 6, "\\ufffd");
    text = storage;
  }
  return text;
}

bool blank(std::string_view rest) {
  return rest.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

Result<Node> parse(std::string_view text) {
  std::string repaired;
  struct WipeRepaired {
    std::string& text;
    ~WipeRepaired() { wipe(text); }
  } wipeRepaired{repaired};
  text = replaceLoneSurrogates(text, repaired);
  boost::json::basic_parser<TreeBuilder> parser(options());
  parser.handler().reserve(text.size());
  error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec || !parser.done() || !blank(text.substr(used))) return fail(kMalformed);
  return std::move(parser.handler().root);
}

}  // namespace korva::json
