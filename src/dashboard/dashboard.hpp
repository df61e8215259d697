#pragma once
// The dashboard's life: listen, print the page's URL, read the companion directory's pairing with
// `korvavesk status`, run `korvavesk run --desktop` when it is paired, carry the page's commands to
// it and its status lines to every page, and end after a "quit" (from a page or an interrupt) once
// the companion has written its final line and ended.
#include <ostream>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "dashboard/options.hpp"
#include "platform/platform.hpp"

namespace korva::dashboard {

struct DashboardSetting {
  DashboardOptions options;
  platform::Path companion;              // the companion executable, resolved
  std::vector<std::string> environment;  // handed to the companion as its whole environment
};

// Runs until quit; `interrupt` ending counts as quit. The exit status: 0, or 1 when it cannot listen.
int runDashboard(const Context& interrupt, const DashboardSetting& setting, std::ostream& out, std::ostream& errors);

}  // namespace korva::dashboard
