// CRdlLink: the comm process's one connection to the gateway servers, through which every broker
// call, statistics row and remote log batch travels. It owns an rpc session with at most one
// connected neighbour, decides which addresses to try (the IP address list, or what the DNS name
// resolves to), alternates between the two when attempts time out, and turns each request into
// one call on a fresh client adaptor.
//
// configure runs on its caller's thread and may block for minutes; shutdown from another thread
// ends it (3005). The link does not reconnect by itself: its owner shuts it down and configures
// it again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "comm/mcapi/AdjustedTime.h"
#include "session/rpc/RpcSessionAgent.h"

namespace comm::session::rpc {

// The configure wait that shutdown interrupts: the link's own code (the runtime's eWaitAbandoned
// shares the number).
inline constexpr ZTResultCode kLinkWaitInterrupted = 3005;

// Split at any of space, comma and semicolon; empty items are dropped.
std::vector<ZTString> splitServerList(const ZTString& text);

class CRdlLink : public IRpcNeighborListener, public std::enable_shared_from_this<CRdlLink> {
 public:
  static constexpr int64_t kAttemptMs = 300000;
  static constexpr int64_t kPauseMs = 240000;
  static constexpr int64_t kRetryAttemptMs = 60000;

  using SessionMaker = std::function<ZTResult(int64_t sessionId, std::shared_ptr<SessionAdaptor>& out)>;
  using DnsLookup = std::function<ZTResult(const ZTString& name, std::vector<ZTString>& addresses)>;

  // Null lookup: the network layer's resolver. Null clock: the main comm clock.
  CRdlLink(SessionMaker sessions, DnsLookup lookup = nullptr, AdjustedTime* clock = nullptr);
  ~CRdlLink() override;

  ZTResult createSession();
  ZTResult configure(const ZTString& ips, const ZTString& ports, const ZTString& dnsName, int32_t mode,
                     int32_t timeoutMs, bool force);
  // One attempt.
  virtual ZTResult connect(const MCSDefinition& definition, int64_t timeoutMs);
  ZTResult connectionStatusEvent(int32_t neighbourId, int32_t status, const ZTResult& result) override;
  virtual ZTResult doRpc(const RpcCallRequest& request, ZTContainer& reply, ZTMemBlock& replyBlock);
  ZTResult shutdown();
  ZTResult setIdle(int32_t flag);
  ZTResult getNeighbor(std::shared_ptr<NeighborAdaptor>& out);
  ZTResult getSession(std::shared_ptr<SessionAdaptor>& out);
  ZTResult getCurrentStatus(int32_t& out);
  ZTResult getStableStatus(int32_t& out);
  ZTResult dnsLookup(const ZTString& name, std::vector<ZTString>& addresses);
  // 2013 when a connection must be made.
  ZTResult updateServerDefinition(const ZTString& dnsNames, const ZTString& ips, const ZTString& ports, bool& useDns,
                                  MCSDefinition& out);
  int32_t connectionMode() const { return mode_; }
  const MCSDefinition& currentDefinition() const { return current_; }

 protected:
  // 2024 on time-out, 3005 when interrupted, else the connection result.
  virtual ZTResult connectWait(int64_t timeoutMs);
  // True when interrupted (false after the full wait).
  virtual bool waitInterrupt(int64_t ms);
  int64_t nowMs() const { return clock_->now(TimeUnit::eMilliseconds); }
  void setConnected(const ZTResult& result);

 private:
  ZTResult callOnce(const RpcCallRequest& request, std::shared_ptr<RpcCallResponse>& reply);

  SessionMaker sessions_;
  DnsLookup lookup_;
  AdjustedTime* clock_;
  std::shared_ptr<SessionAdaptor> session_;
  std::shared_ptr<NeighborAdaptor> neighbour_;
  ZTCriticalSection rpcMutex_;
  MCSDefinition current_;
  int32_t mode_ = 0;
  // The interrupt (manual reset) and connect (auto reset) events.
  ZTCriticalSection events_;
  ZTCondition signal_;
  bool interrupted_ = false;
  bool connectSignalled_ = false;
  ZTResult connectResult_{ZTError::eIncomplete};
};

}  // namespace comm::session::rpc
