/*
 * Reads the two root certificate sets and the name suffix from the machine's settings and loads
 * one of the sets for the TLS layer. load() resolves the requested mode first, asking liveMarker()
 * only for the automatic choice, then copies the chosen PEM text into block_. certificates() and
 * certificateText() hand out that copy, so load() has to succeed before they are of use.
 */
#include "net/tls/CTrustedCerts.h"

#include <memory>

#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/files/ZTFile.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/registry/ZTClearEntry.h"

namespace comm::dodiv::tls {

namespace {

// A read error gives the same empty text as a missing value, so callers cannot tell the two apart.
std::string readText(ZTRegistryEntry& entry, const char16_t* name) {
  ZTString value;
  if (entry.readString(ZTString(name), value, u"").isError()) return std::string();
  ZTUTF8String utf8(value);
  return std::string(utf8.data(), static_cast<size_t>(utf8.byteLength()));
}

}  // namespace

CTrustedCerts CTrustedCerts::fromSettings() {
  CTrustedCerts sets;
  std::unique_ptr<ZTRegistryEntry> entry(ztNewMachineClearEntry(ZTString(kTrustedCertsKey)));
  // Without the key all three texts stay empty.
  if (!entry) return sets;
  sets.live = readText(*entry, u"TrustedCertificates");
  sets.test = readText(*entry, u"TestTrustedCertificates");
  sets.commonNameSuffix = readText(*entry, u"CommonNameSuffix");
  return sets;
}

std::string AbstractCertificateLoader::certificateText() const {
  return std::string(reinterpret_cast<const char*>(block_.data()), block_.size());
}

ZTResult AbstractCertificateLoader::resolveMode(int32_t requested, int32_t& mode) {
  switch (requested) {
    case CertMode::eLive:
    case CertMode::eTest:
      mode = requested;
      return ZTError::eNoError;
    case CertMode::eAutomatic: {
      // An error from the marker is passed on instead of falling back to either set; `mode` is
      // written only on success.
      ZTResult marker = liveMarker();
      if (marker.isError()) return marker;
      if (marker.getCode() == ZTStatus::eYes) {
        mode = CertMode::eLive;
      } else if (marker.getCode() == ZTStatus::eNo) {
        mode = CertMode::eTest;
      } else {
        return ZTError::eUnexpected;
      }
      return ZTError::eNoError;
    }
    default:
      return ZTError::eBadParameter;
  }
}

ZTResult AbstractCertificateLoader::load(int32_t requested) {
  int32_t mode = CertMode::eLive;
  ZTResult result = resolveMode(requested, mode);
  if (result.isError()) return result;
  const std::string& set = mode == CertMode::eTest ? sets_.test : sets_.live;
  result = block_.assign(set.data(), static_cast<uint32_t>(set.size()));
  if (result.isError()) return result;
  // Changed only once the copy has succeeded, so a failed load leaves the earlier mode in place.
  mode_ = mode;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"AbstractCertificateLoader::load: configured to accept %s certificates",
        mode == CertMode::eLive ? u"live" : u"test");
  return ZTError::eNoError;
}

ZTResult CCertificateLoader::liveMarker() {
  ZTString folder;
  if (!ZTProcess::executableFolder(folder)) return ZTResult(ZTError::eNotFound, u"the executable's folder is unknown");
  folder += u"RootCert.dll";
  ZTResult exists = ZTFile::exists(folder);
  if (exists.isError()) return exists;
  // Any answer other than an error or eYes becomes eNo, which makes resolveMode() pick the test
  // set.
  return exists.getCode() == ZTStatus::eYes ? ZTStatus::eYes : ZTStatus::eNo;
}

}  // namespace comm::dodiv::tls
