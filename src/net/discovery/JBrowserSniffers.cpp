#include "net/discovery/JBrowserSniffers.h"

#include "net/detect/JCdaStats.h"
#include "net/discovery/JProxyTextParser.h"
#include "pal/process/PalProcess.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

ZTString variable(const char* lower, const char* upper) {
  std::optional<std::string> value = pal::environmentVariable(lower);
  if (!value || value->empty()) value = pal::environmentVariable(upper);
  ZTString out;
  if (value) out.fromUTF8(value->c_str(), static_cast<int32_t>(value->size()));
  return out;
}

// "scheme://user:secret@host:port/" or KDE's "scheme://host port" as "host:port": what the
// proxy-text parser reads; the credentials never go further.
ZTString hostAndPort(ZTString text) {
  text.trim();
  const int32_t scheme = text.find(u"://");
  if (scheme >= 0) text = text.substr(scheme + 3);
  const int32_t at = text.findLastOneOf(u"@");
  if (at >= 0) text = text.substr(at + 1);
  const int32_t slash = text.find(u"/");
  if (slash >= 0) text = text.substr(0, slash);
  const int32_t blank = text.findOneOf(u" \t");
  if (blank >= 0 && text.find(u":") < 0) {
    ZTString port = text.substr(blank + 1);
    port.trim();
    text = text.substr(0, blank);
    text += u":";
    text += port;
  }
  return text;
}

void appendTagged(ZTString& text, const char16_t* tag, const ZTString& value) {
  if (value.empty()) return;
  const ZTString address = hostAndPort(value);
  if (address.empty()) return;
  if (!text.empty()) text += u" ";
  text += tag;
  text += address;
}

bool isSocks(const ZTString& value) {
  ZTString lower = value;
  return lower.compareNoCase(ZTString(u"socks"), 5).getCode() == ZTStatus::eEqualTo;
}

// What the direct sniffers find also goes into the detection statistics.
class StatsSink : public JProxySink {
 public:
  explicit StatsSink(JProxySink& sink) : sink_(sink) {}
  void reportProxy(const JProxyEntry& entry, const JProxySources& record) override {
    JCdaStats::instance().noteProxy(entry.kind, record.sources);
    sink_.reportProxy(entry, record);
  }

 private:
  JProxySink& sink_;
};

// Both browser sniffers start so: false when the profile's preferences cannot be read.
bool openSettings(JBrowserSettings& settings, const char16_t* name) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: enter", name);
  if (settings.ensureLoaded()) return true;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: %s settings are not available", name, settings.displayName());
  return false;
}

}  // namespace

JSystemProxySettings JSystemProxySettings::fromSystem() {
  JSystemProxySettings s;
  s.httpProxy = variable("http_proxy", "HTTP_PROXY");
  s.httpsProxy = variable("https_proxy", "HTTPS_PROXY");
  s.allProxy = variable("all_proxy", "ALL_PROXY");
  const JDesktopProxy kde = readKdeProxy(userConfigFolder());
  const JDesktopProxy gnome = readGnomeProxy();
  s.desktop = chooseDesktopProxy(kde, gnome, variable("XDG_CURRENT_DESKTOP", "XDG_CURRENT_DESKTOP"));
  return s;
}

ZTString JSystemProxySettings::proxyText() const {
  ZTString text;
  appendTagged(text, u"http=", httpProxy);
  appendTagged(text, u"https=", httpsProxy);
  // all_proxy names a SOCKS proxy when its scheme says so, else one HTTP proxy for everything.
  if (!allProxy.empty()) appendTagged(text, isSocks(allProxy) ? u"socks=" : u"http=", allProxy);
  if (!text.empty() || desktop.mode != JDesktopProxy::eManual) return text;
  appendTagged(text, u"http=", desktop.http);
  appendTagged(text, u"https=", desktop.https);
  appendTagged(text, u"socks=", desktop.socks);
  return text;
}

void JDirectSnifferIE::handleSniff() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JDirectSnifferIE: enter");
  const ZTString text = settings_.proxyText();
  if (text.empty()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JDirectSnifferIE: IE has no proxy settings");
    return;
  }
  StatsSink sink(sink_);
  parseIeProxyText(text, sink);
}

