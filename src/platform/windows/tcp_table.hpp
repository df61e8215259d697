#pragma once
// The system's TCP table, IPv4 and IPv6, with the process that owns each row (GetExtendedTcpTable).
#include <optional>
#include <vector>

#include "platform/loopback_owner.hpp"

namespace korva::platform {

// None when either family's table cannot be read.
std::optional<std::vector<SocketRow>> tcpTable();

}  // namespace korva::platform
