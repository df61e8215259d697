#pragma once
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/bytes.hpp"

namespace korva::encoding {

inline constexpr std::string_view kInvalidBase58 = "invalid base58 text";

// Bitcoin's alphabet, the one of peer identifiers and key files; Flickr's swaps the letter cases.
inline constexpr std::string_view kBase58Bitcoin = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
inline constexpr std::string_view kBase58Flickr = "123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";

// Each leading zero byte is written as one leading '1'.
std::string base58Encode(ByteView bytes, std::string_view alphabet = kBase58Bitcoin);
Result<Bytes> base58Decode(std::string_view text, std::string_view alphabet = kBase58Bitcoin);

}  // namespace korva::encoding
