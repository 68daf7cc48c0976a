// CFileTransferUI: the session UI's end of file transfer. It registers with the FILETRANSFER
// plug-in of its session as that plug-in's listener, records the plug-in's progress events per
// transfer for the UI thread to drain, hands the two questions for the customer (target folder,
// existing file) to its UI listeners, and carries the customer's commands back.
//
// Every event of a transfer is kept, in arrival order, until the UI drains them all at once: a
// transfer prepared and finished between two drains shows both steps.
//
// Threads: plug-in events arrive on inter-process threads; the UI calls on the UI thread; setup
// and reset come from the plug-in's threads. One lock guards the fields; the notification, the
// UI listeners and the event sink are called after it is released.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "customerui/session/FeatureNotificationSource.h"
#include "customerui/session/FeaturePluginLookup.h"
#include "customerui/session/IUIEventSink.h"
#include "ipc/customer/FileTransferIpc.h"
#include "processes/listeners/ListenersManagerBase.h"
#include "runtime/sync/ZTMutex.h"
#include "uilib/events/INotificationSource.h"

namespace FileTransferUIEventKind {
inline constexpr int32_t ePrepare = 0;
inline constexpr int32_t eStatus = 1;
inline constexpr int32_t eDone = 2;
inline constexpr int32_t eCanceled = 3;
inline constexpr int32_t eAborted = 4;
inline constexpr int32_t eError = 5;
// The adapter's own reset: the UI clears its list.
inline constexpr int32_t eReset = 6;
}  // namespace FileTransferUIEventKind

// One recorded event: its kind and a copy of its payload.
class FileTransferUIEvent {
 public:
  FileTransferUIEvent(int32_t kind, const ZTContainer& payload) : kind_(kind), payload_(payload) {}
  int32_t getKind() const { return kind_; }
  const ZTContainer& getPayload() const { return payload_; }
  // The payload when the kind carries that record (prepare; status; done and cancelled; aborted
  // and error), else an empty record and a warning.
  ZTContainer getInitInfo() const;
  ZTContainer getStatusInfo() const;
  ZTContainer getIdentityInfo() const;
  ZTContainer getErrorInfo() const;

 private:
  ZTContainer typed(bool matches) const;
  int32_t kind_;
  ZTContainer payload_;
};

using FileTransferUIEventPtr = std::shared_ptr<FileTransferUIEvent>;
// Per send cookie, every event since the last drain in arrival order (the reset under key 0).
using FileTransferUIEvents = std::unordered_map<int32_t, std::vector<FileTransferUIEventPtr>>;
using FileTransferUILatestEvents = std::unordered_map<int32_t, FileTransferUIEventPtr>;

class IFileTransferUIListener {
 public:
  virtual ~IFileTransferUIListener() = default;
  virtual ZTResult requestTargetDirectoryEvent(const ZTContainer& info) = 0;
  virtual ZTResult preExistingFileEvent(const ZTContainer& info) = 0;
};

// Hears each event as it is recorded, in arrival order, beside the UI's drain (automation
// follows transfers so). Called on the recording thread with no lock held.
class IFileTransferUIEventObserver {
 public:
  virtual ~IFileTransferUIEventObserver() = default;
  virtual void fileTransferUIEvent(int32_t kind, const ZTContainer& payload) = 0;
};

namespace customerui {
// The observer that every file-transfer UI made from now on starts with (the automation's, which
// so hears a session's transfers from the session's start, before anyone asks it); kept until it
// is replaced, none by default.
void setStandingFileTransferObserver(std::shared_ptr<IFileTransferUIEventObserver> observer);
}  // namespace customerui

class IFileTransferUI {
 public:
  using Listener = std::shared_ptr<uilib::INotificationListener>;
  virtual ~IFileTransferUI() = default;
  virtual ZTResult addListener(Listener listener) = 0;
  virtual ZTResult removeListener(Listener listener) = 0;
  // Connects to the session's FILETRANSFER plug-in and sends the queued file lists.
  virtual ZTResult initialize() = 0;
  virtual ZTResult addConnectObserver(Listener listener) = 0;
  virtual ZTResult removeConnectObserver(Listener listener) = 0;
  // Every recorded event, emptying the record.
  virtual ZTResult takeEvents(FileTransferUIEvents& out) = 0;
  // The newest event of each transfer, emptying the record.
  virtual ZTResult takeLatestEvents(FileTransferUILatestEvents& out) = 0;
  virtual int32_t getPeerId() = 0;
  virtual int32_t getSessionIndex() = 0;
  // The following need the connection (2021 before): an empty folder declines the transfer.
  virtual ZTResult setTargetDirectory(const ZTString& folder, int32_t sendCookie) = 0;
  // Queued until the connection when made before it.
  virtual ZTResult sendFiles(const std::list<ZTString>& files) = 0;
  virtual ZTResult setOverWrite(int32_t answer, int32_t sendCookie) = 0;
  virtual ZTResult cancelSend(int32_t sendCookie) = 0;
  virtual ZTResult cancelReceive(int32_t sendCookie) = 0;
  virtual ZTResult addUIListener(const std::shared_ptr<IFileTransferUIListener>& listener) = 0;
  virtual ZTResult removeUIListener(const std::shared_ptr<IFileTransferUIListener>& listener) = 0;
  // Held weakly; one observer is added once.
  virtual ZTResult addEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>& observer) = 0;
  virtual ZTResult removeEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>& observer) = 0;
};

