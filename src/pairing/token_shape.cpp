/*
 * Accepts a text by its length first and then by the absence of five separator bytes.
 */
#include "pairing/token_shape.hpp"

namespace korva::pairing {

bool tokenShaped(std::string_view text) noexcept {
  // The explicit length 5 keeps the NUL inside the set; built from the bare literal, the view
  // would end there and let space and tab through.
  return text.size() >= 24 && text.size() <= 1024 && text.find_first_of(std::string_view("\r\n\0 \t", 5)) == std::string_view::npos;
}

}  // namespace korva::pairing
