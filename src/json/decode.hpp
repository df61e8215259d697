#pragma once
// Typed decoding. Object members are matched to fields by key, falling back to a key that differs
// only in letter case; unknown members are ignored; a repeated member overrides the earlier one
// (a repeated object merges into the earlier one, field by field); null leaves a field as it was.
// A value of the wrong JSON type, a fraction or exponent for an integer, a negative number for an
// unsigned field and a number outside the field's range fail.
#include <charconv>
#include <concepts>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "json/parse.hpp"
#include "json/schema.hpp"
#include "json/utf8.hpp"

namespace korva::json {

inline constexpr std::string_view kWrongType = "json value does not fit its field";

// Key comparison with simple case folding; the keys of records are ASCII, and besides ASCII letters
// only KELVIN SIGN (folds to k) and LATIN SMALL LETTER LONG S (folds to s) fold onto them.
bool keysFold(std::string_view documentKey, std::string_view fieldKey) noexcept;

Status decodeInto(const Node& node, std::string& out);
Status decodeInto(const Node& node, bool& out);
Status decodeInto(const Node& node, Raw& out);

template <std::integral T>
  requires(!std::same_as<T, bool>)
Status decodeInto(const Node& node, T& out) {
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::number) return fail(kWrongType);
  const std::string& literal = node.text;
  if (literal.find_first_of(".eE") != std::string::npos) return fail(kWrongType);
  if constexpr (std::is_unsigned_v<T>) {
    if (literal.starts_with('-')) return fail(kWrongType);
  }
  T value{};
  auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (ec != std::errc{} || end != literal.data() + literal.size()) return fail(kWrongType);
  out = value;
  return {};
}

template <class T>
Status decodeInto(const Node& node, std::optional<T>& out);
template <class T>
Status decodeInto(const Node& node, std::vector<T>& out);
template <class T>
Status decodeInto(const Node& node, std::map<std::string, T>& out);

template <Described R>
Status decodeInto(const Node& node, R& out) {
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::object) return fail(kWrongType);
  for (const auto& [key, value] : node.members) {
    Status status;
    auto tryFields = [&](auto matches) {
      return std::apply(
          [&](const auto&... fields) {
            return ([&](const auto& f) {
              if (!matches(f.key)) return false;
              status = decodeInto(value, out.*(f.member));
              return true;
            }(fields) || ...);
          },
          Schema<R>::fields);
    };
    bool matched = tryFields([&](std::string_view fieldKey) { return fieldKey == key; }) ||
                   tryFields([&](std::string_view fieldKey) { return keysFold(key, fieldKey); });
    if (matched && !status) return status;
  }
  return {};
}

template <class T>
Status decodeInto(const Node& node, std::optional<T>& out) {
  if (node.isNull()) return {};
  if (!out) {
    T fresh{};
    if (auto status = decodeInto(node, fresh); !status) return status;
    out = std::move(fresh);
    return {};
  }
  return decodeInto(node, *out);
}

template <class T>
Status decodeInto(const Node& node, std::vector<T>& out) {
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::array) return fail(kWrongType);
  std::vector<T> items(node.items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (auto status = decodeInto(node.items[i], items[i]); !status) return status;
  }
  out = std::move(items);
  return {};
}

template <class T>
Status decodeInto(const Node& node, std::map<std::string, T>& out) {
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::object) return fail(kWrongType);
  for (const auto& [key, value] : node.members) {
    if (auto status = decodeInto(value, out[utf8::valid(key)]); !status) return status;
  }
  return {};
}

// Parses `text` (exactly one JSON value) and decodes it into `out`, which may be partly filled on failure.
template <class T>
Status decode(std::string_view text, T& out) {
  auto node = parse(text);
  if (!node) return fail(node.error());
  return decodeInto(*node, out);
}

template <class T>
Result<T> decode(std::string_view text) {
  T out{};
  if (auto status = decode(text, out); !status) return fail(status.error());
  return out;
}

}  // namespace korva::json
