/*
 * Builds the values the participant is launched with: the bootstrap address, the argument list and
 * the environment. The address goes into the arguments as text, while the API password travels
 * only in the environment. Inherited entries are filtered by upper-cased name before the
 * function's own are appended, so an old value cannot compete with a new one.
 */
#include "participant/command_line.hpp"

#include "participant/path_text.hpp"

namespace korva::participant {
namespace {

// Upper case as Unicode maps single characters: besides the ASCII letters only U+0131 (dotless i)
// and U+017F (long s) become ASCII letters, so a name spelled with them is caught as well.
std::string upperCased(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // The two-byte comparisons below are sound at the end of the name too: substr then yields a
    // single byte, which matches neither.
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (name.substr(i, 2) == "\xC4\xB1") {
      out.push_back('I');
      // Skips the second byte of the pair; the loop's own step passes the first.
      ++i;
    } else if (name.substr(i, 2) == "\xC5\xBF") {
      out.push_back('S');
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool setHere(std::string_view entry) {
  // An entry without '=' is taken whole as a name. "korva_x=1" gives KORVA_X and is dropped, while
  // an entry that starts with '=' has an empty name and is kept.
  const std::string name = upperCased(entry.substr(0, entry.find('=')));
  return name == "HOME" || name == "USERPROFILE" || name.starts_with("KORVA_");
}

}  // namespace

std::string bootstrapAddress(std::uint16_t bridgePort, std::string_view bootstrapPeerId) {
  return "/ip4/127.0.0.1/tcp/" + std::to_string(bridgePort) + "/p2p/" + std::string(bootstrapPeerId);
}

std::vector<std::string> participantArguments(const platform::Path& configuration, std::string_view bootstrap,
                                              const consensus::Manifest& manifest) {
  // "-bootstrap" stands without a value here; the address belongs to "-bootstrap_nodes".
  return {"-id",         std::string(kParticipantId), "-f",          pathText(configuration),
          "-bootstrap",  "-bootstrap_nodes",          std::string(bootstrap), "-rendezvous",
          manifest.Rendezvous, "-protocol",           manifest.ProtocolID};
}

std::vector<std::string> participantEnvironment(std::span<const std::string> inherited,
                                                const platform::Path& companionDirectory, std::string_view password) {
  std::vector<std::string> out;
  // Room for the four entries appended after the loop.
  out.reserve(inherited.size() + 4);
  for (const std::string& entry : inherited) {
    if (!setHere(entry)) out.push_back(entry);
  }
  const std::string home = pathText(companionDirectory);
  out.push_back("HOME=" + home);
  out.push_back("USERPROFILE=" + home);
  out.push_back(std::string(kApiUserVariable) + "=" + std::string(kApiUser));
  out.push_back(std::string(kApiPasswordVariable) + "=" + std::string(password));
  return out;
}

}  // namespace korva::participant
