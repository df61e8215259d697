/*
 * Decodes multibase text by looking up its first character in a table, which yields the alphabet
 * and the decoder for the rest. Errors of either decoder become the one multibase error, so
 * callers cannot tell an unknown prefix from bad data.
 */
#include "encoding/multibase.hpp"

#include <array>

#include "encoding/base58.hpp"
#include "encoding/radix.hpp"
#include "encoding/rfc4648.hpp"

namespace korva::encoding {
namespace {

// Alphabets of 16, 32 or 64 characters carry a fixed number of bits each and go to the RFC 4648
// decoder. Sizes 36 and 58 are no powers of two and need the radix conversion.
enum class Kind { bits, paddedBits, radix };

struct Base {
  char prefix;
  Kind kind;
  std::string_view alphabet;
};

constexpr std::string_view kBase32 = "abcdefghijklmnopqrstuvwxyz234567";
constexpr std::string_view kBase32Upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kBase32Hex = "0123456789abcdefghijklmnopqrstuv";
constexpr std::string_view kBase32HexUpper = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Prefixes must stay unique, since the lookup stops at the first match. Case matters: 'm' is
// base64 without padding, 'M' the same alphabet with it.
constexpr std::array kBases{
    Base{'f', Kind::bits, "0123456789abcdef"},
    Base{'F', Kind::bits, "0123456789ABCDEF"},
    Base{'b', Kind::bits, kBase32},
    Base{'B', Kind::bits, kBase32Upper},
    Base{'c', Kind::paddedBits, kBase32},
    Base{'C', Kind::paddedBits, kBase32Upper},
    Base{'v', Kind::bits, kBase32Hex},
    Base{'V', Kind::bits, kBase32HexUpper},
    Base{'t', Kind::paddedBits, kBase32Hex},
    Base{'T', Kind::paddedBits, kBase32HexUpper},
    Base{'k', Kind::radix, "0123456789abcdefghijklmnopqrstuvwxyz"},
    Base{'K', Kind::radix, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    Base{'z', Kind::radix, kBase58Bitcoin},
    Base{'Z', Kind::radix, kBase58Flickr},
    Base{'m', Kind::bits, kBase64},
    Base{'M', Kind::paddedBits, kBase64},
    Base{'u', Kind::bits, kBase64Url},
    Base{'U', Kind::paddedBits, kBase64Url},
};

}  // namespace

Result<Bytes> multibaseDecode(std::string_view text) {
  if (text.empty()) return fail(kInvalidMultibase);
  for (const Base& base : kBases) {
    if (base.prefix != text.front()) continue;
    // For "f4f" the prefix selects base16 and the data is "4f".
    const std::string_view data = text.substr(1);
    auto bytes =
        base.kind == Kind::radix
            ? radixDecode(data, base.alphabet)
            : rfc4648Decode(data, base.alphabet, base.kind == Kind::paddedBits ? Padding::required : Padding::none);
    if (!bytes) return fail(kInvalidMultibase);
    return bytes;
  }
  return fail(kInvalidMultibase);
}

}  // namespace korva::encoding
