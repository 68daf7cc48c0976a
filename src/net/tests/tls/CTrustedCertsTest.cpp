/*
 * Checks how trusted certificates are chosen and installed: the sets are read from the machine
 * settings, a loader picks the live or the test set by mode and marker, and a connection manager
 * parses the chosen text. The loader only hands on text, so its tests can use plain words in place
 * of certificates. Parsing is tested through makeManager, where one unusable certificate must fail
 * the whole set. Certificates with special dates are made on the spot, as their periods are
 * relative to now.
 */
#include "net/tls/CTrustedCerts.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "net/tests/tls/TlsTestSupport.h"
#include "net/tls/CBareConn.h"
#include "runtime/files/ZTFile.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqSysRoot.h"

using namespace comm::dodiv::tls;

namespace {

// A self-signed certificate valid from `fromDays` to `toDays` days from now, in PEM.
std::string certificateValid(long fromDays, long toDays) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The X.509 version field counts from zero, so 2 stands for version 3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 3);
  // The offset is in seconds: -1 day gives -86400, a start in the past, and 1 gives a start
  // tomorrow.
  X509_gmtime_adj(X509_getm_notBefore(cert), fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), toDays * 86400);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Dated Root"), -1, -1,
                             0);
  // The certificate's own subject becomes its issuer, and the key that signs is the one it
  // carries, which makes it self-signed.
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  BIO* mem = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(mem, cert);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the text is copied into a string before the
  // BIO is freed.
  long size = BIO_get_mem_data(mem, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(mem);
  X509_free(cert);
  EVP_PKEY_free(key);
  return pem;
}

ZTResult makeManager(const std::string& trusted) {
  TlsSettings settings;
  settings.trustedPem = trusted;
  settings.sessionCache = false;
  std::shared_ptr<CBareConnMgr> mgr;
  ZTResult result = CBareConnMgr::create(ConnMode::eClient, settings, mgr);
  // Each test that makes a manager also checks this rule: an error leaves the pointer null, and a
  // success sets it.
  EXPECT_EQ(result.isError(), mgr == nullptr) << "a manager only on success";
  return result;
}

class TrustedCertsTest : public ::testing::Test {
 protected:
  // If the test certificates could not be made, the fatal failure here keeps the test body from
  // running.
  void SetUp() override { ASSERT_TRUE(tlstest::TestPki::instance().ok()); }
  const std::string& ca() const { return tlstest::TestPki::instance().caPem; }
  zttest::LogCaptureScope log;
};

TEST_F(TrustedCertsTest, TheSetsComeFromTheMachineSettings) {
  tvqtest::SysRoot root;
  // Read before anything is written, so the empty set shows that there is no default to fall back
  // on.
  EXPECT_TRUE(CTrustedCerts::fromSettings().live.empty()) << "nothing is built in";
  std::unique_ptr<ZTRegistryEntry> entry(ztNewMachineClearEntry(ZTString(kTrustedCertsKey)));
  ASSERT_FALSE(entry->writeString(ZTString(u"TrustedCertificates"), u"live roots").isError());
  ASSERT_FALSE(entry->writeString(ZTString(u"TestTrustedCertificates"), u"test roots").isError());
  ASSERT_FALSE(entry->writeString(ZTString(u"CommonNameSuffix"), u".service.example").isError());
  CTrustedCerts sets = CTrustedCerts::fromSettings();
  EXPECT_EQ(sets.live, "live roots");
  EXPECT_EQ(sets.test, "test roots");
  EXPECT_EQ(sets.commonNameSuffix, ".service.example");
}

struct LoadCase {
  const char* name;
  int32_t requested;
  bool marker;
  ZTResultCode code;
  const char* loaded;  // the set loaded, when it succeeds
};
// GoogleTest finds this function by the parameter's type and prints the name; without it a failed
// case would show raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoaderTest : public TrustedCertsTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoaderTest, LoadsTheSetTheModeChooses) {
  const LoadCase& c = GetParam();
  struct Loader : AbstractCertificateLoader {
    // The sets are just the words LIVE and TEST, which is enough because load returns the text
    // without parsing it.
    explicit Loader(bool marker) : AbstractCertificateLoader(CTrustedCerts{"LIVE", "TEST", ""}), marker_(marker) {}
    // Answers from the case instead of the disk, so no file next to the program can change the
    // outcome.
    ZTResult liveMarker() override { return marker_ ? ZTStatus::eYes : ZTStatus::eNo; }
    bool marker_;
  } loader(c.marker);
  ZTResult result = loader.load(c.requested);
  EXPECT_EQ(result.getCode(), c.code);
  // A refused mode ends here, which is why its row leaves the loaded text empty.
  if (result.isError()) return;
  EXPECT_EQ(loader.certificateText(), c.loaded);
  const bool live = std::string(c.loaded) == "LIVE";
  EXPECT_EQ(loader.isLive(), live);
  EXPECT_EQ(loader.isTest(), !live);
  EXPECT_TRUE(log.capture->contains(std::u16string(u"AbstractCertificateLoader::load: configured to accept ") +
                                    (live ? u"live" : u"test") + u" certificates"));
}

