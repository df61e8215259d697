#include <iostream>
#include <string>
#include <vector>

#include "command/dispatch.hpp"
#include "command/operator_log_switch.hpp"
#include "command/pair_command.hpp"
#include "command/run_command.hpp"
#include "command/status_command.hpp"
#include "core/settings.hpp"
#include "net/client_options.hpp"
#include "platform/entry.hpp"
#include "platform/process_environment.hpp"
#include "platform/standard_streams.hpp"

int korva::programMain(std::vector<std::string> arguments) {
  korva::platform::binaryStandardStreams();
  // A closed standard output must come back as a write error that the command reports, not end the
  // process; the participant still starts with the default handling (the process seam resets it).
  korva::platform::ignoreBrokenPipe();
  // The environment is read here, once; everything below takes what it says as values.
  const std::vector<std::string> environment = korva::platform::environmentEntries();
  // Only a test build's settings can fail: an unusable wallet origin named in its environment.
  const korva::Result<korva::Settings> runSettings = korva::runSettings(environment);
  if (!runSettings) {
    std::cerr << "Korva Vesk: " << runSettings.error().text() << "\n";
    return 1;
  }
  const korva::Settings& settings = *runSettings;
  const korva::net::ClientOptions clientOptions = korva::net::clientOptions(environment);
  const korva::supervision::OperatorLog operatorLog = korva::command::operatorLog(environment, std::cerr);
  korva::command::Commands commands{
      .pair = [&](std::span<const std::string> args) {
        return korva::command::pairCommand(settings, clientOptions, args, std::cout, std::cerr);
      },
      .status = [&](std::span<const std::string> args) {
        return korva::command::statusCommand(settings, args, std::cout, std::cerr);
      },
      .run = [&](const korva::Context& context, std::span<const std::string> args) {
        const korva::command::RunEnvironment run{.settings = settings,
                                                 .clientOptions = clientOptions,
                                                 .environment = environment,
                                                 .out = std::cout,
                                                 .errors = std::cerr,
                                                 .log = operatorLog};
        return korva::command::run(context, args, run);
      },
  };
  return korva::command::dispatch(arguments, commands, korva::platform::SignalCapture::start, std::cerr);
}
