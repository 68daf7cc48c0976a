/*
 * Links the file transfer plug-in to the session window and holds back work until a connection
 * exists. setup stores session and peer and fires connect_; initialize then finds the plug-in,
 * registers and sends the queued batches. Transfer events are stored per send cookie for the
 * window to drain, and told at once to the event observers. Questions to the user go to the UI
 * listeners instead, and the answers return through methods such as setTargetDirectory and
 * setOverWrite. lock() guards the state, while observerCallsMutex_ keeps the observer calls in
 * order.
 */
#include "customerui/session/CFileTransferUI.h"

#include <mutex>
#include <utility>

#include "runtime/core/ZTLog.h"

namespace {

constexpr const char16_t* kFileTransferPlugin = u"FILETRANSFER";

std::mutex gStandingMutex;
// Holds the standing observer strongly. The transfer objects keep weak references, so replacing it
// here also ends its calls from existing objects unless someone else owns it.
std::shared_ptr<IFileTransferUIEventObserver> gStanding;

std::shared_ptr<IFileTransferUIEventObserver> standingObserver() {
  std::lock_guard<std::mutex> lock(gStandingMutex);
  return gStanding;
}

}  // namespace

// Objects created later pick the observer up in their constructor; existing ones do not get the
// new one. Null means that new objects start without one.
void customerui::setStandingFileTransferObserver(std::shared_ptr<IFileTransferUIEventObserver> observer) {
  std::lock_guard<std::mutex> lock(gStandingMutex);
  gStanding = std::move(observer);
}

// Asking an event for the wrong kind of payload gives a warning and an empty container, not an
// error. getStatusInfo on an ePrepare event does that, for example, so callers should look at the
// kind first.
ZTContainer FileTransferUIEvent::typed(bool matches) const {
  if (matches) return payload_;
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Invalid File Transfer status (%d)",
        u"FileTransferUIEvent::typed()", kind_);
  return ZTContainer();
}

ZTContainer FileTransferUIEvent::getInitInfo() const { return typed(kind_ == FileTransferUIEventKind::ePrepare); }

ZTContainer FileTransferUIEvent::getStatusInfo() const { return typed(kind_ == FileTransferUIEventKind::eStatus); }

// Finished and cancelled transfers share this getter, as aborted and failed ones share
// getErrorInfo.
ZTContainer FileTransferUIEvent::getIdentityInfo() const {
  return typed(kind_ == FileTransferUIEventKind::eDone || kind_ == FileTransferUIEventKind::eCanceled);
}

ZTContainer FileTransferUIEvent::getErrorInfo() const {
  return typed(kind_ == FileTransferUIEventKind::eAborted || kind_ == FileTransferUIEventKind::eError);
}

CFileTransferUI::CFileTransferUI(IUIEventSink* sink, std::shared_ptr<ZTDynamicThreadPool> executor,
                                 customerui::PluginLookup lookup)
    : CFeatureNotificationSource(u"CFileTransferUI"),
      sink_(sink),
      listeners_(u"CFileTransferUI::_listeners", std::move(executor)),
      lookup_(std::move(lookup)) {
  if (auto standing = standingObserver()) observers_.push_back(std::move(standing));
}

CFileTransferUI::~CFileTransferUI() = default;

