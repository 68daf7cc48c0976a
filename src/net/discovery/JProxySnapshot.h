// The proxies a sniffing run resolved, in the order they are written back: by kind, then the
// 32-bit address value, then port. The writer stores them in the ConnectionInfo key, where the
// registry sniffer reads them at the next run.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>

#include "net/discovery/JProxyRecords.h"

class ZTRegistryEntry;

namespace comm::dodiv {

class JFoundProxyMap {
 public:
  using Key = std::tuple<int32_t, uint32_t, uint16_t>;
  // A proxy reported again widens its record.
  void add(const JResolvedProxy& proxy, const JProxySources& record);
  const std::map<Key, JProxySources>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::map<Key, JProxySources> entries_;
};

// "Proxy" and "ProxyNotes" for the HTTP proxies, "SOCKS" for the others; an empty list leaves
// the stored value alone.
void writeProxySnapshot(const JFoundProxyMap& found, ZTRegistryEntry& entry);

}  // namespace comm::dodiv
