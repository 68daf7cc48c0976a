// The send side's end of an object: the receiver's verdicts and answers, the finish, the next
// object, cancels and purges.
#include <algorithm>

#include "transfer/pipe/JDataPipe.h"

using namespace datapipe;

ZTResult JDataPipe::receiveAcceptOrDeny(uint8_t command, ZTMemReader& reader) {
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  if (command == eCmdAcceptPush) {
    sendPushStatus_ = ePushAccepted;
    replyBatchId_ = currentBatchId_;
    replyKeepBatch_ = true;
    return ZTError::eNoError;
  }
  sendPushStatus_ = ePushDenied;
  uint32_t keep = 0, batch = 0;
  ZTResult r = reader.readUInt32(keep);
  if (!r.isError()) r = reader.readUInt32(batch);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  replyKeepBatch_ = keep != 0;
  replyBatchId_ = batch;
  return ZTError::eNoError;
}

ZTResult JDataPipe::receiveCancelBatch(ZTMemReader& reader) {
  uint32_t batch = 0;
  ZTResult r = reader.readUInt32(batch);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  if (sendObject_ && sendObject_->BatchId() == batch) {
    ZTMemBlock words;
    ZTMemWriter w(&words);
    w.writeUInt32(ZTStatus::eYes);
    w.writeUInt32(batch);
    ZTMemReader rest(&words);
    return SenderAlert(eAborted, rest);
  }
  PurgeSendQueue_(batch);
  return ZTError::eNoError;
}

ZTResult JDataPipe::SenderAlert(uint32_t alert, ZTMemReader& rest) {
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  const uint32_t previous = sendAlertReceived_;
  sendAlertReceived_ = alert;
  if (alert == eFailed) {
    if (!sendLocalError_ && rest.remaining() >= 4) {
      uint32_t code = 0;
      ZTResult r = rest.readUInt32(code);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
      sendError_ = code;
      DP_LOG(ZTLogLevel::eInfo, u"%s[%s] - received eFailed: non-local error[%s]", u"JDataPipe::SenderAlert()",
             name_.c_str(), ztFormatCode(ZTResultCode(code)).c_str());
    }
  } else if (alert == eAborted && rest.remaining() >= 4) {
    DP_LOG(ZTLogLevel::eInfo, u"%s[%s] - received eAbort <current state[%s]> localError[%s]", u"JDataPipe::SenderAlert()",
           name_.c_str(), alertName(previous), sendLocalError_ ? u"true" : u"false");
    uint32_t scope = 0, batch = 0;
    ZTResult r = rest.readUInt32(scope);
    if (!r.isError() && rest.remaining() >= 4) r = rest.readUInt32(batch);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    DP_LOG(ZTLogLevel::eInfo, u"%s[%s] -- cancel batch[%s] ID[%d]", u"JDataPipe::SenderAlert()", name_.c_str(),
           scope == uint32_t(ZTStatus::eYes) ? u"true" : u"false", batch);
    if (scope == uint32_t(ZTStatus::eYes)) PurgeSendQueue_(batch);
    if (sendError_ != ZTError::eNoError || previous == eFailed) {
      DP_LOG(ZTLogLevel::eInfo, u"%s[%s] - modifying state: should be >eFailed<", u"JDataPipe::SenderAlert()", name_.c_str());
      sendAlertReceived_ = eFailed;
    }
  }
  if ((alert == eFailed || alert == eAborted) && !sendObject_ && sendQueue_.empty()) {
    sendAlertReceived_ = eNoAlert;
    DP_LOG(ZTLogLevel::eInfo, u"%s[%s] - no pending jobs: set status to eNoAlert", u"JDataPipe::SenderAlert()",
           name_.c_str());
  }
  return ZTError::eNoError;
}

void JDataPipe::HandleSendFinished_() {
  switch (sendAlertReceived_) {
    case eNoAlert: return;
    case eCompleted:
      if (batchFiles_) --batchFiles_;
      batchBytes_ -= std::min(batchBytes_, sendObject_->Size());
      sendObject_->SetStatus(JTransferObject::eDone);
      PostEvent_(DPX_DONE, DPX_SENDER, 0, 0);
      break;
    case eAborted:
      sendObject_->SetStatus(JTransferObject::eAbortedStatus);
      if (sendLocalAbort_) PostEvent_(DPX_ABORTED, DPX_SENDER, 1, 0);
      break;
    case eFailed: HandleSendError_(true); break;
    default: break;
  }
  ResetSharedData(true, false);
  ZTResult r = SendNextObject_();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eInfo, r, ZT_HERE);
}

