#pragma once
// The one contract the substitute's chain holds from its genesis: fixed code and one storage word. The
// reference wallet service names it as the manifest's probe, so a companion's readiness check reads
// real contract state from a real process.
#include <string>
#include <string_view>

namespace korva::peer {

inline constexpr std::string_view kContractAddress = "0x000000000000000000000000000000006b6f7276";
// PUSH1 0x2a PUSH1 0x00 MSTORE PUSH1 0x20 PUSH1 0x00 RETURN: returns the word 42.
inline constexpr std::string_view kContractCode = "0x602a60005260206000f3";
inline constexpr std::string_view kContractSlot =
    "0x0000000000000000000000000000000000000000000000000000000000000001";
inline constexpr std::string_view kContractValue =
    "0x000000000000000000000000000000000000000000000000006b6f7276617065";

// "0x" and the 64 lower-case hex digits of the Keccak-256 hash of the code.
std::string contractCodeHash();

}  // namespace korva::peer
