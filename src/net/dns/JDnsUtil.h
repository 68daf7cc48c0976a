// The network layer's IPv4 name helpers. Addresses are 32-bit values in network byte order (first
// octet in the lowest byte); lists keep the resolver's order. ipFromString and localHostName block
// in the system resolver: call them from threads that may block (the resolve task of
// JProxyAddressResolver runs them on a pool worker).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

using JIpList = std::vector<uint32_t>;

// All bits set: what firstIpFromString stores when there is no address.
inline constexpr uint32_t kNoIpAddress = 0xFFFFFFFFu;

class JDnsUtil {
 public:
  // Empties the list first. An empty or missing host is the address 0 (2000); a dotted quad is
  // taken as it is, without a lookup; anything else is looked up by name: 2008 when it has no
  // address.
  static ZTResult ipFromString(const char* host, JIpList& list);
  // Whether the text is a dotted quad (or exactly "255.255.255.255"): no lookup needed.
  static bool isDottedQuad(const char* host, uint32_t& address);
  static ZTString ipToString(uint32_t address);
  static ZTResult firstIpFromString(const char* host, uint32_t& address);
  static ZTResult firstIpFromWide(const ZTString& host, uint32_t& address);
  // 2000, or 2008 with an empty name when the host name cannot be read.
  static ZTResult localHostName(ZTString& name);
};

}  // namespace comm::dodiv
