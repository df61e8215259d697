/*
 * Writes and reads a two-field key message. The decoder moves a Reader over the input one tag and
 * one value at a time, remembers the latest type and data, and builds the key only when the input
 * is used up and both have been seen.
 */
#include "encoding/serialised_key.hpp"

#include <optional>

#include "encoding/varint.hpp"

namespace korva::encoding {
namespace {

enum WireType : std::uint64_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

constexpr std::uint64_t kTypeField = 1;
constexpr std::uint64_t kDataField = 2;
constexpr std::uint64_t kMaxFieldNumber = (1u << 29) - 1;

// Protobuf varints may carry redundant zero groups, but never more than 64 bits of value.
class Reader {
 public:
  explicit Reader(ByteView bytes) : bytes_(bytes) {}

  bool empty() const noexcept { return bytes_.empty(); }

  std::optional<std::uint64_t> varint() {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 10 && i < bytes_.size(); ++i) {
      const std::uint8_t b = bytes_[i];
      // Nine bytes fill bits 0 to 62, so the tenth may add only bit 63; a larger value, or a
      // continuation bit, would not fit.
      if (i == 9 && b > 1) return std::nullopt;
      value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) {
        bytes_ = bytes_.subspan(i + 1);
        return value;
      }
    }
    return std::nullopt;
  }

  std::optional<ByteView> take(std::uint64_t size) {
    // The size comes from the input and may be any 64-bit value, while first() and subspan() need
    // one within the view.
    if (size > bytes_.size()) return std::nullopt;
    ByteView taken = bytes_.first(size);
    bytes_ = bytes_.subspan(size);
    return taken;
  }

 private:
  ByteView bytes_;
};

}  // namespace

Bytes encodeSerialisedKey(const SerialisedKey& key) {
  Bytes out;
  // The tags come out as single bytes: 1 << 3 | 0 = 0x08 here, and 2 << 3 | 2 = 0x12 for the data.
  appendSevenBitGroups(out, kTypeField << 3 | kVarint);
  appendSevenBitGroups(out, static_cast<std::uint64_t>(key.type));
  appendSevenBitGroups(out, kDataField << 3 | kLengthDelimited);
  appendSevenBitGroups(out, key.data.size());
  out.insert(out.end(), key.data.begin(), key.data.end());
  return out;
}

Result<SerialisedKey> decodeSerialisedKey(ByteView bytes) {
  Reader reader(bytes);
  std::optional<std::uint64_t> type;
  std::optional<ByteView> data;
  while (!reader.empty()) {
    auto tag = reader.varint();
    if (!tag) return fail(kInvalidSerialisedKey);
    // The low three bits are the wire type: a tag of 0x12 gives field 2, wire type 2.
    const std::uint64_t field = *tag >> 3;
    const std::uint64_t wireType = *tag & 7;
    if (field == 0 || field > kMaxFieldNumber) return fail(kInvalidSerialisedKey);

    // A known field with the wrong wire type fails here instead of being skipped like an unknown
    // one.
    if (field == kTypeField || field == kDataField) {
      const std::uint64_t expected = field == kTypeField ? kVarint : kLengthDelimited;
      if (wireType != expected) return fail(kInvalidSerialisedKey);
    }
    switch (wireType) {
      case kVarint: {
        auto value = reader.varint();
        if (!value) return fail(kInvalidSerialisedKey);
        if (field == kTypeField) type = *value;
        break;
      }
      case kLengthDelimited: {
        auto size = reader.varint();
        auto value = size ? reader.take(*size) : std::nullopt;
        if (!value) return fail(kInvalidSerialisedKey);
        if (field == kDataField) data = *value;
        break;
      }
      case kFixed64:
      case kFixed32:
        if (!reader.take(wireType == kFixed64 ? 8 : 4)) return fail(kInvalidSerialisedKey);
        break;
      default:  // groups (deprecated) and the wire types protobuf never defined
        return fail(kInvalidSerialisedKey);
    }
  }
  // Presence is what counts: a data field of length zero sets the optional and passes.
  if (!type || !data) return fail(kInvalidSerialisedKey);
  return SerialisedKey{static_cast<KeyType>(*type), Bytes(data->begin(), data->end())};
}

}  // namespace korva::encoding
