// The SOCKS stage of a connection attempt: over the socket connected to the SOCKS server it sends
// a SOCKS 4 CONNECT request for the target (with the current user's name, without its domain, as
// the user id) and reads the server's 8-byte reply; status 90 grants the connection, which then
// leads to the target. Bytes behind the reply are not read: they are the next stage's.
//
// The user's name is asked for on the scheduler's pool: for a caller that runs as LocalSystem it
// is the logged-on user's, and finding that one may wait seconds for a console session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/stage/JSocketStage.h"

namespace comm::dodiv {

class JSocksUserTask;

class JSocksStage : public JSocketStage {
 public:
  static constexpr uint32_t kReplyBytes = 8;

  // address in network order, port in host order: the target's.
  JSocksStage(uint32_t address, uint16_t port)
      : JSocketStage(JStageBit::eSocks), address_(address), port_(port) {}
  ~JSocksStage() override;
  void begin() override;
  void cancel() override;
  void onSocketReady(JSocketMonitorEntry& entry, uint32_t readyFlags) override;

 private:
  friend class JSocksUserTask;
  void withdrawTask();
  // The user id is known: the request goes out.
  void sendRequest(const std::string& userId);
  void checkReply();

  uint32_t address_;
  uint16_t port_;
  std::shared_ptr<JSocksUserTask> task_;
  uint8_t reply_[kReplyBytes] = {};
  uint32_t replied_ = 0;
};

}  // namespace comm::dodiv
