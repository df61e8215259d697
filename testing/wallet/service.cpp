/*
 * Runs the wallet service and mints invitations for it. serve prepares the state directory and TLS
 * files, binds both listeners, loads the wallet, attaches the request handlers and publishes
 * ready.json before it blocks in the I/O loop. That file is the link between the two entry points:
 * serve records its origin there, and invite reads it back when no origin is given. The order in
 * serve matters, because the wallet needs an origin that may contain the port just bound.
 */
#include "wallet/service.hpp"

#include <unistd.h>

#include <boost/asio/signal_set.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <csignal>
#include <iostream>

#include "support/certificates.hpp"
#include "wallet/admin.hpp"
#include "wallet/api.hpp"
#include "wallet/bootstrap.hpp"
#include "wallet/files.hpp"
#include "wallet/pairing_tokens.hpp"
#include "wallet/relay_session.hpp"
#include "wallet/server.hpp"
#include "wallet/wallet.hpp"

namespace korva::wallet {

namespace {

constexpr std::string_view kStateDirUnusable = "the state directory cannot be created";
constexpr std::string_view kTlsUnusable = "the TLS certificate or key cannot be used";
constexpr std::string_view kReadyUnwritable = "ready.json cannot be written";
constexpr std::string_view kBadBootstrap = "--bootstrap must be an IPv4 address and a port: 127.0.0.1:PORT";
constexpr std::string_view kNoOrigin = "no --origin given and no running service's ready.json to take it from";

// The certificate's names besides the loopback ones: the origin's host when it is another one.
std::vector<std::string> extraNames(const std::optional<std::string>& origin) {
  if (!origin) return {};
  std::string host = originAuthority(*origin);
  // A bracketed IPv6 host goes first, since its own colons would mislead the port search below: in
  // "[::1]:8443" the bracket closes at index 4, and substr(1, 3) gives "::1".
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') - 1);
  } else if (std::size_t colon = host.rfind(':'); colon != std::string::npos) {
    // "wallet.test:8443" has its colon at index 11 and is cut to "wallet.test"; a host without a
    // port stays whole.
    host.resize(colon);
  }
  return {host};
}

Result<testsupport::CertificateFiles> tlsMaterial(const ServeOptions& options) {
  // A given certificate must come with its key: tlsKey is read whenever tlsCertificate is set.
  if (options.tlsCertificate) return testsupport::CertificateFiles{{}, *options.tlsCertificate, *options.tlsKey};
  auto existing = testsupport::certificateFilesIn(options.stateDir);
  // Kept across restarts, so that companions that trust the CA keep trusting the service.
  if (std::filesystem::exists(existing.caCertificate) && std::filesystem::exists(existing.serverCertificate) &&
      std::filesystem::exists(existing.serverKey)) {
    return existing;
  }
  // Reached when even one of the three files is missing; the set is then made anew as a whole.
  return testsupport::makeCertificates(options.stateDir, extraNames(options.origin));
}

// The relay's bootstrap peer: the given address, or the built-in one started on `io`.
Result<boost::asio::ip::tcp::endpoint> bootstrapPeer(boost::asio::io_context& io, const ServeOptions& options,
                                                     const Wallet& wallet) {
  if (!options.bootstrap) {
    // The callback reads the manifest when it is called, so a manifest replaced later is seen too.
    // It holds the wallet by reference, and a missing or non-string id gives an empty string.
    return startBootstrapPeer(io, [&wallet] {
      const auto* id = wallet.manifest().if_contains("bootstrapPeerId");
      return id != nullptr && id->is_string() ? std::string(id->as_string()) : std::string();
    });
  }
  const std::string& text = *options.bootstrap;
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return fail(kBadBootstrap);
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address_v4(text.substr(0, colon), ec);
  unsigned port = 0;
  auto [end, parsed] = std::from_chars(text.data() + colon + 1, text.data() + text.size(), port);
  if (ec || parsed != std::errc{} || end != text.data() + text.size() || port == 0 || port > 65535) {
    return fail(kBadBootstrap);
  }
  return boost::asio::ip::tcp::endpoint(address, static_cast<std::uint16_t>(port));
}

}  // namespace

