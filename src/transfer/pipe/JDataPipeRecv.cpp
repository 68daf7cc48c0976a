// The receive side of the data pipe: the announcement, the owner's decision, inflating data
// frames into the object, the verdicts, the finish and the cancels.
#include <chrono>
#include <thread>

#include "transfer/pipe/JDataPipe.h"

using namespace datapipe;



ZTResult JDataPipe::queueSmallFrame(uint8_t command, std::initializer_list<uint32_t> words) {
  ZTMemBlockPtr frame;
  ZTMemWriter w;
  ZTResult r = startPipeFrame(command, frame, w);
  for (uint32_t word : words)
    if (!r.isError()) r = w.writeUInt32(word);
  if (r.isError()) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  return QueueFrame_(frame);
}

ZTResult JDataPipe::denyUnwantedPush(uint32_t batchId) {
  return queueSmallFrame(eDenyPush, {1u, batchId});
}

ZTResult JDataPipe::receivePushCommand_(const ZTMemBlockPtr& payload) {
  std::unique_lock<std::recursive_mutex> lock(recvInfoMutex_);
  const char16_t* fn = u"JDataPipe::receivePushCommand_()";
  if (recvObject_) DP_LOG(ZTLogLevel::eInfo, u"%s<%s> m_recvObject not NULL", fn, name_.c_str());
  if (recvState_ != StateIdle || recvPushStatus_ != ePushNone) {
    lock.unlock();
    int waited = 0;
    bool idle = false;
    for (; waited < 100 && !idle && !stopping_; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard<std::recursive_mutex> peek(recvInfoMutex_);
      idle = recvState_ == StateIdle && recvPushStatus_ == ePushNone;
    }
    lock.lock();
    if (!idle) {
      DP_LOG(ZTLogLevel::eWarning, u"%s<%s> ### received eCmdPush ### not ready[%s] waited[%d] milliseconds ###", fn,
             name_.c_str(), stateName(recvState_), 5000);
      // The object being received stays: the new one is refused, and the sender goes on with
      // the rest of its batch.
      ZTMemReader peek(payload ? std::shared_ptr<const ZTMemBlock>(payload) : nullptr);
      uint32_t flags = 0, batch = 0;
      peek.readUInt32(flags);
      peek.readUInt32(batch);
      return denyUnwantedPush(batch);
    }
    DP_LOG(ZTLogLevel::eDebug, u"%s<%s>  waited %d millis", fn, name_.c_str(), waited * 50);
  }
  ZTMemReader reader(payload ? std::shared_ptr<const ZTMemBlock>(payload) : nullptr);
  ZTResult r = reader.readUInt32(announcedCompression_);
  if (!r.isError()) r = reader.readUInt32(announcedBatchId_);
  if (!r.isError()) r = reader.readUInt32(announcedFiles_);
  if (!r.isError()) r = reader.readUInt64(announcedBytes_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  auto object = std::make_shared<JTransferObject>();
  r = object->ReadDescription(reader);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eInfo, r, ZT_HERE);
  object->SetBatchId(announcedBatchId_);
  object->SetStatus(JTransferObject::eAnnounced);
  recvObject_ = object;
  recvPushStatus_ = ePushReceived;
  refusalKeepBatch_ = false;
  refusalBatchId_ = 0;
  return ZTError::eNoError;
}

void JDataPipe::RecvBatchInfo_(uint32_t batchId, uint32_t files, uint64_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
  announcedBatchId_ = batchId;
  announcedFiles_ = files;
  announcedBytes_ = bytes;
}

void JDataPipe::HandleWaitingForPush_() {
  if (recvAlertReceived_ == eAborted || recvAlertReceived_ == eFailed) {
    RecvUpdate(recvAlertReceived_, ZTError::eNoError, 0);
    return;
  }
  if (recvPushStatus_ == ePushReceived) {
    recvPushStatus_ = ePushPending;
    recvState_ = WaitingForRecvConfirm;
    PostEvent_(DPX_RECEIVE_REQUEST, DPX_RECEIVER, 0, 0);
  }
}

