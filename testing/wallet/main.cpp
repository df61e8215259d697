// korva-wallet-dev: a reference wallet service for local runs and tests.
#include <iostream>
#include <string>
#include <vector>

#include "wallet/service.hpp"

// Exits 0 on success or requested help, 2 when the command is missing or unknown, and 1 when its
// flags are refused or the command itself fails.
int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
    std::cerr << korva::wallet::kUsage;
    return arguments.empty() ? 2 : 0;
  }
  std::string command = arguments[0];
  // A view into arguments, which must stay unchanged while rest is in use. The empty case has
  // already returned, so begin() + 1 is valid.
  std::span<const std::string> rest(arguments.begin() + 1, arguments.end());
  korva::Status status;
  if (command == "serve") {
    auto options = korva::wallet::parseServe(rest);
    status = options ? korva::wallet::serve(*options) : korva::Status(std::unexpected(options.error()));
  } else if (command == "invite") {
    auto options = korva::wallet::parseInvite(rest);
    status = options ? korva::wallet::invite(*options) : korva::Status(std::unexpected(options.error()));
  } else {
    std::cerr << korva::wallet::kUsage;
    return 2;
  }
  if (!status) {
    std::cerr << "korva-wallet-dev: " << status.error().text() << "\n";
    return 1;
  }
  return 0;
}
