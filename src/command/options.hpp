#pragma once
// Each command's flags and the requirements checked right after parsing, before any other work.
#include <ostream>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/settings.hpp"

namespace korva::command {

inline constexpr std::size_t kMaxLabelBytes = 80;

inline constexpr std::string_view kPairRequires = "pair requires --invite and --data-dir";
inline constexpr std::string_view kRunRequires = "run requires --data-dir";
inline constexpr std::string_view kStatusRequires = "status requires --data-dir";

struct PairOptions {
  std::string invite;
  std::string dataDir;
  std::string label;
};

struct RunOptions {
  std::string dataDir;
  std::string nodeBinary;
  bool desktop = false;
};

struct StatusOptions {
  std::string dataDir;
};

// Parser messages and usage blocks go to `errors` (standard error).
Result<PairOptions> parsePairOptions(std::span<const std::string> arguments, std::ostream& errors);
Result<RunOptions> parseRunOptions(std::span<const std::string> arguments, std::ostream& errors);
Result<StatusOptions> parseStatusOptions(std::span<const std::string> arguments, std::ostream& errors);

}  // namespace korva::command
