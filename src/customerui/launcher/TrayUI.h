// TrayUI: the launcher's window and its notification-area icon. The icon and its tip show the
// launcher's connection state; a click opens the launcher menu (a double click joins instead), and
// the menu's choices become launcher UI events. The unattended-support flags are written by the
// main UI and only read here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "customerui/launcher/AboutDialog.h"
#include "customerui/launcher/BaseUI.h"
#include "uilib/tray/ZTSysTrayIcon.h"

class IUICustomerLauncherEventSink;

namespace uilib {
class TrayIconMouseTracker;
}

namespace UICustomerLauncher {

class TrayUI : public BaseUI {
 public:
  static constexpr uint32_t kIconId = 0x50515431;
  static constexpr uint32_t kIconResource = 1400;
  static constexpr uint64_t kClickTimer = 34;
  static constexpr uint64_t kAnimationTimer = 0x7474616E;
  static constexpr uint64_t kStatusRefreshTimer = 0x74746373;
  static constexpr uint32_t kQuitRequested = 40964;
  static constexpr uint32_t kStatusRefresh = 40965;
  static constexpr uint32_t kJoinCommand = 208;
  // Opens the launcher menu over the window at a screen point ((-1, -1): the cursor); replaceable
  // so that tests need no menu loop.
  using MenuOpener = std::function<void(pal::WindowHandle window, TrayUI& tray, int32_t x, int32_t y)>;
  // Asks with a message dialog (template, first text, second text) and answers its button.
  using Asker = std::function<int32_t(pal::WindowHandle owner, int32_t templateId, const ZTString& first,
                                      const ZTString& second)>;

  std::atomic<bool> usEnabled{false};
  std::atomic<bool> usSetupOffered{false};
  std::atomic<bool> usByManagementProduct{false};
  std::atomic<bool> accessBlocked{false};
  std::atomic<bool> storedPasswordUpdatePending{false};

  explicit TrayUI(IUICustomerLauncherEventSink* events = nullptr, bool showOnInit = true);
  ~TrayUI() override;

  // The launcher's start parameters (eInitParams); UI thread only.
  void setStartParameters(const ZTContainer& parameters) { startParameters_ = parameters; }
  const ZTContainer& startParameters() const { return startParameters_; }
  void setEventSink(IUICustomerLauncherEventSink* events) { events_ = events; }
  void setMenuOpener(MenuOpener opener) { openMenu_ = std::move(opener); }
  void setAsker(Asker asker) { ask_ = std::move(asker); }

  bool create() override;
  ZTResult onInitialize(pal::WindowHandle window) override;
  void show() override;
  void setState(int32_t state, bool force) override;
  // 35 takes the icon away; 36, 41 and 42 show their message, 38 asks first (2028 unless Yes).
  ZTResult handleUICommand(int32_t command, uint64_t a, int64_t b) override;
  // While a session runs or unattended support is set up, the customer is asked first.
  bool queryClose(bool& allow) override;
  ZTResult onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                     int64_t* result) override;

  // A notice by the icon: kind 0 information, 1 warning. Refused without a title or a text.
  bool showBalloonInfo(int32_t kind, uint32_t timeoutMs, const ZTString& title, const ZTString& text);

  // The tip as the icon shows it, and the icon resource shown last.
  ZTString tooltip();
  uint32_t iconResource() const { return iconResource_; }
  bool timerRunning(uint64_t timerId) const { return timers_.count(timerId) != 0; }
  uilib::ZTSysTrayIcon& icon() { return icon_; }

 protected:
  void onTimer(uint64_t timerId) override;
  bool onClose(bool force) override;

 private:
  void startTimer(uint64_t timerId, uint32_t ms);
  void stopTimer(uint64_t timerId);
  void setIcon(uint32_t resource);
  void updateTooltip();
  void onIconMessage(int64_t lParam);
  void onMenuCommand(uint32_t command);
  void showAbout();
  void showHelp();
  void askRemoveUnattendedSupport();

  uilib::ZTSysTrayIcon icon_;
  bool showOnInit_;
  bool iconAdded_ = false;
  uint32_t iconResource_ = 0;
  uint32_t animationFrame_ = 0;
  std::set<uint64_t> timers_;
  ZTContainer startParameters_;
  std::shared_ptr<uilib::TrayIconMouseTracker> tracker_;
  pal::Point clickPoint_{-1, -1};
  bool clickHandled_ = true;
  int32_t lastBalloonKind_ = -1;
  IUICustomerLauncherEventSink* events_;
  std::unique_ptr<CAboutDialog> about_;
  MenuOpener openMenu_;
  Asker ask_;
};

}  // namespace UICustomerLauncher
