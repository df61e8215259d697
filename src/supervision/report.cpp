/*
 * Sets only the genesis hash; Report's defaults already describe a stopped run.
 */
#include "supervision/report.hpp"

namespace korva::supervision {

Report finalReport(const std::string& genesisHash) {
  Report report;
  report.GenesisHash = genesisHash;
  return report;
}

}  // namespace korva::supervision
