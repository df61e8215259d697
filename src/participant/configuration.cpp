/*
 * Produces the participant's configuration file from a manifest, an identity and an API port.
 * configurationText fills four nested sections, and the Schema specialisations turn them into JSON
 * with lower-case member names. writeConfig puts manifest validation and the journal directory
 * ahead of that, so a failure in either leaves an existing file as it was. freePort comes earlier
 * still: its result is both written here and used by the caller to reach the local API, so the two
 * must be the same number.
 */
#include "participant/configuration.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>

#include "core/loopback.hpp"
#include "json/encode.hpp"
#include "participant/path_text.hpp"
#include "storage/private_files.hpp"

namespace korva::participant {
namespace {

// The participant reads these records; each lists its members in byte order of their names, which
// is the order the file must show them in.
struct DagSection {
  // The declaration order also binds configurationText, whose designated initialisers must follow
  // it. A new member therefore needs its sorted place here, in the schema's tuple and in the
  // initialiser.
  std::string Algorithm;
  std::string CoinbaseAccount;
  std::uint64_t PinThreshold = 0;
  // Written to the file as plain text, so the encoded configuration must only be stored through
  // the private file functions.
  std::string PrivateKey;
  std::string PublicKey;
  std::string Wallet;

  bool operator==(const DagSection&) const = default;
};

// Filled only from a manifest that names a fork; the section's presence and its `Enabled` flag
// therefore go together.
struct MonetaryForkSection {
  std::uint64_t ActivationPin = 0;
  std::string BalanceHash;
  std::string Collector;
  bool Enabled = false;
  std::string ParentHash;

  bool operator==(const MonetaryForkSection&) const = default;
};

struct EvmSection {
  std::string Backend;
  std::uint64_t ChainID = 0;
  std::string ExpectedGenesis;
  std::string ExpectedLeader;
  std::uint64_t GasLimit = 0;
  std::string JournalDir;
  std::uint64_t MaxReplayBytes = 0;
  std::uint64_t MaxReplayPins = 0;
  // Empty when the manifest has no fork. The schema then omits the member altogether, so the file
  // shows no "monetaryfork" rather than a disabled one.
  std::optional<MonetaryForkSection> MonetaryFork;
  bool PagedSync = false;

  bool operator==(const EvmSection&) const = default;
};

struct PeerSection {
  // The only member of this section that varies between starts; configurationText gives the others
  // fixed values. It has the type freePort returns, so no port is narrowed on the way.
  std::uint16_t APIPort = 0;
  int Console = 0;
  bool GRPC = false;
  std::string Host;
  int Logging = 0;
  int MDNS = 0;
  int MSize = 0;
  int Network = 0;
  int NodeType = 0;
  bool Participant = false;
  int Port = 0;
  int QSize = 0;
  bool SnapshotSync = false;
  int Stats = 0;
  int Visualize = 0;

  bool operator==(const PeerSection&) const = default;
};

struct TxSection {
  std::uint64_t MaxFuelLimit = 0;
  std::uint64_t MaxFuelPrice = 0;

  bool operator==(const TxSection&) const = default;
};

// The root of the file: its four members become the top-level objects "dag", "evm", "peer" and
// "tx".
struct Configuration {
  DagSection Dag;
  EvmSection Evm;
  PeerSection Peer;
  TxSection Tx;

  bool operator==(const Configuration&) const = default;
};

}  // namespace
}  // namespace korva::participant

namespace korva::json {

using namespace korva::participant;

// The section types live in an unnamed namespace, so these specialisations serve this source file
// alone; the using-directive above lets them be named without qualification.
template <>
struct Schema<DagSection> {
  static constexpr auto fields = std::tuple{
      field("algorithm", &DagSection::Algorithm),   field("coinbaseaccount", &DagSection::CoinbaseAccount),
      field("pinthreshold", &DagSection::PinThreshold), field("privatekey", &DagSection::PrivateKey),
      field("publickey", &DagSection::PublicKey),   field("wallet", &DagSection::Wallet),
  };
};

template <>
struct Schema<MonetaryForkSection> {
  static constexpr auto fields = std::tuple{
      field("activationpin", &MonetaryForkSection::ActivationPin), field("balancehash", &MonetaryForkSection::BalanceHash),
      field("collector", &MonetaryForkSection::Collector),         field("enabled", &MonetaryForkSection::Enabled),
      field("parenthash", &MonetaryForkSection::ParentHash),
  };
};

// "monetaryfork" is the one member that can be left out; the others are listed without an omit
// rule, so "pagedsync" has its entry even when false.
template <>
struct Schema<EvmSection> {
  static constexpr auto fields = std::tuple{
      field("backend", &EvmSection::Backend),
      field("chainid", &EvmSection::ChainID),
      field("expectedgenesis", &EvmSection::ExpectedGenesis),
      field("expectedleader", &EvmSection::ExpectedLeader),
      field("gaslimit", &EvmSection::GasLimit),
      field("journaldir", &EvmSection::JournalDir),
      field("maxreplaybytes", &EvmSection::MaxReplayBytes),
      field("maxreplaypins", &EvmSection::MaxReplayPins),
      field("monetaryfork", &EvmSection::MonetaryFork, Omit::whenEmpty),
      field("pagedsync", &EvmSection::PagedSync),
  };
};

// The names are the struct's in lower case and stay in byte order: "mdns" comes before "msize",
// and "network" before "nodetype".
template <>
struct Schema<PeerSection> {
  static constexpr auto fields = std::tuple{
      field("apiport", &PeerSection::APIPort),   field("console", &PeerSection::Console),
      field("grpc", &PeerSection::GRPC),         field("host", &PeerSection::Host),
      field("logging", &PeerSection::Logging),   field("mdns", &PeerSection::MDNS),
      field("msize", &PeerSection::MSize),       field("network", &PeerSection::Network),
      field("nodetype", &PeerSection::NodeType), field("participant", &PeerSection::Participant),
      field("port", &PeerSection::Port),         field("qsize", &PeerSection::QSize),
      field("snapshotsync", &PeerSection::SnapshotSync), field("stats", &PeerSection::Stats),
      field("visualize", &PeerSection::Visualize),
  };
};

template <>
struct Schema<TxSection> {
  static constexpr auto fields =
      std::tuple{field("maxfuellimit", &TxSection::MaxFuelLimit), field("maxfuelprice", &TxSection::MaxFuelPrice)};
};

// Nested sections are encoded through their own schemas, which is why those are specialised first.
template <>
struct Schema<Configuration> {
  static constexpr auto fields = std::tuple{field("dag", &Configuration::Dag), field("evm", &Configuration::Evm),
                                            field("peer", &Configuration::Peer), field("tx", &Configuration::Tx)};
};

}  // namespace korva::json

