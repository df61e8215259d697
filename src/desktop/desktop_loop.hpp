#pragma once
// `run --desktop`: the supervision driven by a desktop front end over JSON lines. It polls the
// wallet only after a "start", turns every failure into an error code on its status line instead of
// ending, and writes a line after every change and one per poll interval while idle.
#include <chrono>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/settings.hpp"
#include "desktop/line_writer.hpp"
#include "net/client.hpp"
#include "pairing/pairing_record.hpp"
#include "platform/standard_streams.hpp"
#include "supervision/actions.hpp"
#include "supervision/operator_log.hpp"

namespace korva::desktop {

inline constexpr std::string_view kNoReader = "cannot start reading desktop commands";

// One exchange of the loop with the wallet service, shorter than run's own request limit, so that the
// front end sees a stalled wallet sooner.
inline constexpr std::chrono::seconds kRequestLimit{5};
// The two posts on the way out share this much time.
inline constexpr std::chrono::seconds kExitBudget{3};
// A status line that the front end does not take within this long is a write error, as a closed
// standard output is: a front end that stopped reading must not freeze the loop for good.
inline constexpr std::chrono::seconds kLineWriteLimit{15};

struct DesktopSettings {
  std::string pinnedGenesis;  // the build's genesis hash: every line shows it
  pairing::Pairing pairing;   // after the manifest refresh
  LineWriter output;          // standard output; only the loop writes to it
  net::Client client;         // a client of its own, not the one the refresh used
  std::chrono::milliseconds pollInterval;
  supervision::StartAction start;
  supervision::SignAction sign;
  std::chrono::milliseconds requestLimit = kRequestLimit;
  std::chrono::milliseconds lineWriteLimit = kLineWriteLimit;
  std::chrono::milliseconds exitBudget = kExitBudget;
  supervision::OperatorLog log;  // off unless the operator asked for it; standard error, never the protocol
};

// Runs until "quit", the end of `input` or the end of `context` (no error), or until a status line
// cannot be written or is not taken within the line write limit (that write error). On every way out
// the participant is stopped, the wallet is told "stopped", a final report is posted and a final
// "stopped" line written, unless the output has already failed. "quit", the end of input and the end
// of `context` still end the loop while a line waits to be written.
Status runDesktopWith(const Context& context, platform::InputStream& input, DesktopSettings settings);

}  // namespace korva::desktop
