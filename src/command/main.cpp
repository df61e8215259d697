#include <iostream>
#include <string>
#include <vector>

#include "command/dispatch.hpp"
#include "command/options.hpp"
#include "command/status_command.hpp"
#include "core/settings.hpp"
#include "pairing/pair.hpp"

namespace {

constexpr std::string_view kNotImplemented = "run is not implemented yet";

}  // namespace

int main(int argc, char** argv) {
  const korva::Settings& settings = korva::builtSettings();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  korva::command::Commands commands{
      .pair = [&](std::span<const std::string> args) { return korva::pairing::pair(settings, args, std::cout, std::cerr); },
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
