#include "platform/root_certificates.hpp"

#include <windows.h>
// wincrypt.h needs windows.h first; WIN32_LEAN_AND_MEAN leaves it out of windows.h.
#include <wincrypt.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace korva::platform {
namespace {

bool validNow(const CERT_INFO& info) {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return ::CompareFileTime(&info.NotBefore, &now) <= 0 && ::CompareFileTime(&now, &info.NotAfter) <= 0;
}

// A certificate without a key usage extension may sign certificates.
bool maySignCertificates(PCCERT_CONTEXT certificate) {
  BYTE usage[2] = {};
  ::SetLastError(ERROR_SUCCESS);
  if (::CertGetIntendedKeyUsage(certificate->dwCertEncodingType, certificate->pCertInfo, usage, sizeof(usage))) {
    return (usage[0] & CERT_KEY_CERT_SIGN_KEY_USAGE) != 0;
  }
  return ::GetLastError() == ERROR_SUCCESS;
}

// The enhanced key usages of the certificate together with those the store gives it: an empty list
// with CRYPT_E_NOT_FOUND means every use, an empty list otherwise none.
bool mayAuthenticateServers(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!::CertGetEnhancedKeyUsage(certificate, 0, nullptr, &size)) return false;
  // Held in 64-bit words: the list is a structure of pointers followed by the texts they point to.
  std::vector<std::uint64_t> storage((std::max<DWORD>(size, sizeof(CERT_ENHKEY_USAGE)) + 7) / 8);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(storage.data());
  size = static_cast<DWORD>(storage.size() * 8);
  if (!::CertGetEnhancedKeyUsage(certificate, 0, usage, &size)) return false;
  if (usage->cUsageIdentifier == 0) return ::GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
  for (DWORD index = 0; index < usage->cUsageIdentifier; ++index) {
    if (std::strcmp(usage->rgpszUsageIdentifier[index], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<Bytes> systemRootCertificates() {
  std::vector<Bytes> roots;
  HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return roots;
  for (PCCERT_CONTEXT certificate = ::CertEnumCertificatesInStore(store, nullptr); certificate != nullptr;
       certificate = ::CertEnumCertificatesInStore(store, certificate)) {
    if (certificate->pbCertEncoded == nullptr || !validNow(*certificate->pCertInfo) ||
        !maySignCertificates(certificate) || !mayAuthenticateServers(certificate)) {
      continue;
    }
    roots.emplace_back(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
  }
  ::CertCloseStore(store, 0);
  return roots;
}

}  // namespace korva::platform
