/*
 * Runs both directions of a data pipe as two state machines over one stream. The main thread steps
 * them through CheckState, while a writer and a reader thread move packets. Opening joins the
 * stream's channel, either on the caller's thread or as a pool task, and then starts the threads.
 * Neither direction gets past WaitingForInit until initialized_ is set. Closing from this side
 * takes two stages while connected, and the destructor stops the threads before it releases what
 * they use.
 */
#include "transfer/pipe/JDataPipe.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "runtime/threads/ZTTask.h"
#include "runtime/threads/ZTThread.h"

using namespace datapipe;

namespace {

// Lets a lambda run as a pool task; its result becomes the task's result.
class FunctionTask : public ZTTask {
 public:
  FunctionTask(const char16_t* name, std::function<ZTResult()> work) : ZTTask(name, 0), work_(std::move(work)) {}
  ZTResult run(ZTThread*) override { return work_(); }

 private:
  std::function<ZTResult()> work_;
};

}  // namespace

// One of the pipe's own threads: it runs one member loop of the pipe.
class PipeThread : public ZTThread {
 public:
  PipeThread(const char16_t* name, std::function<void()> body) : ZTThread(name, ZTComMode::eMultiThreaded), body_(std::move(body)) {}
  ~PipeThread() override = default;
  ZTResult run() override {
    body_();
    return ZTError::eNoError;
  }

 private:
  std::function<void()> body_;
};

// An event has two data values; any other index is logged and reads as 0.
uint32_t ZTPipeEvent::getData(int32_t index) const {
  if (index == 0 || index == 1) return data[index];
  DP_LOG(ZTLogLevel::eInfo, u"%s -- bad index[%d] size[%d]", u"ZTPipeEvent::getData()", index, 2);
  return 0;
}

JDataPipe::JDataPipe(const ZTString& name) : name_(name) {
  pool_ = std::make_unique<ZTThreadPool>(u"JDataPipe_threadPool", 1, 1);
  deflateIn_.resize(kDeflateInput);
  deflateOut_.resize(kDataPayload);
  lastActivityMs_ = nowMs();
  // The first frame the peer gets once the connection is up.
  SendPipeCommand_(eCmdInit, nullptr, 0);
}

// The order matters. The flags come first so that the loops see them, then the stream is closed to
// wake threads blocked in it. Only after the joins are the channel left and the shared data reset,
// because the loops work on both.
JDataPipe::~JDataPipe() {
  stopping_ = true;
  closing_ = true;
  pipeStatus_ = ePipeClosed;
  wakeMain();
  pool_->stop();
  if (stream_) stream_->close();
  packetCondition_.notify_all();
  for (auto* thread : {main_.get(), writer_.get(), reader_.get()}) {
    // A pipe that was never opened has no threads.
    if (!thread) continue;
    thread->interrupt();
    thread->join(30000, false, false);
  }
  main_.reset();
  writer_.reset();
  reader_.reset();
  pool_.reset();
  if (stream_) stream_->leaveChannel();
  ResetSharedData(true, true);
  DP_LOG(ZTLogLevel::eInfo, u"%s<%s> all done", u"JDataPipe::~JDataPipe()", name_.c_str());
  sendQueue_.clear();
  stream_.reset();
}

void JDataPipe::SetStream(const std::shared_ptr<IPipeStream>& stream) { stream_ = stream; }

