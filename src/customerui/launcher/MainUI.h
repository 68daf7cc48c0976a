// MainUI: the launcher UI plug-in's platform UI. It owns the launcher UI thread and on it the
// tray, whose hidden window parents every launcher dialog. Commands and queries arrive on
// inter-process call threads and cross to the UI thread as messages to that window: container
// commands are sent and the UI thread releases the sender once it holds a copy, so the launcher
// never waits for a dialog; the others are posted. The customer's answers leave as numbered
// events, one queued callback per registered sink, so the UI thread never waits for the launcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "customerui/launcher/LauncherMessages.h"
#include "customerui/launcher/LauncherUIInterfaces.h"
#include "customerui/launcher/TrayUI.h"
#include "processes/listeners/ListenersManagerBase.h"
#include "runtime/sync/ZTEvent.h"
#include "uilib/dialog/CDialog.h"

class CLogoffMonitorThread;
class ZTThread;

namespace UICustomerLauncher {

class DownloadProgressDialog;
class LoginFlow;
class MeetingIdFlow;
class TimedDialog;
class UnattendedFlows;

class MainUI : public IMessageWindowListener,
               public IUICustomerLauncherUI,
               public IUICustomerLauncherEventSink,
               public uilib::IDialogClosedListener,
               public std::enable_shared_from_this<MainUI> {
 public:
  static constexpr uint32_t kCommand = 40961;
  static constexpr uint32_t kQuery = 40962;
  static constexpr uint32_t kExit = 40964;
  static constexpr uint32_t kStatusTimer = 40965;
  static constexpr uint32_t kJoinVerifying = 40967;
  static constexpr uint32_t kReady = 40968;
  static constexpr uint32_t kUSRemoved = 40970;
  // What the UI thread does with its tray once made (tests replace the message dialogs here).
  using TrayHook = std::function<void(TrayUI& tray)>;
  // Shows a message over `owner` with its text already loaded and answers the button; on the UI
  // thread.
  using MessageShower =
      std::function<int32_t(pal::WindowHandle owner, const LauncherErrorMessage& message, const ZTString& text)>;

  explicit MainUI(std::shared_ptr<ZTDynamicThreadPool> executor = nullptr);
  ~MainUI() override;
  MainUI(const MainUI&) = delete;
  MainUI& operator=(const MainUI&) = delete;
  void setTrayHook(TrayHook hook) { trayHook_ = std::move(hook); }
  // Runs the main UI's own dialogs (the connection error, the account message) modally.
  using ModalRunner = std::function<int32_t(uilib::CDialog& dialog, pal::WindowHandle owner)>;
  // Before start: the UI thread reads them.
  void setMessageShower(MessageShower shower) { showMessage_ = std::move(shower); }
  void setModalRunner(ModalRunner runner) { runModal_ = std::move(runner); }
  pal::WindowHandle trayWindow() const { return trayWindow_.load(); }
  // The log-off monitor's hidden window while the UI runs (tests end the session through it).
  pal::WindowHandle logoffWindow() const;

  // IMessageWindowListener of the tray's window.
  ZTResult onCreate(pal::WindowHandle) override { return ZTError::eNoError; }
  ZTResult onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                     int64_t* result) override;

