#include "net/profile/JDesktopProxySettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pal/process/PalProcess.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"

namespace desktopproxytest {
namespace {

using namespace comm::dodiv;

std::string n(const ZTString& s) { return zttest::narrow(s.c_str()); }

std::string describe(const JDesktopProxy& p) {
  return std::to_string(p.mode) + " [" + n(p.http) + "] [" + n(p.https) + "] [" + n(p.socks) + "] [" +
         n(p.script) + "]";
}

TEST(KdeProxyTest, TheProxySettingsSectionIsRead) {
  tvqtest::SysRoot root;
  root.write("cfg/kioslaverc",
             "[General]\nProxyType=2\n[Proxy Settings]\nProxyType=1\nhttpProxy=http://k.example 8080\n"
             "socksProxy=socks://ks.example 1080\nProxy Config Script=http://config.example/proxy.pac\n");
  EXPECT_EQ(describe(readKdeProxy(ZTString(u"C:\\cfg"))),
            "1 [http://k.example 8080] [] [socks://ks.example 1080] [http://config.example/proxy.pac]");
  root.write("cfg/kioslaverc", "[Proxy Settings]\nProxyType=4\nhttpProxy=h:1\n");
  EXPECT_EQ(readKdeProxy(ZTString(u"C:\\cfg")).mode, JDesktopProxy::eNone) << "types other than 1 and 2 are none";
  EXPECT_EQ(describe(readKdeProxy(ZTString(u"C:\\nothing"))), "0 [] [] [] []");
}

// GNOME's settings as dconf keeps them: a database compiled by dconf itself from key files, and
// a profile naming only that database, so that nothing of the machine's own settings leaks in.
class GnomeProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tvqtest::shellRun("command -v dconf")) GTEST_SKIP() << "dconf is not installed";
    old_ = pal::environmentVariable("DCONF_PROFILE");
  }
  void TearDown() override { pal::setEnvironmentVariable("DCONF_PROFILE", old_); }

  void useKeys(const std::string& keys) {
    root_.write("keys/00-proxy", keys);
    ASSERT_TRUE(tvqtest::shellRun("dconf compile '" + (root_ / "proxy.db") + "' '" + (root_ / "keys") + "'"));
    root_.write("profile", "file-db:" + (root_ / "proxy.db") + "\n");
    pal::setEnvironmentVariable("DCONF_PROFILE", root_ / "profile");
  }

  tvqtest::SysRoot root_;
  std::optional<std::string> old_;
};

struct GnomeCase {
  const char* name;
  const char* keys;
  const char* read;
};
void PrintTo(const GnomeCase& c, std::ostream* os) { *os << c.name; }

class GnomeProxyCases : public GnomeProxyTest, public ::testing::WithParamInterface<GnomeCase> {};

TEST_P(GnomeProxyCases, TheProxyKeysAreRead) {
  useKeys(GetParam().keys);
  EXPECT_EQ(describe(readGnomeProxy()), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GnomeProxyCases,
    ::testing::Values(
        GnomeCase{"manual", "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='g.example'\nport=3128\n"
                            "[system/proxy/socks]\nhost='gs.example'\nport=1080\n",
                  "1 [g.example:3128] [] [gs.example:1080] []"},
        GnomeCase{"auto", "[system/proxy]\nmode='auto'\nautoconfig-url='http://config.example/g.pac'\n",
                  "2 [] [] [] [http://config.example/g.pac]"},
        GnomeCase{"unusable ports", "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='g.example'\nport=0\n"
                                    "[system/proxy/https]\nhost='t.example'\nport=70000\n",
                  "1 [] [] [] []"},
        GnomeCase{"wrong types", "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost=5\nport='80'\n",
                  "1 [] [] [] []"},
        GnomeCase{"mode none keeps the proxies out",
                  "[system/proxy]\nmode='none'\n[system/proxy/http]\nhost='g.example'\nport=3128\n", "0 [] [] [] []"},
        GnomeCase{"nothing set", "[other/app]\nkey=1\n", "0 [] [] [] []"}),
    tvqtest::CaseNames());

struct ChoiceCase {
  const char* name;
  const char16_t* desktop;
  bool kdeSet, gnomeSet;
  const char* chosen;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class DesktopChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DesktopChoiceTest, TheSessionsDesktopComesFirst) {
  JDesktopProxy kde, gnome;
  kde.http = u"kde";
  gnome.http = u"gnome";
  if (GetParam().kdeSet) kde.mode = JDesktopProxy::eManual;
  if (GetParam().gnomeSet) gnome.mode = JDesktopProxy::eManual;
  EXPECT_EQ(n(chooseDesktopProxy(kde, gnome, ZTString(GetParam().desktop)).http), GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopChoiceTest,
                         ::testing::Values(ChoiceCase{"kde session", u"KDE", true, true, "kde"},
                                           ChoiceCase{"kde session without kde settings", u"KDE", false, true, "gnome"},
                                           ChoiceCase{"gnome session", u"ubuntu:GNOME", true, true, "gnome"},
                                           ChoiceCase{"gnome session without its own", u"GNOME", true, false, "kde"},
                                           ChoiceCase{"no desktop", u"", true, true, "gnome"}),
                         tvqtest::CaseNames());

}  // namespace
}  // namespace desktopproxytest
