#include "net/discovery/JBrowserSniffers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/tests/discovery/DiscoveryTestSupport.h"
#include "pal/process/PalProcess.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTShellFolders.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqSysRoot.h"

namespace browsersnifferstest {
namespace {

using namespace discoverytest;

struct ScriptRecorder : JScriptSink {
  void processScript(const ZTString& address, uint32_t bit) override {
    scripts.push_back(zttest::narrow(address.c_str()) + " " + std::to_string(bit));
  }
  std::vector<std::string> scripts;
};

std::string textOf(const std::vector<Reported>& reports) {
  std::string out;
  for (const Reported& r : reports)
    out += (out.empty() ? "" : " ") + std::to_string(r.kind) + ":" + r.host + ":" + std::to_string(r.port) + "/" +
           std::to_string(r.sources);
  return out;
}

class BrowserSniffersTest : public ::testing::Test {
 protected:
  std::shared_ptr<CSettingsFirefox> firefox() const { return std::make_shared<CSettingsFirefox>(ZTString(u"C:\\ff")); }
  tvqtest::SysRoot root;
  zttest::LogCaptureScope log;
  RecordingSink proxies;
  ScriptRecorder scripts;
};

TEST_F(BrowserSniffersTest, AFirefoxProfileGivesItsProxiesAndItsScript) {
  root.write("ff/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=p\n");
  root.write("ff/p/prefs.js",
             "user_pref(\"network.proxy.autoconfig_url\", \"http://wpad.example/proxy.pac\");\n"
             "user_pref(\"network.proxy.http\", \"Proxy.Example\");\n"
             "user_pref(\"network.proxy.http_port\", 3128);\n"
             "user_pref(\"network.proxy.ssl\", \"tls.example\");\n"
             "user_pref(\"network.proxy.ssl_port\", 0);\n"
             "user_pref(\"network.proxy.socks\", \"socks.example\");\n"
             "user_pref(\"network.proxy.socks_port\", 66616);\n");
  JDirectSnifferBrowser(firefox(), u"JDirectSnifferFirefox", ProxySource::eFirefoxSettings, proxies).handleSniff();
  EXPECT_EQ(textOf(proxies.reports), "1:Proxy.Example:3128/1024 2:socks.example:1080/1024")
      << "a port of 0 is no proxy; one above 65,535 keeps its low 16 bits";
  EXPECT_TRUE(log.capture->contains(u"JDirectSnifferFirefox: PROXY(http): Proxy.Example:3128 "));
  JScriptSnifferBrowser(firefox(), u"JScriptSnifferFirefox", ProxySource::eFirefoxScript, scripts).handleSniff();
  EXPECT_EQ(scripts.scripts, std::vector<std::string>{"http://wpad.example/proxy.pac 2048"});
}

TEST_F(BrowserSniffersTest, WithoutAProfileTheBrowserHasNothing) {
  JDirectSnifferBrowser(firefox(), u"JDirectSnifferFirefox", ProxySource::eFirefoxSettings, proxies).handleSniff();
  JScriptSnifferBrowser(firefox(), u"JScriptSnifferFirefox", ProxySource::eFirefoxScript, scripts).handleSniff();
  EXPECT_TRUE(proxies.reports.empty());
  EXPECT_TRUE(scripts.scripts.empty());
  EXPECT_TRUE(log.capture->contains(u"JDirectSnifferFirefox: Firefox settings are not available"));
  EXPECT_TRUE(log.capture->contains(u"JScriptSnifferFirefox: Firefox settings are not available"));
}

struct SystemCase {
  const char* name;
  JSystemProxySettings settings;
  const char* reports;
};
void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.name; }

JSystemProxySettings environment(const char16_t* http, const char16_t* https, const char16_t* all) {
  JSystemProxySettings s;
  s.httpProxy = http;
  s.httpsProxy = https;
  s.allProxy = all;
  return s;
}

JSystemProxySettings desktop(int32_t mode, const char16_t* http, const char16_t* socks) {
  JSystemProxySettings s;
  s.desktop.mode = mode;
  s.desktop.http = http;
  s.desktop.socks = socks;
  return s;
}

class SystemSnifferTest : public BrowserSniffersTest, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(SystemSnifferTest, TheSystemsSettingsAreReadAsOneProxyText) {
  JDirectSnifferIE(GetParam().settings, proxies).handleSniff();
  EXPECT_EQ(textOf(proxies.reports), GetParam().reports);
  for (const auto& line : log.capture->lines()) EXPECT_EQ(line.find(u"secret"), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SystemSnifferTest,
    ::testing::Values(
        SystemCase{"http_proxy with credentials", environment(u"http://user:secret@proxy.example:3128/", u"", u""),
                   "1:proxy.example:3128/1"},
        SystemCase{"http and https", environment(u"http://a.example:1", u"https://b.example:2", u""),
                   "1:a.example:1/1 1:b.example:2/1"},
        SystemCase{"all_proxy as socks", environment(u"", u"", u"socks5://s.example:1080"), "2:s.example:1080/1"},
        SystemCase{"KDE manual", desktop(1, u"http://k.example 8080", u"socks://ks.example 1080"),
                   "1:k.example:8080/1 2:ks.example:1080/1"},
        SystemCase{"GNOME manual", desktop(1, u"g.example:3128", u""), "1:g.example:3128/1"},
        SystemCase{"desktop in script mode", desktop(2, u"http://k.example 8080", u""), ""},
        SystemCase{"environment before desktop", [] {
                     JSystemProxySettings s = desktop(1, u"k.example:1", u"");
                     s.httpProxy = u"e.example:2";
                     return s;
                   }(), "1:e.example:2/1"},
        SystemCase{"nothing", JSystemProxySettings(), ""}),
    tvqtest::CaseNames());

TEST_F(BrowserSniffersTest, TheDesktopsScriptAddressGoesToTheScriptRuns) {
  JSystemProxySettings s;
  s.desktop.mode = JDesktopProxy::eScript;
  s.desktop.script = u"http://config.example/proxy.pac";
  JScriptSnifferIE(s, scripts).handleSniff();
  EXPECT_EQ(scripts.scripts, std::vector<std::string>{"http://config.example/proxy.pac 16"});
  s.desktop.mode = JDesktopProxy::eManual;
  JScriptSnifferIE(s, scripts).handleSniff();
  JScriptSnifferIE(JSystemProxySettings(), scripts).handleSniff();
  EXPECT_EQ(scripts.scripts.size(), 1u) << "only script mode names a script";
  EXPECT_TRUE(log.capture->contains(u"JScriptSnifferIE: no auto-config url"));
}

TEST_F(BrowserSniffersTest, KdesSettingsFileInTheUsersFolderIsRead) {
  char16_t folder[1024] = {0};
  ZTShellFolders folders;
  ASSERT_TRUE(folders.getFolderPath(0x1A | ZTShellFolders::kCreateFlag, folder, 1024));
  ZTString path(folder);
  path += u"/kioslaverc";
  const std::string text = "[Proxy Settings]\nProxyType=1\nhttpProxy=http://k.example 8080\n";
  {
    ZTFile file;
    ASSERT_FALSE(file.open(path, ZTFileAccess::eWrite, ZTFileDisposition::eCreateAlways, 0, ZTFileShare::eNone).isError());
    ASSERT_FALSE(file.write(text.data(), static_cast<uint32_t>(text.size())).isError());
  }
  const std::optional<std::string> desktopName = pal::environmentVariable("XDG_CURRENT_DESKTOP");
  pal::setEnvironmentVariable("XDG_CURRENT_DESKTOP", std::string("KDE"));
  const JSystemProxySettings s = JSystemProxySettings::fromSystem();
  pal::setEnvironmentVariable("XDG_CURRENT_DESKTOP", desktopName);
  EXPECT_EQ(s.desktop.mode, JDesktopProxy::eManual);
  EXPECT_EQ(zttest::narrow(s.desktop.http.c_str()), "http://k.example 8080");
  EXPECT_EQ(zttest::narrow(JSettingsSnifferFactory(JSnifferKind::eNetscapeScript).name().c_str()), "Netscape script");
}

}  // namespace
}  // namespace browsersnifferstest
