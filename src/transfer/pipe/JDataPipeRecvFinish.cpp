// The receive side's passes over received content and its end: verdicts both ways, the final
// checks and the cancels.
#include "transfer/pipe/JDataPipe.h"

using namespace datapipe;

bool JDataPipe::inflateInto(const uint8_t* data, uint32_t size, uint64_t& written) {
  inflate_.next_in = const_cast<uint8_t*>(data);
  inflate_.avail_in = size;
  while (inflateReady_ && inflate_.avail_in > 0) {
    inflate_.next_out = inflateOut_.data();
    inflate_.avail_out = kInflateOutput;
    const int z = inflate(&inflate_, Z_SYNC_FLUSH);
    const uint32_t produced = kInflateOutput - inflate_.avail_out;
    bool failed = false;
    if (z == Z_STREAM_END) {
      EndDecompressor();
    } else if (z != Z_OK) {
      DP_LOG(ZTLogLevel::eWarning, u"%s[%s] ### inflate returned %d ###", u"JDataPipe::HandleRecvFile_()", name_.c_str(), z);
      failed = true;
    }
    uint32_t done = 0;
    ZTResult r = produced ? recvObject_->Write(inflateOut_.data(), produced, done) : ZTResult(ZTError::eNoError);
    if (r.isError() || done != produced) {
      recvObject_->Close();
      DP_LOG(ZTLogLevel::eWarning, u"%s[%s] ### write failed. error[%s] ###", u"JDataPipe::HandleRecvFile_()",
             name_.c_str(), ztFormatCode(r.getCode()).c_str());
      ZTResult failure = r.isError() ? r : ZTResult(ZTError::eIOError);
      failure.appendMessage(u"Write() failed");
      RecvFailedLocally_(failure);
      return false;
    }
    written += done;
    if (failed) {
      RecvFailedLocally_(ztErrorAt(ZTError::eBadFormat, ZT_HERE));
      return false;
    }
  }
  return true;
}

bool JDataPipe::HandleRecvFile_() {
  if (recvAlertReceived_ == eAborted || recvAlertReceived_ == eFailed) {
    RecvUpdate(recvAlertReceived_, ZTError::eNoError, 0);
    return false;
  }
  const uint32_t taken = static_cast<uint32_t>(recvBuffer_.size());
  if (taken > 0 || recvObject_->Size() == 0) {
    ZTResult r = recvObject_->Open();
    if (r.isError()) {
      DP_LOG(ZTLogLevel::eWarning, u"%s[%s] failed to open the file. error[%s]", u"JDataPipe::HandleRecvFile_()",
             name_.c_str(), ztFormatCode(r.getCode()).c_str());
      RecvFailedLocally_(r);
      return false;
    }
  }
  uint64_t written = 0;
  if (taken > 0) {
    const bool ok = inflateInto(recvBuffer_.data(), taken, written);
    recvBuffer_.clear();
    if (!ok) return false;
  }
  if (taken > 0 || recvObject_->Size() == 0) {
    ZTResult r = recvObject_->Close();
    if (r.isError()) ztLogResultAt(ZTLogLevel::eInfo, r, ZT_HERE);
    PostEvent_(DPX_STATUS, DPX_RECEIVER, static_cast<uint32_t>(written), taken);
  }
  if (recvAlertReceived_ == eCompleted && recvObject_->IsSizeUnknown()) recvObject_->SetComplete();
  // The verdict waits for the sender's digest: a transfer that fails the check is reported to
  // the sender as failed, not as completed.
  if (recvObject_->IsComplete() && recvAlertReceived_ == eCompleted) {
    ZTResult r = recvObject_->HandleTransferComplete();
    recvChecked_ = true;
    if (r.isError()) {
      RecvFailedLocally_(r);
      return false;
    }
    RecvUpdate(eCompleted, ZTError::eNoError, 0);
  }
  return true;
}

ZTResult JDataPipe::RecvUpdate(uint32_t alert, uint32_t result, uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
  if (alert == eFailed && recvError_ == ZTError::eNoError) {
    recvError_ = result;
    DP_LOG(ZTLogLevel::eInfo, u"%s[%s] eFailed error[%s]", u"JDataPipe::RecvUpdate()", name_.c_str(),
           ztFormatCode(ZTResultCode(result)).c_str());
  }
  recvState_ = WaitingForFinish;
  recvAlertSent_ = alert;
  ZTResult r = queueSmallFrame(eAlertSender, {alert, result, value});
  if (recvObject_) recvObject_->SetVerdict(alert);
  return r;
}

void JDataPipe::RecvFailedLocally_(const ZTResult& error) {
  recvLocalError_ = true;
  RecvUpdate(eFailed, static_cast<uint32_t>(error.getCode()), 0);
}

