#include "transfer/plugin/CFileTransferCore.h"

#include <algorithm>
#include <climits>

#include "runtime/threads/ZTTask.h"

namespace {

class CallbackTask : public ZTTask {
 public:
  explicit CallbackTask(std::function<void()> work) : ZTTask(u"Callback", 0), work_(std::move(work)) {}
  ZTResult run(ZTThread*) override {
    work_();
    return ZTError::eNoError;
  }

 private:
  std::function<void()> work_;
};

}  // namespace

// The listeners, and the deliveries to them on the pool.
class CFileTransferCore::Relay : public IFileTransferEvents {
 public:
  // The pool is the core's: a relay still held by a manager's report does not keep it.
  explicit Relay(const std::shared_ptr<ZTThreadPool>& pool) : pool_(pool) {}

  ZTResult registerListener(const std::shared_ptr<IFileTransferEvents>& listener) {
    if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
      return ztErrorAt(ZTError::eExists, ZT_HERE);
    listeners_.push_back(listener);
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IFileTransferEvents>& listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    listeners_.erase(it);
    return ZTError::eNoError;
  }

  ZTResult fileTransferSetDirectoryEvent(const ZTContainer& i) override {
    return deliver(&IFileTransferEvents::fileTransferSetDirectoryEvent, i);
  }
  ZTResult fileTransferAbortedEvent(const ZTContainer& i) override {
    return deliver(&IFileTransferEvents::fileTransferAbortedEvent, i);
  }
  ZTResult fileTransferErrorEvent(const ZTContainer& i) override {
    return deliver(&IFileTransferEvents::fileTransferErrorEvent, i);
  }
  ZTResult fileTransferCanceledEvent(const ZTContainer& i) override {
    return deliver(&IFileTransferEvents::fileTransferCanceledEvent, i);
  }
  ZTResult fileTransferDoneEvent(const ZTContainer& i) override {
    return deliver(&IFileTransferEvents::fileTransferDoneEvent, i);
  }
  ZTResult fileTransferStatusEvent(const ZTContainer& i) override {
    return deliver(&IFileTransferEvents::fileTransferStatusEvent, i);
  }
  ZTResult fileTransferPrepareEvent(const ZTContainer& i) override {
    return deliver(&IFileTransferEvents::fileTransferPrepareEvent, i);
  }
  ZTResult fileTransferExistsEvent(const ZTContainer& i) override {
    return deliver(&IFileTransferEvents::fileTransferExistsEvent, i);
  }

 private:
  using Delivery = ZTResult (IFileTransferEvents::*)(const ZTContainer&);
  ZTResult deliver(Delivery operation, const ZTContainer& info) {
    const std::shared_ptr<ZTThreadPool> pool = pool_.lock();
    if (!pool) return ZTError::eNoError;
    std::vector<std::shared_ptr<IFileTransferEvents>> listeners;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listeners = listeners_;
    }
    for (auto& listener : listeners) {
      auto copy = std::make_shared<ZTContainer>(info);
      pool->addTask(std::make_shared<CallbackTask>([listener, copy, operation] { ((*listener).*operation)(*copy); }));
    }
    return ZTError::eNoError;
  }

  std::weak_ptr<ZTThreadPool> pool_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<IFileTransferEvents>> listeners_;
};

CFileTransferCore::CFileTransferCore(std::shared_ptr<ZTThreadPool> pool)
    : pool_(std::move(pool)), relay_(std::make_shared<Relay>(pool_)) {}

CFileTransferCore::~CFileTransferCore() {
  DP_LOG(ZTLogLevel::eDebug, u"%s", u"CFileTransferPlugin::~CFileTransferPlugin()");
  std::map<int32_t, std::shared_ptr<DataPipeManager>> managers;
  {
    std::lock_guard<std::recursive_mutex> lock(pipeMgrMutex_);
    managers.swap(managers_);
  }
  for (auto& [id, manager] : managers) manager->shutdown();
}

