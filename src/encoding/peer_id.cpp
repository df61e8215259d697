/*
 * Reads a peer identifier by its first characters: "Qm" or "1" leads through base58 to the
 * multihash reader, anything else to the CID parser, and every failure becomes kInvalidPeerId.
 */
#include "encoding/peer_id.hpp"

#include "encoding/base58.hpp"
#include "encoding/cid.hpp"

namespace korva::encoding {

Result<Multihash> parsePeerId(std::string_view text) {
  if (text.starts_with("Qm") || text.starts_with("1")) {
    auto bytes = base58Decode(text);
    if (!bytes) return fail(kInvalidPeerId);
    auto hash = readMultihash(*bytes);
    if (!hash) return fail(kInvalidPeerId);
    return hash;
  }
  auto cid = parseCid(text);  // the empty text fails here, as no multibase
  if (!cid || cid->contentType != kLibp2pKeyCodec) return fail(kInvalidPeerId);
  return std::move(cid->hash);
}

}  // namespace korva::encoding
