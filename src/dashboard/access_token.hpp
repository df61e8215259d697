#pragma once
// The dashboard's access token: 32 bytes from the system's secure generator, in hex.
#include <string>

namespace korva::dashboard {

// Ends the process, as every secure draw of the program does, when the generator fails.
std::string newAccessToken();

}  // namespace korva::dashboard
