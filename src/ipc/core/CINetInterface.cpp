#include "ipc/core/CINetInterface.h"

#include "comm/probe/Probe.h"
#include "ipc/core/AuthenticationAdapter.h"
#include "net/core/DOdivLibrary.h"
#include "net/detect/JCdaStats.h"
#include "net/dns/JDnsUtil.h"
#include "net/monitor/JConnSpecMonitor.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTUtf8.h"

using comm::dodiv::DOdivLibrary;
using comm::dodiv::JConnSpecMonitor;
using comm::dodiv::JDnsUtil;

// Tells a listener in another process of the specs the monitor reports.
class CConnSpecListenerBridge final : public comm::dodiv::JConnSpecMonitorListener {
 public:
  explicit CConnSpecListenerBridge(std::shared_ptr<IConnSpecMonitorListener> remote) : remote_(std::move(remote)) {}
  ZTResult onConnSpec(const comm::dodiv::ConnSpecRecordPtr& record) override { return remote_->notify(record); }

 private:
  std::shared_ptr<IConnSpecMonitorListener> remote_;
};

namespace {

constexpr int32_t kContext = 0;
constexpr const char16_t* kSeparators = u" ,;";
constexpr int32_t kHostBytes = 1024;

ZTResult countedProbe(const ZTString& host, const std::vector<uint16_t>& ports, int32_t timeoutMs) {
  return comm::probe::Probe::countedProbe(kContext, host, ports, timeoutMs);
}

std::shared_ptr<JConnSpecMonitor> connSpecMonitor() {
  return std::dynamic_pointer_cast<JConnSpecMonitor>(
      DOdivLibrary::getService(kContext, comm::dodiv::ServiceId::eConnSpecMonitor));
}

ZTResult noMonitor() { return ZTResult(ZTError::eNotFound, u"no connection-spec monitor is installed"); }

// Decimal digits only, 1 to 65535.
bool readPort(const ZTString& token, uint16_t& port) {
  uint32_t value = 0;
  if (token.empty() || token.length() > 5) return false;
  for (int32_t i = 0; i < token.length(); ++i) {
    const char16_t c = token.charAt(i);
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
  }
  if (value == 0 || value > 0xFFFF) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

std::pair<int32_t, int32_t> identityOf(IConnSpecMonitorListener& listener) {
  return {listener.getProcessId(), listener.getObjectId()};
}

}  // namespace

CINetInterface::CINetInterface() : CINetInterface(Seams{}) {}

CINetInterface::CINetInterface(Seams seams) : seams_(std::move(seams)) {
  if (!seams_.probe) seams_.probe = countedProbe;
  if (!seams_.connectionInfo) seams_.connectionInfo = [] { return comm::dodiv::JCdaStats::instance().text(); };
}

CINetInterface::~CINetInterface() = default;

ZTResult CINetInterface::dnsLookup(const ZTString& host, ZTString& addresses) {
  addresses.clear();
  // The resolver takes an empty name for the address 0, which is nobody's address.
  if (host.empty()) return ZTResult(ZTError::eBadParameter, u"%s - no host name given", u"CINetInterface::dnsLookup()");
  // A name cut to fit the buffer would be another host's.
  if (ztUtf8Length(host.c_str(), true) > static_cast<uint32_t>(kHostBytes))
    return ZTResult(ZTError::eBadParameter, u"%s - host name too long", u"CINetInterface::dnsLookup()");
  char narrow[kHostBytes];
  int32_t written = 0;
  comm::dodiv::JIpList list;
  ZTResult r = host.toUTF8(narrow, sizeof(narrow), &written, true);
  if (!r.isError()) r = JDnsUtil::ipFromString(narrow, list);
  if (r.isError()) {
    r.logError(u"%s : %s - failed:", u"CINetInterface::dnsLookup()", host.c_str());
    return ZTResult(ZTError::eUnexpected, u"%s : %s - failed:", u"CINetInterface::dnsLookup()", host.c_str());
  }
  if (list.empty()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s : %s - returning an empty list of adrresses.",
          u"CINetInterface::dnsLookup()", host.c_str());
    return ZTError::eNotFound;
  }
  for (const uint32_t address : list) {
    const ZTString dotted = JDnsUtil::ipToString(address);
    if (dotted.empty()) continue;
    if (!addresses.empty()) addresses += u",";
    addresses += dotted;
  }
  return addresses.empty() ? ZTResult(ZTError::eNotFound) : ZTResult(ZTError::eNoError);
}

