// The comm process's network service (IINet): what the other processes use of the network layer
// that runs here. Every operation runs on an inter-process call thread and may block (name
// lookups, probes and wake-up packets are synchronous).
//
// Usage (comm process, after InetAPI::initializeForTVR):
//
//   auto inet = std::make_shared<CINetInterface>();
//   servicesManager->addService(INetIpc::kInterfaceId, inet);   // the caller keeps `inet`
//
// The probe and the connection information can be given through Seams; by default the probe
// connects through the network layer's JEDI providers (2018 while the layer is not started) and
// the connection information is the process's detection statistics.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "net/inet/CWolUtil.h"
#include "ipc/core/INetIpc.h"
#include "net/core/DOdivService.h"

class CConnSpecListenerBridge;

class CINetInterface final : public IINet {
 public:
  static constexpr int32_t kProbeTimeoutMs = 20000;

  // Opens one connection to the host on any of the ports within the time-out.
  using ProbeRunner = std::function<ZTResult(const ZTString& host, const std::vector<uint16_t>& ports, int32_t timeoutMs)>;
  using ConnectionInfoSource = std::function<ZTString()>;
  struct Seams {
    ProbeRunner probe;
    ConnectionInfoSource connectionInfo;
    comm::dodiv::CWolUtil wol;
  };

  CINetInterface();
  explicit CINetInterface(Seams seams);
  ~CINetInterface() override;

  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }

  // The host's IPv4 addresses as dotted quads joined by ",": 2020 when the lookup fails, 2008
  // when it finds none, 2005 for an empty host.
  ZTResult dnsLookup(const ZTString& host, ZTString& addresses) override;
  ZTResult getLocalHostAddress(uint32_t& address) override;
  // The service becomes context 0's user-credentials service: 2009 when one is there already,
  // 2008 when the network layer is not started, 2002 for none.
  ZTResult registerAuthenticationService(const std::shared_ptr<IAuthenticationService>& service) override;
  // Takes out the registration this interface made, if it is still there; always 2000.
  ZTResult unregisterAuthenticationService() override;
  ZTResult setUserLoggedOn(bool loggedOn) override;
  // Hosts and ports are separated by blanks, commas or semicolons; port tokens that are not
  // numbers from 1 to 65535 are dropped. The first host is probed; 2005 without a host or port.
  ZTResult probe(const ZTString& hosts, const ZTString& ports) override;
  ZTResult getConnectionInfo(ZTString& info) override;
  // Forwarded to context 0's connection-spec monitor: 2008 when there is none. A listener is
  // known by its process and object ids: 2009 for one registered already, 2008 on unregistering
  // one that is not.
  ZTResult registerConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) override;
  ZTResult unregisterConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) override;
  // `ignored` is not used; each MAC text gets a magic packet. Always 2000.
  ZTResult requestWakeup(const std::list<ZTString>& ignored, const std::list<ZTString>& macs) override;

  // The probe's reading of its two texts.
  static void splitProbeTargets(const ZTString& hosts, const ZTString& ports, std::vector<ZTString>& hostList,
                                std::vector<uint16_t>& portList);

 private:
  Seams seams_;
  std::mutex mutex_;
  std::map<std::pair<int32_t, int32_t>, std::shared_ptr<CConnSpecListenerBridge>> listeners_;
  comm::dodiv::ServiceHolder authentication_;  // what registerAuthenticationService installed
};
