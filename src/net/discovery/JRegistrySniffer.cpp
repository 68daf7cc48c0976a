#include "net/discovery/JRegistrySniffer.h"

#include "net/config/JConnRegistry.h"
#include "net/discovery/JProxyTextParser.h"
#include "runtime/core/ZTLog.h"
#include "runtime/registry/ZTRegistryEntry.h"

namespace comm::dodiv {

namespace {
constexpr const char16_t* kRegistrySnifferName = u"comm::dodiv::JRegistrySniffer::handleSniff()";

bool readNonEmpty(ZTRegistryEntry& entry, const char16_t* name, ZTString& value) {
  value.clear();
  return !entry.readString(name, value, u"").isError() && !value.empty();
}
}  // namespace

void JRegistrySniffer::handleSniff() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: enter", kRegistrySnifferName);
  std::shared_ptr<ZTRegistryEntry> root = registry_.root();
  if (!root) return;
  const bool current = root->subKeyExists(u"ConnectionInfo").getCode() == ZTStatus::eYes;
  std::shared_ptr<ZTRegistryEntry> info = current ? registry_.connectionInfo() : registry_.legacyConnectionInfo();
  if (!info) return;
  ZTString proxy;
  if (readNonEmpty(*info, u"Proxy", proxy)) {
    ZTString notes;
    // The notes list repeats the addresses with their source masks; it wins when present.
    const bool haveNotes = readNonEmpty(*info, u"ProxyNotes", notes);
    parseRegistryProxyList(haveNotes ? notes : proxy, ProxyKind::eHttp, sink_);
  }
  ZTString socks;
  if (readNonEmpty(*info, u"SOCKS", socks)) parseRegistryProxyList(socks, ProxyKind::eSocks, sink_);
}

std::shared_ptr<JProxySniffer> JRegistrySnifferFactory::make(const JSniffTargets& targets) {
  if (!targets.proxies) return nullptr;
  return std::make_shared<JRegistrySniffer>(registry_, *targets.proxies);
}

}  // namespace comm::dodiv
