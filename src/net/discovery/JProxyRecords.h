// The records proxy discovery passes around: a proxy as a sniffer found it, where it was found,
// and a proxy whose host has been resolved; and the sinks sniffers report to.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "net/spec/ConnSpec.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

// Bits of JProxySources::sources.
namespace ProxySource {
inline constexpr uint32_t eIeSettings = 1;
inline constexpr uint32_t eNetscapeSettings = 2;
inline constexpr uint32_t eRegistry = 4;
inline constexpr uint32_t eIeScript = 16;
inline constexpr uint32_t eNetscapeScript = 32;
inline constexpr uint32_t eWpadScript = 64;
inline constexpr uint32_t eFirefoxSettings = 1024;
inline constexpr uint32_t eFirefoxScript = 2048;
}  // namespace ProxySource

struct JProxyEntry {
  int32_t kind = ProxyKind::eNone;
  ZTString host;  // as written
  uint16_t port = 0;

  // Entries compare by kind, exact host text and port.
  std::tuple<int32_t, std::u16string, uint16_t> key() const { return {kind, std::u16string(host.c_str()), port}; }
  bool operator<(const JProxyEntry& o) const { return key() < o.key(); }
  bool operator==(const JProxyEntry& o) const { return key() == o.key(); }
};

struct JProxySources {
  uint32_t sources = 0;
  uint32_t extra = 0;  // carried along, written with the sources
};

struct JResolvedProxy {
  int32_t kind = ProxyKind::eNone;
  uint32_t address = 0;  // IPv4, network byte order
  uint16_t port = 0;
};

// Where direct and registry sniffers report what they find.
class JProxySink {
 public:
  virtual ~JProxySink() = default;
  virtual void reportProxy(const JProxyEntry& entry, const JProxySources& record) = 0;
};

// Where script sniffers report the script addresses they find.
class JScriptSink {
 public:
  virtual ~JScriptSink() = default;
  virtual void processScript(const ZTString& address, uint32_t sourceBit) = 0;
};

}  // namespace comm::dodiv
