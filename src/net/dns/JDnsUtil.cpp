#include "net/dns/JDnsUtil.h"

#include <cstring>
#include <string>

#include "pal/net/PalSocket.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {
constexpr int32_t kHostBufferBytes = 1024;
}

bool JDnsUtil::isDottedQuad(const char* host, uint32_t& address) {
  if (!host) return false;
  if (std::strcmp(host, "255.255.255.255") == 0) {
    address = kNoIpAddress;
    return true;
  }
  return pal::net::parseDottedQuad(host, address);
}

ZTResult JDnsUtil::ipFromString(const char* host, JIpList& list) {
  list.clear();
  if (!host || !*host) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s: empty host name", u"JDnsUtil::ipFromString()");
    list.push_back(0);
    return ZTError::eNoError;
  }
  uint32_t address = 0;
  if (isDottedQuad(host, address)) {
    list.push_back(address);
    return ZTError::eNoError;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"DNS lookup");
  if (!pal::net::resolveIPv4(host, list) || list.empty()) {
    list.clear();
    return ZTError::eNotFound;
  }
  return ZTError::eNoError;
}

ZTString JDnsUtil::ipToString(uint32_t address) {
  ZTString text;
  text.format(u"%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF, (address >> 24) & 0xFF);
  return text;
}

ZTResult JDnsUtil::firstIpFromString(const char* host, uint32_t& address) {
  JIpList list;
  ZTResult result = ipFromString(host, list);
  address = (!result.isError() && !list.empty()) ? list.front() : kNoIpAddress;
  return result;
}

ZTResult JDnsUtil::firstIpFromWide(const ZTString& host, uint32_t& address) {
  char buffer[kHostBufferBytes];
  int32_t written = 0;
  ZTResult converted = host.toMultiByte(buffer, kHostBufferBytes, &written);
  if (converted.isError()) return converted;
  buffer[written < kHostBufferBytes ? written : kHostBufferBytes - 1] = 0;
  return firstIpFromString(buffer, address);
}

ZTResult JDnsUtil::localHostName(ZTString& name) {
  std::string text;
  if (!pal::net::hostName(text)) {
    name = ZTString();
    return ZTError::eNotFound;
  }
  if (text.size() > static_cast<size_t>(kHostBufferBytes)) text.resize(kHostBufferBytes);
  name.fromAnsi(text.c_str());
  return ZTError::eNoError;
}

}  // namespace comm::dodiv
