// CUICustomerPlugin: the plug-in "UICUSTOMER", the customer's session UI in the user process.
// Session control drives it with numbered commands (IUICustomer) and hears the customer through
// IUICustomerListener events. It owns the five feature UI models and the customer UI object,
// which runs the UI thread and the windows (made by the customer-UI maker, UICustomerFactory in
// production).
//
// Show and close wait for the UI thread without holding the plug-in lock, so that the sink's
// requests and the other commands still run meanwhile (a file drop during close deadlocked), and
// each wait also ends when the UI thread ends: show then answers 2007.
//
// Listener events leave as "Callback" tasks of the executor; nothing is called out while the
// lock is held. The customer UI object calls back from its app-listener events, which may still be
// queued or running when the plug-in goes: the destructor shuts their gate and waits for those
// under way before it releases anything, so that it drops the last reference to the customer UI
// object and joins the UI thread itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "customerui/session/AppListenerRelay.h"
#include "customerui/session/IUICustomerHost.h"
#include "customerui/session/IUIEventSink.h"
#include "ipc/customer/UICustomerIpc.h"
#include "processes/listeners/ListenersManagerBase.h"
#include "processes/plugins/IPlugin.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"

class CUICustomerPlugin;
class CFileTransferUI;
class CDiagnosticsServerUI;

inline constexpr const char16_t* kUICustomerPluginName = u"UICUSTOMER";

struct CUICustomerPluginOptions {
  // Makes the customer UI object for the plug-in (it registers itself as app listener).
  using CustomerUIMaker = std::function<ZTResult(IUICustomerHost& plugin, std::shared_ptr<void>& out)>;
  CustomerUIMaker makeCustomerUI;
  // Where listener events and the file-transfer UI's questions run; the plug-in application's
  // executor (or a pool of the plug-in's own) when empty.
  std::shared_ptr<ZTDynamicThreadPool> executor;
};

