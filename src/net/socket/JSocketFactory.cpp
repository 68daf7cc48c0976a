#include "net/socket/JSocketFactory.h"

namespace comm::dodiv {

std::shared_ptr<JSocket> JSocketFactory::newSocket() const {
  auto socket = std::make_shared<JSocket>();
  if (monitor_) socket->setObserver(monitor_);
  if (socket->create(stream_).isError()) return nullptr;
  if (stream_) {
    socket->setOption(JSocketOption::eNoDelay, 1);
    socket->setOption(JSocketOption::eKeepAlive, 1);
    if (reuse_) socket->setOption(JSocketOption::eReuseAddress, 1);
  }
  socket->setOption(JSocketOption::eIoTimeout, -1);
  return socket;
}

}  // namespace comm::dodiv
