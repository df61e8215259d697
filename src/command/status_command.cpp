/*
 * Builds a status record from the local pairing, if there is one, and writes it as a single line.
 * Being unpaired is a normal answer and not an error.
 */
#include "command/status_command.hpp"

#include "command/options.hpp"
#include "desktop/line_writer.hpp"
#include "desktop/status_record.hpp"
#include "pairing/load_pairing.hpp"
#include "pairing/node_label.hpp"
#include "platform/platform.hpp"

namespace korva::command {

Status statusCommand(const Settings& settings, std::span<const std::string> arguments, std::ostream& writer,
                     std::ostream& errors) {
  auto options = parseStatusOptions(arguments, errors);
  if (!options) return fail(options.error());

  // The directory is used exactly as written; a missing pairing.json (or directory) means unpaired.
  const platform::Path directory = platform::utf8Path(options->dataDir);
  std::optional<pairing::Pairing> pairing;
  // Examined before loading so that absence can be told from a pairing that fails to load:
  // notFound leaves the optional empty, and other errors end the command.
  if (auto info = platform::examine(directory / pairing::kPairingFileName); !info) {
    if (!info.error().notFound()) return fail(info.error());
  } else {
    auto loaded = pairing::loadPairing(settings, directory);
    if (!loaded) return fail(loaded.error());
    pairing = std::move(*loaded);
  }

  desktop::DesktopStatus status = desktop::initialStatus(settings);
  // A loaded pairing with an empty node ID counts as unpaired, though its label is still passed on
  // below.
  status.Paired = pairing && !pairing->NodeID.empty();
  status.NodeLabel = pairing::cleanNodeLabel(pairing ? pairing->NodeLabel : "");
  return desktop::writeLine(writer, desktop::encodeStatusLine(status));
}

}  // namespace korva::command
