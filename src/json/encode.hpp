/*
 * Turns typed values into JSON through encodeValue overloads that call one another: a record walks
 * its Schema fields, containers walk their elements, and the leaves call the Writer. encode and
 * encodeIndented create the Writer, run the overload for the top value and take the finished text.
 */
#pragma once
// Typed encoding: records with members in field order (members marked Omit::whenEmpty left out when
// empty), maps with keys in byte-wise ascending order.
#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/schema.hpp"
#include "json/writer.hpp"

namespace korva::json {

void encodeValue(Writer& writer, std::string_view text);
void encodeValue(Writer& writer, bool value);
void encodeValue(Writer& writer, const Raw& value);
void encodeNode(Writer& writer, const Node& node);

template <std::integral T>
  requires(!std::same_as<T, bool>)
void encodeValue(Writer& writer, T value) {
  // Widening within the same signedness keeps the value, and a std::uint8_t goes out as a number,
  // not a character.
  if constexpr (std::is_signed_v<T>) {
    writer.number(static_cast<std::int64_t>(value));
  } else {
    writer.number(static_cast<std::uint64_t>(value));
  }
}

template <class T>
void encodeValue(Writer& writer, const std::optional<T>& value);
template <class T>
void encodeValue(Writer& writer, const std::vector<T>& items);
template <class T>
void encodeValue(Writer& writer, const std::map<std::string, T>& entries);

// The tests run in order, and the last compares with a default value, so 0 and false count as
// empty. An optional holding 0 does not: has_value() decides before its content is looked at.
template <class T>
bool isEmpty(const T& value) {
  if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else if constexpr (requires { value.has_value(); }) {
    return !value.has_value();
  } else if constexpr (std::same_as<T, Raw>) {
    return !value.node;
  } else {
    return value == T{};
  }
}

template <Described R>
void encodeValue(Writer& writer, const R& record) {
  writer.beginObject();
  std::apply(
      [&](const auto&... fields) {
        (
            [&](const auto& f) {
              const auto& value = record.*(f.member);
              // This return leaves only the lambda for one field; the comma fold then goes on to
              // the next.
              if (f.omit == Omit::whenEmpty && isEmpty(value)) return;
              writer.key(f.key);
              encodeValue(writer, value);
            }(fields),
            ...);
      },
      Schema<R>::fields);
  writer.endObject();
}

// Inside a record, an empty optional reaches the null branch only if its field is not marked
// Omit::whenEmpty.
template <class T>
void encodeValue(Writer& writer, const std::optional<T>& value) {
  if (value) {
    encodeValue(writer, *value);
  } else {
    writer.null();
  }
}

template <class T>
void encodeValue(Writer& writer, const std::vector<T>& items) {
  writer.beginArray();
  for (const auto& item : items) encodeValue(writer, item);
  writer.endArray();
}

// An empty map still goes out as an object without members; leaving it out is decided by the
// enclosing record.
template <class T>
void encodeValue(Writer& writer, const std::map<std::string, T>& entries) {
  writer.beginObject();  // std::map<std::string> orders its keys byte-wise, as unsigned chars
  for (const auto& [key, value] : entries) {
    writer.key(key);
    encodeValue(writer, value);
  }
  writer.endObject();
}

// Compact JSON.
template <class T>
std::string encode(const T& value) {
  Writer writer;
  encodeValue(writer, value);
  return writer.take();
}

// JSON indented by two spaces per level, with no line break at the end.
template <class T>
std::string encodeIndented(const T& value) {
  Writer writer("  ");
  encodeValue(writer, value);
  return writer.take();
}

}  // namespace korva::json