ZTResult CFileTransferCore::initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  if (!session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(pipeMgrMutex_);
  session_ = session;
  ZTResult r = session->getParticipantId(localId_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CFileTransferCore::connectTo(int32_t participantId) {
  std::lock_guard<std::recursive_mutex> lock(pipeMgrMutex_);
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto it = managers_.find(participantId);
  if (it != managers_.end()) {
    ZTResult r = it->second->sendHello();
    return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
  }
  auto manager = std::make_shared<DataPipeManager>(relay_, pool_);
  ZTResult r = manager->setSession(session_, localId_, participantId);
  if (!r.isError()) r = manager->openPipe();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  managers_[participantId] = manager;
  return ZTError::eNoError;
}

ZTResult CFileTransferCore::participantLeft(int32_t participantId) {
  // All under the manager mutex: the manager is aborted and gone (its stream and pipe shut by
  // its destruction) before a new `connectTo` for the participant can build the next one on the
  // same stream, and no `abortTransfer` runs while it is out of the map but still moving data.
  std::lock_guard<std::recursive_mutex> lock(pipeMgrMutex_);
  auto it = managers_.find(participantId);
  if (it == managers_.end()) return ZTError::eNoError;
  it->second->abortTransfers(false);
  managers_.erase(it);
  return ZTError::eNoError;
}

ZTResult CFileTransferCore::withManager(int32_t participantId, const std::function<ZTResult(DataPipeManager&)>& work) {
  std::lock_guard<std::recursive_mutex> lock(pipeMgrMutex_);
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto it = managers_.find(participantId);
  if (it == managers_.end()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = work(*it->second);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult CFileTransferCore::sendFiles(const std::list<ZTString>& files, int32_t participantId, int32_t& sendCookie) {
  return withManager(participantId, [&](DataPipeManager& m) { return m.sendFiles(files, sendCookie); });
}

ZTResult CFileTransferCore::setTargetDirectory(const ZTString& directory, int32_t participantId, int32_t sendCookie) {
  return withManager(participantId, [&](DataPipeManager& m) { return m.setTargetDirectory(directory, sendCookie); });
}

ZTResult CFileTransferCore::setOverWrite(int32_t participantId, int32_t overwrite, int32_t sendCookie) {
  return withManager(participantId, [&](DataPipeManager& m) { return m.setOverWrite(overwrite, sendCookie); });
}

ZTResult CFileTransferCore::cancelSend(int32_t participantId, int32_t sendCookie) {
  return withManager(participantId, [&](DataPipeManager& m) { return m.cancelSend(sendCookie); });
}

ZTResult CFileTransferCore::cancelReceive(int32_t participantId, int32_t sendCookie) {
  return withManager(participantId, [&](DataPipeManager& m) { return m.cancelReceive(sendCookie); });
}

ZTResult CFileTransferCore::abortTransfer(bool notifyPeer) {
  std::lock_guard<std::recursive_mutex> lock(pipeMgrMutex_);
  // Success is 2000 like every other answer (an empty result, code 0, read as no error only by
  // accident of its sign).
  ZTResult merged = ZTError::eNoError;
  for (auto& [id, manager] : managers_) {
    ZTResult r = manager->abortTransfers(notifyPeer);
    if (r.isError()) {
      DP_LOG(ZTLogLevel::eError, u"%s - failed for <%d>", u"CFileTransferPlugin::abortTransfer()", id);
      merged = r;
    }
  }
  return merged;
}

ZTResult CFileTransferCore::registerListener(const std::shared_ptr<IFileTransferEvents>& listener) {
  return relay_->registerListener(listener);
}

ZTResult CFileTransferCore::unregisterListener(const std::shared_ptr<IFileTransferEvents>& listener) {
  return relay_->unregisterListener(listener);
}

ZTResult CFileTransferCore::getTimeSinceActivity(int32_t& seconds) {
  std::lock_guard<std::recursive_mutex> lock(pipeMgrMutex_);
  seconds = INT_MAX;
  for (auto& [id, manager] : managers_) {
    uint32_t idle = 0;
    if (!manager->getTimeSinceActivity(idle).isError()) seconds = std::min<int64_t>(seconds, idle);
  }
  return ZTError::eNoError;
}

size_t CFileTransferCore::managerCount() {
  std::lock_guard<std::recursive_mutex> lock(pipeMgrMutex_);
  return managers_.size();
}

ZTResult CFileTransferCore::fileTransferSetDirectoryEvent(const ZTContainer& i) {
  return relay_->fileTransferSetDirectoryEvent(i);
}
ZTResult CFileTransferCore::fileTransferAbortedEvent(const ZTContainer& i) { return relay_->fileTransferAbortedEvent(i); }
ZTResult CFileTransferCore::fileTransferErrorEvent(const ZTContainer& i) { return relay_->fileTransferErrorEvent(i); }
ZTResult CFileTransferCore::fileTransferCanceledEvent(const ZTContainer& i) { return relay_->fileTransferCanceledEvent(i); }
ZTResult CFileTransferCore::fileTransferDoneEvent(const ZTContainer& i) { return relay_->fileTransferDoneEvent(i); }
ZTResult CFileTransferCore::fileTransferStatusEvent(const ZTContainer& i) { return relay_->fileTransferStatusEvent(i); }
ZTResult CFileTransferCore::fileTransferPrepareEvent(const ZTContainer& i) { return relay_->fileTransferPrepareEvent(i); }
ZTResult CFileTransferCore::fileTransferExistsEvent(const ZTContainer& i) { return relay_->fileTransferExistsEvent(i); }
