/*
 * Scans the environment entries for one variable and returns either a default-made log or one that
 * writes to the given stream.
 */
#include "command/operator_log_switch.hpp"

namespace korva::command {

supervision::OperatorLog operatorLog(std::span<const std::string> environment, std::ostream& errors) {
  const std::string prefix = std::string(kOperatorLogVariable) + "=";
  bool on = false;
  for (const std::string& entry : environment) {
    if (entry.starts_with(prefix)) on = std::string_view(entry).substr(prefix.size()) == "1";
  }
  if (!on) return {};
  // Holds a reference to errors, so the stream must outlive the log.
  return supervision::OperatorLog([&errors](std::string_view line) { errors << line << std::flush; },
                                  [] { return std::chrono::system_clock::now(); });
}

}  // namespace korva::command
