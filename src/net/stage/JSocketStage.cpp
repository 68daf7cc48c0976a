#include "net/stage/JSocketStage.h"

#include "net/socket/JSocket.h"

namespace comm::dodiv {

JSocketStage::~JSocketStage() { unregister(); }

void JSocketStage::attach(std::shared_ptr<JSocket> socket) {
  socket_ = std::move(socket);
  if (socket_) socket_->addStageBits(stageBit_);
}

void JSocketStage::start(JScheduler& scheduler) {
  notifyStarted();
  scheduler_.bind(scheduler);
  begin();
}

ZTResult JSocketStage::registerFor(uint32_t flags) {
  JScheduler* scheduler = scheduler_.get();
  if (!scheduler || !socket_) return ZTResult(ZTError::eNotInitialized, u"Socket stage without socket or scheduler");
  return scheduler->monitorSocket(socket_, this, flags);
}

void JSocketStage::unregister() {
  // A stage may outlive its scheduler: then there is no registration left to end.
  JScheduler* scheduler = scheduler_.get();
  if (scheduler && socket_) scheduler->monitorSocket(socket_, this, 0);
}

void JSocketStage::notifySucceeded() {
  unregister();
  JStage::notifySucceeded();
}

void JSocketStage::notifyFailed(const ZTResult& result) {
  unregister();
  JStage::notifyFailed(result);
}

void JSocketStage::notifyTimedOut() {
  unregister();
  JStage::notifyTimedOut();
}

void JTcpConnectStage::begin() {
  ZTResult connected = socket_ ? socket_->connect(address_, port_, -1)
                               : ZTResult(ZTError::eNullPointer, u"TCP connect stage without socket");
  if (!connected.isError()) {
    notifySucceeded();
    return;
  }
  if (connected.getCode() == ZTError::eTimeout) {
    ZTResult registered = registerFor(JSocketEvent::eWritable | JSocketEvent::eException);
    if (registered.isError()) {
      registered.setCode(ZTNetworkError::eConnectError);
      notifyFailed(registered);
    }
    return;
  }
  const int32_t code = connected.getCode();
  connected.appendMessage(u"Socket connect failed, code=%d", code);
  connected.setCode(ZTNetworkError::eConnectError);
  notifyFailed(connected);
}

void JTcpConnectStage::onSocketReady(JSocketMonitorEntry&, uint32_t readyFlags) {
  if (readyFlags & JSocketEvent::eException) {
    notifyFailed(ZTResult(ZTNetworkError::eConnectError, u"Connect failed"));
  } else if (readyFlags & JSocketEvent::eWritable) {
    if (socket_->isConnected()) {
      notifySucceeded();
    } else {
      notifyFailed(ZTResult(ZTNetworkError::eConnectError, u"Connect failed"));
    }
  }
}

}  // namespace comm::dodiv
