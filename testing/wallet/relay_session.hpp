#pragma once
// The relay endpoint's WebSocket side: an upgraded connection on the TLS listener, run by the
// operator's script and, normally, joined byte for byte to the bootstrap peer. Only the listener
// includes this header.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <string>

#include "wallet/api.hpp"
#include "wallet/wallet.hpp"

namespace korva::wallet {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

class Relay {
 public:
  Relay(Wallet& wallet, boost::asio::ip::tcp::endpoint bootstrap) : wallet_(wallet), bootstrap_(bootstrap) {}

  RelayAdmission admit(const HttpRequest& request) { return admitRelay(wallet_, request); }
  // Accepts the upgrade and runs the session until either side ends.
  boost::asio::awaitable<void> session(TlsStream& stream,
                                       boost::beast::http::request<boost::beast::http::string_body> request,
                                       std::string nodeId);

 private:
  Wallet& wallet_;
  boost::asio::ip::tcp::endpoint bootstrap_;
};

}  // namespace korva::wallet