Status serve(const ServeOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(options.stateDir, ec);
  if (ec) return fail(kStateDirUnusable);
  std::filesystem::path readyFile = options.stateDir / "ready.json";
  // A ready file left by an earlier run would announce a service that is not up yet.
  std::filesystem::remove(readyFile, ec);

  auto certificates = tlsMaterial(options);
  if (!certificates) return fail(certificates.error());
  boost::asio::ssl::context tls(boost::asio::ssl::context::tls_server);
  boost::system::error_code tlsError;
  tls.use_certificate_chain_file(certificates->serverCertificate.string(), tlsError);
  // The key is loaded only after the certificate succeeded; otherwise its result would overwrite
  // the first error.
  if (!tlsError) tls.use_private_key_file(certificates->serverKey.string(), boost::asio::ssl::context::pem, tlsError);
  if (tlsError) return fail(kTlsUnusable);

  boost::asio::io_context io;
  // An explicit listen port wins over the origin's. With neither, port 0 lets the system choose,
  // which is why the default origin is composed only after the bind.
  std::uint16_t wantedPort = options.listenPort ? *options.listenPort : options.origin ? originPort(*options.origin) : 0;
  auto api = Listener::bind(io, wantedPort);
  if (!api) return fail(api.error());
  auto admin = Listener::bind(io, options.adminPort);
  if (!admin) return fail(admin.error());
  std::string origin = options.origin ? *options.origin : "https://127.0.0.1:" + std::to_string(api->port());

  // The constructor already writes manifest.json, so a port that cannot be bound ends the run
  // before that file is touched.
  Wallet wallet(origin, options.genesis, options.stateDir, options.monetaryForkPin);
  wallet.setAutoChallenges(options.rewardChallenges);
  if (auto loaded = wallet.load(); !loaded) return loaded;
  auto bootstrap = bootstrapPeer(io, options, wallet);
  if (!bootstrap) return fail(bootstrap.error());
  Relay relay(wallet, *bootstrap);
  std::uint16_t apiPort = api->port();
  std::uint16_t adminPort = admin->port();
  HoldGate gate(wallet.holds(), holdName);
  api->serve(&tls, [&wallet](const HttpRequest& request) { return handleWalletApi(wallet, request); }, &relay,
             &gate);
  // The admin listener gets no TLS context, relay or hold gate: it speaks plain HTTP, as adminUrl
  // says.
  admin->serve(nullptr, [&wallet](const HttpRequest& request) { return handleAdmin(wallet, request); });

  // Registered before ready.json appears, so a signal sent by a process that waited for the file
  // ends the loop in order and lets the cleanup after run() happen.
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });

  std::string adminUrl = "http://127.0.0.1:" + std::to_string(adminPort);
  boost::json::object ready{{"origin", origin},
                            {"port", apiPort},
                            {"adminPort", adminPort},
                            {"adminUrl", adminUrl},
                            {"caFile", certificates->caCertificate.string()},
                            {"pid", static_cast<std::int64_t>(getpid())}};
  if (!replaceFile(readyFile, boost::json::serialize(ready))) return fail(kReadyUnwritable);
  std::cout << "korva-wallet-dev ready " << boost::json::serialize(ready) << std::endl;

  io.run();
  // Once the service has stopped, invite must not pick up its origin from this file.
  std::filesystem::remove(readyFile, ec);
  return {};
}

Status invite(const InviteOptions& options) {
  std::string origin;
  if (options.origin) {
    origin = *options.origin;
  } else if (auto ready = readFile(options.stateDir / "ready.json")) {
    // Broken JSON, a non-object and a missing or non-string origin all leave `origin` empty and
    // end in the one kNoOrigin error.
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(*ready, ec);
    const boost::json::value* recorded = !ec && value.is_object() ? value.as_object().if_contains("origin") : nullptr;
    if (recorded != nullptr && recorded->is_string()) origin = std::string(recorded->as_string());
  }
  if (origin.empty()) return fail(kNoOrigin);
  PairingTokens tokens(options.stateDir);
  auto invitation = tokens.mint(origin, options.lifetimeSeconds);
  if (!invitation) return fail(invitation.error());
  std::filesystem::path path = options.out ? *options.out : defaultInvitationPath(options.stateDir, *invitation);
  // The path is printed only after the write succeeded, so a caller reading stdout never gets the
  // name of an unwritten invitation.
  if (auto written = writeInvitation(path, *invitation); !written) return written;
  std::cout << path.string() << std::endl;
  return {};
}

}  // namespace korva::wallet
