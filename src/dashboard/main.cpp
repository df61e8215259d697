/*
 * Turns the command line into a DashboardSetting and hands control to runDashboard until the
 * dashboard ends. The exit status is 0 for help, 2 for bad arguments and 1 when its own path or
 * the signal capture fails; otherwise it is what runDashboard returns.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/flags.hpp"
#include "dashboard/dashboard.hpp"
#include "dashboard/options.hpp"
#include "platform/entry.hpp"
#include "platform/process_environment.hpp"
#include "platform/signals.hpp"
#include "platform/standard_streams.hpp"

int korva::programMain(std::vector<std::string> arguments) {
  using namespace korva;
  platform::binaryStandardStreams();
  platform::ignoreBrokenPipe();
  auto options = dashboard::parseOptions(arguments, std::cerr);
  if (!options) {
    if (options.error() == cli::kHelpRequested) return 0;
    std::cerr << "Korva Vesk dashboard: " << options.error().text() << '\n' << dashboard::kUsage << '\n';
    return 2;
  }
  dashboard::DashboardSetting setting{.options = *options, .companion = {}, .environment = platform::environmentEntries()};
  if (!options->companion.empty()) {
    setting.companion = platform::utf8Path(options->companion);
  } else {
    auto own = platform::ownExecutable();
    if (!own) {
      std::cerr << "Korva Vesk dashboard: " << own.error().text() << '\n';
      return 1;
    }
    // korvavesk beside this program, with the same extension (".exe" on Windows).
    platform::Path name = "korvavesk";
    // This appends to the name without a separator, and the extension brings its own dot; without
    // one the name stays "korvavesk".
    name += own->extension();
    setting.companion = own->parent_path() / name;
  }
  // An interrupt or termination asks the companion to quit, as the page's Quit does.
  auto signals = platform::SignalCapture::start();
  if (!signals) {
    std::cerr << "Korva Vesk dashboard: " << signals.error().text() << '\n';
    return 1;
  }
  // Both signals and setting must outlive this call: the context comes from the capture, and the
  // dashboard keeps a reference to the setting.
  return dashboard::runDashboard((*signals)->context(), setting, std::cout, std::cerr);
}
