#include "session/rpc/RdlLink.h"

#include <atomic>
#include <charconv>
#include <string>
#include <string_view>

#include "comm/logging/CommLog.h"
#include "net/dns/JDnsUtil.h"

namespace comm::session::rpc {

namespace {

std::atomic<int64_t> gLinkSessionCounter{0};

std::string narrowText(const ZTString& text) {
  std::string out(std::u16string_view(text.c_str()).size() * 3 + 1, '\0');
  int32_t written = 0;
  if (text.toUTF8(out.data(), static_cast<uint32_t>(out.size()), &written, false).isError()) return std::string();
  out.resize(static_cast<size_t>(written));
  return out;
}

ZTResult resolveWithNetwork(const ZTString& name, std::vector<ZTString>& addresses) {
  dodiv::JIpList list;
  ZTResult result = dodiv::JDnsUtil::ipFromString(narrowText(name).c_str(), list);
  if (result.isError()) return result;
  for (uint32_t address : list) addresses.push_back(dodiv::JDnsUtil::ipToString(address));
  return ZTError::eNoError;
}

std::vector<int32_t> toPorts(const std::vector<ZTString>& items) {
  std::vector<int32_t> ports;
  for (const ZTString& item : items) {
    const std::string text = narrowText(item);
    int32_t port = 0;
    // A port that does not read as a number is kept as 0: the connection to it fails.
    std::from_chars(text.data(), text.data() + text.size(), port);
    ports.push_back(port);
  }
  return ports;
}

}  // namespace

std::vector<ZTString> splitServerList(const ZTString& text) {
  std::vector<ZTString> items;
  std::u16string current;
  for (const char16_t* p = text.c_str();; ++p) {
    if (*p == 0 || *p == u' ' || *p == u',' || *p == u';') {
      if (!current.empty()) items.emplace_back(current.c_str());
      current.clear();
      if (*p == 0) break;
    } else {
      current.push_back(*p);
    }
  }
  return items;
}

CRdlLink::CRdlLink(SessionMaker sessions, DnsLookup lookup, AdjustedTime* clock)
    : sessions_(std::move(sessions)),
      lookup_(lookup ? std::move(lookup) : DnsLookup(resolveWithNetwork)),
      clock_(clock ? clock : &AdjustedTime::instance()) {}

CRdlLink::~CRdlLink() = default;

ZTResult CRdlLink::createSession() {
  ZTGuard<ZTCriticalSection> guard(&rpcMutex_);
  if (session_) return ZTError::eExists;
  std::shared_ptr<SessionAdaptor> session;
  ZTResult result = sessions_ ? sessions_(++gLinkSessionCounter, session) : ZTResult(ZTError::eNullPointer);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  if (!session) return ZTError::eNoMemory;
  session_ = std::move(session);
  ZTGuard<ZTCriticalSection> events(&events_);
  connectSignalled_ = false;
  interrupted_ = false;
  return ZTError::eNoError;
}

ZTResult CRdlLink::updateServerDefinition(const ZTString& dnsNames, const ZTString& ips, const ZTString& ports,
                                          bool& useDns, MCSDefinition& out) {
  logging::logLevel(ZTLogLevel::eInfo, u"%s - IPs: %s; Ports: %s DNS: %s", u"CRdlLink::updateServerDefinition()",
                    ips.c_str(), ports.c_str(), dnsNames.c_str());
  const std::vector<ZTString> newNames = splitServerList(dnsNames);
  const std::vector<ZTString> newIps = splitServerList(ips);
  const std::vector<int32_t> newPorts = toPorts(splitServerList(ports));
  out = current_;
  bool reconnect = mode_ == 0;
  const bool addressesDiffer = out.ips != newIps;
  if (addressesDiffer) {
    out.ips = newIps;
    if (mode_ == 1) reconnect = true;
  }
  const bool namesDiffer = out.isps != newNames;
  if (namesDiffer) {
    out.isps = newNames;
    if (mode_ == 2) reconnect = true;
  }
  if (out.ports != newPorts) out.ports = newPorts;
  useDns = mode_ == 1;
  if (addressesDiffer)
    useDns = false;
  else if (namesDiffer && mode_ == 2)
    useDns = true;
  return reconnect ? ZTError::eIncomplete : ZTError::eNoError;
}

ZTResult CRdlLink::configure(const ZTString& ips, const ZTString& ports, const ZTString& dnsName, int32_t mode,
                             int32_t timeoutMs, bool force) {
  bool useDns = false;
  MCSDefinition definition;
  if (!updateServerDefinition(dnsName, ips, ports, useDns, definition).isError() && !force) return ZTError::eNoError;
  int64_t timeout = timeoutMs;
  if (mode == 0 && timeout < kAttemptMs) timeout = kAttemptMs;
  const int64_t deadline = timeout < 0 ? -1 : nowMs() + timeout;
  int64_t attempt = mode == 1 ? timeout : kAttemptMs;
  ZTResult result(ZTError::eNoError);
  for (;;) {
    if (deadline >= 0 && nowMs() >= deadline) {
      if (mode == 1) {
        // The mode stays as it was: a link that never connected must try again on the next
        // configure, forced or not.
        result = ZTResult(ZTError::eTimeout, u"Returned after initial attempt (%d seconds)",
                          static_cast<int32_t>(attempt / 1000));
        break;
      }
      if (waitInterrupt(kPauseMs)) {
        result = ZTResult(kLinkWaitInterrupted, u"%s - wait was interrupted", u"CRdlLink::configure()");
        break;
      }
      attempt = kRetryAttemptMs;
    }
    result = connect(definition, attempt);
    if (!result.isError()) {
      current_ = definition;
      logging::logLevel(ZTLogLevel::eInfo, u"%s - connection established.", u"CRdlLink::configure()");
      break;
    }
    if (result.getCode() != ZTError::eTimeout) {
      result.appendMessage(u"%s - fatal error.  Can not complete connection.", u"CRdlLink::configure()");
      break;
    }
    if (useDns) {
      definition.ips = splitServerList(ips);
      useDns = false;
      logging::logLevel(ZTLogLevel::eInfo, u"%s - switching to IP Address for next try (%s)", u"CRdlLink::configure()",
                        ips.c_str());
    } else {
      std::vector<ZTString> resolved;
      ZTResult lookup = dnsLookup(dnsName, resolved);
      if (lookup.isError()) {
        logging::logResult(lookup, ZTLogLevel::eWarning, u"%s - could not perform DNS lookup on \"%s\"",
                           u"CRdlLink::configure()", dnsName.c_str());
      } else {
        definition.ips = resolved;
        useDns = true;
        logging::logLevel(ZTLogLevel::eInfo, u"%s - switching to DNS Name for next try (%s)", u"CRdlLink::configure()",
                          dnsName.c_str());
      }
    }
  }
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  mode_ = useDns ? 2 : 1;
  return ZTError::eNoError;
}

ZTResult CRdlLink::connect(const MCSDefinition& definition, int64_t timeoutMs) {
  std::shared_ptr<SessionAdaptor> session;
  {
    ZTGuard<ZTCriticalSection> guard(&rpcMutex_);
    session = session_;
  }
  if (!session) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  std::shared_ptr<NeighborAdaptor> neighbour;
  ZTResult result = session->createNeighbor(definition, neighbour);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  std::shared_ptr<IRpcNeighborListener> self = shared_from_this();
  neighbour->registerListener(self);
  logging::logLevel(ZTLogLevel::eInfo, u"%s - Connecting...", u"CRdlLink::connect()");
  {
    ZTGuard<ZTCriticalSection> events(&events_);
    connectResult_ = ZTError::eIncomplete;
  }
  result = neighbour->connect();
  if (!result.isError()) result = connectWait(timeoutMs);
  if (!result.isError()) {
    ZTGuard<ZTCriticalSection> guard(&rpcMutex_);
    neighbour_ = neighbour;
  }
  neighbour->unregisterListener(self);
  if (result.isError()) {
    session->removeNeighbor(neighbour->getId());
    return ztResultAt(result, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult CRdlLink::connectWait(int64_t timeoutMs) {
  ZTGuard<ZTCriticalSection> events(&events_);
  const int64_t until = nowMs() + timeoutMs;
  while (!interrupted_ && !connectSignalled_) {
    const int64_t left = until - nowMs();
    if (left <= 0 || signal_.wait(events_, static_cast<int32_t>(left)) == ZTError::eTimeout) {
      if (!interrupted_ && !connectSignalled_) return ztErrorAt(ZTError::eTimeout, ZT_HERE);
    }
  }
  if (interrupted_) return ztErrorAt(kLinkWaitInterrupted, ZT_HERE);
  connectSignalled_ = false;
  logging::logLevel(ZTLogLevel::eInfo, u"%s - Connect event was signaled during wait.", u"CRdlLink::connectWait()");
  logging::logLevel(ZTLogLevel::eInfo, u"%s - result (%d: %s).", u"CRdlLink::connectWait()", connectResult_.getCode(),
                    connectResult_.getMessage());
  return connectResult_;
}

bool CRdlLink::waitInterrupt(int64_t ms) {
  ZTGuard<ZTCriticalSection> events(&events_);
  const int64_t until = nowMs() + ms;
  while (!interrupted_) {
    const int64_t left = until - nowMs();
    if (left <= 0) return false;
    signal_.wait(events_, static_cast<int32_t>(left));
  }
  return true;
}

void CRdlLink::setConnected(const ZTResult& result) {
  ZTGuard<ZTCriticalSection> events(&events_);
  connectResult_ = result;
  connectSignalled_ = true;
  signal_.signal();
}

ZTResult CRdlLink::connectionStatusEvent(int32_t, int32_t status, const ZTResult& result) {
  if (status == RpcNeighborStatus::eDown) {
    logging::logLevel(ZTLogLevel::eInfo, u"%s - connection dead (%d: %s).", u"CRdlLink::handleConnectionStatus()",
                      result.getCode(), result.getMessage());
    setConnected(result);
  } else if (status == RpcNeighborStatus::eUp) {
    logging::logLevel(ZTLogLevel::eInfo, u"%s - connection established.", u"CRdlLink::handleConnectionStatus()");
    setConnected(ZTResult(ZTError::eNoError));
  } else {
    logging::logLevel(ZTLogLevel::eDebug, u"%s - connection status changed to %d",
                      u"CRdlLink::handleConnectionStatus()", status);
  }
  return ZTError::eNoError;
}

ZTResult CRdlLink::shutdown() {
  {
    ZTGuard<ZTCriticalSection> events(&events_);
    interrupted_ = true;
    signal_.broadcast();
  }
  std::shared_ptr<SessionAdaptor> session;
  {
    ZTGuard<ZTCriticalSection> guard(&rpcMutex_);
    mode_ = 0;
    if (!session_) return ZTError::eNoError;
    neighbour_.reset();
    session = session_;
  }
  ZTResult result = session->shutdown();
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  ZTGuard<ZTCriticalSection> guard(&rpcMutex_);
  session_.reset();
  return ZTError::eNoError;
}

ZTResult CRdlLink::setIdle(int32_t flag) {
  std::shared_ptr<SessionAdaptor> session;
  {
    ZTGuard<ZTCriticalSection> guard(&rpcMutex_);
    session = session_;
  }
  if (!session) return ZTError::eNotInitialized;
  if (flag != 0 && flag != 1) return ZTError::eNotFound;
  return session->idle(flag, 300);
}

ZTResult CRdlLink::getNeighbor(std::shared_ptr<NeighborAdaptor>& out) {
  ZTGuard<ZTCriticalSection> guard(&rpcMutex_);
  out = neighbour_;
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotInitialized);
}

ZTResult CRdlLink::getSession(std::shared_ptr<SessionAdaptor>& out) {
  ZTGuard<ZTCriticalSection> guard(&rpcMutex_);
  out = session_;
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotInitialized);
}

ZTResult CRdlLink::getCurrentStatus(int32_t& out) {
  out = RpcNeighborStatus::eDown;
  std::shared_ptr<NeighborAdaptor> neighbour;
  if (getNeighbor(neighbour).isError()) return ZTError::eNotInitialized;
  out = neighbour->getCurrentStatus();
  return ZTError::eNoError;
}

ZTResult CRdlLink::getStableStatus(int32_t& out) {
  out = RpcNeighborStatus::eDown;
  std::shared_ptr<NeighborAdaptor> neighbour;
  if (getNeighbor(neighbour).isError()) return ZTError::eNotInitialized;
  out = neighbour->getStableStatus();
  return ZTError::eNoError;
}

ZTResult CRdlLink::dnsLookup(const ZTString& name, std::vector<ZTString>& addresses) {
  addresses.clear();
  ZTResult result = lookup_(name, addresses);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  if (addresses.empty()) {
    logging::logLevel(ZTLogLevel::eError, u"%s : %s - returning an empty list of adrresses.", u"CRdlLink::dnsLookup()",
                      name.c_str());
    return ZTError::eNotFound;
  }
  return ZTError::eNoError;
}

ZTResult CRdlLink::callOnce(const RpcCallRequest& request, std::shared_ptr<RpcCallResponse>& reply) {
  std::shared_ptr<NeighborAdaptor> neighbour;
  if (getNeighbor(neighbour).isError()) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  std::shared_ptr<ClientAdaptor> client;
  ZTResult result = neighbour->createClient(client);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  result = client->invoke(std::make_shared<RpcCallRequest>(request), reply);
  neighbour->removeClient(client->getId());
  if (!result.isError()) {
    if (reply) return ZTError::eNoError;
    return ZTResult(ZTError::eNullPointer, u"%s - invalid response", u"CRdlLink::_doRpc()");
  }
  ZTResult failed = reply ? reply->errorStatus() : result;
  failed.appendMessage(u"RPC error - service:'%s' method:'%s'", request.service().c_str(), request.procedure().c_str());
  return failed;
}

ZTResult CRdlLink::doRpc(const RpcCallRequest& request, ZTContainer& reply, ZTMemBlock& replyBlock) {
  std::shared_ptr<RpcCallResponse> response;
  ZTResult result = callOnce(request, response);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  ZTContainer body;
  result = response->getResultParams(body);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  result = response->getPayload(replyBlock);
  if (result.isError()) return ztResultAt(result, ZT_HERE);
  ZTResult read = body.getContainer(u"params", reply);
  if (read.isError())
    logging::logResult(read, ZTLogLevel::eError, u"%s - no params in the reply", u"CRdlLink::doRpc()");
  if (response->result().isError()) return ztResultAt(response->result(), ZT_HERE);
  return ZTError::eNoError;
}

}  // namespace comm::session::rpc
