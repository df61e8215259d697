#pragma once
// Peer identifiers in text. The legacy form is the multihash itself in base58 (it begins with "Qm"
// for a sha2-256 digest, with "1" for an identity digest); the newer form is a CID of content type
// libp2p-key in any multibase, whose multihash is the identifier.
#include <string_view>

#include "core/error.hpp"
#include "encoding/multihash.hpp"

namespace korva::encoding {

inline constexpr std::string_view kInvalidPeerId = "invalid peer identifier";

Result<Multihash> parsePeerId(std::string_view text);

}  // namespace korva::encoding
