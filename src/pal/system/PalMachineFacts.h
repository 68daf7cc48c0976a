// Facts that identify the machine: its network adapters and the serial number of a volume.
//
// Real sources: the adapters from /sys/class/net in interface-index order (loopback left out),
// their IPv4 addresses from getifaddrs; the volume serial from the file-system UUID of the
// device that holds the path (/dev/disk/by-uuid), else from the file-system id statfs reports.
// Tests install a fake with setMachineFacts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pal {

// Adapter types in the Windows numbering.
namespace iftype {
inline constexpr uint32_t OTHER_ = 1;
inline constexpr uint32_t ETHERNET_ = 6;
inline constexpr uint32_t PPP_ = 23;
inline constexpr uint32_t IEEE80211_ = 71;
}  // namespace iftype

struct NetAdapter {
  std::string name;
  uint32_t index = 0;
  uint32_t type = iftype::OTHER_;
  std::vector<uint8_t> address;  // the hardware address, as long as the link type has it
  // Dotted IPv4 addresses in the order the system lists them; "0.0.0.0" for an adapter without one.
  std::vector<std::string> ipv4;
};

class MachineFacts {
 public:
  virtual ~MachineFacts() = default;
  // Win32 error numbers.
  virtual uint32_t netAdapters(std::vector<NetAdapter>& adapters) = 0;
  virtual uint32_t volumeSerial(const std::string& posixPath, uint32_t& serial) = 0;
};

// Installs a source for the process (nullptr restores the real one). Tests install before they
// start threads.
void setMachineFacts(std::shared_ptr<MachineFacts> facts);

uint32_t netAdapters(std::vector<NetAdapter>& adapters);
// The serial number of the volume that holds a Windows path.
uint32_t volumeSerialNumber(std::u16string_view path, uint32_t& serial);

}  // namespace pal
