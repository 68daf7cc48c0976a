#include "net/profile/JDesktopProxySettings.h"

#include <dconf.h>

#include <memory>
#include <string>

#include "net/profile/JBrowserSettings.h"
#include "runtime/files/ZTShellFolders.h"

namespace comm::dodiv {

namespace {

constexpr int32_t kCsidlAppData = 0x1A;  // the user's configuration folder here

ZTString fromUtf8(const char* text) {
  ZTString out;
  if (text != nullptr) out.fromUTF8(text, static_cast<int32_t>(std::char_traits<char>::length(text)));
  return out;
}

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

struct ClientDeleter {
  void operator()(DConfClient* c) const { g_object_unref(c); }
};

Variant readKey(DConfClient* client, const std::string& key) { return Variant(dconf_client_read(client, key.c_str())); }

std::string stringKey(DConfClient* client, const std::string& key) {
  const Variant v = readKey(client, key);
  if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)) return {};
  return g_variant_get_string(v.get(), nullptr);
}

int32_t intKey(DConfClient* client, const std::string& key) {
  const Variant v = readKey(client, key);
  if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_INT32)) return 0;
  return g_variant_get_int32(v.get());
}

// "host:port" of one protocol's pair of keys; empty unless both are usable.
ZTString hostAndPort(DConfClient* client, const char* protocol) {
  const std::string base = std::string("/system/proxy/") + protocol;
  const std::string host = stringKey(client, base + "/host");
  const int32_t port = intKey(client, base + "/port");
  if (host.empty() || port <= 0 || port > 65535) return {};
  return fromUtf8((host + ":" + std::to_string(port)).c_str());
}

bool names(const ZTString& list, const char16_t* desktop) {
  ZTString upper = list;
  upper.toUpper();
  return upper.find(desktop) >= 0;
}

}  // namespace

JDesktopProxy readKdeProxy(const ZTString& configFolder) {
  JDesktopProxy s;
  if (configFolder.empty()) return s;
  JIniFile kde;
  kde.load(configFolder + u"/kioslaverc");
  const ZTString section(u"Proxy Settings");
  int32_t type = 0;
  kde.getInt(section, ZTString(u"ProxyType"), 0, type);
  if (type == JDesktopProxy::eManual || type == JDesktopProxy::eScript) s.mode = type;
  kde.getString(section, ZTString(u"httpProxy"), ZTString(), s.http);
  kde.getString(section, ZTString(u"httpsProxy"), ZTString(), s.https);
  kde.getString(section, ZTString(u"socksProxy"), ZTString(), s.socks);
  kde.getString(section, ZTString(u"Proxy Config Script"), ZTString(), s.script);
  return s;
}

JDesktopProxy readGnomeProxy() {
  JDesktopProxy s;
  const std::unique_ptr<DConfClient, ClientDeleter> client(dconf_client_new());
  if (!client) return s;
  const std::string mode = stringKey(client.get(), "/system/proxy/mode");
  if (mode == "manual") s.mode = JDesktopProxy::eManual;
  if (mode == "auto") s.mode = JDesktopProxy::eScript;
  if (s.mode == JDesktopProxy::eNone) return s;
  s.http = hostAndPort(client.get(), "http");
  s.https = hostAndPort(client.get(), "https");
  s.socks = hostAndPort(client.get(), "socks");
  s.script = fromUtf8(stringKey(client.get(), "/system/proxy/autoconfig-url").c_str());
  return s;
}

const JDesktopProxy& chooseDesktopProxy(const JDesktopProxy& kde, const JDesktopProxy& gnome,
                                        const ZTString& currentDesktop) {
  const bool kdeFirst = names(currentDesktop, u"KDE") && !names(currentDesktop, u"GNOME");
  const JDesktopProxy& first = kdeFirst ? kde : gnome;
  return first.mode != JDesktopProxy::eNone ? first : (kdeFirst ? gnome : kde);
}

ZTString userConfigFolder() {
  char16_t folder[1024] = {0};
  ZTShellFolders folders;
  if (!folders.getFolderPath(kCsidlAppData, folder, 1024)) return {};
  return ZTString(folder);
}

std::vector<ZTString> desktopProxyFiles() {
  const ZTString folder = userConfigFolder();
  if (folder.empty()) return {};
  return {folder + u"/kioslaverc", folder + u"/dconf/user"};
}

}  // namespace comm::dodiv
