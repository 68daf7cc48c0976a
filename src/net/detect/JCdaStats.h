// The process's detection statistics: which proxy sources named an HTTP proxy and how many SOCKS
// proxies were found. Rendered as the connection-information text, whose other fields this system
// does not keep and writes as 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class JCdaStats {
 public:
  static JCdaStats& instance();

  // A direct sniffer's report: an HTTP proxy adds its source bits, a SOCKS proxy one to the count.
  void noteProxy(int32_t kind, uint32_t sources);
  uint32_t flags() const { return flags_.load(); }
  uint32_t socksCount() const { return socks_.load(); }
  // "m1W0.0.0.0T0_v0.0.0V0p0.0S<flags>A0.0.0.0M0L0e0", logged as "JCdaStats: %s".
  ZTString text() const;
  void reset();

 private:
  std::atomic<uint32_t> flags_{0};
  std::atomic<uint32_t> socks_{0};
};

}  // namespace comm::dodiv