ZTResult CINetInterface::getLocalHostAddress(uint32_t& address) {
  ZTString name;
  ZTResult r = JDnsUtil::localHostName(name);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  uint32_t found = 0;
  r = JDnsUtil::firstIpFromWide(name, found);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  address = found;
  return ZTError::eNoError;
}

ZTResult CINetInterface::registerAuthenticationService(const std::shared_ptr<IAuthenticationService>& service) {
  CFunctionTrace trace(u"%s", u"CINetInterface::registerAuthenticationService()");
  if (!service) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const auto adapter = std::make_shared<AuthenticationAdapter>(service);
  const ZTResult installed = DOdivLibrary::installService(kContext, adapter);
  if (installed.isError()) return installed;
  std::lock_guard lock(mutex_);
  authentication_ = adapter;
  return installed;
}

ZTResult CINetInterface::unregisterAuthenticationService() {
  comm::dodiv::ServiceHolder mine;
  {
    std::lock_guard lock(mutex_);
    mine.swap(authentication_);
  }
  // Only the registration made here: another interface's live one stays.
  if (mine) DOdivLibrary::removeUserCredentials(kContext, mine);
  return ZTError::eNoError;
}

ZTResult CINetInterface::setUserLoggedOn(bool loggedOn) {
  DOdivLibrary::setUserLoggedOn(loggedOn);
  return ZTError::eNoError;
}

void CINetInterface::splitProbeTargets(const ZTString& hosts, const ZTString& ports, std::vector<ZTString>& hostList,
                                       std::vector<uint16_t>& portList) {
  hostList.clear();
  portList.clear();
  ZTString token;
  for (int32_t at = 0; !hosts.tokenize(token, at, kSeparators).isError();) hostList.push_back(token);
  uint16_t port = 0;
  for (int32_t at = 0; !ports.tokenize(token, at, kSeparators).isError();) {
    if (readPort(token, port)) portList.push_back(port);
  }
}

ZTResult CINetInterface::probe(const ZTString& hosts, const ZTString& ports) {
  std::vector<ZTString> hostList;
  std::vector<uint16_t> portList;
  splitProbeTargets(hosts, ports, hostList, portList);
  if (hostList.empty()) return ZTResult(ZTError::eBadParameter, u"%s - no host to probe", u"CINetInterface::probe()");
  if (portList.empty()) {
    return ZTResult(ZTError::eBadParameter, u"%s - no port to probe in \"%s\"", u"CINetInterface::probe()",
                    ports.c_str());
  }
  return seams_.probe(hostList.front(), portList, kProbeTimeoutMs);
}

ZTResult CINetInterface::getConnectionInfo(ZTString& info) {
  info = seams_.connectionInfo ? seams_.connectionInfo() : ZTString();
  return ZTError::eNoError;
}

ZTResult CINetInterface::registerConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) {
  const auto monitor = connSpecMonitor();
  if (!monitor) return noMonitor();
  if (!listener) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto key = identityOf(*listener);
  const auto known = listeners_.find(key);
  // A listener seen before goes to the monitor as the same bridge, so that the monitor answers 2009.
  const auto bridge = known != listeners_.end() ? known->second : std::make_shared<CConnSpecListenerBridge>(listener);
  const ZTResult r = monitor->registerListener(bridge);
  if (!r.isError()) listeners_[key] = bridge;
  return r;
}

ZTResult CINetInterface::unregisterConnSpecMonitorListener(const std::shared_ptr<IConnSpecMonitorListener>& listener) {
  const auto monitor = connSpecMonitor();
  if (!monitor) return noMonitor();
  if (!listener) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto known = listeners_.find(identityOf(*listener));
  if (known == listeners_.end()) return ZTResult(ZTError::eNotFound, u"the listener is not registered");
  const auto bridge = known->second;
  listeners_.erase(known);
  return monitor->unregisterListener(bridge);
}

ZTResult CINetInterface::requestWakeup(const std::list<ZTString>&, const std::list<ZTString>& macs) {
  return seams_.wol.wakeup(macs);
}
