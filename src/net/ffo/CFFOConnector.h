// CFFOConnector: the thread ("FFOConnectThread") that opens fast failover's probe connections one
// at a time. Each request connects one server address through the network library, sends the
// handshake "JEDI request=ffo&jedi=100 HTTP/1.0" and reads the server's one-line reply; an
// accepted connection goes to the group that asked (onConnected), every failure too
// (onConnectFailed), never both.
//
// Contract:
// - scheduleConnect and cancel may be called from any thread; the callbacks run on the
//   connector's thread, one request at a time (a slow server delays the requests behind it).
// - A request being executed is not affected by cancel; queued requests that never ran are
//   dropped with the queue.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "net/ffo/FFOInterfaces.h"
#include "net/ffo/FFOJInetWrapper.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/threads/ZTThread.h"

namespace comm::dodiv {

// The server's answer to the handshake, read from one reply line.
struct FFOReply {
  int32_t cookie = 0;
  int32_t wait = 0;
};

// 2000 accepted; 2012 "Server busy" (wait >= 0); 2014 "JEDI handshake rejected" (wait < 0);
// 2025 "Malformed JEDI response" or "Unrecognized JEDI response". `reply` holds what was read
// either way.
ZTResult parseFfoReply(const char* line, FFOReply& reply);

class CFFOConnector : public ZTThread {
 public:
  static constexpr int32_t kTimeoutMs = 10000;
  static constexpr uint32_t kLineBytes = 1024;

  struct ConnectRequest {
    ZTString isp;
    ZTString ip;
    CFFOAddressPtr address;
    std::shared_ptr<IFFOConnectCallback> callback;
    // Connects, shakes hands and reports to the callback.
    void execute() const;
  };

  CFFOConnector();
  // Stops the thread and waits for it.
  ~CFFOConnector() override;

  // 2021 without callback.
  ZTResult scheduleConnect(const ZTString& isp, const ZTString& ip, const CFFOAddressPtr& address,
                           const std::shared_ptr<IFFOConnectCallback>& callback);
  void cancel(const IFFOConnectCallback* callback);
  size_t queued();

  ZTResult run() override;
  ZTResult stop() override;

 private:
  std::deque<std::shared_ptr<ConnectRequest>> queue_;
  ZTCriticalSection lock_;
  ZTEvent requested_;
};

}  // namespace comm::dodiv
