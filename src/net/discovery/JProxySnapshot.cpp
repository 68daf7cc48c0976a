#include "net/discovery/JProxySnapshot.h"

#include "runtime/registry/ZTRegistryEntry.h"

namespace comm::dodiv {

void JFoundProxyMap::add(const JResolvedProxy& proxy, const JProxySources& record) {
  JProxySources& stored = entries_[Key{proxy.kind, proxy.address, proxy.port}];
  stored.sources |= record.sources;
  stored.extra |= record.extra;
}

namespace {
void appendItem(ZTString& list, const ZTString& item) {
  if (!list.empty()) list += u";";
  list += item;
}
}  // namespace

void writeProxySnapshot(const JFoundProxyMap& found, ZTRegistryEntry& entry) {
  ZTString http;
  ZTString notes;
  ZTString socks;
  for (const auto& [key, record] : found.entries()) {
    const auto& [kind, address, port] = key;
    const ZTString text = addressAndPortText(address, port);
    if (kind != ProxyKind::eHttp) {
      appendItem(socks, text);
      continue;
    }
    appendItem(http, text);
    ZTString note;
    note.format(u"%s,%u", text.c_str(), record.sources | record.extra);
    appendItem(notes, note);
  }
  if (!http.empty()) entry.writeString(u"Proxy", http.c_str());
  if (!notes.empty()) entry.writeString(u"ProxyNotes", notes.c_str());
  if (!socks.empty()) entry.writeString(u"SOCKS", socks.c_str());
}

}  // namespace comm::dodiv
