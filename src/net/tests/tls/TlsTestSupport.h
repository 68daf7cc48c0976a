// Helpers of the TLS tests: a small certificate authority made with the openssl command line at
// run time (keys never leave the temporary folder) and a certificate loader over its root.
#pragma once

#include <string>
#include <vector>

#include "net/tls/CTrustedCerts.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace tlstest {

// Two authorities, each with a server certificate for 127.0.0.1, localhost and
// server.test.example; only the first is trusted by the builders below.
class TestPki {
 public:
  static const TestPki& instance() {
    static TestPki pki;
    return pki;
  }
  bool ok() const { return ok_; }
  // A file of the folder as text.
  std::string text(const std::string& name) const {
    std::vector<uint8_t> bytes = folder_.read(name);
    return std::string(bytes.begin(), bytes.end());
  }
  std::string caPem;
  std::string serverIdentity;  // certificate and key of the trusted authority's server
  std::string rogueIdentity;   // the same names, issued by the authority nobody trusts
  std::string serverCert;      // paths, for the openssl tools
  std::string serverKey;
  std::string caFile;
  const tvqtest::TempFolder& folder() const { return folder_; }

 private:
  TestPki() : folder_("tvq-crypto") {
    const std::string d = folder_.path();
    std::string ext = "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:server.test.example\n";
    folder_.write("ext.cnf", std::vector<uint8_t>(ext.begin(), ext.end()));
    ok_ = makeAuthority(d, "ca", "Test Root") && makeServer(d, "ca", "server") &&
          makeAuthority(d, "rogue-ca", "Rogue Root") && makeServer(d, "rogue-ca", "rogue");
    caFile = d + "/ca.pem";
    serverCert = d + "/server.pem";
    serverKey = d + "/server.key";
    caPem = text("ca.pem");
    serverIdentity = text("server.pem") + text("server.key");
    rogueIdentity = text("rogue.pem") + text("rogue.key");
  }
  static bool makeAuthority(const std::string& d, const std::string& name, const std::string& cn) {
    return tvqtest::shellRun(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " + d + "/" + name +
        ".key -out " + d + "/" + name + ".pem -subj '/CN=" + cn +
        "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign 2>/dev/null");
  }
  static bool makeServer(const std::string& d, const std::string& ca, const std::string& name) {
    return tvqtest::shellRun("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/" +
                             name + ".key -out " + d + "/" + name +
                             ".csr -subj '/CN=server.test.example' 2>/dev/null") &&
           tvqtest::shellRun("openssl x509 -req -days 2 -set_serial 7 -in " + d + "/" + name + ".csr -CA " + d + "/" +
                             ca + ".pem -CAkey " + d + "/" + ca + ".key -extfile " + d + "/ext.cnf -out " + d + "/" +
                             name + ".pem 2>/dev/null");
  }
  tvqtest::TempFolder folder_;
  bool ok_ = false;
};

// Loads one set as both the live and the test set; the live marker answers as told.
class FixedLoader : public comm::dodiv::tls::AbstractCertificateLoader {
 public:
  FixedLoader(const std::string& pem, bool live, const std::string& suffix = std::string())
      : AbstractCertificateLoader(comm::dodiv::tls::CTrustedCerts{pem, pem, suffix}), live_(live) {}
  ZTResult liveMarker() override { return live_ ? ZTStatus::eYes : ZTStatus::eNo; }

 private:
  bool live_;
};

}  // namespace tlstest
