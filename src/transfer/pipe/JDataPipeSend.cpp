// The send side of the data pipe: the send queue, the announcement, compression into data
// frames, the verdicts and the cancels.
#include <chrono>

#include "transfer/pipe/JDataPipe.h"

using namespace datapipe;



ZTResult JDataPipe::Send(const JTransferObjectPtr& object, uint32_t batchId) {
  if (!object) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  object->SetBatchId(batchId);
  return AddToSendQueue_(object);
}

ZTResult JDataPipe::AddToSendQueue_(const JTransferObjectPtr& object) {
  if (!object) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (connStatus_ == eConnStatusClosed)
    DP_LOG(ZTLogLevel::eInfo, u"%s[%s] -- not connected! -- queue up anyway...", u"JDataPipe::AddToSendQueue_()",
           name_.c_str());
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  if (sendObject_) {
    object->SetStatus(JTransferObject::eQueued);
    sendQueue_.push_back(object);
    return ZTError::eNoError;
  }
  return Send_(object);
}

ZTResult JDataPipe::Send_(const JTransferObjectPtr& object) {
  if (!object) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  sendObject_ = object;
  sendingBit_ = true;
  sendPushStatus_ = ePushPending;
  sendState_ = WaitingForInit;
  currentBatchId_ = object->BatchId();
  contentDelivered_ = false;
  object->SetStatus(JTransferObject::eSending);
  wakeMain();
  return ZTError::eNoError;
}

ZTResult JDataPipe::InitCompressor() {
  if (!deflateReady_) {
    deflate_ = z_stream{};
    if (deflateInit(&deflate_, Z_DEFAULT_COMPRESSION) != Z_OK) {
      DP_LOG(ZTLogLevel::eWarning, u"%s[%s] deflateInit failed", u"JDataPipe::InitCompressor()", name_.c_str());
      return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
    }
    deflateReady_ = true;
  }
  deflate_.avail_in = 0;
  deflate_.next_in = deflateIn_.data();
  deflate_.next_out = deflateOut_.data();
  deflate_.avail_out = kDataPayload;
  return ZTError::eNoError;
}

void JDataPipe::EndCompressor() {
  if (deflateReady_) deflateEnd(&deflate_);
  deflateReady_ = false;
}

void JDataPipe::PrepareBatchInfo_(uint32_t& files, uint64_t& bytes) {
  files = 0;
  bytes = 0;
  if (sendObject_ && sendObject_->BatchId() == currentBatchId_) {
    files = 1;
    bytes = sendObject_->Size();
  }
  for (const auto& queued : sendQueue_)
    if (queued->BatchId() == currentBatchId_) {
      ++files;
      bytes += queued->Size();
    }
}

