// CUICustomer: the session UI as the plug-in sees it. It owns the "Main UI Thread", which makes
// the main window, runs the thread's message loop and hands the thread's switcher to the plug-in,
// and it turns the plug-in's app-listener events (on listener workers) into messages posted to
// the main window, so that every window operation runs on the UI thread.
//
// showEvent waits until the UI thread has shown the window or has ended (a failed start ends the
// wait too); the thread's end always makes the session UI leave, which releases the plug-in's
// close.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "customerui/session/IUICustomerHost.h"
#include "customerui/transfer/FileTransferContext.h"
#include "pal/gui/PalGuiTypes.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "uilib/window/BaseWindow.h"

class MainWindow;
class CDiagnosticsConsent;
class CSessionUI;
class CustomerViewer;
class FileTransferControls;
class FileTransferWindow;
namespace uilib {
class CWin32ThreadContextSwitcher;
}

class CUICustomer : public IUICustomerAppListener, public std::enable_shared_from_this<CUICustomer> {
 public:
  // Messages of the plug-in's requests to the main window.
  static constexpr uint32_t kApproveSession = 40960;
  static constexpr uint32_t kScreenSharingRequest = 40961;
  static constexpr uint32_t kRebootRequest = 40962;
  static constexpr uint32_t kSendFile = 40983;
  static constexpr uint32_t kShowBanner = 40985;
  static constexpr uint32_t kHideBanner = 40986;

  CUICustomer();
  ~CUICustomer() override;
  CUICustomer(const CUICustomer&) = delete;
  CUICustomer& operator=(const CUICustomer&) = delete;

  // Once, with a plug-in: registers as its app listener. 2021 when bound already or for none.
  ZTResult bind(IUICustomerHost* plugin);

  ZTResult showEvent() override;
  ZTResult closeEvent() override;
  ZTResult resetEvent() override;
  ZTResult screenSharingRequestEvent(bool first) override;
  ZTResult rebootRequestEvent(bool safeMode) override;
  ZTResult sendFileEvent() override;
  ZTResult uiCommandEvent(const ZTContainer& command) override;
  ZTResult bannerEvent(bool show) override;

  // The main window's handle (0 while there is none).
  pal::WindowHandle mainWindowHandle() const { return mainHandle_.load(); }
  // Whether the UI thread runs its message loop.
  bool isRunning() const { return running_.load(); }

  // Where the main window sits: x, y moved off the taskbar.
  static void placeInitially(int32_t width, int32_t height, int32_t& x, int32_t& y);

 private:
  class UIThread;

  // On the UI thread.
  ZTResult runThread();
  ZTResult init();
  void messageLoop();
  void teardown();
  // The file-transfer window and the viewer window beside the main window.
  void initFeatureWindows(const std::shared_ptr<CSessionUI>& session);
  // Posts WM_CLOSE(1) once: 2000, 2012 when closing already, 2001 without a live window.
  ZTResult closeMainWindow();
  bool post(uint32_t message, uint64_t wParam = 0);

  ZTMutex lock_;
  IUICustomerHost* plugin_ = nullptr;
  bool bound_ = false;
  std::shared_ptr<UIThread> thread_;
  ZTEvent initialized_;
  ZTEvent ended_;
  // The file-transfer windows' session context, the main window's context for chat input:
  // declared first, it outlives the window.
  FileTransferContext transferContext_;
  std::unique_ptr<MainWindow> mainWindow_;
  std::shared_ptr<FileTransferControls> transferControls_;
  std::unique_ptr<FileTransferWindow> transferWindow_;
  std::unique_ptr<CustomerViewer> viewer_;
  std::atomic<pal::WindowHandle> mainHandle_{0};
  std::atomic<uint32_t> threadId_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> closing_{false};
  bool bannerShown_ = false;
  std::shared_ptr<uilib::CWin32ThreadContextSwitcher> switcher_;
  std::unique_ptr<CDiagnosticsConsent> consent_;
};
