// RpcManager: the comm process's entry point for calls to the service's servers. It owns the one
// gateway link and numbered gateway contexts. A call through context n goes to the service name
// plus context n's suffix; a reply of 7105 moves the context to the reply's
// "BrokerServiceSuffix" and the call is made again, at most kMaxRedirects times. A context
// created on first use copies context 0's suffix at that moment.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "session/rpc/RdlLink.h"

namespace comm::session::rpc {

inline constexpr ZTResultCode kServiceMoved = 7105;

// Where persistent contexts keep their suffix (value "Suffix" under "/RDL/<number>").
class ISuffixStore {
 public:
  virtual ~ISuffixStore() = default;
  // A missing value leaves the suffix empty.
  virtual ZTResult load(int32_t context, ZTString& suffix) = 0;
  virtual ZTResult save(int32_t context, const ZTString& suffix) = 0;
};

class CRdlContext {
 public:
  static constexpr int32_t kMaxRedirects = 5;

  // A persistent context loads its suffix at once (a failure is only logged).
  CRdlContext(int32_t number, bool persist, std::weak_ptr<CRdlLink> link, std::shared_ptr<ISuffixStore> store);
  int32_t number() const { return number_; }
  ZTResult setSuffix(const ZTString& suffix);
  ZTString getSuffix();
  // From the reply's "BrokerServiceSuffix"; an empty value resets the suffix.
  ZTResult setServiceSuffix(const ZTContainer& reply);
  ZTResult doRpc(const ZTString& service, const ZTString& method, const ZTContainer& params,
                 const std::shared_ptr<ZTMemBlock>& binary, int32_t timeoutMs, uint8_t channelClass,
                 uint8_t trackingClass, ZTContainer& reply, ZTMemBlock& replyBlock);

 private:
  int32_t number_;
  bool persist_;
  std::weak_ptr<CRdlLink> link_;
  std::shared_ptr<ISuffixStore> store_;
  ZTString suffix_;
  ZTCriticalSection suffixMutex_;
};

class RpcManager {
 public:
  // The process's manager, made on first use and kept for the life of the process: its gateway
  // link's rpc sessions run on agent services of their own over the network layer's socket
  // providers, and persistent contexts keep their suffix in the registry (CRdlSuffixStore). A
  // failed creation is logged at error level and tried again at the next use.
  static ZTResult processInstance(std::shared_ptr<RpcManager>& out);

  // Null store: persistent contexts are kept in memory only.
  explicit RpcManager(std::shared_ptr<CRdlLink> link, std::shared_ptr<ISuffixStore> store = nullptr);

  ZTResult configure(const ZTString& ips, const ZTString& ports, const ZTString& dnsName, int32_t mode,
                     int32_t timeoutMs, bool force);
  ZTResult getRpcNeighbor(std::shared_ptr<NeighborAdaptor>& out);
  ZTResult getCurrentStatus(int32_t& out);
  ZTResult getStableStatus(int32_t& out);
  ZTResult doRpc(int32_t context, const ZTString& service, const ZTString& method, const ZTContainer& params,
                 const std::shared_ptr<ZTMemBlock>& binary, int32_t timeoutMs, uint8_t channelClass,
                 uint8_t trackingClass, ZTContainer& reply, ZTMemBlock& replyBlock);
  ZTResult newRdlContext(int32_t context, bool persist, const ZTString& suffix);
  ZTResult deleteRdlContext(int32_t context);
  ZTResult setRdlContextSuffix(int32_t context, const ZTString& suffix);
  ZTResult getRdlContext(int32_t context, std::shared_ptr<CRdlContext>& out);
  ZTResult shutdown();
  // Idle class 0 in session, 1 otherwise.
  ZTResult setIdle(bool inSession);
  const std::shared_ptr<CRdlLink>& link() const { return link_; }

 private:
  ZTResult newContext(int32_t context, bool persist, const ZTString& suffix, std::shared_ptr<CRdlContext>& out);

  std::shared_ptr<CRdlLink> link_;
  std::shared_ptr<ISuffixStore> store_;
  std::map<int32_t, std::shared_ptr<CRdlContext>> contexts_;
  ZTCriticalSection contextMutex_;  // recursive
};

}  // namespace comm::session::rpc