namespace korva::participant {

// Finds a port by listening on loopback and giving the listener up again. The acceptor closes on
// return, so the number is a choice and not a reservation: another process can take the port
// before the participant binds it.
Result<std::uint16_t> freePort() {
  // Declared before the acceptor so that it is destroyed after it; the acceptor must not outlive
  // its context.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io);
  return listenOnLoopback(acceptor);
}

// Composes the text without checking its input or touching the disk. Whoever calls it must have
// validated the manifest, as writeConfig does.
std::string configurationText(std::uint16_t apiPort, const consensus::Manifest& manifest, const Identity& identity,
                              const platform::Path& journalDirectory) {
  // The manifest's gas limit is used twice, for the "evm" section and as the "tx" section's fuel
  // limit, so the two cannot differ. PagedSync only records whether the manifest has a replay
  // policy: with one it is true, without one false, and the replay bounds are the same either way.
  Configuration configuration{
      .Dag = {.Algorithm = "default",
              .CoinbaseAccount = manifest.CoinbaseAddress,
              .PinThreshold = 5,
              .PrivateKey = identity.Private,
              .PublicKey = identity.Public,
              .Wallet = identity.Wallet},
      .Evm = {.Backend = "geth",
              .ChainID = manifest.ChainID,
              .ExpectedGenesis = manifest.GenesisHash,
              .ExpectedLeader = manifest.LeaderPublicKey,
              .GasLimit = manifest.GasLimit,
              .JournalDir = pathText(journalDirectory),
              // The participant is held to these bounds whether or not the manifest names a policy.
              .MaxReplayBytes = consensus::kMaxReplayBytes,
              .MaxReplayPins = consensus::kMaxReplayPins,
              .MonetaryFork = std::nullopt,
              .PagedSync = manifest.Replay.has_value()},
      .Peer = {.APIPort = apiPort,
               .Console = 1,
               .GRPC = false,
               .Host = "127.0.0.1",
               .Logging = 1,
               .MDNS = 0,
               .MSize = 8,
               .Network = 2,
               .NodeType = 0,
               .Participant = true,
               .Port = 0,
               .QSize = 1,
               .SnapshotSync = false,
               .Stats = 0,
               .Visualize = 0},
      .Tx = {.MaxFuelLimit = manifest.GasLimit, .MaxFuelPrice = 0}};
  // Tests whether the optional holds a fork, not any value inside it: a fork with an activation
  // pin of 0 still gets its section. Without a fork the section stays empty and is omitted.
  if (const auto& fork = manifest.MonetaryFork) {
    configuration.Evm.MonetaryFork = MonetaryForkSection{.ActivationPin = fork->ActivationPin,
                                                         .BalanceHash = fork->BalanceHash,
                                                         .Collector = fork->Collector,
                                                         .Enabled = true,
                                                         .ParentHash = fork->ParentHash};
  }
  return json::encodeIndented(configuration);
}

// Replaces the configuration at `path`. startChild calls this for each start with a newly chosen
// port, so a file from an earlier start is expected and overwritten.
Status writeConfig(const platform::Path& path, std::uint16_t apiPort, const consensus::Manifest& manifest,
                   const Identity& identity, const Settings& settings) {
  // Comes first so that a refused manifest causes neither a journal directory nor a new file.
  if (auto valid = consensus::validate(manifest, settings); !valid) return fail(valid.error());
  // Obtained from the configuration's own path, and needed before the text is composed because the
  // journal's location is written into it.
  auto journal = storage::privateJournalDirectory(path);
  if (!journal) return fail(journal.error());
  return storage::replacePrivateFile(path, configurationText(apiPort, manifest, identity, *journal));
}

}  // namespace korva::participant
