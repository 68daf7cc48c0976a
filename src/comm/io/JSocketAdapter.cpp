#include "comm/io/JSocketAdapter.h"

#include <algorithm>
#include <new>

#include "net/dns/JDnsUtil.h"
#include "comm/io/stack/IoStack.h"
#include "comm/io/stats/ConnectionStats.h"
#include "comm/logging/CommLog.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "runtime/core/HotPath.h"

namespace comm::io {

using logging::logLevel;
using logging::logResult;

namespace {

constexpr int32_t kShutdownReceive = 0;
constexpr int32_t kShutdownSend = 1;

// Holds a plain pointer: the adaptor cancels the attempt before it goes away.
class ConnectCallback : public IConnectCallback {
 public:
  explicit ConnectCallback(JSocketAdapter* adapter) : adapter_(adapter) {}
  void onConnected(const std::shared_ptr<dodiv::JSocket>& socket) override {
    adapter_->handleConnect(socket, ZTError::eNoError);
  }
  void onFailed(int32_t code) override { adapter_->handleConnect(nullptr, code); }

 private:
  JSocketAdapter* adapter_;
};

// Tells the io stack registered under the adaptor's id its socket key. It holds copies of both
// keys, so it may outlive the adaptor; a stack no longer registered is not told.
class RebindAction : public comm::schedule::timed::ITimedTask::IAction {
 public:
  RebindAction(stack::IoStackRegistry* registry, IdKey id, SocketKey key)
      : registry_(registry), id_(id), key_(std::move(key)) {}
  int32_t actionType() const override { return comm::schedule::timed::ActionType::eGeneric; }
  ZTResult execute() override {
    std::shared_ptr<stack::IoStack> stack = registry_ ? registry_->find(id_) : nullptr;
    if (stack) stack->handleInbound(comm::stack::RebindEvent(static_cast<const IDescriptorKey*>(&key_)));
    return ZTError::eNoError;
  }

 private:
  stack::IoStackRegistry* registry_;  // the agent's; outlives its tasks
  IdKey id_;
  SocketKey key_;
};

}  // namespace

JSocketAdapter::JSocketAdapter(const AdapterParams& params, schedule::DescriptorMonitor* monitor,
                               SocketProviderFactory providers)
    : params_(params), monitor_(monitor), providers_(std::move(providers)), idKey_(params.descriptorId) {}

JSocketAdapter::~JSocketAdapter() { close(); }

ZTResult JSocketAdapter::init() {
  prefix_.format(u"JSocketAdapter[%s]::", idKey_.toString().c_str());
  ZTResult result = providers_ ? providers_(params_, provider_) : ZTResult(ZTError::eNotImplemented);
  if (!result.isError() && !provider_) result = ZTError::eNullPointer;
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, *this, u"_createProvider: failed to create provider");
    return result;
  }
  result = connect();
  if (result.isError()) return result;
  keys_.push_back(&idKey_);
  inputOpen_ = outputOpen_ = true;
  return ZTError::eNoError;
}

ZTResult JSocketAdapter::connect() {
  connectCallback_.reset(new (std::nothrow) ConnectCallback(this));
  if (!connectCallback_) return ZTError::eNoMemory;
  connecting_ = true;
  ZTResult result = provider_->connect(monitor_ ? monitor_->pool() : nullptr, kConnectTimeoutMs, 1, 0,
                                       connectCallback_, connectAttempt_, params_.hostIndex);
  if (result.isError())
    logResult(result, ZTLogLevel::eError, *this, u"_connect: failed to connect to host with index %d",
              params_.hostIndex);
  return result;
}

void JSocketAdapter::handleConnect(const std::shared_ptr<dodiv::JSocket>& socket, int32_t code) {
  connecting_ = false;
  if (monitor_) monitor_->markWritable(idKey_.id);
  ZTResult result = code;
  if (!result.isError()) result = finishConnect(socket);
  if (!result.isError()) return;
  connectResult_ = code == ZTError::eTimeout ? DeviceResult::eConnectTimeout : DeviceResult::eError;
  logResult(result, ZTLogLevel::eError, *this, u"handleConnect: failed to establish connection %s",
            socketKey_.toString().c_str());
  if (monitor_) monitor_->markReadable(idKey_.id);
}

