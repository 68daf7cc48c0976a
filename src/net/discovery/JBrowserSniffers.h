// The sniffers of the settings users and their browsers keep: the system's proxy settings (the
// environment's http_proxy, https_proxy and all_proxy, and the desktop's manual proxies, composed
// into the "http=h:p https=h:p socks=h:p" text the proxy-text parser reads) and its proxy script
// address (the desktop's), and the Firefox and Netscape profiles' fixed proxies and script
// addresses.
#pragma once

#include <memory>

#include "net/discovery/JSniffer.h"
#include "net/profile/JBrowserSettings.h"
#include "net/profile/JDesktopProxySettings.h"

namespace comm::dodiv {

// Where the system's settings come from; tests give their own.
struct JSystemProxySettings {
  // The environment's proxy variables (lower case wins over upper case).
  ZTString httpProxy, httpsProxy, allProxy;
  // The desktop's settings (KDE's or GNOME's, whichever the session's desktop is).
  JDesktopProxy desktop;

  static JSystemProxySettings fromSystem();
  // The proxy text of the settings: the environment's when it names any, else the desktop's
  // manual ones.
  ZTString proxyText() const;
};

class JDirectSnifferIE : public JProxySniffer {
 public:
  JDirectSnifferIE(JSystemProxySettings settings, JProxySink& sink) : settings_(std::move(settings)), sink_(sink) {}
  void handleSniff() override;

 private:
  JSystemProxySettings settings_;
  JProxySink& sink_;
};

class JScriptSnifferIE : public JProxySniffer {
 public:
  JScriptSnifferIE(JSystemProxySettings settings, JScriptSink& sink) : settings_(std::move(settings)), sink_(sink) {}
  void handleSniff() override;

 private:
  JSystemProxySettings settings_;
  JScriptSink& sink_;
};

// A browser's fixed proxies: "network.proxy.http", ".ssl" and ".socks" with their ports.
class JDirectSnifferBrowser : public JProxySniffer {
 public:
  JDirectSnifferBrowser(std::shared_ptr<JBrowserSettings> settings, const char16_t* name, uint32_t source,
                        JProxySink& sink)
      : settings_(std::move(settings)), name_(name), source_(source), sink_(sink) {}
  void handleSniff() override;

 private:
  std::shared_ptr<JBrowserSettings> settings_;
  const char16_t* name_;
  uint32_t source_;
  JProxySink& sink_;
};

// A browser's proxy script address: "network.proxy.autoconfig_url".
class JScriptSnifferBrowser : public JProxySniffer {
 public:
  JScriptSnifferBrowser(std::shared_ptr<JBrowserSettings> settings, const char16_t* name, uint32_t source,
                        JScriptSink& sink)
      : settings_(std::move(settings)), name_(name), source_(source), sink_(sink) {}
  void handleSniff() override;

 private:
  std::shared_ptr<JBrowserSettings> settings_;
  const char16_t* name_;
  uint32_t source_;
  JScriptSink& sink_;
};

// The factories of the six sniffers: "IE", "IE script", "Firefox", "Firefox script", "Netscape"
// and "Netscape script". Each sniffer reads its settings afresh when it runs.
enum class JSnifferKind { eIe, eIeScript, eFirefox, eFirefoxScript, eNetscape, eNetscapeScript };

class JSettingsSnifferFactory : public JProxySnifferFactory {
 public:
  explicit JSettingsSnifferFactory(JSnifferKind kind) : kind_(kind) {}
  ZTString name() const override;
  std::shared_ptr<JProxySniffer> make(const JSniffTargets& targets) override;

 private:
  JSnifferKind kind_;
};

}  // namespace comm::dodiv
