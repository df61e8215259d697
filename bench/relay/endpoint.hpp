#pragma once
// The relay benchmark's far end: one echo/sink/source service, over TLS and over plain TCP. A client's
// first byte picks the mode: 'U' + 8-byte little-endian N: read N bytes, answer 'K'; 'D' + N: send N
// bytes; 'E': echo everything until the other side ends.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstdint>

namespace korva::bench {

// Both listen on 127.0.0.1 at free ports and serve on `io`.
std::uint16_t startTlsEndpoint(boost::asio::io_context& io, boost::asio::ssl::context& tls);
std::uint16_t startPlainEndpoint(boost::asio::io_context& io);

}  // namespace korva::bench