// Modes 0 and 2 are paired with the marker that points the other way, which shows that it does not
// count for them: 0 without a marker still loads LIVE, and 2 with one still loads TEST. In mode 1
// the marker decides, and 3 is refused even with a marker.
INSTANTIATE_TEST_SUITE_P(Modes, LoaderTest,
                         ::testing::Values(LoadCase{"live", 0, false, ZTError::eNoError, "LIVE"},
                                           LoadCase{"test", 2, true, ZTError::eNoError, "TEST"},
                                           LoadCase{"automatic with marker", 1, true, ZTError::eNoError, "LIVE"},
                                           LoadCase{"automatic without", 1, false, ZTError::eNoError, "TEST"},
                                           LoadCase{"unknown mode", 3, true, ZTError::eBadParameter, ""}),
                         tvqtest::CaseNames());

TEST_F(TrustedCertsTest, TheProgramsLiveMarkerIsAFileBesideTheExecutable) {
  ZTString folder;
  ASSERT_TRUE(ZTProcess::executableFolder(folder));
  CCertificateLoader loader(CTrustedCerts{ca(), ca(), ""});
  // Asked before the file exists, so the later eYes can come only from creating it.
  EXPECT_EQ(loader.liveMarker().getCode(), ZTStatus::eNo);
  ZTString path = folder;
  path += u"RootCert.dll";
  {
    // The inner block closes the file before the loader looks for it. It is opened without sharing
    // and stays empty, as its presence is the whole signal.
    ZTFile file;
    ASSERT_FALSE(file.open(path, ZTFileAccess::eWrite, ZTFileDisposition::eCreateAlways, 0, ZTFileShare::eNone).isError());
  }
  EXPECT_EQ(loader.liveMarker().getCode(), ZTStatus::eYes) << "the file is only looked for, never loaded";
  ASSERT_FALSE(loader.load(CertMode::eAutomatic).isError());
  EXPECT_TRUE(loader.isLive());
  // A file left behind would make the next run fail at the eNo check above.
  ZTFile::remove(path);
}

TEST_F(TrustedCertsTest, EveryBlockIsInstalledAlsoWithoutAFinalNewline) {
  // Two certificates in one text. The trailing newlines are then cut off, so the last block ends
  // right at its closing line and must still be counted, giving 2 in the log.
  std::string two = ca() + tlstest::TestPki::instance().text("rogue-ca.pem");
  while (!two.empty() && two.back() == '\n') two.pop_back();
  EXPECT_EQ(makeManager(two).getCode(), ZTError::eNoError);
  EXPECT_TRUE(log.capture->contains(u"## SLS  - Successfully installed 2 trusted certificate(s)."));
}

// Both days are counted from now: -2 to -1 ended yesterday, and 1 to 2 begins tomorrow.
struct InstallCase {
  const char* name;
  long fromDays;
  long toDays;
  ZTResultCode code;
};
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class DatedRootTest : public TrustedCertsTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(DatedRootTest, OneRootOutsideItsPeriodFailsTheWholeSet) {
  const InstallCase& c = GetParam();
  // The good certificate comes first, so a loader that stopped at the bad one but kept the rest
  // would be caught by the missing "installed" line.
  EXPECT_EQ(makeManager(ca() + certificateValid(c.fromDays, c.toDays)).getCode(), c.code);
  if (c.code != ZTError::eNoError) {
    EXPECT_FALSE(log.capture->contains(u"Successfully installed"));
  }
}

// A period that has not begun gives the same code as one that has ended.
INSTANTIATE_TEST_SUITE_P(Periods, DatedRootTest,
                         ::testing::Values(InstallCase{"current", -1, 1, ZTError::eNoError},
                                           InstallCase{"expired", -2, -1, ZTSecurityError::eCertificateExpired},
                                           InstallCase{"not yet valid", 1, 2, ZTSecurityError::eCertificateExpired}),
                         tvqtest::CaseNames());

TEST_F(TrustedCertsTest, ATextWithoutCertificatesOrWithABrokenOneIsRefused) {
  // Text with no certificate block, empty or not, is eNotFound. A block with proper first and last
  // lines but no certificate inside is eBadFormat.
  EXPECT_EQ(makeManager("").getCode(), ZTError::eNotFound);
  EXPECT_EQ(makeManager("no certificates here").getCode(), ZTError::eNotFound);
  EXPECT_EQ(makeManager("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n").getCode(),
            ZTError::eBadFormat);
}

}  // namespace