ZTResult JDataPipe::HandleRecvConfirm_() {
  if (recvAlertReceived_ == eAborted || recvAlertReceived_ == eFailed) {
    RecvUpdate(recvAlertReceived_, ZTError::eNoError, 0);
    return ZTError::eEnd;
  }
  if (recvPushStatus_ == ePushPending) PostEvent_(DPX_PUSH_PENDING, DPX_RECEIVER, 0, 0);
  if (recvPushStatus_ == ePushDenied) {
    ZTResult r = queueSmallFrame(eDenyPush, {refusalKeepBatch_ ? 1u : 0u, refusalBatchId_});
    ResetSharedData(false, true);
    return r;
  }
  if (recvPushStatus_ == ePushAccepted) {
    DP_LOG(ZTLogLevel::eDebug, u"%s[%s] -- sending[eCmdAcceptPush]", u"JDataPipe::HandleRecvConfirm_()", name_.c_str());
    ZTResult r = queueSmallFrame(eCmdAcceptPush, {0u, GetCompressionFlags()});
    if (r.isError()) return r;
    PostEvent_(DPX_STARTED, DPX_RECEIVER, 0, 0);
    recvState_ = ReceivingFile;
    recvStart_ = nowUs();
    return InitDecompressor();
  }
  return ZTError::eNoError;
}

void JDataPipe::AcceptPushRequest(bool accept, bool keepBatch, uint32_t batchId) {
  std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
  if (recvPushStatus_ != ePushPending) {
    DP_LOG(ZTLogLevel::eWarning, u"%s<%s> m_recvPushStatus<%d> (ePushPending expected)", u"JDataPipe::AcceptPushRequest()",
           name_.c_str(), recvPushStatus_);
    return;
  }
  if (accept) {
    recvPushStatus_ = ePushAccepted;
  } else {
    recvPushStatus_ = ePushDenied;
    if (recvObject_) recvObject_->SetStatus(JTransferObject::eAbortedStatus);
  }
  refusalKeepBatch_ = keepBatch;
  refusalBatchId_ = batchId;
  wakeMain();
}

bool JDataPipe::ReceiveToMemory() {
  std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
  if (recvObject_) recvObject_->SetReceiveToMemory(true);
  return true;
}

ZTResult JDataPipe::InitDecompressor() {
  if (inflateReady_) return ZTError::eNoError;
  inflateOut_.resize(kInflateOutput);
  inflate_ = z_stream{};
  if (inflateInit(&inflate_) != Z_OK) {
    DP_LOG(ZTLogLevel::eWarning, u"%s[%s] inflateInit failed", u"JDataPipe::InitDecompressor()", name_.c_str());
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  inflateReady_ = true;
  return ZTError::eNoError;
}

void JDataPipe::EndDecompressor() {
  if (inflateReady_) inflateEnd(&inflate_);
  inflateReady_ = false;
}

ZTResult JDataPipe::AppendDataToBuffer(const ZTMemBlockPtr& payload) {
  if (!payload || payload->size() == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
  // Content is taken only for an object this end accepted, and only as much as the main thread
  // can keep up with: a peer that pushes past either gets its frames dropped.
  if (recvState_ != ReceivingFile) return ztErrorAt(ZTError::eBadStatus, u"data while not receiving", ZT_HERE);
  if (recvBuffer_.size() + payload->size() > kMaxReceiveBuffer)
    return ztErrorAt(ZTError::eTooMany, u"receive buffer full", ZT_HERE);
  if (recvBuffer_.capacity() == 0) recvBuffer_.reserve(65536);
  recvBuffer_.insert(recvBuffer_.end(), payload->data(), payload->data() + payload->size());
  return ZTError::eNoError;
}
