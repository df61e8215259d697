/*
 * Reads content identifiers from bytes or text; the text form is only decoded here and then judged
 * by the binary reader.
 */
#include "encoding/cid.hpp"

#include "encoding/base58.hpp"
#include "encoding/multibase.hpp"
#include "encoding/varint.hpp"

namespace korva::encoding {
namespace {

constexpr std::size_t kV0Size = 34;
constexpr std::size_t kV0TextSize = 46;

}  // namespace

Result<Cid> readCid(ByteView bytes) {
  // 34 bytes are the hash code, the length 32 and the digest. A version 1 identifier starts with
  // 1, so it cannot match.
  if (bytes.size() == kV0Size && bytes[0] == kSha2_256Hash && bytes[1] == 32) {
    auto hash = readMultihash(bytes);
    if (!hash) return fail(hash.error());
    return Cid{0, kDagPbCodec, std::move(*hash)};
  }
  auto version = readVarint(bytes);
  if (!version) return fail(version.error());
  if (version->value != 1) return fail(kInvalidCid);
  bytes = bytes.subspan(version->size);
  auto contentType = readVarint(bytes);
  if (!contentType) return fail(contentType.error());
  // The digest must fill the remaining bytes, which is what refuses trailing data.
  auto hash = readMultihash(bytes.subspan(contentType->size));
  if (!hash) return fail(hash.error());
  return Cid{1, contentType->value, std::move(*hash)};
}

Result<Cid> parseCid(std::string_view text) {
  auto bytes = text.size() == kV0TextSize && text.starts_with("Qm") ? base58Decode(text) : multibaseDecode(text);
  if (!bytes) return fail(bytes.error());
  return readCid(*bytes);
}

}  // namespace korva::encoding
