// Password privacy: the credentials' split-key wrap and its store, and the deployment settings
// the store and the management product's setups depend on.
#include "launcher/storage/PasswordPrivacyManager.h"

#include <gtest/gtest.h>

#include "launcher/tests/LauncherTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "launcher/storage/LauncherSettings.h"
#include "launcher/storage/Preferences.h"
#include "crypto/entry/ZTSecureEntry.h"
#include "runtime/core/ZTNarrowString.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using launchertest::same;

using namespace PasswordPrivacyManager;


// Every byte below the root as one string, to look for text that must not be stored.
std::string everythingStored(const std::string& root) {
  std::string all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

std::string utf16Bytes(const char* ascii) {
  std::string out;
  for (const char* p = ascii; *p; ++p) out += std::string(1, *p) + '\0';
  return out;
}

class PasswordPrivacyTest : public ::testing::Test {
 protected:
  tvqtest::SysRoot root_;
};

TEST_F(PasswordPrivacyTest, WrapUnwrapRoundTripAlsoWithAnEmptyDomain) {
  for (const char16_t* domain : {u"CORP", u""}) {
    ZTString wrapped, key1, customerKey;
    ASSERT_FALSE(wrapCredentials(domain, u"alice", u"pa\"ss<word>", wrapped, key1, customerKey).isError());
    EXPECT_EQ(wrapped.find(u"pa\"ss"), -1);
    ZTString d, a, p;
    ASSERT_FALSE(unwrapCredentials(wrapped, key1, customerKey, d, a, p).isError());
    EXPECT_TRUE(same(d, domain));
    EXPECT_TRUE(same(a, u"alice"));
    EXPECT_TRUE(same(p, u"pa\"ss<word>"));
  }
}

TEST_F(PasswordPrivacyTest, AWrongShareFailsToUnwrap) {
  ZTString wrapped, key1, customerKey, oldWrapped, oldKey1, oldCustomerKey;
  ASSERT_FALSE(wrapCredentials(u"", u"alice", u"first", oldWrapped, oldKey1, oldCustomerKey).isError());
  ASSERT_FALSE(wrapCredentials(u"", u"alice", u"second", wrapped, key1, customerKey).isError());
  ZTString d, a, p;
  EXPECT_TRUE(unwrapCredentials(wrapped, key1, oldCustomerKey, d, a, p).isError());
  EXPECT_TRUE(unwrapCredentials(wrapped, oldKey1, customerKey, d, a, p).isError());
  EXPECT_TRUE(unwrapCredentials(wrapped, key1, u"not hex", d, a, p).isError());
  EXPECT_TRUE(unwrapCredentials(u"<broken", key1, customerKey, d, a, p).isError());
  EXPECT_TRUE(p.empty());
}

TEST_F(PasswordPrivacyTest, TheStoreKeepsOnlyProtectedValues) {
  EXPECT_EQ(hasPasswordPrivacy().getCode(), ZTStatus::eNo);
  ZTString wrapped, key1, customerKey;
  ASSERT_FALSE(wrapCredentials(u"CORP", u"alice", u"Sup3rSecretPw", wrapped, key1, customerKey).isError());
  ASSERT_FALSE(storePasswordPrivacy(key1, wrapped).isError());
  EXPECT_EQ(hasPasswordPrivacy().getCode(), ZTStatus::eYes);

  ZTString d, a, p;
  ASSERT_FALSE(loadCredentials(customerKey, d, a, p).isError());
  EXPECT_TRUE(same(p, u"Sup3rSecretPw"));
  std::string stored = everythingStored(root_.path());
  ASSERT_TRUE(stored.find("PPSecret") != std::string::npos || stored.find(utf16Bytes("PPSecret")) != std::string::npos);
  for (const char* secret : {"Sup3rSecretPw", "alice"}) {
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
    EXPECT_EQ(stored.find(utf16Bytes(secret)), std::string::npos) << secret;
  }
  std::string key1Text = ZTUTF8String(key1).data();
  EXPECT_EQ(stored.find(key1Text), std::string::npos);

  ASSERT_FALSE(clearPasswordPrivacy().isError());
  EXPECT_EQ(hasPasswordPrivacy().getCode(), ZTStatus::eNo);
  EXPECT_FALSE(clearPasswordPrivacy().isError());  // nothing left counts as cleared
}

TEST_F(PasswordPrivacyTest, OnlyKey1StoredIsNoPasswordPrivacy) {
  auto* entry = ZTSecureEntry::create(Preferences::secureKey(), LauncherSettings::storePassPhrase(), 0, 0);
  ASSERT_FALSE(entry->writeString(u"PPKey1", u"00").isError());
  delete entry;
  EXPECT_EQ(hasPasswordPrivacy().getCode(), ZTStatus::eNo);
}

TEST_F(PasswordPrivacyTest, DeploymentSettingsFallBackToTheShippedValuesAndStayProtected) {
  EXPECT_TRUE(same(LauncherSettings::storePassPhrase(), u"{B81D24C0-5A9F-47d2-9C3B-E0F6A1D85B27}"));
  EXPECT_TRUE(same(LauncherSettings::managementAccessCode(), u"7kHz!p2M"));
  EXPECT_TRUE(same(LauncherSettings::credentialsPurpose(), u"CredentialShareContext"));
  ASSERT_FALSE(LauncherSettings::setStorePassPhrase(u"{00000000-1111-2222-3333-444444444444}").isError());
  ASSERT_FALSE(LauncherSettings::setManagementAccessCode(u"Zq9!wLx4").isError());
  EXPECT_TRUE(same(LauncherSettings::storePassPhrase(), u"{00000000-1111-2222-3333-444444444444}"));
  EXPECT_TRUE(same(LauncherSettings::managementAccessCode(), u"Zq9!wLx4"));
  std::string stored = everythingStored(root_.path());
  ASSERT_TRUE(stored.find("StorePassPhrase") != std::string::npos ||
              stored.find(utf16Bytes("StorePassPhrase")) != std::string::npos);
  for (const char* secret : {"Zq9!wLx4", "00000000-1111"}) {
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
    EXPECT_EQ(stored.find(utf16Bytes(secret)), std::string::npos) << secret;
  }
}

}  // namespace
