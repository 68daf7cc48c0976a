// The network library: one process-wide object, started and stopped by count, holding the
// numbered library contexts. The context-level operations take a context id (0 in this system);
// only installInto creates a missing context.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "net/core/DOdivContext.h"

namespace comm::dodiv {

class IDOdivParameters;

// One protocol's entry of the spec dump.
struct DOdivSpecDumpEntry {
  int32_t protocol = 0;
  int32_t method = 0;
  uint32_t proxyAddress = 0;
  uint16_t proxyPort = 0;
};

// The masks of the dump's masked form; a zero value stays zero.
inline constexpr uint32_t kSpecDumpAddressMask = 0x5A3C96E1u;
inline constexpr uint16_t kSpecDumpPortMask = 0xA55Au;

class JSocketProviderBase;
class JFailOverSocketProviderBase;

class DOdivLibrary {
 public:
  static void start();
  // At a count of zero or below the library object goes, with its contexts.
  static void stop();
  static bool isStarted();
  static int32_t startCount();

  // A negative id only looks up; otherwise a missing context is made when `create` is set.
  static std::shared_ptr<DOdivContext> getContext(int32_t contextId, bool create);
  static void removeContext(int32_t contextId);

  static ZTResult installInto(int32_t contextId, const ServiceHolder& service);
  // 2008 for a context that does not exist.
  static ZTResult installService(int32_t contextId, const ServiceHolder& service);
  static ServiceHolder getService(int32_t contextId, int32_t serviceId);
  // DOdivContext::removeUserCredentials; 2008 for a context that does not exist.
  static ZTResult removeUserCredentials(int32_t contextId, const ServiceHolder& service);
  static IDOdivParameters* getConfigInterface(int32_t contextId);
  static bool getProductRoot(int32_t contextId, ZTString& keyPath, int32_t& hive);
  static void dumpSpecs(int32_t contextId, bool masked, std::vector<DOdivSpecDumpEntry>& sink);
  // The context's socket-provider service of `kind` (106 to 109) makes a provider for the hosts
  // (the single-target kinds take the first) and ports; 2018 when the context has none.
  static ZTResult createSocketProvider(int32_t contextId, int32_t kind, const std::vector<ZTString>& hosts,
                                       const std::vector<int32_t>& ports, std::shared_ptr<JSocketProviderBase>& out);
  // A JEDI provider of the context `selector` for one host: how a caller reaches a server that is
  // not one of its own lists.
  static ZTResult findConnectionProvider(int32_t selector, const ZTString& host, const std::vector<int32_t>& ports,
                                         std::shared_ptr<JFailOverSocketProviderBase>& out);
  // Whether the context's proxy detection used WPAD and found an address; both false without the
  // context.
  static void getWpadState(int32_t contextId, bool& used, bool& found);
  // The detection statistics text.
  static ZTString getConnectionInfo();
  // Starts (true) or stops every context's ProxySnapshot.
  static void setUserLoggedOn(bool loggedOn);

 private:
  std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<DOdivContext>> contexts_;
};

}  // namespace comm::dodiv
