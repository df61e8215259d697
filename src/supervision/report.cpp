#include "supervision/report.hpp"

#include "supervision/actions.hpp"

namespace korva::supervision {

Report finalReport(const std::string& genesisHash) {
  Report report;
  report.GenesisHash = genesisHash;
  return report;
}

std::int64_t uptimeSeconds(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now) {
  if (now <= since) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

}  // namespace korva::supervision
