#include "transfer/manager/DataPipeManager.h"

#include <algorithm>
#include <atomic>

#include "runtime/threads/ZTTask.h"
#include "transfer/pipe/MCDataPortalUnicastStream.h"
#include "transfer/records/FileTransferCommand.h"

using namespace datapipe;
namespace ftn = FileTransferNotification;

namespace {

class ManagerTask : public ZTTask {
 public:
  ManagerTask(const char16_t* name, std::weak_ptr<DataPipeManager> manager, int32_t cookie,
              std::function<void(DataPipeManager&, int32_t)> work)
      : ZTTask(name, 0), manager_(std::move(manager)), cookie_(cookie), work_(std::move(work)) {}
  ZTResult run(ZTThread*) override {
    // A task that outlives its manager does nothing.
    if (auto manager = manager_.lock()) work_(*manager, cookie_);
    return ZTError::eNoError;
  }

 private:
  std::weak_ptr<DataPipeManager> manager_;
  int32_t cookie_;
  std::function<void(DataPipeManager&, int32_t)> work_;
};

std::atomic<int32_t> gSendCookie{15};
std::atomic<int32_t> gJobId{10};

}  // namespace

int32_t DataPipeManager::nextSendCookie() { return ++gSendCookie; }
int32_t DataPipeManager::nextJobId() { return ++gJobId; }

DataPipeManager::DataPipeManager(const std::shared_ptr<IFileTransferEvents>& listener, std::shared_ptr<ZTThreadPool> pool)
    : listener_(listener), pool_(std::move(pool)) {}

DataPipeManager::~DataPipeManager() { shutdown(); }

ZTResult DataPipeManager::setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t localId,
                                     int32_t partnerId) {
  if (!session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  DP_LOG(ZTLogLevel::eDebug, u"DataPipeManager::setSession - localID <%d> otherID <%d>", localId, partnerId);
  session_ = session;
  localId_ = localId;
  partnerId_ = partnerId;
  return ZTError::eNoError;
}

std::u16string DataPipeManager::streamName(int32_t a, int32_t b) {
  const std::string name = "_FileTransfer_" + std::to_string(std::min(a, b)) + "_" + std::to_string(std::max(a, b));
  return std::u16string(name.begin(), name.end());
}

ZTResult DataPipeManager::queueTask(const char16_t* name, int32_t cookie, void (DataPipeManager::*work)(int32_t)) {
  auto task = std::make_shared<ManagerTask>(name, weak_from_this(), cookie,
                                            [work](DataPipeManager& m, int32_t c) { (m.*work)(c); });
  return pool_->addTask(task);
}

ZTResult DataPipeManager::openPipe() {
  auto task = std::make_shared<ManagerTask>(u"DataPipeManager::openPipe", weak_from_this(), 0,
                                            [](DataPipeManager& m, int32_t) { m.openPipeTask(); });
  return pool_->addTask(task);
}

void DataPipeManager::openPipeTask() {
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  const char16_t* fn = u"DataPipeManager::openPipe()";
  pipe_ = std::make_shared<JDataPipe>(u"FileTransfer");
  stream_ = std::make_shared<MCDataPortalUnicastStream>();
  ZTResult r = stream_->configure(session_, localId_, partnerId_);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
    return;
  }
  DP_LOG(ZTLogLevel::eDebug, u"%s stream %s", fn, streamName(localId_, partnerId_).c_str());
  pipe_->SetStream(stream_);
  pipe_->AddListener(this);
  r = pipe_->OpenPipe(false);
  if (r.isError()) {
    CFileDescriptor d = describe(nullptr, nullptr);
    notifyError(d.toXml(), kSending, 0, 2);
    DP_LOG(ZTLogLevel::eError, u"%s - Failed to establish connection with <%d>", fn, partnerId_);
    closePipe();
  }
}

ZTResult DataPipeManager::sendPipeCommand(uint8_t code, const ZTString& payload) {
  std::shared_ptr<JDataPipe> pipe;
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    pipe = pipe_;
  }
  if (!pipe) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTMemBlockPtr frame;
  ZTResult r = ftcmd::buildCommand(code, payload, frame);
  if (r.isError()) return r;
  return pipe->SendFrame(frame);
}

