#include "combined/app/CFileTransferPlugin.h"

#include "combined/app/PluginSides.h"
#include "ipc/screenshare/ActivitySubjectExIpc.h"

namespace {

// Hands the core's notifications to a listener of the binding, one to one.
class FileTransferListenerEvents : public IFileTransferEvents {
 public:
  explicit FileTransferListenerEvents(std::shared_ptr<IFileTransferListener> listener) : listener_(std::move(listener)) {}
  ZTResult fileTransferSetDirectoryEvent(const ZTContainer& i) override {
    return listener_->fileTransferSetDirectoryEvent(i);
  }
  ZTResult fileTransferAbortedEvent(const ZTContainer& i) override { return listener_->fileTransferAbortedEvent(i); }
  ZTResult fileTransferErrorEvent(const ZTContainer& i) override { return listener_->fileTransferErrorEvent(i); }
  ZTResult fileTransferCanceledEvent(const ZTContainer& i) override { return listener_->fileTransferCanceledEvent(i); }
  ZTResult fileTransferDoneEvent(const ZTContainer& i) override { return listener_->fileTransferDoneEvent(i); }
  ZTResult fileTransferStatusEvent(const ZTContainer& i) override { return listener_->fileTransferStatusEvent(i); }
  ZTResult fileTransferPrepareEvent(const ZTContainer& i) override { return listener_->fileTransferPrepareEvent(i); }
  ZTResult fileTransferExistsEvent(const ZTContainer& i) override { return listener_->fileTransferExistsEvent(i); }

 private:
  std::shared_ptr<IFileTransferListener> listener_;
};

}  // namespace

CFileTransferPlugin::CFileTransferPlugin()
    : pool_(std::make_shared<ZTThreadPool>(u"CFileTransferPlugin", 4, 8)),
      core_(std::make_shared<CFileTransferCore>(pool_)),
      control_(*core_),
      transfer_(*core_),
      activity_(*core_) {}

// The core goes first: its managers' work still runs on the pool.
CFileTransferPlugin::~CFileTransferPlugin() { core_.reset(); }

ZTResult CFileTransferPlugin::queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) {
  out.reset();
  if (interfaceId == FileTransferControlIpc::kInterfaceId) {
    // Logs when the binding's server factory was not registered.
    (void)gFileTransferControlIpcFactories.serverInterfaceId();
    out = std::shared_ptr<IFileTransferControl>(shared_from_this(), &control_);
    return ZTError::eNoError;
  }
  if (interfaceId == FileTransferIpc::kInterfaceId) {
    (void)gFileTransferIpcFactories.serverInterfaceId();
    out = std::shared_ptr<IFileTransfer>(shared_from_this(), &transfer_);
    return ZTError::eNoError;
  }
  if (interfaceId == ActivitySubjectExIpc::kInterfaceId) {
    (void)gActivitySubjectExIpcFactories.serverInterfaceId();
    out = std::shared_ptr<IActivitySubjectEx>(shared_from_this(), &activity_);
    return ZTError::eNoError;
  }
  return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
}

ZTResult CFileTransferPlugin::Control::initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  return sideForwarded(core_.initialize(session), ZT_HERE);
}
ZTResult CFileTransferPlugin::Control::connectTo(int32_t participantId) {
  return sideForwarded(core_.connectTo(participantId), ZT_HERE);
}
ZTResult CFileTransferPlugin::Control::participantLeft(int32_t participantId) {
  return sideForwarded(core_.participantLeft(participantId), ZT_HERE);
}

ZTResult CFileTransferPlugin::ActivitySubject::getTimeSinceActivity(int32_t& seconds) {
  return sideForwarded(core_.getTimeSinceActivity(seconds), ZT_HERE);
}

ZTResult CFileTransferPlugin::Transfer::sendFiles(const std::list<ZTString>& files, int32_t participantId,
                                                  int32_t& sendCookie) {
  return sideForwarded(core_.sendFiles(files, participantId, sendCookie), ZT_HERE);
}
ZTResult CFileTransferPlugin::Transfer::setTargetDirectory(const ZTString& directory, int32_t participantId,
                                                           int32_t sendCookie) {
  return sideForwarded(core_.setTargetDirectory(directory, participantId, sendCookie), ZT_HERE);
}
ZTResult CFileTransferPlugin::Transfer::setOverWrite(int32_t participantId, int32_t overwrite, int32_t sendCookie) {
  return sideForwarded(core_.setOverWrite(participantId, overwrite, sendCookie), ZT_HERE);
}
ZTResult CFileTransferPlugin::Transfer::abortTransfer(bool notifyPeer) {
  return sideForwarded(core_.abortTransfer(notifyPeer), ZT_HERE);
}
ZTResult CFileTransferPlugin::Transfer::cancelSend(int32_t participantId, int32_t sendCookie) {
  return sideForwarded(core_.cancelSend(participantId, sendCookie), ZT_HERE);
}
ZTResult CFileTransferPlugin::Transfer::cancelReceive(int32_t participantId, int32_t sendCookie) {
  return sideForwarded(core_.cancelReceive(participantId, sendCookie), ZT_HERE);
}

ZTResult CFileTransferPlugin::Transfer::registerListener(const std::shared_ptr<IFileTransferListener>& listener) {
  if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::mutex> lock(listenersMutex_);
  if (listeners_.count(listener) != 0) return ztErrorAt(ZTError::eExists, ZT_HERE);
  auto events = std::make_shared<FileTransferListenerEvents>(listener);
  const ZTResult r = core_.registerListener(events);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  listeners_.emplace(listener, std::move(events));
  return r;
}

ZTResult CFileTransferPlugin::Transfer::unregisterListener(const std::shared_ptr<IFileTransferListener>& listener) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  const auto it = listeners_.find(listener);
  if (it == listeners_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  const std::shared_ptr<IFileTransferEvents> events = it->second;
  listeners_.erase(it);
  return sideForwarded(core_.unregisterListener(events), ZT_HERE);
}
