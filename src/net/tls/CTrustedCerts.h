// The root certificates TLS connections trust, and the choice between the live and the test set.
//
// Both sets are deployment data kept in the machine's settings, never built in: a user cannot
// add a root there, and a deployment replaces its roots without a new build. The key holds
//   "TrustedCertificates"      the live set (PEM certificates)
//   "TestTrustedCertificates"  the test set
//   "CommonNameSuffix"         what every server's certificate common name ends with (live set)
// A process uses the live set when "RootCert.dll" lies beside its executable, else the test set,
// which also turns the common-name suffix check off.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv::tls {

// The machine settings key of the sets.
inline constexpr const char16_t* kTrustedCertsKey = u"Software/Orvane/Tessaly/Security";

struct CTrustedCerts {
  std::string live;
  std::string test;
  std::string commonNameSuffix;

  // The sets as the machine's settings hold them; a missing value is an empty text.
  static CTrustedCerts fromSettings();
};

namespace CertMode {
inline constexpr int32_t eLive = 0;
inline constexpr int32_t eAutomatic = 1;
inline constexpr int32_t eTest = 2;
}  // namespace CertMode

class AbstractCertificateLoader {
 public:
  explicit AbstractCertificateLoader(CTrustedCerts sets) : sets_(std::move(sets)) {}
  virtual ~AbstractCertificateLoader() = default;

  const ZTMemBlock& certificates() const { return block_; }
  std::string certificateText() const;
  bool isLive() const { return mode_ == CertMode::eLive; }
  bool isTest() const { return mode_ == CertMode::eTest; }
  const std::string& commonNameSuffix() const { return sets_.commonNameSuffix; }

  // 0 the live set, 2 the test set, 1 the automatic choice (the live marker). 2005 for another
  // request; the live-marker query's error as it came.
  ZTResult load(int32_t requested);
  ZTResult resolveMode(int32_t requested, int32_t& mode);
  // 1001 (yes) when the live set is to be used, 1000 (no) for the test set.
  virtual ZTResult liveMarker() = 0;

 private:
  CTrustedCerts sets_;
  int32_t mode_ = CertMode::eLive;
  ZTMemBlock block_;
};

// The program's loader: the live marker is the file "RootCert.dll" in the running executable's
// folder (it is never opened).
class CCertificateLoader : public AbstractCertificateLoader {
 public:
  using AbstractCertificateLoader::AbstractCertificateLoader;
  CCertificateLoader() : AbstractCertificateLoader(CTrustedCerts::fromSettings()) {}
  ZTResult liveMarker() override;
};

}  // namespace comm::dodiv::tls
