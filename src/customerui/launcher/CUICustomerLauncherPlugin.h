// CUICustomerLauncherPlugin: the plug-in "UICUSTOMERLAUNCHER" through which the launcher (system
// process) talks to the customer. It owns no window: on eStart it has the platform UI made,
// registers itself as its event sink and from then on forwards the commands that need the UI. The
// UI's numbered events become operations of the registered launcher listeners, each listener on
// its own queue so that a slow one delays only itself. A few commands and queries are answered
// here with the customer utilities and work before eStart.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "customerui/launcher/LauncherUIInterfaces.h"
#include "ipc/customer/UICustomerLauncherIpc.h"
#include "processes/listeners/ListenersManagerBase.h"
#include "processes/plugins/IPlugin.h"
#include "runtime/sync/ZTMutex.h"

inline constexpr const char16_t* kUICustomerLauncherPluginName = u"UICUSTOMERLAUNCHER";

// The customer utilities the plug-in answers without the UI.
struct LauncherUIUtilities {
  std::function<ZTResult()> lockWorkstation;
  std::function<ZTResult(ZTContainer& directories)> getUserDirectories;
  // Milliseconds since the last local input.
  std::function<ZTResult(int64_t& millis)> getLastInputInfo;
  std::function<bool()> isUIAvailable;
  static LauncherUIUtilities defaults();
};

struct CUICustomerLauncherPluginOptions {
  // The maker of the platform UI; the process's one when null.
  UIPlatformFactory* factory = nullptr;
  bool noFactory = false;  // as if the process had none
  LauncherUIUtilities utilities = LauncherUIUtilities::defaults();
  // Where listener events run; the plug-in application's executor (or a pool of its own) when empty.
  std::shared_ptr<ZTDynamicThreadPool> executor;
};

class CUICustomerLauncherPlugin : public CRemotableObject<IPlugin>,
                                  public IUICustomerLauncherEventSink,
                                  public std::enable_shared_from_this<CUICustomerLauncherPlugin> {
 public:
  CUICustomerLauncherPlugin();
  explicit CUICustomerLauncherPlugin(CUICustomerLauncherPluginOptions options);
  ~CUICustomerLauncherPlugin() override;
  CUICustomerLauncherPlugin(const CUICustomerLauncherPlugin&) = delete;
  CUICustomerLauncherPlugin& operator=(const CUICustomerLauncherPlugin&) = delete;

  // The IUICustomerLauncher interface for its id; 2026 for any other.
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override;
  IUICustomerLauncher& uiCustomerLauncher() { return served_; }

  // IUICustomerLauncher: the served command and query overloads, the listeners.
  ZTResult dispatchCommand(int32_t cmdId);
  ZTResult dispatchCommand(int32_t cmdId, int32_t value);
  ZTResult dispatchCommand(int32_t cmdId, bool value);
  ZTResult dispatchCommand(int32_t cmdId, const ZTContainer& value);
  ZTResult dispatchQuery(int32_t cmdId, int32_t& value);
  ZTResult dispatchQuery(int32_t cmdId, int64_t& value);
  ZTResult dispatchQuery(int32_t cmdId, bool& value);
  ZTResult dispatchQuery(int32_t cmdId, ZTContainer& value);
  ZTResult registerListener(const std::shared_ptr<IUICustomerLauncherListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IUICustomerLauncherListener>& listener);
  // Slots of the listener list up to the first free one.
  int32_t listenerSlots() { return listeners_.getListenerCount(); }

  // IUICustomerLauncherEventSink.
  ZTResult dispatchEvent(int32_t eventId, const ZTContainer& value) override;
  ZTResult dispatchEvent(int32_t eventId, const std::set<int32_t>& value) override;
  ZTResult dispatchEvent(int32_t eventId, const ZTString& value) override;
  ZTResult dispatchEvent(int32_t eventId, bool value) override;
  ZTResult dispatchEvent(int32_t eventId, int64_t value) override;
  ZTResult dispatchEvent(int32_t eventId, int32_t value) override;
  ZTResult dispatchEvent(int32_t eventId) override;

 private:
  // The IUICustomerLauncher side: its own object id, forwarding to the plug-in.
  class Served : public CRemotableObject<IUICustomerLauncher> {
   public:
    explicit Served(CUICustomerLauncherPlugin& owner) : owner_(owner) {}
    ZTResult dispatchCommand(const int32_t& id) override { return owner_.dispatchCommand(id); }
    ZTResult dispatchCommand(const int32_t& id, int32_t v) override { return owner_.dispatchCommand(id, v); }
    ZTResult dispatchCommand(const int32_t& id, int64_t) override { return invalid(id, ZT_HERE); }
    ZTResult dispatchCommand(const int32_t& id, bool v) override { return owner_.dispatchCommand(id, v); }
    ZTResult dispatchCommand(const int32_t& id, const ZTString&) override { return invalid(id, ZT_HERE); }
    ZTResult dispatchCommand(const int32_t& id, const std::set<int32_t>&) override { return invalid(id, ZT_HERE); }
    ZTResult dispatchCommand(const int32_t& id, const ZTContainer& v) override { return owner_.dispatchCommand(id, v); }
    ZTResult dispatchQuery(const int32_t& id, int32_t& v) override { return owner_.dispatchQuery(id, v); }
    ZTResult dispatchQuery(const int32_t& id, int64_t& v) override { return owner_.dispatchQuery(id, v); }
    ZTResult dispatchQuery(const int32_t& id, bool& v) override { return owner_.dispatchQuery(id, v); }
    ZTResult dispatchQuery(const int32_t&, ZTString&) override { return ZTError::eBadIndex; }
    ZTResult dispatchQuery(const int32_t&, std::set<int32_t>&) override { return ZTError::eBadIndex; }
    ZTResult dispatchQuery(const int32_t& id, ZTContainer& v) override { return owner_.dispatchQuery(id, v); }
    ZTResult dispatchQuery(const int32_t&, int32_t, ZTContainer&) override { return ZTError::eBadIndex; }
    ZTResult dispatchQuery(const int32_t&, int64_t, ZTContainer&) override { return ZTError::eBadIndex; }
    ZTResult dispatchQuery(const int32_t&, bool, ZTContainer&) override { return ZTError::eBadIndex; }
    ZTResult dispatchQuery(const int32_t&, const ZTString&, ZTContainer&) override { return ZTError::eBadIndex; }
    ZTResult dispatchQuery(const int32_t&, const std::set<int32_t>&, ZTContainer&) override {
      return ZTError::eBadIndex;
    }
    ZTResult dispatchQuery(const int32_t&, const ZTContainer&, ZTContainer&) override { return ZTError::eBadIndex; }
    ZTResult registerListener(const std::shared_ptr<IUICustomerLauncherListener>& l) override {
      return owner_.registerListener(l);
    }
    ZTResult unregisterListener(const std::shared_ptr<IUICustomerLauncherListener>& l) override {
      return owner_.unregisterListener(l);
    }

   private:
    CUICustomerLauncherPlugin& owner_;
  };

  static ZTResult invalid(int32_t id, const char16_t* file, int32_t line, const char* function,
                          const char16_t* text = u"%s - Invalid command id: %d in %s");
  ZTResult startLocked();
  ZTResult unknownEvent(const char16_t* kind, int32_t eventId);

  CUICustomerLauncherPluginOptions options_;
  ZTMutex lock_;
  std::shared_ptr<IUICustomerLauncherUI> ui_;
  int32_t sinkId_ = 0;
  Served served_;
  ListenersManagerBase<IUICustomerLauncherListener> listeners_;
};