void JDataPipe::AddListener(IDataPipeListener* listener) {
  std::lock_guard<std::recursive_mutex> lock(listenerMutex_);
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

// On return no other thread is inside a call to this listener, so its owner may destroy it. Calls
// made by the current thread are left out of the wait, as a listener removing itself from its own
// callback would otherwise wait for itself forever.
void JDataPipe::RemoveListener(IDataPipeListener* listener) {
  std::unique_lock<std::recursive_mutex> lock(listenerMutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  // A call on this thread is the one removing it, and goes on once this returns.
  const std::thread::id self = std::this_thread::get_id();
  listenerCallEnded_.wait(lock, [&] {
    return std::none_of(listenerCalls_.begin(), listenerCalls_.end(),
                        [&](const auto& call) { return call.first == listener && call.second != self; });
  });
}

// WaitingForInit does not count as sending, and IsReceiving treats it the same way: nothing moves
// before the pipe is initialized.
bool JDataPipe::IsSending() {
  const int32_t s = sendState_;
  return s == GetAndPushFile || s == WaitingForPushReply || s == SendingFile || s == WaitingForFinish;
}

bool JDataPipe::IsReceiving() {
  const int32_t s = recvState_;
  return s == WaitingForPush || s == ReceivingFile || s == WaitingForFinish || s == WaitingForRecvConfirm;
}

uint32_t JDataPipe::GetSendQueueLength() {
  std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
  return static_cast<uint32_t>(sendQueue_.size());
}

uint32_t JDataPipe::GetIdleSeconds() const {
  // Whole seconds, rounded down: 1999 ms gives 1.
  return static_cast<uint32_t>((nowMs() - lastActivityMs_.load()) / 1000);
}

void JDataPipe::countActivity() {
  ++activity_;
  lastActivityMs_ = nowMs();
}

ZTResult JDataPipe::postTask(const char16_t* name, std::function<ZTResult()> work) {
  if (!pool_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return pool_->addTask(std::make_shared<FunctionTask>(name, std::move(work)));
}

// Opening a pipe that is already opening, open or closing only clears closing_ and succeeds. With
// async, success means that the connect was queued; its own failure is just logged.
ZTResult JDataPipe::OpenPipe(bool async) {
  if (!stream_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(pipeMutex_);
  closing_ = false;
  if (pipeStatus_ != ePipeClosed) {
    DP_LOG(ZTLogLevel::eInfo, u"%s<%s> pipe is already open.", u"JDataPipe::OpenPipe()", name_.c_str());
    return ZTError::eNoError;
  }
  pipeStatus_ = ePipeOpening;
  // Created here but started only further down, so a synchronous connect that fails returns with
  // no thread running.
  if (!writer_) writer_ = std::make_unique<PipeThread>(u"PacketWriter", [this] { runWriter(); });
  if (!reader_) reader_ = std::make_unique<PipeThread>(u"PacketReader", [this] { runReader(); });
  if (async) {
    ZTResult r = postTask(u"openPortalTask", [this] {
      ZTResult c = Connect_();
      if (c.isError()) ztLogResultAt(ZTLogLevel::eWarning, c, ZT_HERE);
      return c;
    });
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  } else {
    ZTResult r = Connect_();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  // A missing main_ marks the first successful open; all three threads are started together.
  if (!main_) {
    main_ = std::make_unique<PipeThread>(u"JDataPipe", [this] { runMain(); });
    main_->start();
    writer_->start();
    reader_->start();
  }
  return ZTError::eNoError;
}

// The pipe counts as open before SetConnectionStatus wakes the threads waiting on
// packetCondition_, so they find it open when they look.
ZTResult JDataPipe::Connect_() {
  if (!stream_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = stream_->joinChannel();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  pipeStatus_ = ePipeOpen;
  return SetConnectionStatus(eConnStatusConnected);
}

ZTResult JDataPipe::Disconnect_() {
  if (stream_) stream_->leaveChannel();
  SetConnectionStatus(eConnStatusClosed);
  ResetSharedData(true, true);
  PurgeMessageQueues_();
  return ZTError::eNoError;
}

// Frames not yet written are dropped, not sent.
void JDataPipe::PurgeMessageQueues_() {
  DP_LOG(ZTLogLevel::eDebug, u"%s<%s>", u"JDataPipe::PurgeMessageQueues_()", name_.c_str());
  std::lock_guard<std::mutex> lock(packetMutex_);
  outgoing_.clear();
}

// Closed also clears initialized_, so a direction in WaitingForInit cannot go on. Closed and
// connected wake the packet waiters; started only posts DPX_READY. An unknown status changes
// nothing and returns an error.
ZTResult JDataPipe::SetConnectionStatus(int32_t status) {
  std::lock_guard<std::recursive_mutex> lock(connectionMutex_);
  const char16_t* fn = u"JDataPipe::SetConnectionStatus()";
  switch (status) {
    case eConnStatusClosed:
      connStatus_ = status;
      DP_LOG(ZTLogLevel::eInfo, u"%s<%s> status[eConnStatusClosed]", fn, name_.c_str());
      connected_ = false;
      initialized_ = false;
      packetCondition_.notify_all();
      return ZTError::eNoError;
    case eConnStatusConnected:
      connStatus_ = status;
      DP_LOG(ZTLogLevel::eInfo, u"%s<%s> status[eConnStatusConnected]", fn, name_.c_str());
      connected_ = true;
      packetCondition_.notify_all();
      return ZTError::eNoError;
    case eConnStatusStarted:
      connStatus_ = status;
      DP_LOG(ZTLogLevel::eInfo, u"%s<%s> status[eConnStatusStarted]", fn, name_.c_str());
      return PostEvent_(DPX_READY, 0, 0, 0);
    default:
      DP_LOG(ZTLogLevel::eWarning, u"%s<%s> unknown connStatus[%d]", fn, name_.c_str(), status);
      return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  }
}

// A local close of a connected pipe stops at ePipeClosing after posting DPX_CLOSING; repeating it
// changes nothing more. The teardown to ePipeClosed and DPX_CLOSED happens when remoteClose is
// true or no connection exists. On a closed pipe the call succeeds and posts no second event.
ZTResult JDataPipe::ClosePipe(bool remoteClose) {
  DP_LOG(ZTLogLevel::eInfo, u"%s<%s> bRemoteClose[%s]", u"JDataPipe::ClosePipe()", name_.c_str(),
         remoteClose ? u"true" : u"false");
  std::lock_guard<std::recursive_mutex> lock(pipeMutex_);
  closing_ = true;
  if (pipeStatus_ == ePipeClosed) return ZTError::eNoError;
  // Transfers are cancelled only on the way out of ePipeOpen, so the second stage does not cancel
  // them again.
  if (pipeStatus_ == ePipeOpen) {
    CancelSend(true);
    CancelRecv(true);
    ResetSharedData(true, true);
    if (!remoteClose) {
      PostEvent_(DPX_CLOSING, 0, 0, 0);
      pipeStatus_ = ePipeClosing;
      if (connected_) return ZTError::eNoError;
    }
  } else if (!remoteClose && connected_) {
    return ZTError::eNoError;
  }
  Disconnect_();
  pipeStatus_ = ePipeClosed;
  // Both threads may be blocked in the stream: closing it wakes them for good.
  if (stream_) stream_->close();
  packetCondition_.notify_all();
  PostEvent_(DPX_CLOSED, 0, 0, 0);
  return ZTError::eNoError;
}

void JDataPipe::runMain() {
  ZTThread::setLogContext(ZTString(u"DataPipe_") + name_ + u"-main");
  while (!IsClosed() && !stopping_) {
    // Called before wakeMutex_ is taken, because CheckState may call wakeMain, which locks that
    // same non-recursive mutex.
    CheckState();
    std::unique_lock<std::mutex> lock(wakeMutex_);
    // wake_ remembers a wake that came while CheckState was running; the condition alone would
    // miss it. Without a wake the states are checked every 50 ms.
    wakeCondition_.wait_for(lock, std::chrono::milliseconds(50), [&] { return wake_ || stopping_.load(); });
    wake_ = false;
  }
}

void JDataPipe::wakeMain() {
  std::lock_guard<std::mutex> lock(wakeMutex_);
  wake_ = true;
  wakeCondition_.notify_all();
}

// Takes at most one step in each direction. A caller that finds another check running returns at
// once instead of waiting.
void JDataPipe::CheckState() {
  if (busy_.exchange(true)) return;
  // Kept for the comparison at the end. If WaitingForInit becomes GetAndPushFile in this pass, the
  // difference triggers a wake and the next pass prepares the file without delay.
  const int32_t sendBefore = sendState_, recvBefore = recvState_;
  const size_t queuedBefore = GetSendQueueLength();
  {
    std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
    // A push that arrives while the receive side is idle starts it. It begins at WaitingForInit
    // even on an initialized pipe and moves on to WaitingForPush in the step below.
    if (recvPushStatus_ == ePushReceived && !IsReceiving() && recvState_ == StateIdle) {
      receivingBit_ = true;
      recvState_ = WaitingForInit;
    }
  }
  if (sendingBit_) {
    // The handlers run with this lock held; it is recursive, so they may call methods such as
    // GetSendQueueLength that take it again.
    std::lock_guard<std::recursive_mutex> lock(sendInfoMutex_);
    switch (sendState_) {
      case WaitingForInit:
        if (initialized_) sendState_ = GetAndPushFile;
        break;
      case GetAndPushFile: {
        ZTResult r = PrepareSend_();
        // eSomeError is left out of the log; other errors are logged and the loop goes on.
        if (r.isError() && r.getCode() != ZTError::eSomeError) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
        break;
      }
      case WaitingForPushReply: HandlePushReply_(); break;
      case SendingFile: HandleSending_(); break;
      case WaitingForFinish: HandleSendFinished_(); break;
      default: break;
    }
  }
  if (receivingBit_) {
    std::lock_guard<std::recursive_mutex> lock(recvInfoMutex_);
    switch (recvState_) {
      case WaitingForInit:
        if (initialized_) recvState_ = WaitingForPush;
        break;
      case WaitingForPush: HandleWaitingForPush_(); break;
      case ReceivingFile: HandleRecvFile_(); break;
      case WaitingForFinish: HandleRecvFinish_(); break;
      case WaitingForRecvConfirm: HandleRecvConfirm_(); break;
      default: break;
    }
  }
  // Released before the wake, so that the next check is not turned away by busy_.
  busy_ = false;
  // A state that moved on is checked again at once instead of after the next 50 ms.
  if (sendState_ != sendBefore || recvState_ != recvBefore || GetSendQueueLength() != queuedBefore) wakeMain();
}
