// The data pipe's frames: the outgoing queue and its writer thread, the reader thread and the
// dispatch of incoming frames, events and the reset of the shared data.
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "runtime/threads/ZTThread.h"
#include "transfer/pipe/JDataPipe.h"

using namespace datapipe;

ZTResult JDataPipe::SendPipeCommand_(uint8_t command, const void* data, int32_t length) {
  countActivity();
  ZTMemBlockPtr frame;
  ZTResult r = buildPipeFrame(command, data, length, frame);
  if (r.isError()) return r;
  return QueueFrame_(frame);
}

ZTResult JDataPipe::QueueFrame_(const ZTMemBlockPtr& frame) {
  if (!frame || !fixFrameLength(*frame)) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  countActivity();
  size_t length = 0;
  {
    std::lock_guard<std::mutex> lock(packetMutex_);
    outgoing_.push_back(ZTDataPipeMessage::forFrame(frame));
    length = outgoing_.size();
  }
  packetCondition_.notify_all();
  if (length > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(((length - 1000) / 500 + 1) * 250));
  return ZTError::eNoError;
}

ZTResult JDataPipe::SendCommand(uint8_t command) { return SendPipeCommand_(command, nullptr, 0); }

ZTResult JDataPipe::SendCommand(uint8_t command, const void* data, int32_t length) {
  return SendPipeCommand_(command, data, length);
}

ZTResult JDataPipe::SendCommandValue(uint8_t command, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  return SendPipeCommand_(command, bytes, 4);
}

ZTResult JDataPipe::SendFrame(const ZTMemBlockPtr& frame) { return QueueFrame_(frame); }

