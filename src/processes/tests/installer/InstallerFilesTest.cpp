// Install location and file installation: the free-space rule, the copy rules by version, the
// signature check with keys from the settings, and a whole install into the temporary root.
#include <gtest/gtest.h>

#include "pal/security/PalSecurity.h"

#include "processes/installer/AddRemoveProgsMgr.h"
#include "processes/tests/installer/InstallerSigning.h"
#include "processes/tests/installer/InstallerTestSupport.h"
#include "testsupport/TvqShell.h"

namespace installer_test {
namespace {

constexpr const char* kInstallDir = "opt/Orvane/Tessaly Ondrel Customer/309";

class InstallerFilesTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    const std::string uid = std::to_string(pal::effectiveUserId());
    std::filesystem::create_directories(root_ / ("home/" + uid + "/.local/share"));
    std::filesystem::create_directories(root_ / "logs");
    installer_log::setLogFolder(u"C:\\logs");
    installer_log::openLog(u"test");
  }
  void TearDown() override {
    installer_log::closeLog();
    installer_log::setLogFolder(nullptr);
  }
  // A service stand-in that notes each command line it gets.
  void writeService(const std::string& folder) {
    root_.write(folder + "/tvq_service", "#!/bin/sh\necho \"$@\" >> '" + root_.path() + "/service.log'\n");
    std::filesystem::permissions(root_ / (folder + "/tvq_service"), std::filesystem::perms(0755));
  }
  std::string log() const { return read("logs/test.log"); }
};

TEST_F(InstallerFilesTest, TwentyMebibytesFreeAreEnoughAndOneByteLessIsNot) {
  auto installer = make("");
  system_->free = installer::kMinimumFreeBytes;
  EXPECT_FALSE(installer->evalCandidateDir(u"C:\\opt", u"Orvane\\P\\309", installer::kMinimumFreeBytes).isError());
  system_->free = installer::kMinimumFreeBytes - 1;
  EXPECT_EQ(installer->evalCandidateDir(u"C:\\opt", u"Orvane\\P\\309", installer::kMinimumFreeBytes).getCode(),
            ZTError::eDiskFull);
  EXPECT_EQ(installer->evalCandidateDir(u"C:\\none", u"x", 0).getCode(), ZTError::eNotFound);
}

TEST_F(InstallerFilesTest, TheWriteProbeLeavesNothingBehind) {
  std::filesystem::create_directories(root_ / "opt/Orvane");
  auto installer = make("");
  EXPECT_FALSE(installer->evalCandidateDir(u"C:\\opt", u"Orvane\\Tessaly Ondrel Customer\\309", 0).isError());
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "opt/Orvane"));
  EXPECT_FALSE(InstallerCustomer::canWriteRegistryKey(u"Software/ProbeMaker/Product/309", 0).isError());
  EXPECT_NE(ZTClearEntry(u"Software", 0, 0).subKeyExists(u"ProbeMaker").getCode(), ZTStatus::eYes)
      << "the probe's missing keys are deleted again";
}

TEST_F(InstallerFilesTest, VersionsDecideWhetherATargetIsReplaced) {
  Signer signer(root_, "Orvane Code Signing", false);
  ASSERT_TRUE(signer.ok()) << "openssl is needed";
  const struct {
    const char* target;
    const char* targetVersion;
    const char* after;
    const char* logLine;
  } cases[] = {
      {"newer", "1.6.0.310", "newer", nullptr},
      {"offered", "1.6.0.309", "offered", "\tfiles are identical.\n"},
      {"same version", "1.6.0.309", "offered", nullptr},
      {"older", "1.5.9.999", "offered", nullptr},
  };
  auto installer = make("");
  for (const auto& c : cases) {
    root_.write("src/f", "offered");
    root_.write("dst/f", c.target);
    ASSERT_TRUE(signer.sign("src/f", "1.6.0.309"));
    ASSERT_TRUE(signer.sign("dst/f", c.targetVersion));
    EXPECT_FALSE(installer->copyFile(u"f", u"f", u"C:\\src", u"C:\\dst", true, true).isError()) << c.target;
    EXPECT_EQ(read("dst/f"), c.after) << c.target;
    if (c.logLine) {
      EXPECT_NE(log().find(c.logLine), std::string::npos) << c.target;
    }
  }
  EXPECT_FALSE(installer->copyFile(u"missing", u"x", u"C:\\src", u"C:\\dst", true, true).isError());
}

