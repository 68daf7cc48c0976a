// BaseUI: the launcher UI thread's hidden window. It owns the thread's message loop and the
// launcher's connection state; the tray derives from it and the main UI sends it commands. The
// state, in-session and busy flags are read from other threads, so they sit under one lock, and
// whatever changes the window is posted to it, so that the work runs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTMessageWindow.h"

namespace UICustomerLauncher {

class CAuthenticationServiceAdapter;

class BaseUI : public IMessageWindowListener {
 public:
  static constexpr uint32_t kConnecting = 1359;
  static constexpr uint32_t kRefresh = 1372;
  static constexpr uint32_t kStateChanged = 1375;
  static constexpr uint32_t kConnectionStarted = 36787;
  static constexpr uint32_t kConnectionEnded = 36788;
  static constexpr uint32_t kConnectionNotice = 36789;
  static constexpr uint64_t kConnectTimer = 0x74696373;
  static constexpr int32_t kClosing = 5;
  static constexpr int32_t kOnline = 6;
  // A message dialog by its template over the window; replaceable so that tests need no modal loop.
  using MessageShower = std::function<void(pal::WindowHandle owner, int32_t templateId)>;

  BaseUI();
  ~BaseUI() override;
  BaseUI(const BaseUI&) = delete;
  BaseUI& operator=(const BaseUI&) = delete;

  // IMessageWindowListener: creation runs onInitialize; the messages go to the base first.
  ZTResult onCreate(pal::WindowHandle window) override { return onInitialize(window); }
  ZTResult onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                     int64_t* result) override;

  virtual ZTResult onInitialize(pal::WindowHandle window);
  virtual bool create();
  // The message loop until WM_QUIT; false without a window.
  virtual bool run();
  bool isRunning();
  // A forced close, from any thread.
  virtual bool quit();
  virtual void show() { shown_ = true; }
  // 29, 30, 31, 32 become messages to the window; any other command answers 2008.
  virtual ZTResult handleUICommand(int32_t command, uint64_t a, int64_t b);
  virtual void setState(int32_t state, bool force);
  int32_t getState();
  void setInSession(bool inSession);
  bool inSession();
  void setBusy(bool busy);
  bool busy();
  void setMainWindow(bool mainWindow) { mainWindow_ = mainWindow; }
  ZTString getStatusText();
  void setStatusText(const ZTString& text);
  virtual void notifyStateChanged(bool force);
  void notifyRefresh();
  static bool hasDialogs();
  virtual bool queryClose(bool& allow) {
    allow = true;
    return true;
  }
  void setFlag(bool flag) { flag_ = flag; }
  bool connectTimedOut() const { return connectTimedOut_; }
  bool connectionNoticed() const { return connectionNoticed_; }
  pal::WindowHandle window() const { return window_.window(); }
  ZTMessageWindow& messageWindow() { return window_; }
  void setMessageShower(MessageShower shower) { showMessage_ = std::move(shower); }
  // The proxy-credentials prompt this window offers the network layer.
  const std::shared_ptr<CAuthenticationServiceAdapter>& authentication() const { return authentication_; }

 protected:
  void setRunning(bool running);
  virtual bool onClose(bool force);
  virtual void onShutdown();
  virtual void onTimer(uint64_t timerId);
  virtual ZTResult onConnectionStarted();
  virtual ZTResult onConnectionNotice();
  virtual ZTResult onConnectionEnded(int32_t code, bool flag);

 private:
  ZTMutex lock_;
  bool running_ = false;
  bool flag_ = false;
  ZTString title_;
  ZTString statusText_;
  ZTMessageWindow window_;
  bool mainWindow_ = false;
  bool connectTimedOut_ = false;
  bool connectionNoticed_ = false;
  int32_t state_ = 0;
  bool shown_ = false;
  bool inSession_ = false;
  ZTContainer sessionData_;
  bool busy_ = false;
  MessageShower showMessage_;
  std::shared_ptr<CAuthenticationServiceAdapter> authentication_;
};

}  // namespace UICustomerLauncher