void JDataPipe::runWriter() {
  while (!IsClosed() && !stopping_) {
    if (connected_) {
      ZTResult r = PacketWriterThreadService();
      if (r.isError()) {
        DP_LOG(ZTLogLevel::eDebug, u"%s %s", u"PacketWriter::run()", r.getMessage());
        if (stream_ && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    } else {
      bool interrupted = false;
      writer_->waitForInterrupt(100, interrupted);
      if (interrupted) break;
    }
  }
}

ZTResult JDataPipe::PacketWriterThreadService() {
  std::shared_ptr<ZTDataPipeMessage> message;
  bool emptied = false;
  {
    std::unique_lock<std::mutex> lock(packetMutex_);
    while (outgoing_.empty()) {
      packetCondition_.wait_for(lock, std::chrono::milliseconds(1000));
      if (!connected_ || stopping_ || IsClosed()) return ZTError::eNoError;
    }
    message = outgoing_.front();
    outgoing_.pop_front();
    emptied = outgoing_.empty();
  }
  return SendBytes_(*message->frame(), emptied);
}

ZTResult JDataPipe::SendBytes_(const ZTMemBlock& frame, bool flush) {
  if (!stream_ || frame.size() == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // One frame is one packet on the stream.
  int32_t sent = 0;
  ZTResult r = stream_->send(frame.data(), static_cast<int32_t>(frame.size()), -1, &sent);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (flush) stream_->flush();
  return ZTError::eNoError;
}

void JDataPipe::runReader() {
  ZTThread::setLogContext(name_ + u"-packetreader");
  DP_LOG(ZTLogLevel::eDebug, u"%s >> enter", u"PacketReader::run()");
  while (!IsClosed() && !stopping_) {
    if (connected_) {
      ZTResult r = PacketReaderThreadService();
      if (r.isError()) {
        DP_LOG(ZTLogLevel::eInfo, u"%s PacketReaderThreadService() returned false", u"PacketReader::run()");
        break;
      }
    } else {
      bool interrupted = false;
      reader_->waitForInterrupt(100, interrupted);
      if (interrupted) break;
    }
  }
  DP_LOG(ZTLogLevel::eDebug, u"%s >> exit", u"PacketReader::run()");
}

ZTResult JDataPipe::PacketReaderThreadService() {
  if (!stream_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto block = std::make_shared<ZTMemBlock>();
  uint32_t held = 0;
  std::vector<uint8_t> chunk(kReadBlock);
  while (!IsClosed() && !stopping_) {
    int32_t got = 0;
    ZTResult r = stream_->receive(chunk.data(), static_cast<int32_t>(chunk.size()), -1, &got);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (got <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (block->resize(held + static_cast<uint32_t>(got)) != ZTError::eNoError) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    std::copy(chunk.begin(), chunk.begin() + got, block->data() + held);
    held += static_cast<uint32_t>(got);
    ZTMemReader reader(block);
    r = parseMessages(incoming_, reader, this);
    if (r.getCode() == ZTError::eIncomplete) {
      // Only a length field cut off (no frame under way with its command) leaves bytes behind.
      const uint32_t left = reader.remaining();
      if (left) {
        DP_LOG(ZTLogLevel::eDebug, u"%s[%s] shifting[%d] bytes", u"JDataPipe::PacketReaderThreadService()",
               name_.c_str(), left);
        std::copy(block->data() + reader.position(), block->data() + held, block->data());
      }
      held = left;
      block->resize(held);
    } else if (r.isError()) {
      return r;
    } else {
      held = 0;
      block->resize(0);
    }
  }
  return ZTError::eNoError;
}

ZTResult JDataPipe::IncomingMessage(uint8_t command, const ZTMemBlockPtr& payload) {
  if (!initialized_ && command != eCmdInit) {
    DP_LOG(ZTLogLevel::eWarning, u"%s<%s> not initialized yet: message[%d]", u"JDataPipe::IncomingMessage()",
           name_.c_str(), command);
    return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  }
  countActivity();
  if (command != eCmdData) wakeMain();
  ZTMemReader reader(payload ? std::shared_ptr<const ZTMemBlock>(payload) : std::shared_ptr<const ZTMemBlock>());
  ZTResult r;
  switch (command) {
    case eCmdInit:
      DP_LOG(ZTLogLevel::eInfo, u"%s<%s> >>eCmdInit<<", u"JDataPipe::IncomingMessage()", name_.c_str());
      if (initialized_)
        DP_LOG(ZTLogLevel::eWarning, u"%s<%s> already initialized...", u"JDataPipe::IncomingMessage()", name_.c_str());
      initialized_ = true;
      return SetConnectionStatus(eConnStatusStarted);
    case eCmdPush: return receivePushCommand_(payload);
    case eCmdAcceptPush:
    case eDenyPush: return receiveAcceptOrDeny(command, reader);
    case eCmdData: return AppendDataToBuffer(payload);
    case eAlertSender:
    case eCmdAlertReceiver: {
      uint32_t alert = 0;
      r = reader.readUInt32(alert);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
      return command == eAlertSender ? SenderAlert(alert, reader) : ReceiverAlert(alert, reader);
    }
    case eCmdBatchInfo: {
      uint32_t batch = 0, files = 0;
      uint64_t bytes = 0;
      r = reader.readUInt32(batch);
      if (!r.isError()) r = reader.readUInt32(files);
      if (!r.isError()) r = reader.readUInt64(bytes);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
      RecvBatchInfo_(batch, files, bytes);
      return ZTError::eNoError;
    }
    case eCmdCancelBatch: return receiveCancelBatch(reader);
    default: break;
  }
  PipeNotice notice;
  notice.type = PipeNotice::eUnhandledMessage;
  notice.payload = payload;
  notice.command = command;
  r = postTask(u"HandleMessageTask", [this, notice] { return NotifyListeners_(notice); });
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult JDataPipe::PostEvent_(uint32_t code, uint32_t side, uint32_t data0, uint32_t data1) {
  auto event = std::make_shared<ZTPipeEvent>();
  event->code = code;
  event->side = side;
  event->pipe = this;
  event->data[0] = data0;
  event->data[1] = data1;
  if (side == DPX_SENDER) event->object = sendObject_;
  else if (side == DPX_RECEIVER) event->object = recvObject_;
  PipeNotice notice;
  notice.type = PipeNotice::ePipeEvent;
  notice.event = event;
  return NotifyListeners_(notice);
}

ZTResult JDataPipe::NotifyListeners_(const PipeNotice& notice) {
  // Each call is listed while it runs, so that RemoveListener can wait for it; a listener
  // removed meanwhile is not called, as its owner may be gone.
  class Call {
   public:
    // Made under the listener lock.
    Call(JDataPipe& pipe, IDataPipeListener* listener) : pipe_(pipe), entry_(listener, std::this_thread::get_id()) {
      pipe_.listenerCalls_.push_back(entry_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() {
      std::lock_guard<std::recursive_mutex> lock(pipe_.listenerMutex_);
      auto& calls = pipe_.listenerCalls_;
      calls.erase(std::find(calls.begin(), calls.end(), entry_));
      pipe_.listenerCallEnded_.notify_all();
    }

   private:
    JDataPipe& pipe_;
    const std::pair<IDataPipeListener*, std::thread::id> entry_;
  };
  std::vector<IDataPipeListener*> listeners;
  {
    std::lock_guard<std::recursive_mutex> lock(listenerMutex_);
    listeners = listeners_;
  }
  for (IDataPipeListener* listener : listeners) {
    std::optional<Call> call;
    {
      std::lock_guard<std::recursive_mutex> lock(listenerMutex_);
      if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
      call.emplace(*this, listener);
    }
    const ZTResult r = listener->handlePipeNotification(notice);
    if (r.getCode() == ZTError::eEnd) break;
  }
  return ZTError::eNoError;
}

void JDataPipe::ResetSharedData(bool send, bool receive) {
  if (send) {
    std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
    sendState_ = StateIdle;
    sendingBit_ = false;
    sendPushStatus_ = ePushNone;
    sendAlertReceived_ = sendAlertSent_ = 0;
    sendError_ = ZTError::eNoError;
    sendLocalError_ = sendLocalAbort_ = false;
    sendStart_ = 0;
    EndCompressor();
    if (sendObject_) {
      ZTResult r = sendObject_->Close();
      if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    }
    sendObject_.reset();
  }
  if (receive) {
    std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
    recvState_ = StateIdle;
    receivingBit_ = false;
    recvPushStatus_ = ePushNone;
    recvAlertReceived_ = recvAlertSent_ = 0;
    recvError_ = ZTError::eNoError;
    recvLocalError_ = recvLocalAbort_ = recvChecked_ = false;
    recvStart_ = 0;
    recvBuffer_.clear();
    EndDecompressor();
    if (recvObject_) recvObject_->Close();
    recvObject_.reset();
  }
}