ZTResult JDataPipe::ReceiverAlert(uint32_t alert, ZTMemReader& rest) {
  std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
  if (recvState_ == StateIdle && (alert == eAborted || alert == eFailed)) {
    DP_LOG(ZTLogLevel::eInfo, u"JDataPipe<%s>::ReceiverAlert() - received [%s] when not receiving... m_recvObj[0x%x]",
           name_.c_str(), alertName(alert), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(recvObject_.get())));
    if (!recvObject_) return queueSmallFrame(eAlertSender, {alert, 0u, 0u});
  }
  if (alert == eAborted && recvAlertReceived_ == eFailed) {
    DP_LOG(ZTLogLevel::eInfo, u"%s<%s> - received >eAborted< but already in >eFailed<", u"JDataPipe::ReceiverAlert()",
           name_.c_str());
    return ZTError::eNoError;
  }
  recvAlertReceived_ = alert;
  if (alert == eFailed) {
    if (!recvLocalError_ && rest.remaining() >= 4) {
      uint32_t code = 0;
      ZTResult r = rest.readUInt32(code);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
      recvError_ = code;
      DP_LOG(ZTLogLevel::eInfo, u"%s<%s> -- received eFailed -- error[%s]", u"JDataPipe::ReceiverAlert()", name_.c_str(),
             ztFormatCode(ZTResultCode(code)).c_str());
    }
  } else if (alert == eCompleted && recvObject_) {
    uint32_t code = 0;
    ZTResult r = rest.readUInt32(code);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (rest.remaining() >= 16) {
      uint8_t digest[16];
      r = rest.readBytes(digest, 16);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
      recvObject_->SetPeerDigest(digest, 16);
    }
  }
  return ZTError::eNoError;
}

void JDataPipe::HandleRecvFinish_() {
  uint32_t alert = recvAlertReceived_;
  if (alert != eNoAlert && recvObject_ && alert != recvObject_->Verdict()) {
    DP_LOG(ZTLogLevel::eInfo, u"JDataPipe<%s>::HandleRecvFinish_() status mismatch.", name_.c_str());
    alert = recvObject_->Verdict();
  }
  if (alert == eNoAlert) return;
  if (alert == eCompleted) {
    ZTResult r = recvChecked_ ? ZTResult(ZTError::eNoError) : recvObject_->HandleTransferComplete();
    if (r.isError()) {
      recvLocalError_ = true;
      recvError_ = static_cast<uint32_t>(r.getCode());
      HandleRecvError_(true);
    } else if (recvObject_->Status() == JTransferObject::eDone) {
      PostEvent_(DPX_DONE, DPX_RECEIVER, 0, 0);
    }
  } else if (alert == eAborted) {
    HandleRecvAbort_(true);
  } else if (alert == eFailed) {
    HandleRecvError_(true);
  }
  ResetSharedData(false, true);
}

void JDataPipe::HandleRecvError_(bool notify) {
  DP_LOG(ZTLogLevel::eInfo, u"JDataPipe<%s>::HandleRecvError_(notify=%s) local[%s]", name_.c_str(),
         notify ? u"true" : u"false", recvLocalError_ ? u"true" : u"false");
  recvObject_->SetStatus(JTransferObject::eFailedStatus);
  if (!recvObject_->IsMemory()) recvObject_->Delete();
  if (notify) PostEvent_(recvLocalError_ ? DPX_FAILED : DPX_PEER_FAILED, DPX_RECEIVER, recvError_, 0);
}

void JDataPipe::HandleRecvAbort_(bool notify) {
  DP_LOG(ZTLogLevel::eInfo, u"JDataPipe<%s>::HandleRecvAbort_(notify=%s) local[%s]", name_.c_str(),
         notify ? u"true" : u"false", recvLocalAbort_ ? u"true" : u"false");
  recvObject_->SetStatus(JTransferObject::eAbortedStatus);
  if (!recvObject_->IsMemory() && !recvObject_->TempName().empty()) {
    ZTResult r = recvObject_->Delete();
    if (r.isError()) ztLogResultAt(ZTLogLevel::eInfo, r, ZT_HERE);
  }
  if (notify) PostEvent_(DPX_ABORTED, DPX_RECEIVER, recvLocalAbort_ ? 1 : 0, 0);
}

ZTResult JDataPipe::CancelRecv(bool cancelAll) {
  std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
  DP_LOG(ZTLogLevel::eInfo, u"JDataPipe<%s>::CancelRecv( cancelAll=%s )", name_.c_str(), cancelAll ? u"true" : u"false");
  if (IsReceiving() && recvObject_) {
    recvObject_->SetStatus(JTransferObject::eAbortedStatus);
    RecvUpdate(eAborted, cancelAll ? ZTStatus::eYes : ZTStatus::eNo, announcedBatchId_);
    recvLocalAbort_ = true;
  }
  return ZTError::eNoError;
}

ZTResult JDataPipe::CancelRecv(const JTransferObjectPtr& object) {
  if (!object) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
  if (object == recvObject_) return CancelRecv(false);
  return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
}

ZTResult JDataPipe::CancelRecvBatch(uint32_t batchId) {
  DP_LOG(ZTLogLevel::eInfo, u"%s[%s]  batchID[%d]", u"JDataPipe::CancelRecvBatch()", name_.c_str(), batchId);
  {
    std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
    if (IsReceiving() && recvObject_ && recvObject_->BatchId() == batchId) {
      recvObject_->SetStatus(JTransferObject::eAbortedStatus);
      recvObject_->SetVerdict(eAborted);
      recvState_ = WaitingForFinish;
      recvAlertSent_ = eAborted;
      recvLocalAbort_ = true;
    }
  }
  return SendCommandValue(eCmdCancelBatch, batchId);
}

ZTResult JDataPipe::CancelRecvAsync(bool cancelAll) {
  return postTask(u"CancelRecvTask", [this, cancelAll] {
    ZTResult r = CancelRecv(cancelAll);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    return r;
  });
}

ZTResult JDataPipe::CancelRecvBatchAsync(uint32_t batchId) {
  return postTask(u"CancelRecvBatchTask", [this, batchId] {
    ZTResult r = CancelRecvBatch(batchId);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    return r;
  });
}