ZTResult DataPipeManager::sendHello() { return sendPipeCommand(ftcmd::kHello, ZTString(localId_, 10)); }

ZTResult DataPipeManager::abortTransfers(bool notifyPeer) {
  std::shared_ptr<JDataPipe> pipe;
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    pipe = pipe_;
  }
  if (pipe) {
    pipe->CancelSend(true);
    pipe->CancelRecv(true);
  }
  if (notifyPeer) {
    ZTResult r = sendPipeCommand(ftcmd::kAbort, ZTString(localId_, 10));
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

bool DataPipeManager::closePipe() {
  std::shared_ptr<JDataPipe> pipe;
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    pipe.swap(pipe_);
  }
  if (pipe) {
    pipe->ClosePipe(true);
    pipe->RemoveListener(this);
    pipe.reset();
  }
  setReady(false);
  return true;
}

void DataPipeManager::shutdown() {
  if (stream_) stream_->close();
  closePipe();
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  itemFolders_.clear();
  setReady(false);
}

void DataPipeManager::setReady(bool ready) {
  std::lock_guard<std::mutex> lock(readyMutex_);
  ready_ = ready;
  readyEvent_.notify_all();
}

ZTResult DataPipeManager::waitOnPipeReady(int32_t ms) {
  std::unique_lock<std::mutex> lock(readyMutex_);
  if (!readyEvent_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ready_; }))
    return ztErrorAt(ZTError::eTimeout, ZT_HERE);
  lock.unlock();
  std::lock_guard<std::recursive_mutex> guard(dataPipeMutex_);
  return pipe_ ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eNullPointer, ZT_HERE);
}

