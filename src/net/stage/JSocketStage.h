// Stages bound to one connection's socket. Attaching the socket ORs the stage's bit into its
// stage mask; every report (succeeded, failed, timed out) first ends the stage's event
// registration with the scheduler, and cancel ends it without a report. A failed stage does not
// close the socket: the connection attempt that owns it decides.
#pragma once

#include <cstdint>
#include <memory>

#include "net/sched/JScheduler.h"
#include "net/stage/JStage.h"

namespace comm::dodiv {

class JSocket;

// Stage bits of the socket's stage mask.
namespace JStageBit {
inline constexpr uint32_t eTcp = 1;
inline constexpr uint32_t eConnect = 2;
inline constexpr uint32_t eSocks = 4;
inline constexpr uint32_t eTls = 16;
inline constexpr uint32_t eJediPing = 65536;
}  // namespace JStageBit

class JSocketStage : public JStage, public JSocketHandler {
 public:
  explicit JSocketStage(uint32_t stageBit) : stageBit_(stageBit) {}
  ~JSocketStage() override;

  void attach(std::shared_ptr<JSocket> socket);
  const std::shared_ptr<JSocket>& socket() const { return socket_; }

  void start(JScheduler& scheduler) override;
  void cancel() override { unregister(); }
  void notifySucceeded() override;
  void notifyFailed(const ZTResult& result) override;
  void notifyTimedOut() override;

  // The stage's own work, once started.
  virtual void begin() = 0;

 protected:
  ZTResult registerFor(uint32_t flags);
  void unregister();

  std::shared_ptr<JSocket> socket_;
  JSchedulerRef scheduler_;
  uint32_t stageBit_;
};

// The first stage of every chain: a non-blocking connect to an IPv4 address and port.
class JTcpConnectStage : public JSocketStage {
 public:
  // address in network order, port in host order.
  JTcpConnectStage(uint32_t address, uint16_t port)
      : JSocketStage(JStageBit::eTcp), address_(address), port_(port) {}
  void begin() override;
  void onSocketReady(JSocketMonitorEntry& entry, uint32_t readyFlags) override;

 private:
  uint32_t address_;
  uint16_t port_;
};

}  // namespace comm::dodiv