ZTResult JDataPipe::SendBatchInfo_() {
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  PrepareBatchInfo_(batchFiles_, batchBytes_);
  ZTMemBlockPtr frame;
  ZTMemWriter w;
  ZTResult r = startPipeFrame(eCmdBatchInfo, frame, w);
  if (!r.isError()) r = w.writeUInt32(currentBatchId_);
  if (!r.isError()) r = w.writeUInt32(batchFiles_);
  if (!r.isError()) r = w.writeUInt64(batchBytes_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return QueueFrame_(frame);
}

ZTResult JDataPipe::PrepareSend_() {
  if (sendAlertReceived_ == eAborted) {
    sendState_ = WaitingForFinish;
    HandleSendFinished_();
    return ZTError::eSomeError;
  }
  if (!sendObject_->IsValid()) {
    DP_LOG(ZTLogLevel::eInfo, u"%s[%s] sendObject is invalid.", u"JDataPipe::PrepareSend_()", name_.c_str());
    sendState_ = WaitingForFinish;
    sendAlertReceived_ = eFailed;
    sendError_ = ZTError::eSomeError;
    sendLocalError_ = true;
    KillAllDataPackets();
    HandleSendFinished_();
    return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  }
  InitCompressor();
  currentBatchId_ = sendObject_->BatchId();
  PrepareBatchInfo_(batchFiles_, batchBytes_);
  ZTMemBlockPtr frame;
  ZTMemWriter w;
  ZTResult r = startPipeFrame(eCmdPush, frame, w);
  if (!r.isError()) r = w.writeUInt32(GetCompressionFlags());
  if (!r.isError()) r = w.writeUInt32(currentBatchId_);
  if (!r.isError()) r = w.writeUInt32(batchFiles_);
  if (!r.isError()) r = w.writeUInt64(batchBytes_);
  if (!r.isError()) r = sendObject_->WriteDescription(w);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = QueueFrame_(frame);
  if (r.isError()) return r;
  sendState_ = WaitingForPushReply;
  return ZTError::eNoError;
}

bool JDataPipe::HandlePushReply_() {
  if (sendAlertReceived_ == eAborted || sendAlertReceived_ == eFailed) {
    DP_LOG(ZTLogLevel::eDebug, u"JDataPipe<%s>::HandlePushReply_() >>>> need to notify other side", name_.c_str());
    SendUpdate(sendAlertReceived_, ZTError::eNoError);
    return false;
  }
  if (sendPushStatus_ == ePushPending) return true;
  if (sendPushStatus_ == ePushDenied) {
    PostEvent_(DPX_REJECTED, DPX_SENDER, 0, 0);
    if (!replyKeepBatch_) {
      DP_LOG(ZTLogLevel::eDebug, u"JDataPipe<%s>::HandlePushReply_() ePushDenied, PurgeSendQueue", name_.c_str());
      PurgeSendQueue_(replyBatchId_);
    }
    sendObject_->SetStatus(JTransferObject::eAbortedStatus);
    ResetSharedData(true, false);
    ZTResult r = SendNextObject_();
    if (r.isError()) ztLogResultAt(ZTLogLevel::eInfo, r, ZT_HERE);
    return true;
  }
  if (sendPushStatus_ == ePushAccepted) {
    PostEvent_(DPX_STARTED, DPX_SENDER, 0, 0);
    sendState_ = SendingFile;
    sendStart_ = nowUs();
    sendPushStatus_ = ePushNone;
    ZTResult r = sendObject_->Open();
    if (r.isError()) {
      DP_LOG(ZTLogLevel::eInfo, u"JDataPipe<%s>::HandlePushReply_() failed to open send object [%s]", name_.c_str(),
             ztFormatCode(r.getCode()).c_str());
      SendFailedLocally_(r);
      return false;
    }
  }
  return true;
}

// One frame's worth of compression: false on an error (already reported to the receiver).
bool JDataPipe::compressPass(uint32_t& frames, uint64_t& content, uint64_t& wire, bool& ended) {
  while (deflate_.avail_out > 0) {
    int z = Z_OK;
    if (contentDelivered_) {
      z = deflate(&deflate_, Z_FINISH);
      if (z == Z_STREAM_END) {
        EndCompressor();
        ended = true;
        break;
      }
      if (z != Z_OK && z != Z_BUF_ERROR) {
        SendFailedLocally_(ztErrorAt(ZTError::eBadFormat, ZT_HERE));
        return false;
      }
      continue;
    }
    if (deflate_.avail_in == 0) {
      uint32_t got = 0;
      ZTResult r = sendObject_->Read(deflateIn_.data(), kDeflateInput, got);
      if (r.isError() && r.getCode() != ZTError::eEnd) {
        SendFailedLocally_(r);
        return false;
      }
      content += got;
      deflate_.next_in = deflateIn_.data();
      deflate_.avail_in = got;
      if (sendObject_->IsComplete()) contentDelivered_ = true;
      if (got == 0 && !contentDelivered_) return true;  // stalled: the next pass goes on
      if (got == 0) continue;
    }
    z = deflate(&deflate_, Z_NO_FLUSH);
    if (z != Z_OK) {
      SendFailedLocally_(ztErrorAt(ZTError::eBadFormat, ZT_HERE));
      return false;
    }
  }
  const uint32_t produced = kDataPayload - deflate_.avail_out;
  if (produced > 0 && (deflate_.avail_out == 0 || ended)) {
    ZTResult r = SendPipeCommand_(eCmdData, deflateOut_.data(), static_cast<int32_t>(produced));
    if (r.isError()) {
      SendFailedLocally_(r);
      return false;
    }
    wire += produced;
    ++frames;
    deflate_.next_out = deflateOut_.data();
    deflate_.avail_out = kDataPayload;
  }
  return true;
}

bool JDataPipe::HandleSending_() {
  if (sendAlertReceived_ == eAborted || sendAlertReceived_ == eFailed) {
    DP_LOG(ZTLogLevel::eDebug, u"JDataPipe<%s>::HandleSending_() >>>> need to notify other side", name_.c_str());
    SendUpdate(sendAlertReceived_, ZTError::eNoError);
    return false;
  }
  size_t queued = 0;
  {
    std::lock_guard<std::mutex> lock(packetMutex_);
    queued = outgoing_.size();
  }
  const int32_t allowed = 5 - static_cast<int32_t>(queued);
  if (allowed <= 0) return true;
  uint64_t content = 0, wire = 0;
  bool ended = false;
  for (int32_t i = 0; i < allowed && !ended; ++i) {
    uint32_t frames = 0;
    if (!compressPass(frames, content, wire, ended)) return false;
    if (!ended && frames == 0) break;  // stalled or waiting for more input
  }
  if (ended) SendUpdate(eCompleted, ZTError::eNoError);
  if (content || wire)
    PostEvent_(DPX_STATUS, DPX_SENDER, static_cast<uint32_t>(content), static_cast<uint32_t>(wire));
  return true;
}

ZTResult JDataPipe::SendUpdate(uint32_t alert, const ZTResult& result) {
  ZTMemBlockPtr frame;
  ZTMemWriter w;
  ZTResult r = startPipeFrame(eCmdAlertReceiver, frame, w);
  if (!r.isError()) r = w.writeUInt32(alert);
  if (!r.isError()) r = w.writeUInt32(static_cast<uint32_t>(result.getCode()));
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (alert == eFailed && sendError_ == ZTError::eNoError) {
    sendError_ = static_cast<uint32_t>(result.getCode());
    DP_LOG(ZTLogLevel::eInfo, u"%s[%s] eFailed error[%s]", u"JDataPipe::SendUpdate()", name_.c_str(),
           ztFormatCode(result.getCode()).c_str());
  } else if (alert == eCompleted && sendObject_ && sendObject_->IsComplete()) {
    r = sendObject_->AppendDigest(w);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  }
  sendState_ = WaitingForFinish;
  sendAlertSent_ = alert;
  r = QueueFrame_(frame);
  if (alert != eCompleted) KillAllDataPackets();
  return r;
}

void JDataPipe::SendFailedLocally_(const ZTResult& error) {
  sendLocalError_ = true;
  SendUpdate(eFailed, error);
}
