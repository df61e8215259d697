#include <iostream>
#include <string>
#include <vector>

#include "command/dispatch.hpp"
#include "command/options.hpp"
#include "command/pair_command.hpp"
#include "command/status_command.hpp"
#include "core/settings.hpp"
#include "net/client_options.hpp"
#include "platform/process_environment.hpp"
#include "platform/standard_streams.hpp"

namespace {

constexpr std::string_view kNotImplemented = "run is not implemented yet";

}  // namespace

int main(int argc, char** argv) {
  const korva::Settings& settings = korva::builtSettings();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  korva::platform::binaryStandardStreams();
  // The environment is read here, once; everything below takes what it says as values.
  const korva::net::ClientOptions clientOptions = korva::net::clientOptions(korva::platform::environmentEntries());
  korva::command::Commands commands{
      .pair = [&](std::span<const std::string> args) {
        return korva::command::pairCommand(settings, clientOptions, args, std::cout, std::cerr);
      },
      .status = [&](std::span<const std::string> args) {
        return korva::command::statusCommand(settings, args, std::cout, std::cerr);
      },
      .run = [](const korva::Context&, std::span<const std::string> args) -> korva::Status {
        auto options = korva::command::parseRunOptions(args, std::cerr);
        if (!options) return korva::fail(options.error());
        return korva::fail(kNotImplemented);
      },
  };
  return korva::command::dispatch(arguments, commands, korva::platform::SignalCapture::start, std::cerr);
}
