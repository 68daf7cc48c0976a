#include "net/spec/ConnSpecStore.h"

#include <memory>

namespace comm::dodiv {

namespace {

constexpr uint32_t kAbsent = 0xFFFFFFFFu;
constexpr int32_t kManualEntries = 20;

bool hasProxy(int32_t method) { return method == ConnMethod::eProxy || method == ConnMethod::eSocks; }

uint32_t readNumber(ZTRegistryEntry& entry, const char16_t* name) {
  uint32_t value = kAbsent;
  if (entry.readDWORD(name, value, kAbsent).isError()) return kAbsent;
  return value;
}

ZTString entryName(int32_t index) {
  ZTString name;
  name.format(u"%04u", static_cast<uint32_t>(index));
  return name;
}

}  // namespace

bool readStoredSpec(ZTRegistryEntry& entry, bool manual, ConnSpec& spec) {
  ConnSpec read;
  const uint32_t proto = readNumber(entry, u"Proto");
  const uint32_t method = readNumber(entry, u"Method");
  if (proto > 2 || method < 1 || method > 32) return false;
  read.Proto = static_cast<int32_t>(proto);
  read.Method = static_cast<int32_t>(method);
  if (manual) {
    ZTString text, host;
    uint16_t port = 0;
    if (entry.readString(u"Host", text, u"").isError() || !parseHostAndPort(text, host, port)) return false;
    read.TargetPort = port;
  } else {
    const uint32_t port = readNumber(entry, u"TargetPort");
    if (port < 1 || port > 65535) return false;
    read.TargetPort = port;
  }
  if (hasProxy(read.Method)) {
    ZTString text;
    if (entry.readString(u"Proxy", text, u"").isError() || !parseHostAndPort(text, read.proxyHost, read.proxyPort)) {
      return false;
    }
    read.proxyKind = read.Method == ConnMethod::eProxy ? ProxyKind::eHttp : ProxyKind::eSocks;
    const uint32_t sources = readNumber(entry, u"ProxySource");
    read.sources.first = sources == kAbsent ? 0 : sources;
  }
  const uint32_t detector = readNumber(entry, u"OriginalDetector");
  read.OriginalDetector = detector >= 1 && detector <= 4 ? static_cast<int32_t>(detector) : SpecSource::eLastGood;
  spec = read;
  return true;
}

bool readLastGood(const JConnRegistry& registry, uint32_t protocol, ConnSpec& spec) {
  const auto entry = registry.lastGood(protocol);
  ConnSpec read;
  if (!entry || !readStoredSpec(*entry, false, read) || read.Proto != static_cast<int32_t>(protocol)) return false;
  spec = read;
  return true;
}

void writeLastGood(const JConnRegistry& registry, const ConnSpec& spec) {
  const auto entry = registry.lastGood(static_cast<uint32_t>(spec.Proto));
  if (!entry) return;
  entry->writeDWORD(u"Proto", static_cast<uint32_t>(spec.Proto));
  entry->writeDWORD(u"Method", static_cast<uint32_t>(spec.Method));
  entry->writeDWORD(u"TargetPort", spec.TargetPort);
  if (hasProxy(spec.Method)) {
    const ZTString host = spec.proxyHost.empty() ? ipToString(spec.proxyAddress) : spec.proxyHost;
    entry->writeString(u"Proxy", storedProxyText(host, spec.proxyPort).c_str());
    entry->writeDWORD(u"ProxySource", spec.sources.first | spec.sources.second);
  } else {
    entry->deleteValue(u"Proxy");
    entry->deleteValue(u"ProxySource");
  }
  if (spec.OriginalDetector != SpecSource::eLastGood) {
    entry->writeDWORD(u"OriginalDetector", static_cast<uint32_t>(spec.OriginalDetector));
  }
}

bool readManual(const JConnRegistry& registry, int32_t protocol, const std::function<void(const ConnSpec&)>& receiver,
                ConnSpec* first) {
  const auto key = registry.manual();
  if (!key) return false;
  bool found = false;
  for (int32_t index = 0; index < kManualEntries; ++index) {
    const ZTString name = entryName(index);
    if (key->subKeyExists(name).getCode() != ZTStatus::eYes) break;
    std::unique_ptr<ZTRegistryEntry> entry(key->createSubEntry(name));
    ConnSpec spec;
    if (!entry || !readStoredSpec(*entry, true, spec) || spec.Proto != protocol) continue;
    spec.OriginalDetector = SpecSource::eManual;
    found = true;
    if (!receiver) {
      if (first) *first = spec;
      return true;
    }
    receiver(spec);
  }
  return found;
}

void migrateOldLastGood(const JConnRegistry& registry) {
  const auto key = registry.lastGood();
  if (!key) return;
  for (int32_t index = 0; index < 2; ++index) {
    const ZTString name = entryName(index);
    if (key->subKeyExists(name).getCode() != ZTStatus::eYes) continue;
    std::unique_ptr<ZTRegistryEntry> entry(key->createSubEntry(name));
    ConnSpec spec;
    if (!entry || !readStoredSpec(*entry, true, spec)) continue;
    ZTString protoKey;
    protoKey.format(u"Proto%u", static_cast<uint32_t>(spec.Proto));
    if (key->subKeyExists(protoKey).getCode() == ZTStatus::eYes) continue;
    writeLastGood(registry, spec);
  }
}

}  // namespace comm::dodiv
