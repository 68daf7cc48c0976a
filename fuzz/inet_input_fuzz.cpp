// Arbitrary texts as the network service receives them from another process: the probe's host and
// port lists, wake-on-LAN MAC texts and host names to look up. Only the reading is exercised: the
// probe goes to a stand-in, no magic packet is sent, and a name is looked up only when it reads as
// a dotted quad (or as nothing), which the resolver answers without traffic.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/dns/JDnsUtil.h"
#include "net/inet/CWolUtil.h"
#include "ipc/core/CINetInterface.h"
#include "runtime/core/ZTLog.h"

namespace {

using comm::dodiv::CWolUtil;
using comm::dodiv::JDnsUtil;

void check(bool condition) {
  if (!condition) std::abort();  // a crash libFuzzer reports with its input
}

class Quiet : public ZTLogForwarder {
 public:
  int32_t forward(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                  const char16_t*) override {
    return 0;
  }
};

bool isSeparator(char16_t c) { return c == u' ' || c == u',' || c == u';'; }

int32_t hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The fuzzer's bytes as a text: UTF-16 units, two bytes each.
ZTString textOf(const uint8_t* data, size_t size) {
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    units.push_back(c == 0 ? u'?' : c);
  }
  return ZTString(units.c_str());
}

void probeTargets(const ZTString& hosts, const ZTString& ports) {
  std::vector<ZTString> hostList;
  std::vector<uint16_t> portList;
  CINetInterface::splitProbeTargets(hosts, ports, hostList, portList);
  for (const ZTString& h : hostList) {
    check(!h.empty());
    for (int32_t i = 0; i < h.length(); ++i) check(!isSeparator(h.charAt(i)));
  }
  for (uint16_t p : portList) check(p != 0);
  check(portList.size() <= static_cast<size_t>(ports.length()));
  CINetInterface::Seams seams;
  bool probed = false;
  seams.probe = [&](const ZTString& host, const std::vector<uint16_t>& probedPorts, int32_t) {
    probed = true;
    check(host == hostList.front());
    check(probedPorts == portList);
    return ZTResult(ZTError::eNoError);
  };
  CINetInterface inet(seams);
  const ZTResult r = inet.probe(hosts, ports);
  check(probed == !r.isError());
  check(probed == (!hostList.empty() && !portList.empty()));
}

void magicPacket(const ZTString& mac) {
  ZTMemBlock block;
  const ZTResult r = CWolUtil::createMagicPacket_(mac, block);
  if (mac.empty()) check(r.getCode() == ZTError::ePreconditionFailed);
  if (r.isError()) return;
  check(block.size() == CWolUtil::kMagicPacketBytes);
  const uint8_t* b = block.data();
  for (int i = 0; i < 6; ++i) check(b[i] == 0xFF);
  for (uint32_t i = 12; i < block.size(); ++i) check(b[i] == b[i - 6]);
  // The six bytes are the text's first twelve hexadecimal digits.
  std::vector<uint8_t> digits;
  for (int32_t i = 0; i < mac.length() && digits.size() < 12; ++i) {
    const int32_t v = hexValue(mac.charAt(i));
    if (v >= 0) digits.push_back(static_cast<uint8_t>(v));
  }
  check(digits.size() == 12);
  for (int i = 0; i < 6; ++i) check(b[6 + i] == ((digits[2 * i] << 4) | digits[2 * i + 1]));
}

void lookup(const ZTString& host) {
  char narrow[1024];
  int32_t written = 0;
  check(!host.toUTF8(narrow, sizeof(narrow), &written, true).isError());
  uint32_t address = 0;
  const bool quad = JDnsUtil::isDottedQuad(narrow, address);
  if (narrow[0] != 0 && !quad) return;  // would ask the resolver
  CINetInterface inet;
  ZTString addresses;
  const ZTResult r = inet.dnsLookup(host, addresses);
  if (host.empty()) check(r.getCode() == ZTError::eBadParameter);
  if (r.isError()) {
    check(addresses.empty());
    return;
  }
  // The answer is the address the whole name gives, never one of a part of it.
  std::string full;
  for (int32_t i = 0; i < host.length(); ++i) full.push_back(static_cast<char>(host.charAt(i)));
  uint32_t expected = 0;
  check(JDnsUtil::isDottedQuad(full.c_str(), expected));
  check(addresses == JDnsUtil::ipToString(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    ztInstallLogForwarder(std::make_shared<Quiet>(), 0);
    return true;
  }();
  (void)quiet;
  if (size < 2) return 0;
  // The first byte picks the input, the rest is the text (the probe splits it at its middle).
  const ZTString text = textOf(data + 2, size - 2);
  switch (data[0] % 3) {
    case 0: {
      const int32_t half = text.length() / 2;
      probeTargets(text.substr(0, half), text.substr(half));
      break;
    }
    case 1:
      magicPacket(text);
      break;
    default:
      lookup(text);
      break;
  }
  return 0;
}
