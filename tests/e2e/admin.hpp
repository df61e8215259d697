#pragma once
// The reference wallet service's operator plane, as a test drives it: plain HTTP on loopback.
#include <cstdint>
#include <string>

namespace korva::e2e {

struct AdminAnswer {
  int status = 0;  // 0 when the service could not be reached
  std::string body;
};

AdminAnswer admin(std::uint16_t port, const std::string& method, const std::string& target,
                  const std::string& body = "");

}  // namespace korva::e2e
