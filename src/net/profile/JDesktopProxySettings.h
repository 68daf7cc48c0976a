// The desktops' proxy settings: KDE's (kioslaverc in the user's configuration folder) and
// GNOME's (dconf's /system/proxy keys), each read into one form: a mode, the manual proxies and
// the script address.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTString.h"

namespace comm::dodiv {

struct JDesktopProxy {
  static constexpr int32_t eNone = 0;
  static constexpr int32_t eManual = 1;
  static constexpr int32_t eScript = 2;

  int32_t mode = eNone;
  // "host:port", or KDE's "scheme://host port"; empty when not set.
  ZTString http, https, socks;
  ZTString script;
};

// From the kioslaverc in `configFolder`: "ProxyType" 1 manual, 2 script; "httpProxy",
// "httpsProxy", "socksProxy"; "Proxy Config Script". A missing file gives no settings.
JDesktopProxy readKdeProxy(const ZTString& configFolder);
// From dconf (the databases its profile names): "mode" 'manual' or 'auto', the "host" and
// "port" of http, https and socks, "autoconfig-url". Unset keys give no settings.
JDesktopProxy readGnomeProxy();
// The desktop whose settings count: the one XDG_CURRENT_DESKTOP names first when it has any,
// else the other. `currentDesktop` is that variable's text.
const JDesktopProxy& chooseDesktopProxy(const JDesktopProxy& kde, const JDesktopProxy& gnome,
                                        const ZTString& currentDesktop);

// The user's configuration folder (empty when unknown) and the files under it whose change means
// new desktop proxy settings.
ZTString userConfigFolder();
std::vector<ZTString> desktopProxyFiles();

}  // namespace comm::dodiv
