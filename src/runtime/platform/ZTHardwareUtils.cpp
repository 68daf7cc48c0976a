#include "runtime/platform/ZTHardwareUtils.h"

#include <vector>

#include "runtime/platform/ZTHardwareInfo.h"
#include "runtime/core/ZTLog.h"

namespace {
constexpr const char16_t* kFunction = u"ZTHardwareUtils::getMachineIDs()";

// Inserts `mark` before each of the given positions (counted in the original text).
ZTString withMarks(const ZTString& text, std::initializer_list<int32_t> positions, const char16_t* mark) {
  ZTString out;
  int32_t from = 0;
  for (int32_t at : positions) {
    out.append(text.substr(from, at - from));
    out.append(mark);
    from = at;
  }
  out.append(text.substr(from));
  return out;
}
}  // namespace

bool ZTHardwareUtils::getMachineIDs(ZTString& ipAddresses, ZTString& hardwareIds, bool formatted) {
  ipAddresses.clear();
  hardwareIds.clear();

  ZTString serial;
  if (ZTHardwareInfo::getSystemVolumeSerial(serial).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Error while getting system serial number", kFunction);
    serial = u"00000000";
  }
  serial.replaceAll(ZTString(u","), ZTString(u";"));
  if (!serial.empty()) hardwareIds = formatted && serial.length() == 8 ? withMarks(serial, {4}, u"-") : serial;

  std::vector<ZTString> macs;
  if (ZTHardwareInfo::getMacAddresses(macs).isError())
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Error while getting MAC addresses of built-in ethernet interfaces",
          kFunction);
  for (const auto& mac : macs) {
    if (mac.empty()) continue;
    if (!hardwareIds.empty()) hardwareIds.append(u",");
    hardwareIds.append(formatted && mac.length() == 12 ? withMarks(mac, {2, 4, 6, 8, 10}, u"-") : mac);
  }
  if (hardwareIds.empty()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - Failed to fetch any Hardware IDs", kFunction);
    return false;
  }

  std::vector<ZTString> addresses;
  if (ZTHardwareInfo::getIPv4Addresses(addresses).isError())
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Error while getting IPv4 addresses", kFunction);
  for (const auto& address : addresses) {
    if (address.empty()) continue;
    if (!ipAddresses.empty()) ipAddresses.append(u",");
    ipAddresses.append(address);
  }
  if (ipAddresses.empty()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - Failed to fetch any IP addresses", kFunction);
    return false;
  }

  ztLog(ZTLogLevel::ePrivate, nullptr, nullptr, u"%s - HardwareIDs: %s", kFunction, hardwareIds.c_str());
  ztLog(ZTLogLevel::ePrivate, nullptr, nullptr, u"%s - IPaddresses: %s", kFunction, ipAddresses.c_str());
  return true;
}
