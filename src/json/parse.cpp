#include "json/parse.hpp"

#include <boost/json/basic_parser_impl.hpp>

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
    pending_.append(last.data(), last.size());
    return std::exchange(pending_, {});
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
      parent.members.emplace_back(std::exchange(key_, {}), std::move(node));
    }
    return true;
  }
};

boost::json::parse_options options() {
  boost::json::parse_options o;
  o.max_depth = 10000;
  o.allow_invalid_utf8 = true;  // kept as bytes here; readers and the writer turn them into U+FFFD
  return o;
}

bool blank(std::string_view rest) {
  return rest.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

Result<Node> parse(std::string_view text) {
  boost::json::basic_parser<TreeBuilder> parser(options());
  error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec || !parser.done() || !blank(text.substr(used))) return fail(kMalformed);
  return std::move(parser.handler().root);
}

}  // namespace korva::json
