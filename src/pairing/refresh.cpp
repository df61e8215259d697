#include "pairing/refresh.hpp"

#include "consensus/manifest.hpp"
#include "net/request.hpp"
#include "storage/private_files.hpp"

namespace korva::pairing {

Result<Pairing> refreshManifest(const Context& context, net::Client& client, const Settings& settings,
                                const platform::Path& directory, const Pairing& pairing) {
  consensus::Manifest fetched;
  // The manifest is public: no bearer token goes with this request.
  if (auto got = net::request(context, client, "GET", settings.manifestUrl(), "", net::none, fetched); !got) {
    return fail(got.error());
  }
  if (auto allowed = verifyManifestUpgrade(pairing.Manifest, fetched, settings); !allowed) {
    return fail(allowed.error());
  }
  // Equal by decoded value: member order, white space and unknown members cause no write.
  if (fetched == pairing.Manifest) return pairing;
  Pairing upgraded = pairing;
  upgraded.Manifest = std::move(fetched);
  if (auto stored = storage::replacePrivateFile(directory / kPairingFileName, encodePairingFile(upgraded)); !stored) {
    return fail(stored.error());
  }
  return upgraded;
}

}  // namespace korva::pairing
