#pragma once
// The relay benchmark's far end: one echo/sink/source service, over TLS, over plain TCP and over a
// secure WebSocket (the relay's protocol, answered in-process: no relay hop). A client's first byte
// picks the mode: 'U' + 8-byte little-endian N: read N bytes, answer 'K'; 'D' + N: send N bytes; 'E':
// echo everything until the other side ends. Over the WebSocket the same bytes travel as the payloads
// of binary messages, whose boundaries mean nothing, as on the relay.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstdint>

namespace korva::bench {

// All listen on 127.0.0.1 at free ports and serve on `io`. `tls` is a server context as the reference
// relay sets it up (its defaults, the certificate chain and key loaded).
std::uint16_t startTlsEndpoint(boost::asio::io_context& io, boost::asio::ssl::context& tls);
std::uint16_t startPlainEndpoint(boost::asio::io_context& io);
// Accepts any `Authorization` and selects the subprotocol korva-p2p-v1; any path.
std::uint16_t startWebSocketEndpoint(boost::asio::io_context& io, boost::asio::ssl::context& tls);

}  // namespace korva::bench