class CUICustomerPlugin : public CRemotableObject<IPlugin>,
                          public IUICustomerHost,
                          public IUIEventSink,
                          public std::enable_shared_from_this<CUICustomerPlugin> {
 public:
  CUICustomerPlugin();
  explicit CUICustomerPlugin(CUICustomerPluginOptions options);
  ~CUICustomerPlugin() override;
  CUICustomerPlugin(const CUICustomerPlugin&) = delete;
  CUICustomerPlugin& operator=(const CUICustomerPlugin&) = delete;

  // The IUICustomer interface for its id; 2026 for any other.
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override;

  // IUICustomer: the seven commands, the queries (all 2016, the output untouched), the listeners.
  IUICustomer& uiCustomer() { return served_; }
  ZTResult dispatchCommand(int32_t cmdId);
  ZTResult dispatchCommand(int32_t cmdId, int32_t value);
  ZTResult dispatchCommand(int32_t cmdId, bool value);
  ZTResult dispatchCommand(int32_t cmdId, const ZTContainer& value);
  ZTResult registerListener(const std::shared_ptr<IUICustomerListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IUICustomerListener>& listener);

  // IUICustomerHost.
  ZTResult resetUIOnly() override;
  ZTResult appleQuit() override;
  ZTResult setUIThreadSwitcher(std::shared_ptr<uilib::IThreadContextSwitcher> switcher) override;
  ZTResult screenSharingRequestResponse(bool granted) override;
  ZTResult rebootRequestResponse(bool reboot) override;
  std::shared_ptr<CSessionUI> getSessionUI() override;
  std::shared_ptr<CScreenSharingUI> getScreenSharingUI() override;
  std::shared_ptr<CChatUI> getChatUI() override;
  std::shared_ptr<IFileTransferUI> getFileTransferUI() override;
  std::shared_ptr<IDiagnosticsServerUI> getDiagnosticsUI() override;
  ZTResult initAnnotation(const ZTContainer& info) override;
  ZTResult signalInitialized() override;
  ZTResult registerAppListener(const std::shared_ptr<IUICustomerAppListener>& listener) override;
  ZTResult unregisterAppListener(const std::shared_ptr<IUICustomerAppListener>& listener) override;

  // IUIEventSink: leave, the screen-sharing, chat and file-transfer requests; the rest 2018.
  ZTResult leaveEvent() override;
  ZTResult rebootCustomer(bool) override { return ZTError::eNotImplemented; }
  ZTResult raiseRequest(const ZTString&) override { return ZTError::eNotImplemented; }
  ZTResult viewMenuAction(int32_t) override { return ZTError::eNotImplemented; }
  ZTResult stopScreenSharingEvent() override;
  ZTResult pauseScreenSharingEvent() override;
  ZTResult resumeScreenSharingEvent() override;
  ZTResult startAnnotatingEvent(int32_t tool) override;
  ZTResult stopAnnotatingEvent() override;
  ZTResult clearAnnotationsEvent() override;
  ZTResult requestChatEvent() override;
  ZTResult typeStatusChangedEvent(int32_t status) override;
  ZTResult requestFileTransferEvent() override;
  ZTResult unattendedLoginEvent(const ZTContainer&) override { return ZTError::eNotImplemented; }
  ZTResult unattendedNicknameEvent(const ZTContainer&) override { return ZTError::eNotImplemented; }
  ZTResult unattendedAccessCodeEvent(const ZTContainer&) override { return ZTError::eNotImplemented; }
  ZTResult unattendedCompanyEvent(const ZTContainer&) override { return ZTError::eNotImplemented; }
  ZTResult unattendedFinishEvent() override { return ZTError::eNotImplemented; }
  ZTResult unattendedCancelEvent(int32_t) override { return ZTError::eNotImplemented; }

  ZTResult addExpert(const ZTContainer& info);
  ZTResult setExpertCapabilities(const ZTContainer& expertInfo);
  ZTResult initializeChat(int32_t expertId);
  ZTResult setRemoteTypingStatus(int32_t status);
  ZTResult show();
  ZTResult close(bool reset);

  int32_t getLocalParticipantId();
  int32_t getExpertParticipantId();
  // Whether a customer UI object is held.
  bool hasCustomerUI();

 private:
  // The IUICustomer side: its own object id, forwarding to the plug-in.
  class Served : public CRemotableObject<IUICustomer> {
   public:
    explicit Served(CUICustomerPlugin& owner) : owner_(owner) {}
    ZTResult dispatchCommand(const int32_t& id) override { return owner_.dispatchCommand(id); }
    ZTResult dispatchCommand(const int32_t& id, int32_t v) override { return owner_.dispatchCommand(id, v); }
    ZTResult dispatchCommand(const int32_t& id, int64_t) override { return invalidCommand(id, ZT_HERE); }
    ZTResult dispatchCommand(const int32_t& id, bool v) override { return owner_.dispatchCommand(id, v); }
    ZTResult dispatchCommand(const int32_t& id, const ZTString&) override { return invalidCommand(id, ZT_HERE); }
    ZTResult dispatchCommand(const int32_t& id, const std::set<int32_t>&) override {
      return invalidCommand(id, ZT_HERE);
    }
    ZTResult dispatchCommand(const int32_t& id, const ZTContainer& v) override { return owner_.dispatchCommand(id, v); }
    ZTResult dispatchQuery(const int32_t&, int32_t&) override { return noQuery(); }
    ZTResult dispatchQuery(const int32_t&, int64_t&) override { return noQuery(); }
    ZTResult dispatchQuery(const int32_t&, bool&) override { return noQuery(); }
    ZTResult dispatchQuery(const int32_t&, ZTString&) override { return noQuery(); }
    ZTResult dispatchQuery(const int32_t&, std::set<int32_t>&) override { return noQuery(); }
    ZTResult dispatchQuery(const int32_t&, ZTContainer&) override { return noQuery(); }
    ZTResult dispatchQuery(const int32_t&, int32_t, ZTContainer&) override { return noQuery(); }
    ZTResult dispatchQuery(const int32_t&, int64_t, ZTContainer&) override { return noQuery(); }
    ZTResult dispatchQuery(const int32_t&, bool, ZTContainer&) override { return noQuery(); }
    ZTResult dispatchQuery(const int32_t&, const ZTString&, ZTContainer&) override { return noQuery(); }
    ZTResult dispatchQuery(const int32_t&, const std::set<int32_t>&, ZTContainer&) override { return noQuery(); }
    ZTResult dispatchQuery(const int32_t&, const ZTContainer&, ZTContainer&) override { return noQuery(); }
    ZTResult registerListener(const std::shared_ptr<IUICustomerListener>& l) override {
      return owner_.registerListener(l);
    }
    ZTResult unregisterListener(const std::shared_ptr<IUICustomerListener>& l) override {
      return owner_.unregisterListener(l);
    }

   private:
    CUICustomerPlugin& owner_;
  };

  static ZTResult noQuery() { return ZTError::eBadIndex; }
  static ZTResult invalidCommand(int32_t id, const char16_t* file, int32_t line, const char* function);
  // Lock held: the commands of each value kind.
  ZTResult commandLocked(int32_t id);
  ZTResult commandLocked(int32_t id, int32_t value);
  ZTResult commandLocked(int32_t id, const ZTContainer& value);
  ZTResult sessionInfoLocked(const ZTContainer& info);
  ZTResult createFeatureUIsLocked(std::shared_ptr<void>& previousCustomerUI);
  ZTResult resetUI();
  ZTResult sinkEvent(ZTResult (IUICustomerListener::*event)());

  CUICustomerPluginOptions options_;
  ZTMutex lock_;
  ZTEvent uiClosed_;
  ZTEvent initialized_;
  int32_t localId_ = 0;
  int32_t expertId_ = 0;
  std::shared_ptr<CSessionUI> sessionUI_;
  std::shared_ptr<CScreenSharingUI> screenSharingUI_;
  std::shared_ptr<CChatUI> chatUI_;
  std::shared_ptr<CFileTransferUI> fileTransferUI_;
  std::shared_ptr<CDiagnosticsServerUI> diagnosticsUI_;
  std::shared_ptr<void> customerUI_;
  Served served_;
  ListenersManagerBase<IUICustomerListener> listeners_;
  GatedAppListeners appListeners_;
};