ZTResult CFileTransferUI::initialize() {
  ZTResult r;
  {
    ZTGuard<ZTMutex> guard(&lock());
    // Refused without a session index, and while a connection stands; reset ends the latter.
    if (sessionIndex_ == -1) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (connected_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    std::shared_ptr<IFileTransfer> transfer;
    r = customerui::findFeatureInterface(lookup_, kFileTransferPlugin, sessionIndex_, FileTransferIpc::kInterfaceId,
                                         transfer);
    if (!r.isError()) {
      r = transfer->registerListener(std::shared_ptr<IFileTransferListener>(shared_from_this(), this));
      if (r.isError()) r = ztResultAt(r, ZT_HERE);
    }
    if (!r.isError()) {
      // Pointer and flag are set together once the registration has succeeded, and reset clears
      // both. A non-null transfer_ therefore means a registered listener.
      transfer_ = transfer;
      connected_ = true;
      // Sent under the lock so that a later sendFiles cannot overtake the queued ones.
      for (const auto& files : pendingSends_) {
        int32_t cookie = 0;
        const ZTResult sent = transfer->sendFiles(files, peerId_, cookie);
        // A failing batch does not stop the ones behind it. Its error is added to the result while
        // the connection stays up, so an error from here need not mean that connecting failed.
        if (sent.isError()) r.appendResult(sent, ZT_HERE);
      }
      pendingSends_.clear();
    }
  }
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  return r;
}

ZTResult CFileTransferUI::takeEvents(FileTransferUIEvents& out) {
  ZTGuard<ZTMutex> guard(&lock());
  out = std::move(events_);
  // The moved-from map is cleared explicitly, since its content is not guaranteed.
  events_.clear();
  return ZTError::eNoError;
}

// Drains everything but hands out the last event of each cookie. If cookie 5 has prepare, status
// and done, the caller gets done and the other two are gone. The lock is taken inside takeEvents.
ZTResult CFileTransferUI::takeLatestEvents(FileTransferUILatestEvents& out) {
  out.clear();
  FileTransferUIEvents all;
  takeEvents(all);
  for (auto& [cookie, list] : all) {
    if (!list.empty()) out[cookie] = list.back();
  }
  return ZTError::eNoError;
}

int32_t CFileTransferUI::getPeerId() {
  ZTGuard<ZTMutex> guard(&lock());
  return peerId_;
}

int32_t CFileTransferUI::getSessionIndex() {
  ZTGuard<ZTMutex> guard(&lock());
  return sessionIndex_;
}

// Copies plug-in pointer and peer under one lock, so that they belong to the same connection.
// Callers use them after the lock is released, and their copy keeps the plug-in object alive if
// reset runs meanwhile.
ZTResult CFileTransferUI::connected(std::shared_ptr<IFileTransfer>& transfer, int32_t& peer) {
  ZTGuard<ZTMutex> guard(&lock());
  if (!transfer_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  transfer = transfer_;
  peer = peerId_;
  return ZTError::eNoError;
}

ZTResult CFileTransferUI::setTargetDirectory(const ZTString& folder, int32_t sendCookie) {
  std::shared_ptr<IFileTransfer> transfer;
  int32_t peer = 0;
  const ZTResult r = connected(transfer, peer);
  if (r.isError()) return r;
  // An empty folder means that the user chose none, so the transfer is cancelled. A failure of
  // that cancel is logged and the caller still gets eNoError.
  if (!folder.empty()) return transfer->setTargetDirectory(folder, peer, sendCookie);
  const ZTResult cancelled = transfer->cancelReceive(peer, sendCookie);
  if (cancelled.isError()) ztLogResultAt(ZTLogLevel::eWarning, cancelled, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CFileTransferUI::sendFiles(const std::list<ZTString>& files) {
  // The sink is called before the lock is taken, so it may call back into this object. Its result
  // is returned when the files are queued; with a connection the plug-in's result counts.
  ZTResult r = sink_ ? sink_->requestFileTransferEvent() : ZTResult(ZTError::eNoError);
  ZTGuard<ZTMutex> guard(&lock());
  // The lock is held from this test to the push or send. A batch therefore either joins the queue
  // before initialize empties it, or is sent directly after the queued ones.
  if (!transfer_) {
    pendingSends_.push_back(files);
    return r;
  }
  int32_t cookie = 0;
  return transfer_->sendFiles(files, peerId_, cookie);
}

ZTResult CFileTransferUI::setOverWrite(int32_t answer, int32_t sendCookie) {
  std::shared_ptr<IFileTransfer> transfer;
  int32_t peer = 0;
  const ZTResult r = connected(transfer, peer);
  return r.isError() ? r : transfer->setOverWrite(peer, answer, sendCookie);
}

ZTResult CFileTransferUI::cancelSend(int32_t sendCookie) {
  std::shared_ptr<IFileTransfer> transfer;
  int32_t peer = 0;
  const ZTResult r = connected(transfer, peer);
  return r.isError() ? r : transfer->cancelSend(peer, sendCookie);
}

ZTResult CFileTransferUI::cancelReceive(int32_t sendCookie) {
  std::shared_ptr<IFileTransfer> transfer;
  int32_t peer = 0;
  const ZTResult r = connected(transfer, peer);
  return r.isError() ? r : transfer->cancelReceive(peer, sendCookie);
}

ZTResult CFileTransferUI::addUIListener(const std::shared_ptr<IFileTransferUIListener>& listener) {
  return listeners_.registerListener(listener);
}

ZTResult CFileTransferUI::removeUIListener(const std::shared_ptr<IFileTransferUIListener>& listener) {
  return listeners_.removeListener(listener);
}

// Works once per session: the index must still be -1, and reset puts it back to that.
ZTResult CFileTransferUI::setup(int32_t sessionIndex, int32_t peerId) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    if (connected_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (sessionIndex_ != -1) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    sessionIndex_ = sessionIndex;
    peerId_ = peerId;
  }
  // Fired with the lock released, because an observer may call initialize, which takes it.
  return connect_.notify();
}

ZTResult CFileTransferUI::reset() {
  std::shared_ptr<IFileTransfer> transfer;
  bool wasConnected = false;
  {
    ZTGuard<ZTMutex> guard(&lock());
    transfer = std::move(transfer_);
    transfer_.reset();
    wasConnected = connected_;
    connected_ = false;
    // Allows the next setup, which refuses any other value.
    sessionIndex_ = -1;
    // The UI clears its whole list on the reset; older undrained events would come back as rows.
    events_.clear();
    // The reset is filed under cookie 0, so a window that drains events finds it in the same map
    // as the transfers' events.
    events_[0].push_back(std::make_shared<FileTransferUIEvent>(FileTransferUIEventKind::eReset, ZTContainer()));
  }
  // Unregistering happens outside the lock, and a failure is logged without stopping the reset:
  // observers and listeners are still told.
  if (wasConnected && transfer) {
    const ZTResult r = transfer->unregisterListener(std::shared_ptr<IFileTransferListener>(shared_from_this(), this));
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  }
  {
    // Where both mutexes are needed, this one comes first and lock() second, inside liveObservers.
    // record keeps the same order; taking them the other way round could deadlock.
    ZTGuard<ZTMutex> calls(&observerCallsMutex_);
    tell(liveObservers(), FileTransferUIEventKind::eReset, ZTContainer());
  }
  return notify();
}

ZTResult CFileTransferUI::addEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>& observer) {
  if (!observer) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&lock());
  // Adding a known observer again succeeds without a second entry, so it is still called once per
  // event.
  for (const auto& known : observers_)
    if (known.lock() == observer) return ZTError::eNoError;
  observers_.push_back(observer);
  return ZTError::eNoError;
}

ZTResult CFileTransferUI::removeEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>& observer) {
  ZTGuard<ZTMutex> guard(&lock());
  // Entries of dead observers are swept out as well. An unknown observer is no error.
  std::erase_if(observers_, [&](const auto& known) { return known.expired() || known.lock() == observer; });
  return ZTError::eNoError;
}

