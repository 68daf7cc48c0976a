// The stored SRP salt and verifier of unattended support: the verifier against an independent
// computation, and the protected key of the machine hive that keeps them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "crypto/entry/ZTSecureEntry.h"
#include "sessioncontrol/plugin/AuthenticationManager.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"

namespace {

namespace am = AuthenticationManager;

std::string hex(const ZTMemBlock& block) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint32_t i = 0; i < block.size(); ++i) {
    uint8_t byte = block.data()[i];
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// v of the project's SRP reference script; in this version the identity is empty (x = H(salt|P)).
std::string referenceVerifier(const ZTMemBlock& salt, const std::string& accessCode) {
  const auto script = std::filesystem::path(TVQ_TEST_DATA).parent_path().parent_path().parent_path() / "crypto" /
                      "tests" / "srp_reference.py";
  std::string out;
  EXPECT_TRUE(tvqtest::python("exec(open(\"" + script.string() + "\").read())", {hex(salt), "", accessCode, "01", "01"},
                              out))
      << "python3 is needed";
  return out.substr(0, out.find('\n'));
}

std::string everythingStored(const std::string& root) {
  std::string all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

class AuthenticationManagerTest : public ::testing::Test {
 protected:
  tvqtest::SysRoot root_;
};

TEST_F(AuthenticationManagerTest, TheStoredVerifierIsTheSrpVerifierOfTheAccessCode) {
  ASSERT_FALSE(am::setPassword(u"Unattended-4711").isError());
  ZTMemBlock salt;
  ZTMemBlock verifier;
  ASSERT_FALSE(am::loadSaltAndVerifier(salt, verifier).isError());
  EXPECT_EQ(salt.size(), 16u);
  EXPECT_TRUE(salt.isSecure() && verifier.isSecure());
  EXPECT_EQ(hex(verifier), referenceVerifier(salt, "Unattended-4711"));

  // Kept protected: neither value appears as it is anywhere below the root.
  std::string stored = everythingStored(root_.path());
  EXPECT_EQ(stored.find(std::string(reinterpret_cast<const char*>(verifier.data()), verifier.size())),
            std::string::npos);
  EXPECT_EQ(stored.find(std::string(reinterpret_cast<const char*>(salt.data()), salt.size())), std::string::npos);
}

TEST_F(AuthenticationManagerTest, OnlyRootReadsOrChangesTheStoredValues) {
  if (!tvqtest::canBecomeNobody()) GTEST_SKIP() << "needs root and the nobody account";
  ASSERT_FALSE(am::setPassword(u"root's code").isError());
  int code = tvqtest::asNobody([] {
    ZTMemBlock salt;
    ZTMemBlock verifier;
    if (!am::loadSaltAndVerifier(salt, verifier).isError()) return 1;
    if (!am::setPassword(u"another code").isError()) return 2;
    return 0;
  });
  EXPECT_EQ(code, 0) << "1: nobody read the values, 2: nobody replaced them";
}

TEST_F(AuthenticationManagerTest, EachSetPasswordDrawsANewSalt) {
  ZTMemBlock salts[2];
  ZTMemBlock verifiers[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(am::setPassword(u"same code").isError());
    ASSERT_FALSE(am::loadSaltAndVerifier(salts[i], verifiers[i]).isError());
  }
  EXPECT_FALSE(salts[0] == salts[1]);
  EXPECT_FALSE(verifiers[0] == verifiers[1]);
}

TEST_F(AuthenticationManagerTest, AnEmptyAccessCodeChangesNothing) {
  ASSERT_FALSE(am::setPassword(u"first").isError());
  ZTMemBlock before;
  ZTMemBlock verifier;
  ASSERT_FALSE(am::loadSaltAndVerifier(before, verifier).isError());
  EXPECT_EQ(am::setPassword(ZTString()).getCode(), ZTError::ePreconditionFailed);
  ZTMemBlock after;
  ASSERT_FALSE(am::loadSaltAndVerifier(after, verifier).isError());
  EXPECT_TRUE(before == after);
}

// The registry deletes a missing value without complaint, so a removal still clears the verifier.
TEST_F(AuthenticationManagerTest, AMissingSaltFailsTheLoadAndStillLetsTheRemovalFinish) {
  ZTMemBlock salt;
  ZTMemBlock verifier;
  EXPECT_TRUE(am::loadSaltAndVerifier(salt, verifier).isError()) << "nothing stored yet";
  ASSERT_FALSE(am::setPassword(u"code").isError());
  std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(am::kKeyPath, ZTString(), 0, 0));
  ASSERT_FALSE(entry->deleteValue(am::kSaltValue).isError());
  EXPECT_TRUE(am::loadSaltAndVerifier(salt, verifier).isError()) << "a verifier without its salt";
  EXPECT_FALSE(am::removeSaltAndVerifier().isError());
  EXPECT_EQ(entry->valueExists(am::kVerifierValue).getCode(), ZTStatus::eNo);
}

TEST_F(AuthenticationManagerTest, RemoveDeletesBoth) {
  ASSERT_FALSE(am::setPassword(u"code").isError());
  ASSERT_FALSE(am::removeSaltAndVerifier().isError());
  std::unique_ptr<ZTRegistryEntry> entry(ZTSecureEntry::create(am::kKeyPath, ZTString(), 0, 0));
  EXPECT_EQ(entry->valueExists(am::kSaltValue).getCode(), ZTStatus::eNo);
  EXPECT_EQ(entry->valueExists(am::kVerifierValue).getCode(), ZTStatus::eNo);
}

}  // namespace
