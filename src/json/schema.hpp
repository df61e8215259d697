#pragma once
// How a record travels as JSON: its members in field order, each with its key and whether it is left
// out of written JSON when empty. A record opts in by specialising Schema:
//
//   template <> struct json::Schema<Probe> {
//     static constexpr auto fields = std::tuple{json::field("address", &Probe::Address), ...};
//   };
#include <optional>
#include <string_view>
#include <tuple>

#include "json/node.hpp"

namespace korva::json {

enum class Omit { never, whenEmpty };

template <class Record, class T>
struct Field {
  std::string_view key;
  T Record::*member;
  Omit omit = Omit::never;
};

template <class Record, class T>
constexpr Field<Record, T> field(std::string_view key, T Record::*member, Omit omit = Omit::never) {
  return {key, member, omit};
}

template <class T>
struct Schema;

template <class T>
concept Described = requires { Schema<T>::fields; };

// A member kept undecoded, for values whose meaning depends on their JSON type. Unlike other fields
// it records a JSON null as a value; `node` stays empty only when the member is missing.
struct Raw {
  std::optional<Node> node;
};

}  // namespace korva::json
