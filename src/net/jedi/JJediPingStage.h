// The ping stage of a connection attempt ("JEDI PING"): writes the JEDI ping, then reads the
// reply line and the empty line after it. It succeeds once a further line has been read after an
// accepted reply line ("response" present, not empty and not "0"); it fails with 2025 on a
// malformed or rejected reply, and with 2014 when the peer closes before the empty line. What
// the server sends after the empty line is left in the socket for the next protocol.
#pragma once

#include "net/stage/JSocketStage.h"

namespace comm::dodiv {

class JJediPingStage : public JSocketStage {
 public:
  static constexpr uint32_t kLineBufferBytes = 1024;

  JJediPingStage() : JSocketStage(JStageBit::eJediPing) {}
  void begin() override;
  void onSocketReady(JSocketMonitorEntry& entry, uint32_t readyFlags) override;

 private:
  // true when the reply line is accepted; otherwise the stage has failed.
  bool checkReply(const char* line);

  bool replySeen_ = false;
};

}  // namespace comm::dodiv