// One hash input holds at most 0x0FFFFFFF bytes; an unoptimised build's library is larger. Sparse,
// so it costs no disk.
TEST_F(InstallerFilesTest, AFileLargerThanOneHashInputIsCheckedWhole) {
  Signer signer(root_, "Orvane Code Signing", true);
  ASSERT_TRUE(signer.ok()) << "openssl is needed";
  root_.write("dist/big.so", "library bytes");
  std::filesystem::resize_file(root_ / "dist/big.so", 0x10000000u + 0x1000u);
  ASSERT_TRUE(signer.sign("dist/big.so", "1.6.0.309"));
  FileTrustChecker trust;
  ASSERT_TRUE(trust.init());
  EXPECT_EQ(trust.checkFile(u"C:\\dist\\big.so", file_trust::acceptedSigners()), 0u);
  // The last byte is signed too.
  std::filesystem::resize_file(root_ / "dist/big.so", 0x10000000u + 0x1001u);
  EXPECT_EQ(trust.checkFile(u"C:\\dist\\big.so", file_trust::acceptedSigners()), file_trust::kBadDigest);
}

class InstallRunTest : public InstallerFilesTest {
 protected:
  // The release folder signed by the trusted signer; false without openssl.
  bool trustedRelease() {
    signer_ = std::make_unique<Signer>(root_, "Orvane Code Signing", true);
    if (!signer_->ok()) return false;
    prepareDist(*signer_);
    return true;
  }
  std::unique_ptr<Signer> signer_;
  // Signs the programs of the installer folder: the service stand-in and the library.
  void prepareDist(const Signer& signer) {
    writeService("dist");
    root_.write("dist/libtvq_combined_customer.so", "library bytes");
    ASSERT_TRUE(signer.sign("dist/tvq_service", "1.6.0.309"));
    ASSERT_TRUE(signer.sign("dist/libtvq_combined_customer.so", "1.6.0.309"));
  }
};

TEST_F(InstallRunTest, AnInstallCopiesRegistersAndHandsOverToTheService) {
  ASSERT_TRUE(trustedRelease()) << "openssl is needed";
  auto installer = make("\"/Action Install\" /silent \"/ResourceDll res.strings\" \"/CAT pw\"");
  EXPECT_FALSE(runAll(*installer).isError()) << log();
  const std::string dir = kInstallDir;
  EXPECT_EQ(read(dir + "/libtvq_combined_customer.so"), "library bytes");
  EXPECT_TRUE(root_.exists(dir + "/tvq_service.sig"));
  EXPECT_TRUE(root_.exists(dir + "/res.strings")) << "the resource library goes along";
  const std::string service = read("service.log");
  EXPECT_EQ(service.find("Start=install_manual&Action=Install&CAT=pw&LogPath="), 0u) << service;
  EXPECT_EQ(service.find("start_session"), std::string::npos) << "install only starts no session";
  ZTClearEntry product(u"Software/Orvane/Tessaly Ondrel Customer", 0, 0);
  uint32_t latest = 0;
  ZTString uninstall, directory;
  product.readDWORD(u"LatestVersion", latest, 0);
  product.readString(u"UninstallString", uninstall, u"");
  ZTClearEntry(u"Software/Orvane/Tessaly Ondrel Customer/309", 0, 0).readString(u"InstallDirectory", directory, u"");
  EXPECT_EQ(latest, 309u);
  EXPECT_EQ(narrow(uninstall),
            "\"C:\\opt\\Orvane\\Tessaly Ondrel Customer\\309\\tvq_uninstaller_customer\" /uninstall \"/ResourceDll "
            "res.strings\"");
  EXPECT_EQ(narrow(directory), "C:\\opt\\Orvane\\Tessaly Ondrel Customer\\309");
  EXPECT_EQ(log().find("pw\""), std::string::npos) << "the CAT value never reaches the log";
}

