// Peer identifiers and what they are made of: multibase text, CIDs in text and binary. A peer id
// that parses is a multihash that writes and reads back the same.
#include <cstddef>
#include <cstdint>

#include "encoding/cid.hpp"
#include "encoding/multibase.hpp"
#include "encoding/peer_id.hpp"
#include "json_round_trip.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);
  (void)encoding::multibaseDecode(text);
  (void)encoding::readCid(ByteView(data, size));
  if (auto cid = encoding::parseCid(text)) {
    fuzz::require(cid->version <= 1, "a CID of a known version");
  }
  if (auto peer = encoding::parsePeerId(text)) {
    auto back = encoding::readMultihash(encoding::encodeMultihash(*peer));
    fuzz::require(back && *back == *peer, "a peer id's multihash reads back the same");
  }
  return 0;
}
