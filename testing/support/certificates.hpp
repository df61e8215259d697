#pragma once
// A certificate authority and a server certificate made at run time, so that TLS in tests is real
// TLS without any key kept in the repository.
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace korva::testsupport {

struct CertificateFiles {
  std::filesystem::path caCertificate;      // PEM; what a client trusts (SSL_CERT_FILE)
  std::filesystem::path serverCertificate;  // PEM; the server's certificate
  std::filesystem::path serverKey;          // PEM; the server's private key, readable by its owner only
};

// The file names inside `directory`: ca.pem, server.pem, server-key.pem.
CertificateFiles certificateFilesIn(const std::filesystem::path& directory);

// Writes a fresh CA and a server certificate valid for 127.0.0.1, ::1 and localhost plus `extraNames`
// (each an IP literal or a DNS name) into `directory`, which must exist.
Result<CertificateFiles> makeCertificates(const std::filesystem::path& directory,
                                          const std::vector<std::string>& extraNames = {});

// Makes `directory` a trust directory holding the CA under its subject-hash name ("<hash>.0"), the
// form SSL_CERT_DIR expects.
Status makeTrustDirectory(const CertificateFiles& files, const std::filesystem::path& directory);

}  // namespace korva::testsupport