void JDataPipe::HandleSendError_(bool notify) {
  DP_LOG(ZTLogLevel::eInfo, u"JDataPipe<%s>::HandleSendError_(notify=%s) eFailed [%s] local[%s]", name_.c_str(),
         notify ? u"true" : u"false", ztFormatCode(ZTResultCode(sendError_)).c_str(), sendLocalError_ ? u"true" : u"false");
  sendObject_->SetStatus(JTransferObject::eFailedStatus);
  if (notify) PostEvent_(sendLocalError_ ? DPX_FAILED : DPX_PEER_FAILED, DPX_SENDER, sendError_, 0);
}

ZTResult JDataPipe::SendNextObject_() {
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  DP_LOG(ZTLogLevel::eDebug, u"JDataPipe<%s>::SendNextObject_() items in queue[%u]", name_.c_str(),
         static_cast<uint32_t>(sendQueue_.size()));
  while (!sendQueue_.empty()) {
    JTransferObjectPtr next = sendQueue_.front();
    sendQueue_.pop_front();
    if (next->Status() == JTransferObject::eQueued) return Send_(next);
  }
  return ZTError::eNoError;
}

bool JDataPipe::CancelSend(bool cancelAll) {
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  DP_LOG(ZTLogLevel::eInfo, u"%s[%s](bCancelAll=%s)", u"JDataPipe::CancelSend()", name_.c_str(),
         cancelAll ? u"true" : u"false");
  if (!sendObject_) {
    DP_LOG(ZTLogLevel::eInfo, u"JDataPipe<%s>::CancelSend() nothing being sent...", name_.c_str());
    if (cancelAll) PurgeSendQueue_(uint32_t(-1));
    return true;
  }
  sendObject_->SetStatus(JTransferObject::eAbortedStatus);
  if (sendState_ == WaitingForInit) {
    sendAlertReceived_ = eAborted;
    sendState_ = WaitingForFinish;
    KillAllDataPackets();
  } else {
    SendUpdate(eAborted, ZTError::eNoError);
  }
  sendLocalAbort_ = true;
  if (cancelAll) PurgeSendQueue_(currentBatchId_);
  return true;
}

bool JDataPipe::CancelSend(const JTransferObjectPtr& object) {
  if (!object) return false;
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  if (object == sendObject_) return CancelSend(false);
  auto it = std::find(sendQueue_.begin(), sendQueue_.end(), object);
  if (it == sendQueue_.end()) return false;
  object->SetStatus(JTransferObject::eAbortedStatus);
  sendQueue_.erase(it);
  return true;
}

ZTResult JDataPipe::CancelSendBatch(uint32_t batchId) {
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  if (sendObject_ && sendObject_->BatchId() == batchId) CancelSend(false);
  PurgeSendQueue_(batchId);
  return ZTError::eNoError;
}

bool JDataPipe::PurgeSendQueue_(uint32_t batchId) {
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  DP_LOG(ZTLogLevel::eDebug, u"%s<%s> batch[%d]", u"JDataPipe::PurgeSendQueue_()", name_.c_str(), batchId);
  uint32_t purged = 0;
  if (batchId == uint32_t(-1)) {
    for (auto& o : sendQueue_) o->SetStatus(JTransferObject::eAbortedStatus);
    purged = static_cast<uint32_t>(sendQueue_.size());
    sendQueue_.clear();
  } else {
    for (auto& o : sendQueue_)
      if (o->BatchId() == batchId) {
        o->SetStatus(JTransferObject::eAbortedStatus);
        ++purged;
      }
  }
  DP_LOG(ZTLogLevel::eDebug, u"%s<%s> ... purging <%d> items", u"JDataPipe::PurgeSendQueue_()", name_.c_str(), purged);
  return true;
}

void JDataPipe::KillAllDataPackets() {
  std::lock_guard<std::mutex> lock(packetMutex_);
  outgoing_.erase(std::remove_if(outgoing_.begin(), outgoing_.end(),
                                 [](const std::shared_ptr<ZTDataPipeMessage>& m) { return m && m->command() == eCmdData; }),
                  outgoing_.end());
}
