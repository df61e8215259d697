#include "pairing/pairing_record.hpp"

#include "json/encode.hpp"

namespace korva {

std::string encodePairingFile(const Pairing& pairing) { return json::encodeIndented(pairing); }

}  // namespace korva