TEST_F(InstallRunTest, AnUnknownSignerEndsTheInstallWith2022) {
  Signer stranger(root_, "Someone Else", false);
  ASSERT_TRUE(trustedRelease() && stranger.ok()) << "openssl is needed";
  ASSERT_TRUE(stranger.sign("dist/libtvq_combined_customer.so", "1.6.0.309"));
  auto installer = make("\"/Action Install\" /silent");
  EXPECT_EQ(runAll(*installer).getCode(), ZTError::eVerifyFailed);
  EXPECT_NE(log().find("trust error 0x800B0004, while authenticating file libtvq_combined_customer.so"),
            std::string::npos)
      << log();
  EXPECT_FALSE(root_.exists(std::string(kInstallDir) + "/libtvq_combined_customer.so"));
}

TEST_F(InstallRunTest, AChangedFileFailsItsSignature) {
  ASSERT_TRUE(trustedRelease()) << "openssl is needed";
  root_.write("dist/libtvq_combined_customer.so", "library bytes, changed");
  auto installer = make("\"/Action Install\" /silent");
  EXPECT_EQ(runAll(*installer).getCode(), ZTError::eVerifyFailed);
  EXPECT_NE(log().find("trust error 0x80096010"), std::string::npos) << log();
}

// A resource library named by a path would be copied from anywhere into the installation.
TEST_F(InstallRunTest, AResourceLibraryIsTakenOnlyFromTheInstallersFolder) {
  ASSERT_TRUE(trustedRelease()) << "openssl is needed";
  root_.write("elsewhere/evil.strings", "1=x\n");
  auto installer = make("\"/Action Install\" /silent \"/ResourceDll C:\\elsewhere\\evil.strings\"");
  EXPECT_FALSE(runAll(*installer).isError());
  EXPECT_FALSE(root_.exists(std::string(kInstallDir) + "/evil.strings"));
  EXPECT_FALSE(root_.exists("opt/Orvane/Tessaly Ondrel Customer/elsewhere"));
}

// The service's removal deletes the program files it knows: it must run before the new files come.
TEST_F(InstallRunTest, AnInstalledServiceIsRemovedBeforeItsFilesAreReplaced) {
  ASSERT_TRUE(trustedRelease()) << "openssl is needed";
  EXPECT_FALSE(runAll(*make("\"/Action Install\" /silent")).isError());
  EXPECT_FALSE(runAll(*make("\"/Action Install\" /silent")).isError());
  const std::string service = read("service.log");
  const size_t second = service.find("Start=install_manual", 1);
  const size_t removed = service.find("Start=remove");
  EXPECT_EQ(service.find("Start=install_manual"), 0u) << service;
  EXPECT_NE(removed, std::string::npos) << service;
  EXPECT_LT(removed, second) << service;
  system_->service = ZTError::eNotFound;
  std::filesystem::remove(root_ / "service.log");
  EXPECT_FALSE(runAll(*make("\"/Action Install\" /silent")).isError());
  EXPECT_EQ(read("service.log").find("Start=remove"), std::string::npos) << "no service, nothing to remove";
}

