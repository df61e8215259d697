#pragma once
// The HTTP/1.1 listener of the substitute's local API on 127.0.0.1, on the caller's I/O context. Only
// main includes this header, so Asio stays out of the endpoint code.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/error.hpp"
#include "participant/peer_api.hpp"

namespace korva::peer {

struct Served {
  ApiAnswer answer;
  std::chrono::milliseconds delay{0};  // how long to hold the answer back
};

using Handler = std::function<Served(const ApiRequest&)>;

// Binds now (a busy port is an error here) and serves until the I/O context stops.
Status serveApi(boost::asio::io_context& io, std::uint16_t port, Handler handler);

}  // namespace korva::peer
