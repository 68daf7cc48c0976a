#include "runtime/platform/ZTHardwareInfo.h"

#include "pal/system/PalMachineFacts.h"

namespace {

ZTResult adapters(std::vector<pal::NetAdapter>& list) {
  const uint32_t error = pal::netAdapters(list);
  if (error != 0) return ztResultFromWin32(u"GetAdaptersInfo", static_cast<int32_t>(error));
  return ZTError::eNoError;
}

}  // namespace

ZTResult ZTHardwareInfo::getSystemVolumeSerial(ZTString& serial) {
  serial.clear();
  uint32_t number = 0;
  const uint32_t error = pal::volumeSerialNumber(u"C:\\", number);
  if (error != 0) return ztResultFromWin32(u"GetVolumeInformation", static_cast<int32_t>(error));
  return serial.format(u"%08X", number);
}

ZTResult ZTHardwareInfo::getMacAddresses(std::vector<ZTString>& macs) {
  macs.clear();
  std::vector<pal::NetAdapter> list;
  ZTResult r = adapters(list);
  if (r.isError()) return r;
  for (const auto& a : list) {
    if (a.type != pal::iftype::ETHERNET_) continue;
    uint8_t b[6] = {};
    for (size_t i = 0; i < 6 && i < a.address.size(); ++i) b[i] = a.address[i];
    ZTString mac;
    mac.format(u"%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    macs.push_back(mac);
  }
  return ZTError::eNoError;
}

ZTResult ZTHardwareInfo::getIPv4Addresses(std::vector<ZTString>& addresses) {
  addresses.clear();
  std::vector<pal::NetAdapter> list;
  ZTResult r = adapters(list);
  if (r.isError()) return r;
  for (const auto& a : list) {
    if (a.type != pal::iftype::ETHERNET_ && a.type != pal::iftype::PPP_) continue;
    for (const auto& text : a.ipv4) {
      ZTString address;
      address.fromAnsi(text.c_str());
      addresses.push_back(address);
    }
  }
  return ZTError::eNoError;
}
