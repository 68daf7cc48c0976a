#include "net/inet/CWolUtil.h"

#include <array>
#include <memory>

#include "net/socket/JSocket.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

constexpr uint32_t kMacBytes = 6;
constexpr uint32_t kSyncBytes = 6;
constexpr uint32_t kMacRepeats = 16;
static_assert(kSyncBytes + kMacBytes * kMacRepeats == CWolUtil::kMagicPacketBytes);

int32_t hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool isSeparator(char16_t c) { return c == u':' || c == u'-' || c == u'.'; }

// A pair that is not hexadecimal would otherwise wake a machine nobody named.
bool parseMac(const ZTString& mac, std::array<uint8_t, kMacBytes>& bytes) {
  uint32_t digits = 0;
  for (int32_t i = 0; i < mac.length() && digits < kMacBytes * 2; ++i) {
    const char16_t c = mac.charAt(i);
    if (isSeparator(c) && digits > 0 && digits % 2 == 0) continue;
    const int32_t value = hexValue(c);
    if (value < 0) return false;
    uint8_t& byte = bytes[digits / 2];
    byte = static_cast<uint8_t>(digits % 2 == 0 ? value << 4 : byte | value);
    ++digits;
  }
  return digits == kMacBytes * 2;
}

}  // namespace

ZTResult CWolUtil::wakeup(const std::list<ZTString>& macs) {
  CFunctionTrace trace(u"%s", u"CWolUtil::wakeup()");
  for (const ZTString& mac : macs) {
    const ZTResult r = wakeupRemoteHost_(mac);
    if (r.isError()) r.logWarning(u"%s - waking %s failed", u"CWolUtil::wakeup()", mac.c_str());
  }
  return ZTError::eNoError;
}

ZTResult CWolUtil::wakeupRemoteHost_(const ZTString& mac) {
  CFunctionTrace trace(u"%s", u"CWolUtil::wakeupRemoteHost_()");
  if (mac.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTMemBlock block;
  ZTResult r = createMagicPacket_(mac, block);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = sendMagicPacket_(block);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CWolUtil::createMagicPacket_(const ZTString& mac, ZTMemBlock& block) {
  CFunctionTrace trace(u"%s", u"CWolUtil::createMagicPacket_()");
  if (mac.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::array<uint8_t, kMacBytes> bytes{};
  if (!parseMac(mac, bytes)) {
    return ZTResult(ZTError::eBadParameter, u"\"%s\" is not a MAC address (twelve hexadecimal digits)", mac.c_str());
  }
  const ZTResultCode sized = block.resize(kMagicPacketBytes);
  if (sized != ZTError::eNoError) return ztErrorAt(sized, ZT_HERE);
  uint8_t* out = block.data();
  for (uint32_t i = 0; i < kSyncBytes; ++i) *out++ = 0xFF;
  for (uint32_t repeat = 0; repeat < kMacRepeats; ++repeat) {
    for (uint8_t byte : bytes) *out++ = byte;
  }
  return ZTError::eNoError;
}

ZTResult CWolUtil::sendMagicPacket_(const ZTMemBlock& block) {
  CFunctionTrace trace(u"%s", u"CWolUtil::sendMagicPacket_()");
  const auto socket = std::make_unique<JSocket>();
  ZTResult r = socket->create(false);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (socket->setOption(JSocketOption::eBroadcast, 1) != 0) {
    return ztErrorAt(ZTError::eIOError, u"the socket refuses broadcasts", ZT_HERE);
  }
  r = socket->connect(address_, port_, kConnectTimeoutMs);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  uint32_t written = 0;
  r = socket->write(block.data(), block.size(), written);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (written != block.size()) return ztErrorAt(ZTError::eIOError, u"the packet went out cut short", ZT_HERE);
  return ZTError::eNoError;
}

}  // namespace comm::dodiv