// The strong references keep the observers alive while they are called, and let tell run without
// lock(), so an observer may drain events from inside its call.
std::vector<std::shared_ptr<IFileTransferUIEventObserver>> CFileTransferUI::liveObservers() {
  std::vector<std::shared_ptr<IFileTransferUIEventObserver>> live;
  ZTGuard<ZTMutex> guard(&lock());
  for (const auto& observer : observers_)
    if (auto held = observer.lock()) live.push_back(std::move(held));
  return live;
}

void CFileTransferUI::tell(const std::vector<std::shared_ptr<IFileTransferUIEventObserver>>& observers, int32_t kind,
                           const ZTContainer& payload) {
  for (const auto& observer : observers) observer->fileTransferUIEvent(kind, payload);
}

// An event without a readable cookie is logged and still recorded and told.
ZTResult CFileTransferUI::record(int32_t kind, const ZTContainer& payload) {
  int32_t cookie = 0;
  const ZTResult read = payload.getInt32(u"SendCookie", cookie);
  if (read.isError()) ztLogResultAt(ZTLogLevel::eWarning, read, ZT_HERE);
  auto event = std::make_shared<FileTransferUIEvent>(kind, payload);
  {
    // The calls' own mutex keeps two recording threads' events in order for the observers.
    ZTGuard<ZTMutex> calls(&observerCallsMutex_);
    {
      ZTGuard<ZTMutex> guard(&lock());
      // Stored before the observers are told, so an observer that calls takeEvents can find the
      // event it is hearing about.
      events_[cookie].push_back(std::move(event));
    }
    tell(liveObservers(), kind, payload);
  }
  // Runs after both mutexes are released, so listeners can fetch the events at once.
  return notify();
}

// A question for the user, so it goes to the UI listeners alone: nothing is stored in events_ and
// no event observer is told. The plug-in gets eNoError at once, not the user's choice.
ZTResult CFileTransferUI::fileTransferSetDirectoryEvent(const ZTContainer& info) {
  listeners_.notify(&IFileTransferUIListener::requestTargetDirectoryEvent, info);
  return ZTError::eNoError;
}

// Takes the same path as the directory question. The user's decision goes back separately through
// setOverWrite, with the cookie that names the transfer.
ZTResult CFileTransferUI::fileTransferExistsEvent(const ZTContainer& info) {
  listeners_.notify(&IFileTransferUIListener::preExistingFileEvent, info);
  return ZTError::eNoError;
}