ZTResult JSocketAdapter::finishConnect(const std::shared_ptr<dodiv::JSocket>& socket) {
  if (!socket) return ZTError::eNullPointer;
  socket_ = socket;
  socket_->setOption(dodiv::JSocketOption::eIoTimeout, -1);
  ZTResult result = scheduleRebind();
  if (result.isError()) {
    logResult(result, ZTLogLevel::eError, *this, u"_finishConnect: failed to schedule rebind task");
    return result;
  }
  result = monitor_ ? monitor_->add(this) : ZTResult(ZTError::eNullPointer);
  if (result.isError()) logResult(result, ZTLogLevel::eError, *this, u"_finishConnect: failed to register socket");
  // Bytes decoded before the device existed (those that came with the end of a TLS handshake) are
  // seen by no wait on the socket: the first read must not wait for more to arrive.
  if (!result.isError() && (socket_->linkedInput() > 0 || socket_->bufferedBytes() > 0))
    monitor_->markReadable(idKey_.id);
  if (!result.isError() && stats_) stats_->copyConnectionInfo(*socket_);
  return result;
}

ZTResult JSocketAdapter::scheduleRebind() {
  if (!services_.schedule) return ZTError::eNoError;
  std::shared_ptr<comm::schedule::timed::ITimedTask::IAction> action(
      new (std::nothrow) RebindAction(services_.registry, idKey_, connectedKey()));
  if (!action) return ZTError::eNoMemory;
  std::shared_ptr<comm::schedule::timed::ITimedTask> task;
  ZTResult result = comm::schedule::timed::createTimedTask(action, 0, task);
  if (result.isError()) return result;
  rebindTask_ = task;
  return services_.schedule(rebindTask_);
}

SocketKey JSocketAdapter::connectedKey() const {
  if (!socket_) return SocketKey();
  return SocketKey({dodiv::JDnsUtil::ipToString(socket_->getLocalAddress()), socket_->getLocalPort()},
                   {dodiv::JDnsUtil::ipToString(socket_->getPeerAddress()), socket_->getPeerPort()},
                   params_.protocol);
}

ZTResult JSocketAdapter::rebind(const IDescriptorKey& key) {
  if (!socket_) return ZTError::ePreconditionFailed;
  if (key.type() != KeyType::eSocket || static_cast<const SocketKey&>(key).protocol != params_.protocol)
    return ZTError::eVerifyFailed;
  if (!socketKey_.isEmpty()) return ZTError::eVerifyFailed;
  socketKey_ = static_cast<const SocketKey&>(key);
  auto old = std::find_if(keys_.begin(), keys_.end(),
                          [](const IDescriptorKey* k) { return k->type() == KeyType::eSocket; });
  if (old != keys_.end()) keys_.erase(old);
  keys_.push_back(&socketKey_);
  return ZTError::eNoError;
}

TVQ_HOT_PATH bool JSocketAdapter::failConnect(ZTResult& result) {
  if (connectResult_ <= ZTError::eNoError) return false;
  inputOpen_ = outputOpen_ = false;
  result = connectResult_;
  return true;
}

TVQ_HOT_PATH bool JSocketAdapter::checkRead(ZTResult& result) {
  if (!isOpen() || !inputOpen_) {
    result = ZTError::ePreconditionFailed;
    return false;
  }
  if (connecting_) {
    result = DeviceResult::eNoProgress;
    return false;
  }
  if (failConnect(result)) return false;
  if (!socket_) {
    result = DeviceResult::eError;
    return false;
  }
  return true;
}

TVQ_HOT_PATH ZTResult JSocketAdapter::readSocket(uint8_t* buffer, uint32_t room, uint32_t& got) {
  got = 0;
  ZTResult result = room == 0 ? ZTResult(ZTError::eTimeout) : socket_->read(buffer, room, got);
  // Bytes read: the answer is made once, without going through the failures below.
  if (!result.isError()) {
    if (monitor_) monitor_->markReadable(idKey_.id);
    return ZTError::eNoError;
  }
  if (result.getCode() == ZTError::eEnd) {
    logLevel(ZTLogLevel::eInfo, *this, u"read: input stream shutdown by peer %s", socketKey_.toString().c_str());
    result = DeviceResult::eEndOfStream;
  } else if (result.getCode() == ZTError::eTimeout) {
    result = DeviceResult::eNoProgress;
  } else {
    logResult(result, ZTLogLevel::eError, *this, u"read: error reading from socket %s", socketKey_.toString().c_str());
    result = DeviceResult::eError;
  }
  got = 0;
  if (result.getCode() != DeviceResult::eNoProgress) inputOpen_ = false;
  return result;
}

ZTResult JSocketAdapter::read(ZTMemWriter& writer) {
  ZTResult result;
  if (!checkRead(result)) return result;
  const uint32_t room = writer.remaining();
  if (room > 0) writer.reserve(room);
  uint32_t got = 0;
  result = readSocket(writer.getWritePointer(), room, got);
  if (!result.isError()) writer.advance(got);
  return result;
}

