/*
 * Generates an nginx configuration for one test, starts the program on it and reads back what it
 * logged. start() makes the directory and the certificates once, then tries up to kStartAttempts
 * ports: each round writes a fresh configuration, launches nginx and waits until the port accepts
 * or the process ends. The object it returns holds just the directory, the process and the port,
 * so requests(), errorLog() and caFile() go back to the directory on each call.
 */
#include "support/front_server.hpp"

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/certificates.hpp"
#include "support/eventually.hpp"
#include "support/read_text.hpp"
#include "support/free_port.hpp"
#include "support/installed_program.hpp"

namespace korva::testsupport {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kNginxNeverReady = "nginx never became ready";

// A bare TCP connect, with no TLS handshake, closed again on return; a refusal comes back through
// ec as false, the normal answer while nginx is starting.
bool accepting(std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  return !ec;
}

std::string configuration(const fs::path& directory, std::uint16_t port, const FrontServerSetup& setup,
                          const CertificateFiles& tls, bool asRoot) {
  const std::string d = directory.string();
  std::ostringstream out;
  out << "# Generated for one test: one foreground process; its port and files are this test's alone.\n"
      << "daemon off;\n"
      << "master_process off;\n"
      << "worker_processes 1;\n";
  // Started as root, nginx would otherwise take its unprivileged default user, which may have no
  // access to the test's directory.
  if (asRoot) out << "user root;\n";
  // An empty Connection header and HTTP/1.1 let nginx keep connections to the wallet open for
  // reuse; the relay location passes the upgrade on instead. proxy_ssl_name is set because the
  // name checked would otherwise be that of the upstream, wallet, rather than localhost.
  out << "pid " << d << "/nginx.pid;\n"
      << "error_log " << d << "/error.log info;\n"
      << "events { worker_connections 64; }\n"
      << "http {\n"
      << "  log_format front '$connection $connection_requests $request_method $uri $status "
         "$sent_http_transfer_encoding';\n"
      << "  access_log " << d << "/access.log front;\n"
      << "  client_body_temp_path " << d << "/client-body;\n"
      << "  proxy_temp_path " << d << "/proxy;\n"
      << "  fastcgi_temp_path " << d << "/fastcgi;\n"
      << "  uwsgi_temp_path " << d << "/uwsgi;\n"
      << "  scgi_temp_path " << d << "/scgi;\n"
      << "  upstream wallet {\n"
      << "    server 127.0.0.1:" << setup.walletPort << ";\n"
      << "    keepalive 4;\n"
      << "  }\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << port << " ssl;\n"
      << "    ssl_certificate " << tls.serverCertificate.string() << ";\n"
      << "    ssl_certificate_key " << tls.serverKey.string() << ";\n"
      << "    proxy_http_version 1.1;\n"
      << "    proxy_ssl_verify on;\n"
      << "    proxy_ssl_trusted_certificate " << setup.walletCa.string() << ";\n"
      << "    proxy_ssl_name localhost;\n"
      << "    proxy_ssl_server_name on;\n"
      << "    location = /api/wallet/nodes/relay {\n"
      << "      proxy_pass https://wallet;\n"
      << "      proxy_set_header Upgrade $http_upgrade;\n"
      << "      proxy_set_header Connection \"upgrade\";\n"
      << "      proxy_read_timeout " << setup.relayIdleLimit.count() << "s;\n"
      << "      proxy_send_timeout " << setup.relayIdleLimit.count() << "s;\n"
      << "    }\n"
      << "    location / {\n"
      << "      proxy_pass https://wallet;\n"
      << "      proxy_set_header Connection \"\";\n"
      << "      proxy_read_timeout " << setup.answerLimit.count() << "s;\n"
      << "      sub_filter_types application/json;\n"
      << "      sub_filter \"korva-front-never-matches\" \"\";\n"
      << "    }\n"
      << "  }\n"
      << "}\n";
  return out.str();
}

}  // namespace

Result<FrontServer> FrontServer::start(const FrontServerSetup& setup) {
  auto program = installedProgram("nginx");
  if (!program) return fail(program.error());
  auto directory = std::make_unique<TemporaryDirectory>();
  const fs::path& d = directory->path();
  auto tls = makeCertificates(d);
  if (!tls) return fail(tls.error());
  std::string lastLog;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    const std::uint16_t port = freePort();
    std::error_code ignored;
    // An earlier round's log may hold kPortTaken; left in place it would make this round look like
    // another lost port.
    fs::remove(d / "error.log", ignored);
    std::ofstream(d / "nginx.conf") << configuration(d, port, setup, *tls, geteuid() == 0);
    // -e: even the messages before the configuration is read go to the test's own error log.
    auto started = ChildProcess::start(
        *program, {"-p", d.string(), "-c", (d / "nginx.conf").string(), "-e", (d / "error.log").string()},
        d / "nginx.out");
    if (!started) return fail(started.error());
    // Another program may be the one accepting on the port while this nginx has already exited, so
    // the process must also still be running.
    const bool ready = eventually([&] { return accepting(port) || started->wait(0ms).has_value(); }) &&
                       !started->wait(0ms).has_value();
    if (ready) return FrontServer(std::move(directory), std::move(*started), port);
    started->stop();
    lastLog = readText(d / "error.log") + readText(d / "nginx.out");
    // Just a port lost between freePort() and nginx's bind is worth another round; a different
    // failure would likely come again, so its log is reported at once.
    if (lastLog.find(kPortTaken) == std::string::npos) break;
  }
  return fail(std::string(kNginxNeverReady) + ":\n" + lastLog);
}

std::string FrontServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

fs::path FrontServer::caFile() const { return certificateFilesIn(directory_->path()).caCertificate; }

std::vector<FrontRequest> FrontServer::requests() const {
  std::istringstream log(readText(directory_->path() / "access.log"));
  std::vector<FrontRequest> out;
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    FrontRequest request;
    // The six fields follow the order of log_format front: 7 2 GET /x 200 - is the second request
    // on connection 7, not chunked. A line that does not read that way is left out.
    if (fields >> request.connection >> request.requestsOnConnection >> request.method >> request.path >>
        request.status >> request.transferEncoding) {
      out.push_back(std::move(request));
    }
  }
  return out;
}

std::string FrontServer::errorLog() const { return readText(directory_->path() / "error.log"); }

}  // namespace korva::testsupport
