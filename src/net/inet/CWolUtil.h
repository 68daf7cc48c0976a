// Wake-on-LAN: a magic packet per MAC address, sent as one UDP datagram from a broadcast-enabled
// socket. Sending blocks the calling thread for at most the connect time-out.
//
// MAC texts: the first twelve hexadecimal digits, case-insensitive; ":", "-" and "." between
// them are skipped ("00:11:22:AA:BB:CC" is "001122AABBCC"); what follows the twelfth digit is
// ignored. An empty text answers 2021, any other text without twelve leading hexadecimal digits
// 2005.
#pragma once

#include <cstdint>
#include <list>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class CWolUtil {
 public:
  static constexpr uint32_t kBroadcastAddress = 0xFFFFFFFFu;
  static constexpr uint16_t kWolPort = 40000;
  static constexpr uint32_t kMagicPacketBytes = 102;
  static constexpr int32_t kConnectTimeoutMs = 15000;

  // To 255.255.255.255, port 40000.
  CWolUtil() = default;
  // To another destination (address in network byte order): tests send to the loopback.
  CWolUtil(uint32_t address, uint16_t port) : address_(address), port_(port) {}

  // Every MAC in order; one that fails does not stop the others. Always 2000.
  ZTResult wakeup(const std::list<ZTString>& macs);
  ZTResult wakeupRemoteHost_(const ZTString& mac);
  // Six 0xFF bytes, then the six MAC bytes sixteen times: 102 bytes.
  static ZTResult createMagicPacket_(const ZTString& mac, ZTMemBlock& block);
  ZTResult sendMagicPacket_(const ZTMemBlock& block);

  uint32_t address() const { return address_; }
  uint16_t port() const { return port_; }

 private:
  uint32_t address_ = kBroadcastAddress;
  uint16_t port_ = kWolPort;
};

}  // namespace comm::dodiv