void JScriptSnifferIE::handleSniff() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JScriptSnifferIE: enter");
  const JDesktopProxy& desktop = settings_.desktop;
  if (desktop.mode != JDesktopProxy::eScript || desktop.script.empty()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JScriptSnifferIE: no auto-config url");
    return;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"JScriptSnifferIE: url=%s", desktop.script.c_str());
  sink_.processScript(desktop.script, ProxySource::eIeScript);
}

void JDirectSnifferBrowser::handleSniff() {
  if (!openSettings(*settings_, name_)) return;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: searching settings for proxy...", name_);
  static const struct {
    const char16_t* protocol;
    int32_t kind;
  } kProtocols[] = {{u"http", ProxyKind::eHttp}, {u"ssl", ProxyKind::eHttp}, {u"socks", ProxyKind::eSocks}};
  for (const auto& p : kProtocols) {
    ZTString hostKey = ZTString::formatFromString(u"network.proxy.%s\"", p.protocol);
    ZTString portKey = ZTString::formatFromString(u"network.proxy.%s_port\"", p.protocol);
    ZTString host, portText;
    if (!settings_->getValue(hostKey, host) || host.empty() || !settings_->getValue(portKey, portText)) continue;
    uint32_t port = 0;
    for (int32_t i = 0; i < portText.length() && portText.charAt(i) >= u'0' && portText.charAt(i) <= u'9'; ++i)
      port = port * 10 + static_cast<uint32_t>(portText.charAt(i) - u'0');
    if (port == 0) continue;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: PROXY(%s): %s:%u ", name_, p.protocol, host.c_str(), port);
    JProxyEntry entry;
    entry.kind = p.kind;
    entry.host = host;
    entry.port = static_cast<uint16_t>(port);
    StatsSink(sink_).reportProxy(entry, JProxySources{source_, 0});
  }
}

void JScriptSnifferBrowser::handleSniff() {
  if (!openSettings(*settings_, name_)) return;
  ZTString url;
  if (!settings_->getValue(ZTString(u"network.proxy.autoconfig_url\""), url) || url.empty()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: no auto-config url", name_);
    return;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: url=%s", name_, url.c_str());
  sink_.processScript(url, source_);
}

ZTString JSettingsSnifferFactory::name() const {
  switch (kind_) {
    case JSnifferKind::eIe: return u"IE";
    case JSnifferKind::eIeScript: return u"IE script";
    case JSnifferKind::eFirefox: return u"Firefox";
    case JSnifferKind::eFirefoxScript: return u"Firefox script";
    case JSnifferKind::eNetscape: return u"Netscape";
    default: return u"Netscape script";
  }
}

std::shared_ptr<JProxySniffer> JSettingsSnifferFactory::make(const JSniffTargets& targets) {
  switch (kind_) {
    case JSnifferKind::eIe:
      return std::make_shared<JDirectSnifferIE>(JSystemProxySettings::fromSystem(), *targets.proxies);
    case JSnifferKind::eIeScript:
      return std::make_shared<JScriptSnifferIE>(JSystemProxySettings::fromSystem(), *targets.scripts);
    case JSnifferKind::eFirefox:
      return std::make_shared<JDirectSnifferBrowser>(std::make_shared<CSettingsFirefox>(), u"JDirectSnifferFirefox",
                                                     ProxySource::eFirefoxSettings, *targets.proxies);
    case JSnifferKind::eFirefoxScript:
      return std::make_shared<JScriptSnifferBrowser>(std::make_shared<CSettingsFirefox>(), u"JScriptSnifferFirefox",
                                                     ProxySource::eFirefoxScript, *targets.scripts);
    case JSnifferKind::eNetscape:
      return std::make_shared<JDirectSnifferBrowser>(std::make_shared<JSettingsNetscape>(), u"JDirectSnifferNetscape",
                                                     ProxySource::eNetscapeSettings, *targets.proxies);
    default:
      return std::make_shared<JScriptSnifferBrowser>(std::make_shared<JSettingsNetscape>(), u"JScriptSnifferNetscape",
                                                     ProxySource::eNetscapeScript, *targets.scripts);
  }
}

}  // namespace comm::dodiv