// An upgrade over a running service: removed before the copy, started again once registered; one
// that keeps running after its removal fails the install before any file is replaced.
TEST_F(InstallRunTest, AnUpgradeOverARunningServiceStartsItAgain) {
  ASSERT_TRUE(trustedRelease()) << "openssl is needed";
  EXPECT_FALSE(runAll(*make("\"/Action Install\" /silent")).isError());
  EXPECT_TRUE(system_->started.empty());
  system_->serviceState = [this] {
    return read("service.log").find("Start=remove") == std::string::npos ? ZTStatus::eYes : ZTStatus::eNo;
  };
  EXPECT_FALSE(runAll(*make("\"/Action Install\" /silent")).isError()) << log();
  EXPECT_EQ(system_->started, std::vector<std::string>{"Tessaly Ondrel Customer"});

  system_->serviceState = [] { return ZTStatus::eYes; };
  system_->started.clear();
  std::filesystem::remove(root_ / (std::string(kInstallDir) + "/libtvq_combined_customer.so"));
  EXPECT_EQ(runAll(*make("\"/Action Install\" /silent")).getCode(), ZTError::eBadStatus);
  EXPECT_FALSE(root_.exists(std::string(kInstallDir) + "/libtvq_combined_customer.so"));
  EXPECT_TRUE(system_->started.empty());
}

// The package's own key: trusted on a machine that trusts none yet, never in place of a stored one.
TEST_F(InstallRunTest, ThePackagesKeyIsTrustedOnlyWhereNoneIsStored) {
  const Signer release(root_, "Orvane Release Signing", false);
  const Signer other(root_, "Orvane Release Signing", false);
  ASSERT_TRUE(release.ok() && other.ok()) << "openssl is needed";
  prepareDist(release);
  const auto keysFile = [&](const Signer& s) {
    root_.write("dist/tvq_filetrust.keys", "signer: Someone Else\nmodulus: " + other.modulus() +
                                               "\nexponent: 65537\n\nsigner: Orvane Release Signing\nmodulus: " +
                                               s.modulus() + "\nexponent: 65537\n");
  };
  keysFile(release);
  EXPECT_FALSE(runAll(*make("\"/Action Install\" /silent")).isError()) << log();
  ZTString stored;
  ZTClearEntry(ZTString(file_trust::kKeysKey) + u"/Orvane Release Signing", 0, 0).readString(u"Modulus", stored, u"");
  EXPECT_EQ(narrow(stored), release.modulus());
  EXPECT_NE(ZTClearEntry(file_trust::kKeysKey, 0, 0).subKeyExists(u"Someone Else").getCode(), ZTStatus::eYes);

  // A package signed with another key and carrying it does not get it trusted.
  prepareDist(other);
  keysFile(other);
  EXPECT_EQ(runAll(*make("\"/Action Install\" /silent")).getCode(), ZTError::eVerifyFailed);
  ZTClearEntry(ZTString(file_trust::kKeysKey) + u"/Orvane Release Signing", 0, 0).readString(u"Modulus", stored, u"");
  EXPECT_EQ(narrow(stored), release.modulus());
}

TEST_F(InstallRunTest, AnOlderBuildIsUninstalledSilentlyFirst) {
  ASSERT_TRUE(trustedRelease()) << "openssl is needed";
  ZTClearEntry product(u"Software/Orvane/Tessaly Ondrel Customer", 0, 0);
  product.writeDWORD(u"LatestVersion", 250);
  const std::string marker = root_.path() + "/older.txt";
  product.writeString(u"UninstallString",
                      ZTString(ZTUTF8String(("Z:\\bin\\sh -c \"echo $* > " + marker + "\" x").c_str())));
  auto installer = make("\"/Action Install\" \"/Trigger Upgrade\"");
  EXPECT_FALSE(runAll(*installer).isError()) << log();
  EXPECT_EQ(read("older.txt"), "/silent /SingleInstanceNotRequired /Trigger Upgrade\n");
  ASSERT_FALSE(ui_->positions.empty());
  EXPECT_EQ(ui_->positions.back(), 1000) << "the bar ends full after the copy and the service start";

  installer.reset();
  std::filesystem::remove(root_ / "older.txt");
  auto again = make("\"/Action Install\" /silent");
  EXPECT_FALSE(runAll(*again).isError());
  EXPECT_FALSE(root_.exists("older.txt")) << "the same build starts no uninstaller";
}

}  // namespace
}  // namespace installer_test