class CFileTransferUI : public customerui::CFeatureNotificationSource,
                        public IFileTransferUI,
                        public CRemotableObject<IFileTransferListener>,
                        public std::enable_shared_from_this<CFileTransferUI> {
 public:
  CFileTransferUI(IUIEventSink* sink, std::shared_ptr<ZTDynamicThreadPool> executor,
                  customerui::PluginLookup lookup = customerui::processPluginLookup());
  ~CFileTransferUI() override;

  void* getEventObject() override { return static_cast<IFileTransferUI*>(this); }

  ZTResult addListener(Listener listener) override { return CNotificationSource::addListener(std::move(listener)); }
  ZTResult removeListener(Listener listener) override {
    return CNotificationSource::removeListener(std::move(listener));
  }
  ZTResult initialize() override;
  ZTResult addConnectObserver(Listener listener) override { return connect_.addListener(std::move(listener)); }
  ZTResult removeConnectObserver(Listener listener) override { return connect_.removeListener(std::move(listener)); }
  ZTResult takeEvents(FileTransferUIEvents& out) override;
  ZTResult takeLatestEvents(FileTransferUILatestEvents& out) override;
  int32_t getPeerId() override;
  int32_t getSessionIndex() override;
  ZTResult setTargetDirectory(const ZTString& folder, int32_t sendCookie) override;
  ZTResult sendFiles(const std::list<ZTString>& files) override;
  ZTResult setOverWrite(int32_t answer, int32_t sendCookie) override;
  ZTResult cancelSend(int32_t sendCookie) override;
  ZTResult cancelReceive(int32_t sendCookie) override;
  ZTResult addUIListener(const std::shared_ptr<IFileTransferUIListener>& listener) override;
  ZTResult removeUIListener(const std::shared_ptr<IFileTransferUIListener>& listener) override;
  ZTResult addEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>& observer) override;
  ZTResult removeEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>& observer) override;

  // Used by the plug-in: the session and the expert (2021 when set already or connected; fires
  // the connect observers), and the reset that unregisters and tells the UI to clear its list.
  ZTResult setup(int32_t sessionIndex, int32_t peerId);
  ZTResult reset();

  // IFileTransferListener.
  ZTResult fileTransferSetDirectoryEvent(const ZTContainer& info) override;
  ZTResult fileTransferAbortedEvent(const ZTContainer& info) override { return record(FileTransferUIEventKind::eAborted, info); }
  ZTResult fileTransferErrorEvent(const ZTContainer& info) override { return record(FileTransferUIEventKind::eError, info); }
  ZTResult fileTransferCanceledEvent(const ZTContainer& info) override { return record(FileTransferUIEventKind::eCanceled, info); }
  ZTResult fileTransferDoneEvent(const ZTContainer& info) override { return record(FileTransferUIEventKind::eDone, info); }
  ZTResult fileTransferStatusEvent(const ZTContainer& info) override { return record(FileTransferUIEventKind::eStatus, info); }
  ZTResult fileTransferPrepareEvent(const ZTContainer& info) override { return record(FileTransferUIEventKind::ePrepare, info); }
  ZTResult fileTransferExistsEvent(const ZTContainer& info) override;

 private:
  ZTResult record(int32_t kind, const ZTContainer& payload);
  // The live observers, taken under the lock.
  std::vector<std::shared_ptr<IFileTransferUIEventObserver>> liveObservers();
  static void tell(const std::vector<std::shared_ptr<IFileTransferUIEventObserver>>& observers, int32_t kind,
                   const ZTContainer& payload);
  // The plug-in's interface and the peer, or 2021 before the connection.
  ZTResult connected(std::shared_ptr<IFileTransfer>& transfer, int32_t& peer);

  int32_t peerId_ = 0;
  bool connected_ = false;
  std::shared_ptr<IFileTransfer> transfer_;
  std::vector<std::list<ZTString>> pendingSends_;
  FileTransferUIEvents events_;
  IUIEventSink* sink_;
  ListenersManagerBase<IFileTransferUIListener> listeners_;
  int32_t sessionIndex_ = -1;
  customerui::CChangeNotificationSource connect_;
  customerui::PluginLookup lookup_;
  std::vector<std::weak_ptr<IFileTransferUIEventObserver>> observers_;
  // Orders the observers' calls as the events were recorded.
  ZTMutex observerCallsMutex_{u"CFileTransferUI::_observerCallsMutex"};
};