TVQ_HOT_PATH ZTResult JSocketAdapter::read(uint8_t* buffer, uint32_t room, uint32_t& got) {
  got = 0;
  // A connected, open socket (every read of a busy connection) needs no result for the checks.
  if (isOpen() && inputOpen_ && !connecting_ && connectResult_ <= ZTError::eNoError && socket_)
    return readSocket(buffer, room, got);
  ZTResult result;
  checkRead(result);
  return result;
}

ZTResult JSocketAdapter::write(ZTMemReader& reader) {
  uint32_t sent = 0;
  ZTResult result = write(reader.getReadPointer(), reader.remaining(), sent);
  // A non-blocking write may have sent part of the block before it stopped.
  if (sent > 0) reader.skip(sent);
  return result;
}

TVQ_HOT_PATH ZTResult JSocketAdapter::write(const uint8_t* data, uint32_t length, uint32_t& sent) {
  sent = 0;
  if (!isOpen() || !outputOpen_) return ZTError::ePreconditionFailed;
  if (connecting_) return DeviceResult::eNoProgress;
  ZTResult result;
  if (failConnect(result)) return result;
  if (length == 0) return ZTError::eNoError;
  if (!socket_) return DeviceResult::eError;
  result = socket_->write(data, length, sent);
  // All or part sent: the answer is made once, without going through the failures below.
  if (!result.isError()) {
    if (sent == length) checkHeldOutput();
    return ZTError::eNoError;
  }
  if (result.getCode() == dodiv::JSocketResult::eWouldBlock) {
    // The socket's buffer is full: no fault, the monitor tells when there is room again.
    result = DeviceResult::eNoProgress;
  } else if (result.getCode() == ZTError::eUserCanceled) {
    logResult(result, ZTLogLevel::eError, *this, u"write: output stream shutdown by peer %s",
              socketKey_.toString().c_str());
    result = DeviceResult::eEndOfStream;
  } else {
    logResult(result, ZTLogLevel::eError, *this, u"write: error writing to socket %s", socketKey_.toString().c_str());
    result = result.getCode() == ZTError::eTimeout ? DeviceResult::eNoProgress : DeviceResult::eError;
  }
  if (result.getCode() != DeviceResult::eNoProgress) outputOpen_ = false;
  return result;
}

TVQ_HOT_PATH void JSocketAdapter::checkHeldOutput() {
  // A link that took the block may hold part of it (a filter's encoded bytes): then the socket
  // is full, and the device must come back to send them even with nothing more of its own.
  outputHeld_ = socket_->flush() != ZTNetworkStatus::eFlushAll;
  // A socket that took everything still has room: the next write need not wait for the monitor.
  if (!outputHeld_ && monitor_) monitor_->markWritable(idKey_.id);
}

ZTResult JSocketAdapter::flush() {
  if (!outputHeld_) return ZTError::eNoError;
  if (!isOpen() || !outputOpen_ || !socket_) return ZTError::ePreconditionFailed;
  const ZTResultCode status = socket_->flush();
  if (status == ZTNetworkStatus::eFlushAll) {
    outputHeld_ = false;
    if (monitor_) monitor_->markWritable(idKey_.id);
    return ZTError::eNoError;
  }
  if (status == ZTNetworkStatus::eFlushSome || status == ZTNetworkStatus::eFlushNone) return DeviceResult::eNoProgress;
  logResult(status, ZTLogLevel::eError, *this, u"flush: error writing to socket %s", socketKey_.toString().c_str());
  outputHeld_ = false;
  outputOpen_ = false;
  return DeviceResult::eError;
}

void JSocketAdapter::shutdownInput() {
  if (!inputOpen_) return;
  inputOpen_ = false;
  if (socket_) socket_->shutdown(kShutdownReceive);
}

void JSocketAdapter::shutdownOutput() {
  if (!outputOpen_) return;
  outputOpen_ = false;
  outputHeld_ = false;
  if (socket_) socket_->shutdown(kShutdownSend);
}

TVQ_HOT_PATH void JSocketAdapter::onSocketEvent(uint32_t flags) {
  if (!monitor_) return;
  if (flags & (dodiv::JSocketEvent::eReadable | dodiv::JSocketEvent::eException)) monitor_->markReadable(idKey_.id);
  if (flags & (dodiv::JSocketEvent::eWritable | dodiv::JSocketEvent::eException)) monitor_->markWritable(idKey_.id);
}

void JSocketAdapter::close() {
  if (!isOpen()) return;
  if (rebindTask_) rebindTask_->cancel();
  rebindTask_.reset();
  if (connectAttempt_) connectAttempt_->cancel();
  connectAttempt_.reset();
  if (monitor_ && socket_) monitor_->remove(this);
  if (socket_) socket_->close();
  idKey_.id = 0;
  keys_.clear();
  inputOpen_ = outputOpen_ = outputHeld_ = false;
}

}  // namespace comm::io
