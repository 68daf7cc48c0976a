#include "transfer/pipe/MCDataPortalUnicastStream.h"

#include <algorithm>
#include <cstring>

#include "transfer/pipe/DataPipeDefs.h"

MCDataPortalUnicastStream::MCDataPortalUnicastStream() = default;

MCDataPortalUnicastStream::~MCDataPortalUnicastStream() {
  close();
  if (dispatcher_) leaveChannel();
}

ZTResult MCDataPortalUnicastStream::configure(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t myId,
                                              int32_t partnerId) {
  DP_LOG(ZTLogLevel::eDebug, u"%s --- session[%p] myID[%d] partnerID[%d] ---", u"MCDataPortalUnicastStream::configure()",
         static_cast<void*>(session.get()), myId, partnerId);
  session_ = session;
  myId_ = myId;
  partnerId_ = partnerId;
  return ZTError::eNoError;
}

ZTResult MCDataPortalUnicastStream::joinChannel() {
  const char16_t* fn = u"MCDataPortalUnicastStream::joinChannel()";
  DP_LOG(ZTLogLevel::eInfo, u"### %s ###", fn);
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  DP_LOG(ZTLogLevel::eInfo, u"%s --- session[%p] myId[%d] partnerId[%d] <START>", fn, static_cast<void*>(session_.get()),
         myId_, partnerId_);
  std::lock_guard<std::recursive_mutex> lock(channelsLock_);
  dispatcher_ = std::make_shared<MDispatcher>(session_, u"MCDataPortalUnicastStream");
  DP_LOG(ZTLogLevel::eInfo, u"%s - Creating unicast channel to send input", fn);
  ZTResult r = MUnicastStreamRoot::create(session_, kSequenceModulus, partnerId_, sendChannels(myId_, partnerId_), 0, sendEnd_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!sendEnd_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  r = sendEnd_->open();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  {
    std::lock_guard<std::mutex> tokens(tokensLock_);
    tokens_ = unicast::window(kSequenceModulus);
  }
  sendEnd_->addListener(*dispatcher_, this);
  r = dispatcher_->start();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = MUnicastStreamLeaf::create(session_, kSequenceModulus, partnerId_, receiveChannels(myId_, partnerId_), 0, recvEnd_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!recvEnd_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  recvEnd_->addListener(*dispatcher_, this);
  r = recvEnd_->open();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  tokenEvent_.notify_all();
  DP_LOG(ZTLogLevel::eInfo, u"%s myId[%d], partnerId[%d] <START-GOOD>", fn, myId_, partnerId_);
  return ZTError::eNoError;
}

ZTResult MCDataPortalUnicastStream::leaveChannel() {
  std::shared_ptr<MDispatcher> dispatcher;
  ZTResult result = ZTError::eNoError;
  {
    std::lock_guard<std::recursive_mutex> lock(channelsLock_);
    if (!dispatcher_) return ZTError::eNoError;
    dispatcher = dispatcher_;
    if (recvEnd_ && recvEnd_->isOpen()) result = recvEnd_->close();
    if (sendEnd_) sendEnd_->removeListener(*dispatcher, this);
    if (recvEnd_) recvEnd_->removeListener(*dispatcher, this);
    dispatcher->stop();
  }
  // A join that failed before the dispatcher started leaves a thread that never runs: joining it
  // would wait for ever.
  if (dispatcher->isRunning().getCode() == ZTStatus::eYes) dispatcher->join(-1, false, false);
  std::lock_guard<std::recursive_mutex> lock(channelsLock_);
  sendEnd_.reset();
  recvEnd_.reset();
  dispatcher_.reset();
  return result;
}

void MCDataPortalUnicastStream::close() {
  closed_ = true;
  {
    std::lock_guard<std::mutex> lock(recvMutex_);
    recvEvent_.notify_all();
  }
  std::lock_guard<std::mutex> lock(tokensLock_);
  tokenEvent_.notify_all();
}

ZTResult MCDataPortalUnicastStream::send(const uint8_t* bytes, int32_t length, int32_t, int32_t* sent) {
  if (closed_) return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
  if (!dispatcher_ || !sendEnd_ || !bytes || length <= 0 || !sent) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  {
    std::unique_lock<std::mutex> lock(tokensLock_);
    tokenEvent_.wait(lock, [&] { return closed_ || tokens_ > 0; });
    if (closed_) return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
  }
  ZTMemBlock block(bytes, static_cast<uint32_t>(length));
  {
    std::lock_guard<std::recursive_mutex> lock(channelsLock_);
    if (!sendEnd_) return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
    ZTResult r = sendEnd_->send(block);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  {
    std::lock_guard<std::mutex> lock(tokensLock_);
    --tokens_;
  }
  *sent = length;
  return ZTError::eNoError;
}

void MCDataPortalUnicastStream::packetsAcknowledged(int32_t count) {
  std::lock_guard<std::mutex> lock(tokensLock_);
  tokens_ += count;
  if (tokens_ > 0) tokenEvent_.notify_all();
}

void MCDataPortalUnicastStream::packetReceived(int32_t sender, const ZTMemBlockPtr& payload) {
  DP_LOG(ZTLogLevel::eDebug, u"%s - <%ld> from <%d>", u"MCDataPortalUnicastStream::handleRecvInputEvent()",
         static_cast<long>(payload ? payload->size() : 0), sender);
  if (sender != partnerId_ || !payload) return;
  std::lock_guard<std::mutex> lock(recvMutex_);
  recvBuffer_.insert(recvBuffer_.end(), payload->data(), payload->data() + payload->size());
  recvEvent_.notify_all();
}

ZTResult MCDataPortalUnicastStream::receive(uint8_t* buffer, int32_t capacity, int32_t, int32_t* received) {
  if (!buffer || !received || capacity <= 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::unique_lock<std::mutex> lock(recvMutex_);
  *received = 0;
  recvEvent_.wait(lock, [&] { return closed_ || readPosition_ < recvBuffer_.size(); });
  if (closed_) return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
  const size_t count = std::min(static_cast<size_t>(capacity), recvBuffer_.size() - readPosition_);
  std::memcpy(buffer, recvBuffer_.data() + readPosition_, count);
  readPosition_ += count;
  *received = static_cast<int32_t>(count);
  if (readPosition_ == recvBuffer_.size()) {
    recvBuffer_.clear();
    readPosition_ = 0;
  }
  return ZTError::eNoError;
}
