// Shared pieces of the proxy discovery tests: a sink that records what it is told.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "net/discovery/JProxyRecords.h"
#include "runtime/tests/TestSupport.h"

namespace discoverytest {

using namespace comm::dodiv;

struct Reported {
  int32_t kind;
  std::string host;
  uint16_t port;
  uint32_t sources;
  uint32_t extra;
};

struct RecordingSink : JProxySink {
  void reportProxy(const JProxyEntry& entry, const JProxySources& record) override {
    reports.push_back({entry.kind, zttest::narrow(entry.host.c_str()), entry.port, record.sources, record.extra});
  }
  std::vector<Reported> reports;
};

// Network byte order of a.b.c.d.
inline uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t value = 0;
  std::memcpy(&value, bytes, 4);
  return value;
}

}  // namespace discoverytest
