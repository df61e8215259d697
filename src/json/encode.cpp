/*
 * Writes the leaf values, and walks a parsed node recursively, sending each part to the Writer as
 * the matching JSON token.
 */
#include "json/encode.hpp"

namespace korva::json {

void encodeValue(Writer& writer, std::string_view text) { writer.string(text); }

void encodeValue(Writer& writer, bool value) { writer.boolean(value); }

void encodeValue(Writer& writer, const Raw& value) {
  if (value.node) {
    encodeNode(writer, *value.node);
  } else {
    writer.null();
  }
}

void encodeNode(Writer& writer, const Node& node) {
  switch (node.kind) {
    case Node::Kind::null: writer.null(); break;
    case Node::Kind::boolean: writer.boolean(node.boolean); break;
    // The literal is passed on as text, so no digits are lost in a numeric type.
    case Node::Kind::number: writer.literal(node.text); break;
    case Node::Kind::string: writer.string(node.text); break;
    case Node::Kind::array:
      writer.beginArray();
      for (const Node& item : node.items) encodeNode(writer, item);
      writer.endArray();
      break;
    case Node::Kind::object:
      writer.beginObject();
      // Members keep their stored order and their repeats, unlike the sorted keys of a map.
      for (const auto& [key, value] : node.members) {
        writer.key(key);
        encodeNode(writer, value);
      }
      writer.endObject();
      break;
  }
}

}  // namespace korva::json
