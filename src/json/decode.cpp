/*
 * Matches member keys to field keys with case folded, and decodes the leaf values: text, booleans
 * and raw nodes.
 */
#include "json/decode.hpp"

#include "core/ascii.hpp"

namespace korva::json {

bool keysFold(std::string_view documentKey, std::string_view fieldKey) noexcept {
  std::size_t at = 0;
  for (char fieldChar : fieldKey) {
    if (at >= documentKey.size()) return false;
    utf8::Decoded d = utf8::decode(documentKey.substr(at));
    // A rune may span several bytes: KELVIN SIGN takes three in the document yet matches a single
    // 'k'.
    at += d.size;
    char32_t rune = d.rune;
    if (rune == 0x212A) rune = 'k';
    if (rune == 0x017F) rune = 's';
    if (ascii::lower(rune) != ascii::lower(char32_t{static_cast<unsigned char>(fieldChar)})) return false;
  }
  return at == documentKey.size();
}

Status decodeInto(const Node& node, std::string& out) {
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::string) return fail(kWrongType);
  out = utf8::valid(node.text);
  return {};
}

Status decodeInto(const Node& node, bool& out) {
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::boolean) return fail(kWrongType);
  out = node.boolean;
  return {};
}

Status decodeInto(const Node& node, Raw& out) {
  // Null is stored as well, so here it replaces the earlier value.
  out.node = node;
  return {};
}

}  // namespace korva::json
