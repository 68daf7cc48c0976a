// Makes the sockets of connection attempts: stream sockets with no delay and keep-alive on (and
// address reuse when asked), or datagram sockets; each non-blocking and, when the factory has one,
// watched by the socket monitor.
#pragma once

#include <memory>

#include "net/socket/JSocket.h"

namespace comm::dodiv {

class JSocketFactory {
 public:
  JSocketFactory(bool stream, bool reuse, std::shared_ptr<JSocketObserver> monitor)
      : stream_(stream), reuse_(reuse), monitor_(std::move(monitor)) {}
  // Null when the system socket could not be made.
  std::shared_ptr<JSocket> newSocket() const;
  bool stream() const { return stream_; }
  bool reuse() const { return reuse_; }

 private:
  bool stream_;
  bool reuse_;
  std::shared_ptr<JSocketObserver> monitor_;
};

}  // namespace comm::dodiv
