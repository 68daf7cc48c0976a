// CDiagnosticsServerUI: the session UI's end of remote diagnostics. It registers with the
// DIAGNOSTICS plug-in of its session as that plug-in's listener, queues the expert's requests
// for the UI thread, keeps the result blocks the plug-in shows, and carries the customer's
// answer back.
//
// Nothing is collected without the customer's yes: the UI takes each queued request with
// getNextRequest and answers it with answerRequest after asking (CDiagnosticsConsent).
//
// Threads: listener events arrive on inter-process threads, UI calls on the UI thread; one lock
// (the notification source's) guards every field, and nothing is fired or called out while it
// is held.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "customerui/session/FeatureNotificationSource.h"
#include "customerui/session/FeaturePluginLookup.h"
#include "ipc/customer/DiagnosticsIpc.h"
#include "runtime/core/ZTMemBlock.h"
#include "uilib/events/INotificationSource.h"

class IDiagnosticsServerUI {
 public:
  using Listener = std::shared_ptr<uilib::INotificationListener>;
  virtual ~IDiagnosticsServerUI() = default;
  virtual ZTResult addListener(Listener listener) = 0;
  virtual ZTResult removeListener(Listener listener) = 0;
  // Connects to the session's DIAGNOSTICS plug-in: 2021 before the session index is set.
  virtual ZTResult initialize() = 0;
  virtual ZTResult addIndexObserver(Listener listener) = 0;
  virtual ZTResult removeIndexObserver(Listener listener) = 0;
  // Every block shown since the last reset, in arrival order.
  virtual ZTResult getResults(std::vector<ZTMemBlock>& out) = 0;
  // The blocks not taken yet; the list is emptied.
  virtual ZTResult takeNewResults(std::vector<ZTMemBlock>& out) = 0;
  // gather true collects and sends the report ("ReqGatherAndSend"), false declines ("ReqCancel").
  virtual ZTResult answerRequest(int64_t requestTimeStamp, bool gather) = 0;
  // The oldest waiting request, taken out of the queue; 2008 when none waits.
  virtual ZTResult getNextRequest(int64_t& requestTimeStamp) = 0;
  virtual ZTResult addRequestObserver(Listener listener) = 0;
  virtual ZTResult removeRequestObserver(Listener listener) = 0;
};

class CDiagnosticsServerUI : public customerui::CFeatureNotificationSource,
                             public IDiagnosticsServerUI,
                             public CRemotableObject<IDiagnosticsListener>,
                             public std::enable_shared_from_this<CDiagnosticsServerUI> {
 public:
  explicit CDiagnosticsServerUI(customerui::PluginLookup lookup = customerui::processPluginLookup());
  ~CDiagnosticsServerUI() override;

  void* getEventObject() override { return static_cast<IDiagnosticsServerUI*>(this); }

  ZTResult addListener(Listener listener) override { return CNotificationSource::addListener(std::move(listener)); }
  ZTResult removeListener(Listener listener) override {
    return CNotificationSource::removeListener(std::move(listener));
  }
  ZTResult initialize() override;
  ZTResult addIndexObserver(Listener listener) override { return indexChanged_.addListener(std::move(listener)); }
  ZTResult removeIndexObserver(Listener listener) override {
    return indexChanged_.removeListener(std::move(listener));
  }
  ZTResult getResults(std::vector<ZTMemBlock>& out) override;
  ZTResult takeNewResults(std::vector<ZTMemBlock>& out) override;
  ZTResult answerRequest(int64_t requestTimeStamp, bool gather) override;
  ZTResult getNextRequest(int64_t& requestTimeStamp) override;
  ZTResult addRequestObserver(Listener listener) override { return requestArrived_.addListener(std::move(listener)); }
  ZTResult removeRequestObserver(Listener listener) override {
    return requestArrived_.removeListener(std::move(listener));
  }

  // Used by the plug-in: the session whose plug-in is meant (fires the index observers), and
  // the reset that unregisters and forgets the server and the results.
  ZTResult setSessionIndex(int32_t index);
  ZTResult reset();

  // IDiagnosticsListener.
  ZTResult diagnosticsStartedEvent() override { return ZTError::eNoError; }
  ZTResult diagnosticsStoppedEvent() override { return ZTError::eNoError; }
  ZTResult diagnosticsReceivedCommandsEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult diagnosticsRequestedEvent(const ZTContainer& commands) override;
  ZTResult diagnosticsShowEvent(const ZTContainer& rawData) override;
  ZTResult diagnosticsPostedEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult diagnosticsRemovedEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult diagnosticsAvailableEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult diagnosticsFailedEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult diagnosticsTooBigEvent(const ZTContainer&) override { return ZTError::eNoError; }

 private:
  customerui::PluginLookup lookup_;
  std::vector<ZTMemBlock> allResults_;
  std::vector<ZTMemBlock> newResults_;
  std::shared_ptr<IDiagnosticsServer> server_;
  bool registered_ = false;
  std::list<int64_t> pendingRequests_;
  int32_t sessionIndex_ = -1;
  customerui::CChangeNotificationSource indexChanged_;
  customerui::CChangeNotificationSource requestArrived_;
};

// Asks the customer about each diagnostics request that arrives and answers it with the
// customer's choice; a request is declined when nobody can be asked.
class CDiagnosticsConsent {
 public:
  // Answers true when the customer agrees to collect and send the diagnostics.
  using Prompt = std::function<bool()>;
  CDiagnosticsConsent(std::shared_ptr<IDiagnosticsServerUI> adapter, Prompt prompt);
  // Observes the adapter's index and request sources; 2009 when already attached.
  ~CDiagnosticsConsent();
  CDiagnosticsConsent(const CDiagnosticsConsent&) = delete;
  CDiagnosticsConsent& operator=(const CDiagnosticsConsent&) = delete;
  ZTResult attach();
  ZTResult detach();

 private:
  ZTResult onIndexChanged(void* event);
  ZTResult onRequestArrived(void* event);

  std::shared_ptr<IDiagnosticsServerUI> adapter_;
  Prompt prompt_;
};
