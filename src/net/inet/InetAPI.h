// The network layer's start and stop for a process: the library core with its default service set
// and the product's registry roots in context 0, the eight named parameters, the provider
// installers, and fast failover.
//
// Contract:
// - Called on the comm process's main thread, at its start and at its end. A second start while
//   started answers 2000 at once; one shutdown then stops the layer; a shutdown while stopped does
//   nothing.
// - Only a failure to install the service set fails the start (the core's start is undone then);
//   installers and fast failover that fail are logged and the start still succeeds.
// - The service set holds the Authentication Provider (proxy logins: Basic, NTLM, the saved
//   proxy credentials), so a failure to install it fails the start too.
// - The TLS service ("SSL factory") is installed after the providers, over the trusted roots of
//   the machine's settings, then the ProxySnapshot with the registry monitor; makeTlsInstaller
//   and makeProxySnapshotInstaller hooks stand in for them.
// - Fast failover (net/ffo) starts last and stops first: ffoInitialize and ffoShutdown, or the
//   ffoInitialize and ffoShutdown hooks in their place when set. Set the hooks before the start.
#pragma once

#include <functional>

#include "net/core/DOdivService.h"
#include "runtime/core/ZTResult.h"

class ZTQueryString;
class ZTRegistryEntry;

namespace comm::dodiv {

struct InetHooks {
  std::function<ZTResult()> ffoInitialize;
  std::function<void()> ffoShutdown;
  std::function<ServiceHolder()> makeTlsInstaller;
  std::function<ServiceHolder()> makeProxySnapshotInstaller;
};

class InetAPI {
 public:
  // `flag` false: the product's registry data lives under the current user. The named parameters
  // are read from `parameters` when given (a null entry: the defaults stay).
  static ZTResult initializeForTVR(bool flag, ZTRegistryEntry* parameters);
  // The same with the parameters from a parsed command line.
  static ZTResult initializeForTVR(bool flag, const ZTQueryString& parameters);
  static void shutdown();
  static bool isStarted();

  static void setHooks(InetHooks hooks);
};

}  // namespace comm::dodiv