  // IUICustomerLauncherUI.
  ZTResult dispatchCommand(int32_t cmdId, const ZTContainer& value) override;
  ZTResult dispatchCommand(int32_t, const std::set<int32_t>&) override { return ztErrorAt(ZTError::eBadIndex, ZT_HERE); }
  ZTResult dispatchCommand(int32_t, const ZTString&) override { return ztErrorAt(ZTError::eBadIndex, ZT_HERE); }
  ZTResult dispatchCommand(int32_t cmdId, bool value) override { return post(cmdId, value ? 1 : 0); }
  ZTResult dispatchCommand(int32_t, int64_t) override { return ztErrorAt(ZTError::eBadIndex, ZT_HERE); }
  ZTResult dispatchCommand(int32_t cmdId, int32_t value) override { return post(cmdId, value); }
  ZTResult dispatchCommand(int32_t cmdId) override { return post(cmdId, 0); }
  ZTResult dispatchQuery(int32_t, const ZTContainer&, ZTContainer&) override { return ZTError::eBadIndex; }
  ZTResult dispatchQuery(int32_t, const std::set<int32_t>&, ZTContainer&) override { return ZTError::eBadIndex; }
  ZTResult dispatchQuery(int32_t, const ZTString&, ZTContainer&) override { return ZTError::eBadIndex; }
  ZTResult dispatchQuery(int32_t, bool, ZTContainer&) override { return ZTError::eBadIndex; }
  ZTResult dispatchQuery(int32_t, int64_t, ZTContainer&) override { return ZTError::eBadIndex; }
  ZTResult dispatchQuery(int32_t, int32_t, ZTContainer&) override { return ZTError::eBadIndex; }
  ZTResult dispatchQuery(int32_t, ZTContainer&) override { return ZTError::eBadIndex; }
  ZTResult dispatchQuery(int32_t, std::set<int32_t>&) override { return ZTError::eBadIndex; }
  ZTResult dispatchQuery(int32_t, ZTString&) override { return ZTError::eBadIndex; }
  ZTResult dispatchQuery(int32_t cmdId, bool& out) override;
  ZTResult dispatchQuery(int32_t, int64_t&) override { return ZTError::eBadIndex; }
  ZTResult dispatchQuery(int32_t cmdId, int32_t& out) override;
  ZTResult registerListener(const std::shared_ptr<IUICustomerLauncherEventSink>& sink, int32_t& id) override;
  ZTResult unregisterListener(int32_t id) override;
  ZTResult start(const ZTString& parameter) override;
  ZTResult stop() override;

  // IUICustomerLauncherEventSink: every registered sink hears the event on its own queue.
  ZTResult dispatchEvent(int32_t eventId, const ZTContainer& value) override;
  ZTResult dispatchEvent(int32_t eventId, const std::set<int32_t>& value) override;
  ZTResult dispatchEvent(int32_t eventId, const ZTString& value) override;
  ZTResult dispatchEvent(int32_t eventId, bool value) override;
  ZTResult dispatchEvent(int32_t eventId, int64_t value) override;
  ZTResult dispatchEvent(int32_t eventId, int32_t value) override;
  ZTResult dispatchEvent(int32_t eventId) override;

  // A modeless dialog of the UI thread was closed (by its template).
  void onDialogClosed(int32_t templateId) override;

 private:
  class UIThread;
  class LogoffListener;

  ZTResult post(int32_t cmdId, int32_t value);
  // On the UI thread.
  ZTResult runUI();
  ZTResult init();
  void term();
  void onContainerCommand(int32_t cmdId, const ZTContainer& payload);
  ZTResult onUnattendedCommand(int32_t cmdId, const ZTContainer& payload);
  void onValueCommand(int32_t cmdId, int32_t value);
  int32_t onQuery(int32_t queryId);
  void setConnectionStatus(int32_t status);
  void showErrorMessage(int32_t kind);
  void showConnectionError(bool aborted);
  void showAccount(pal::WindowHandle owner, const ZTContainer& info);
  void showInfoMessage(int32_t kind);
  void askUpdate();
  void showDownloadProgress(bool show);
  void showSessionEnded(bool show);

  std::shared_ptr<TrayUI> tray_;
  std::shared_ptr<CLogoffMonitorThread> logoff_;
  std::shared_ptr<LogoffListener> logoffListener_;
  std::atomic<pal::WindowHandle> trayWindow_{0};
  std::unique_ptr<MeetingIdFlow> meetingId_;
  std::unique_ptr<LoginFlow> login_;
  std::unique_ptr<UnattendedFlows> unattended_;
  std::unique_ptr<DownloadProgressDialog> progress_;
  std::unique_ptr<TimedDialog> sessionEnded_;
  // Replaced dialogs until their window is gone, then gone ones until they are freed (never
  // inside their own close).
  std::vector<std::unique_ptr<uilib::CDialog>> closing_;
  std::vector<std::unique_ptr<uilib::CDialog>> closed_;
  void retire(std::unique_ptr<uilib::CDialog> dialog, int32_t result);
  bool usByManagementProduct_ = false;
  ListenersManagerBase<IUICustomerLauncherEventSink> listeners_;
  ZTEvent uiReady_;
  std::shared_ptr<UIThread> thread_;
  ZTString parameter_;
  TrayHook trayHook_;
  MessageShower showMessage_;
  ModalRunner runModal_;
};

}  // namespace UICustomerLauncher
