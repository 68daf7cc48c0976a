#include "net/profile/JBrowserSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqSysRoot.h"

using namespace comm::dodiv;

namespace {

// A Firefox folder with its profile list, in a system root of its own.
class BrowserSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ztEnableDebugLines(true); }
  void TearDown() override { ztEnableDebugLines(false); }
  // The folder as the runtime names it (C: is the system root).
  ZTString folder() const { return ZTString(u"C:\\ff"); }
  void write(const std::string& relative, const std::string& text) const { root.write("ff/" + relative, text); }

  tvqtest::SysRoot root;
  zttest::LogCaptureScope log;
};

const char* kPrefs =
    "// Mozilla User Preferences\n"
    "user_pref(\"network.proxy.autoconfig_url\", \"http://wpad.example/proxy.pac\");\n"
    "user_pref(\"network.proxy.http\", \"proxy.example\");\n"
    "user_pref(\"network.proxy.http_port\", 3128);\n"
    "user_pref(\"network.proxy.socks\", \"socks.example\");\n"
    "user_pref(\"network.proxy.socks_port\", 1080);\n"
    "user_pref(\"network.proxy.type\", 5);\n";

TEST_F(BrowserSettingsTest, TheDefaultProfilesPreferencesAreReadByName) {
  write("profiles.ini",
        "[General]\nStartWithLastProfile=1\n\n"
        "[Profile0]\nName=work\nIsRelative=1\nPath=abcd.work\n\n"
        "[Profile1]\nName=DEFAULT\nIsRelative=1\nPath=efgh.default\n");
  write("abcd.work/prefs.js", "user_pref(\"network.proxy.http\", \"wrong.example\");\n");
  write("efgh.default/prefs.js", kPrefs);
  CSettingsFirefox firefox(folder());
  ASSERT_TRUE(firefox.ensureLoaded());
  struct Want {
    const char16_t* pattern;
    const char* value;
  };
  for (const Want& w : {Want{u"network.proxy.http\"", "proxy.example"}, Want{u"network.proxy.http_port\"", "3128"},
                        Want{u"network.proxy.socks\"", "socks.example"}, Want{u"network.proxy.socks_port\"", "1080"},
                        Want{u"network.proxy.autoconfig_url\"", "http://wpad.example/proxy.pac"},
                        Want{u"network.proxy.type\"", "5"}}) {
    ZTString value;
    EXPECT_TRUE(firefox.getValue(ZTString(w.pattern), value)) << zttest::narrow(w.pattern);
    EXPECT_EQ(zttest::narrow(value.c_str()), w.value) << zttest::narrow(w.pattern);
  }
  ZTString none;
  EXPECT_FALSE(firefox.getValue(ZTString(u"network.proxy.ssl\""), none));
  EXPECT_TRUE(log.capture->contains(u"CSettingsFirefox::_findPrefs: C:\\ff/efgh.default/prefs.js"));
}

struct ListCase {
  const char* name;
  const char* list;
  const char* profile;  // below the folder, or absolute when it starts with "/"
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ProfileListTest : public BrowserSettingsTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ProfileListTest, TheDefaultProfileElseTheFirstUsableOne) {
  write("profiles.ini", GetParam().list);
  ZTString profile;
  ASSERT_FALSE(findProfileInList(folder(), profile).isError());
  std::string want = GetParam().profile;
  if (!want.empty() && want[0] != '/') want = "C:\\ff/" + want;
  if (!want.empty() && want[0] == '/') want = "Z:" + want;
  EXPECT_EQ(zttest::narrow(profile.c_str()), want);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ProfileListTest,
    ::testing::Values(
        ListCase{"first usable", "[Profile0]\nName=a\nIsRelative=1\nPath=one\n[Profile1]\nName=b\nIsRelative=1\nPath=two\n",
                 "one"},
        ListCase{"default later wins", "[Profile0]\nName=a\nIsRelative=1\nPath=one\n[Profile1]\nName=default\nIsRelative=1\nPath=two\n",
                 "two"},
        ListCase{"absolute path", "[Profile0]\nName=a\nIsRelative=0\nPath=/elsewhere/p\n", "/elsewhere/p"},
        ListCase{"no IsRelative skipped", "[Profile0]\nName=a\nPath=one\n[Profile1]\nName=b\nIsRelative=1\nPath=two\n",
                 "two"},
        ListCase{"non-numeric IsRelative", "[Profile0]\nName=a\nIsRelative=yes\nPath=one\n", ""},
        ListCase{"general is not a profile", "[General]\nIsRelative=1\nPath=nope\n", ""}),
    tvqtest::CaseNames());

TEST_F(BrowserSettingsTest, WithoutAProfileListThereAreNoSettings) {
  ZTString profile;
  EXPECT_EQ(findProfileInList(folder(), profile).getCode(), ZTError::eNotFound);
  CSettingsFirefox firefox(folder());
  EXPECT_FALSE(firefox.ensureLoaded());
  EXPECT_TRUE(log.capture->contains(u"Could not find a Firefox profile"));
}

TEST_F(BrowserSettingsTest, ALongProfileListIsReadWhole) {
  std::string list;
  for (int i = 0; i < 200; ++i) list += "[Section" + std::to_string(i) + "]\nName=s\n";
  list += "[Last]\nName=Default\nIsRelative=1\nPath=last\n";
  write("profiles.ini", list);
  ZTString profile;
  ASSERT_FALSE(findProfileInList(folder(), profile).isError());
  EXPECT_EQ(zttest::narrow(profile.c_str()), "C:\\ff/last");
}

TEST_F(BrowserSettingsTest, AHugePreferenceFileIsReadOnlyToItsBound) {
  write("profiles.ini", "[Profile0]\nName=Default\nIsRelative=1\nPath=p\n");
  std::string big(static_cast<size_t>(JBrowserSettings::kMaxPreferenceBytes), ' ');
  big += "user_pref(\"network.proxy.http\", \"beyond.example\");\n";
  write("p/prefs.js", big);
  CSettingsFirefox firefox(folder());
  ASSERT_TRUE(firefox.ensureLoaded());
  ZTString value;
  EXPECT_FALSE(firefox.getValue(ZTString(u"network.proxy.http\""), value)) << "past the bound nothing is read";
}

TEST_F(BrowserSettingsTest, TheOldRegistryNamesTheNetscapeProfile) {
  std::string registry(200000, 'x');
  registry.replace(150000, 20, std::string("directory\0/late/p", 17) + '\0' + "xx");
  registry.replace(100, 25, std::string("directory\0/early/p", 18) + '\0' + "xxxxxx");
  root.write("reg/appreg", registry);
  EXPECT_EQ(zttest::narrow(JSettingsNetscape::profileFromRegistry(ZTString(u"C:\\reg\\appreg")).c_str()), "Z:/early/p");
  std::string late(200000, 'x');
  late.replace(150000, 20, std::string("directory\0/late/p", 17) + '\0' + "xx");
  root.write("reg/late", late);
  EXPECT_EQ(zttest::narrow(JSettingsNetscape::profileFromRegistry(ZTString(u"C:\\reg\\late")).c_str()), "")
      << "only the first 100,000 bytes are read";
  JSettingsNetscape netscape(folder(), ZTString(u"C:\\reg\\appreg"));
  EXPECT_EQ(zttest::narrow(netscape.preferencesPath().c_str()), "Z:/early/p/prefs.js");
}

}  // namespace
