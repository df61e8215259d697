/*
 * Encodes a pairing as indented JSON, with member names from its schema.
 */
#include "pairing/pairing_record.hpp"

#include "json/encode.hpp"

namespace korva::pairing {

std::string encodePairingFile(const Pairing& pairing) { return json::encodeIndented(pairing); }

}  // namespace korva::pairing
