/*
 * Makes a small TLS chain with OpenSSL and stores it as PEM files. makeCertificates creates two
 * P-256 keys, a self-signed CA and a server certificate signed by that CA, and writes files only
 * once both certificates are complete. makeTrustDirectory works later from the CA file on disk,
 * not from objects in memory. OpenSSL objects are held in owning pointers, so an early return on
 * failure frees them.
 */
#include "support/certificates.hpp"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace korva::testsupport {

namespace {

constexpr std::string_view kCertificateFailed = "test certificate could not be made";
constexpr std::string_view kCertificateUnwritable = "test certificate could not be written";

// The freeing function is a template argument, so the deleter has no state and the owning pointers
// stay as small as raw ones.
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using File = std::unique_ptr<FILE, Deleter<std::fclose>>;

Key newKey() { return Key(EVP_EC_gen("P-256")); }

// Builds an extension from OpenSSL's configuration syntax. The context names both certificates
// because some values are computed from them: "hash" from the subject's public key, "keyid:always"
// from the issuer's key identifier.
bool addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) return false;
  // X509_add_ext stores a copy (-1 appends it), so the extension made here is freed whether or not
  // that worked.
  bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// Gives a certificate with serial, validity, subject and public key, or null on failure. Issuer
// name, extensions and signature are left to the caller, and the signature must come last because
// it covers all the rest.
Certificate newCertificate(EVP_PKEY* key, const char* commonName) {
  Certificate certificate(X509_new());
  if (!certificate) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // With the top bit cleared, a first byte of 0xff becomes 0x7f, which leaves 127 random bits.
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  bool ok = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())) != nullptr;
  BN_free(number);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  // Version numbers count from zero, so 2 means X.509 v3, the version that allows extensions.
  // Validity starts an hour ago, which tolerates a slightly slow clock, and ends 30 days from now.
  ok = ok && X509_set_version(certificate.get(), 2) == 1 &&
       X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) != nullptr &&
       X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 30L * 24 * 3600) != nullptr &&
       X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                                  -1, 0) == 1 &&
       X509_set_pubkey(certificate.get(), key) == 1;
  return ok ? std::move(certificate) : nullptr;
}

std::string alternativeNames(const std::vector<std::string>& extraNames) {
  std::string names = "IP:127.0.0.1,IP:::1,DNS:localhost";
  for (const std::string& name : extraNames) {
    unsigned char address[16];
    bool ip = inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
    names += (ip ? ",IP:" : ",DNS:") + name;
  }
  return names;
}

// Writes the key when one is given, otherwise the certificate; the other argument may then be
// null.
bool writePem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key) {
  std::error_code ignored;
  // Mode "wx" refuses an existing file, so a leftover is removed first. The new file thus never
  // takes over the permissions of an old one.
  std::filesystem::remove(path, ignored);
  File file(std::fopen(path.c_str(), "wx"));
  if (!file) return false;
  if (key != nullptr) {
    // The key is made owner-only before its first byte is written.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ignored);
    if (ignored) return false;
    return PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  }
  return PEM_write_X509(file.get(), certificate) == 1;
}

}  // namespace

CertificateFiles certificateFilesIn(const std::filesystem::path& directory) {
  return {directory / "ca.pem", directory / "server.pem", directory / "server-key.pem"};
}

Result<CertificateFiles> makeCertificates(const std::filesystem::path& directory,
                                          const std::vector<std::string>& extraNames) {
  Key caKey = newKey();
  Key serverKey = newKey();
  if (!caKey || !serverKey) return fail(kCertificateFailed);

  Certificate ca = newCertificate(caKey.get(), "Korva test CA");
  // Issuer and subject are the same name, which makes this a root. The subject key identifier has
  // to be added before the authority one, which is read from the issuer, here the certificate
  // itself.
  bool ok = ca && X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1 &&
            addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") &&
            addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
            addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
            addExtension(ca.get(), ca.get(), NID_authority_key_identifier, "keyid:always") &&
            X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0;
  if (!ok) return fail(kCertificateFailed);

  Certificate server = newCertificate(serverKey.get(), "localhost");
  // The issuer name must equal the CA's subject, and the signature is made with the CA's key, not
  // the server's, or no client could build the chain.
  ok = server && X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) == 1 &&
       addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
       addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
       addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
       addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash") &&
       addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") &&
       addExtension(server.get(), ca.get(), NID_subject_alt_name, alternativeNames(extraNames)) &&
       X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0;
  if (!ok) return fail(kCertificateFailed);

  CertificateFiles files = certificateFilesIn(directory);
  if (!writePem(files.caCertificate, ca.get(), nullptr) || !writePem(files.serverCertificate, server.get(), nullptr) ||
      !writePem(files.serverKey, nullptr, serverKey.get())) {
    return fail(kCertificateUnwritable);
  }
  return files;
}

Status makeTrustDirectory(const CertificateFiles& files, const std::filesystem::path& directory) {
  File file(std::fopen(files.caCertificate.c_str(), "r"));
  if (!file) return fail(kCertificateUnwritable);
  Certificate ca(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
  if (!ca) return fail(kCertificateUnwritable);
  char name[16];
  // The hash is padded to eight hex digits: 0x1a2b gives "00001a2b.0". The suffix is a counter for
  // certificates with the same subject hash.
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca.get()));
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  // Without an overwrite option the copy fails when the target exists. Each CA made here has the
  // same subject and so the same file name, so a directory can be filled only once.
  if (!ec) std::filesystem::copy_file(files.caCertificate, directory / name, ec);
  if (ec) return fail(kCertificateUnwritable);
  return {};
}

}  // namespace korva::testsupport
