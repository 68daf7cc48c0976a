// One multicast server's definition: where an io stack connects. Position i of the ISP and IP
// lists form one pair; the ports apply to every address.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"

namespace comm::session::mcast {

struct MCSDefinition {
  std::vector<ZTString> isps;
  std::vector<ZTString> ips;  // dotted quads
  std::vector<int32_t> ports;

  size_t ipCount() const { return ips.size(); }
  // Empty for an index out of range.
  ZTString ip(size_t index) const { return index < ips.size() ? ips[index] : ZTString(); }
  // A definition of one host: one empty ISP text, the address and the port.
  static MCSDefinition oneHost(const ZTString& ip, int32_t port) { return MCSDefinition{{ZTString()}, {ip}, {port}}; }

  // Byte form: the ISP texts, the IP texts and the ports, each list a u32 count and its items.
  ZTResult serialize(ZTMemWriter& writer) const;
  // Each list is emptied before it is read; a count the bytes left cannot hold answers 2014
  // before anything is reserved.
  ZTResult deserialize(ZTMemReader& reader);
};

}  // namespace comm::session::mcast
