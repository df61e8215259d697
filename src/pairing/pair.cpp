/*
 * Enrols a node in one pass: read the invitation, prepare the directory, exchange the invitation's
 * token for an enrolment, check the answer and write it to the pairing file. Each step returns on
 * its first failure, so the order matters: the token goes out only once the directory has passed
 * the privacy check, and only a checked answer is stored. After a failed exchange the directory
 * stays behind, still empty, and a later run accepts it again.
 */
#include "pairing/pair.hpp"

#include "consensus/manifest.hpp"
#include "net/request.hpp"
#include "pairing/invitation.hpp"
#include "pairing/node_label.hpp"
#include "pairing/pairing_record.hpp"
#include "pairing/private_directory.hpp"
#include "pairing/token_shape.hpp"
#include "platform/platform.hpp"
#include "storage/private_files.hpp"

namespace korva::pairing {
namespace {

struct EnrollRequest {
  std::string Label;
  std::string PairingToken;
};

}  // namespace

}  // namespace korva::pairing

namespace korva {

template <>
struct json::Schema<pairing::EnrollRequest> {
  static constexpr auto fields =
      std::tuple{field("label", &pairing::EnrollRequest::Label), field("pairingToken", &pairing::EnrollRequest::PairingToken)};
};

}  // namespace korva

namespace korva::pairing {

namespace {

// Something already at the path must be a real, listable, empty directory.
Status acceptExistingDirectory(const platform::Path& directory) {
  auto info = platform::examine(directory);
  // A missing path is acceptable because makePrivateDirectory creates it afterwards; any other
  // failure to examine it is passed on.
  if (!info) return info.error().notFound() ? Status{} : fail(info.error());
  if (info->kind != platform::FileKind::directory) return fail(kDirectoryNotEmpty);
  auto entries = platform::listDirectory(directory);
  // A listing that fails counts as not empty, so contents that cannot be seen are never taken for
  // absent.
  if (!entries || !entries->empty()) return fail(kDirectoryNotEmpty);
  return {};
}

Status makePrivateDirectory(const platform::Path& directory) {
  if (auto made = platform::createDirectories(directory); !made) return made;
  // Whose it is comes before any change: run by an administrator on someone else's empty directory,
  // protecting it first would rewrite that user's permissions and access lists only to refuse it.
  auto info = platform::examine(directory);
  if (!info) return fail(info.error());
  if (info->kind != platform::FileKind::directory) return fail(kDirectoryNotPrivate);
  // Only a different owner ends the attempt here. Other failures of the check go on to
  // protectPrivatePath, and isPrivateDirectory decides afterwards.
  if (auto owned = platform::privatePermissions(directory, *info); !owned && owned.error() == platform::kDifferentOwner) {
    return fail(kDirectoryNotPrivate);
  }
  if (auto protectedDir = platform::protectPrivatePath(directory, true); !protectedDir) return protectedDir;
  // Examined afresh, since `info` describes the directory as it was before the protection was
  // applied.
  if (!isPrivateDirectory(directory)) return fail(kDirectoryNotPrivate);
  return {};
}

}  // namespace

Status pair(const Context& context, net::Client& client, const Settings& settings, const PairRequest& request,
            std::ostream& out) {
  auto invitation = readInvitation(request.invite, settings, Instant::now());
  if (!invitation) return fail(invitation.error());

  const platform::Path directory = platform::utf8Path(request.dataDir);
  if (auto accepted = acceptExistingDirectory(directory); !accepted) return accepted;
  if (auto made = makePrivateDirectory(directory); !made) return made;

  Pairing enrolled;
  EnrollRequest body{request.label, invitation->PairingToken};
  if (auto sent = net::request(context, client, "POST", settings.enrollUrl(), "", body, enrolled);
      !sent) {
    return sent;
  }
  // The answer must pass before anything is stored: a token of 23 bytes or an empty node ID ends
  // the pairing here.
  if (!tokenShaped(enrolled.Token) || enrolled.NodeID.empty()) return fail(kInvalidEnrollment);
  if (auto valid = validate(enrolled.Manifest, settings); !valid) return valid;
  // The service's label wins and the requested one only fills a gap; whichever is used goes
  // through cleanNodeLabel.
  enrolled.NodeLabel = cleanNodeLabel(enrolled.NodeLabel.empty() ? request.label : enrolled.NodeLabel);

  if (auto written = storage::privateFile(directory / kPairingFileName, encodePairingFile(enrolled)); !written) {
    return written;
  }
  out << "Paired. Run korvavesk run --data-dir " << request.dataDir << '\n' << std::flush;
  return {};
}

}  // namespace korva::pairing