ZTResult DataPipeManager::getTimeSinceActivity(uint32_t& seconds) {
  std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
  if (!pipe_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  seconds = pipe_->GetIdleSeconds();
  return ZTError::eNoError;
}

ZTResult DataPipeManager::handlePipeNotification(const PipeNotice& notice) {
  ZTResult r;
  if (notice.type == PipeNotice::ePipeEvent && notice.event) r = handlePipeEvent_(*notice.event);
  else if (notice.type == PipeNotice::eUnhandledMessage) r = handlePipeCommand_(notice.command, notice.payload);
  if (r.isError() && r.getCode() != ZTError::eSomeError) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult DataPipeManager::handlePipeEvent_(const ZTPipeEvent& event) {
  const char16_t* fn = u"DataPipeManager::handlePipeEvent_()";
  switch (event.code) {
    case DPX_READY:
      DP_LOG(ZTLogLevel::eDebug, u"%s - DPX_READY DataPipe is now ready", fn);
      setReady(true);
      return ZTError::eNoError;
    case DPX_STARTED:
      if (event.object)
        DP_LOG(ZTLogLevel::eInfo, u"%s - DPX_STARTED File - [%s] job[%d] batch[%d]", fn, event.object->FilePath().c_str(),
               event.object->ObjectId(), event.object->BatchId());
      return ZTError::eNoError;
    case DPX_ABORTED:
      DP_LOG(ZTLogLevel::eDebug, u"DPX_ABORTED - which <%d>, <%s>", event.side, event.data[0] ? u"local" : u"remote");
      return ZTError::eNoError;
    case DPX_FAILED: onFailed(event); return ZTError::eNoError;
    case DPX_PEER_FAILED: return ZTError::eNoError;
    case DPX_STATUS:
    case DPX_DONE:
    case DPX_RECEIVE_REQUEST:
    case DPX_REJECTED:
    case DPX_PUSH_PENDING:
      if (!event.object) {
        DP_LOG(ZTLogLevel::eWarning, u"%s - event %d - transfer object invalid", fn, event.code);
        return ZTError::eNoError;
      }
      if (event.object->IsMemory()) {
        if (event.code == DPX_RECEIVE_REQUEST && event.pipe) event.pipe->AcceptPushRequest(true, true, 0);
        return ZTError::eNoError;
      }
      if (event.object->Role() == JTransferObject::eSender) handleSendEvent(event);
      else handleReceiveEvent(event);
      return ZTError::eNoError;
    default: return ZTError::eSomeError;
  }
}

void DataPipeManager::onFailed(const ZTPipeEvent& event) {
  // The pipe's own cancels would take its locks in the other order: they run as a task.
  auto task = std::make_shared<ManagerTask>(u"DataPipeManager::abortTransfers", weak_from_this(), 0,
                                            [](DataPipeManager& m, int32_t) { m.abortTransfers(false); });
  pool_->addTask(task);
  const bool file = event.object && !event.object->IsMemory();
  const bool receiving = event.object && event.object->Role() == JTransferObject::eReceiver;
  const int32_t cookie = file ? static_cast<int32_t>(event.object->BatchId()) : 0;
  CFileDescriptor d = describe(nullptr, nullptr);
  if (file) {
    const ZTString path = event.object->FilePath();
    d.setAbsName(path);
    d.setCookie(cookie);
    d.setBool(u"Receiver", !receiving);
  }
  const int32_t type = event.data[0] == uint32_t(ZTError::eBadFormat) ? 0 : (receiving || !event.object) ? 4 : 1;
  d.setInt32(u"ErrorCode", type);
  const int32_t side = event.object && event.object->Role() == JTransferObject::eSender ? kSending : kReceiving;
  notifyError(d.toXml(), side, cookie, type);
  sendPipeCommand(ftcmd::kError, d.toXml());
}

void DataPipeManager::onError76(const ZTString& payload) {
  CFileDescriptor d;
  d.fromXml(payload.c_str());
  ZTString name = d.getAbsName();
  const int32_t cut = name.length();
  const char16_t* text = name.c_str();
  for (int32_t i = cut - 1; i >= 0; --i)
    if (text[i] == u'\\') {
      name = ZTString(text + i + 1);
      break;
    }
  if (d.isMember(u"ABSNAME") == ZTError::eNoError) d.setAbsName(name);
  int32_t code = -1;
  if (d.getInt32(u"ErrorCode", code).isError()) code = -1;
  bool receiver = false;
  if (d.getBool(u"Receiver", receiver).isError()) receiver = false;
  d.setInt32(u"PartnerID", partnerId_);
  notifyError(d.toXml(), receiver ? kReceiving : kSending, d.getCookie(), code);
}

ZTResult DataPipeManager::handlePipeCommand_(uint8_t code, const ZTMemBlockPtr& data) {
  DP_LOG(ZTLogLevel::eDebug, u"%s -- cmd[%d], dataSize[%d]", u"DataPipeManager::handlePipeCommand_()", code,
         data ? static_cast<int32_t>(data->size()) : 0);
  ZTString payload;
  if (code >= 64 && data && data->size() > 0) {
    ZTResult r = ftcmd::readPayload(data, payload);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  std::shared_ptr<JDataPipe> pipe;
  {
    std::lock_guard<std::recursive_mutex> lock(dataPipeMutex_);
    pipe = pipe_;
  }
  if (!pipe) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  switch (code) {
    case ftcmd::kAbort:
      pipe->CancelSend(true);
      pipe->CancelRecv(true);
      notifyAborted();
      return sendPipeCommand(ftcmd::kAbortAnswer, ZTString(localId_, 10));
    case ftcmd::kAbortAnswer: notifyAborted(); return ZTError::eNoError;
    case ftcmd::kHello:
      sendPipeCommand(ftcmd::kHelloAnswer, ZTString(localId_, 10));
      setReady(true);
      return ZTError::eNoError;
    case ftcmd::kHelloAnswer: setReady(true); return ZTError::eNoError;
    case ftcmd::kError: onError76(payload); return ZTError::eNoError;
    case eCmdInit: return pipe->IsInitialized() ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eSomeError);
    default: break;
  }
  bool handled = false;
  ZTResult r = handleSendCommand(code, payload, handled);
  if (!handled) r = handleReceiveCommand(code, payload, handled);
  if (!handled) return ZTError::eSomeError;
  return r;
}
