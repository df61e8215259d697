#pragma once
// The dashboard's command line.
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "core/error.hpp"

namespace korva::dashboard {

struct DashboardOptions {
  std::string dataDirectory;  // the companion directory, required
  std::string companion;      // the companion executable; empty: korvavesk beside this program
  std::string nodeBinary;     // passed on as --node-binary when given
  std::uint16_t port = 0;     // 0: one the system picks
  bool open = false;          // open the page in the user's browser
};

inline constexpr std::string_view kUsage =
    "usage: korvavesk-dashboard --data-dir DIR [--companion PATH] [--node-binary PATH] [--port N] [--open]";
inline constexpr std::string_view kDataDirRequired = "--data-dir is required";
inline constexpr std::string_view kBadPort = "--port must be a number from 0 to 65535";

// Parses the arguments behind the program's name; the flag parser writes its own message and the
// usage to `errors` for a flag it does not know.
Result<DashboardOptions> parseOptions(std::span<const std::string> arguments, std::ostream& errors);

}  // namespace korva::dashboard
