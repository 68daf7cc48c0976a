// ZTSysTrayIcon: one icon in the notification area. It fills the notification-icon record in the
// size the shell understands, loads the small icon from the UI resource module, sets the tool
// tip, and adds, changes and removes the icon. The icon's mouse messages come back to the record's
// window as kCallbackMessage (see TrayIconMouseTracker).
//
// Where a desktop runs a StatusNotifierItem host (a StatusNotifierWatcher on the session bus),
// the icon is also published there while it is shown. Balloons go to the desktop's notification
// service on the same bus, where one runs, and their clicks come back as the shell's would.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/gui/PalGuiNotifyIcon.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace pal {
class DesktopNotifier;
class StatusNotifierItem;
}

namespace uilib {

class ZTSysTrayIcon {
 public:
  static constexpr uint32_t kCallbackMessage = 0x8458;

  // newShell: the later shell generation (127-character tips, versioned callbacks).
  explicit ZTSysTrayIcon(bool newShell = true);
  ~ZTSysTrayIcon();
  ZTSysTrayIcon(const ZTSysTrayIcon&) = delete;
  ZTSysTrayIcon& operator=(const ZTSysTrayIcon&) = delete;

  ZTResult initialize(uint32_t iconId, uint32_t iconResourceId, const ZTString& tip);
  void setWindow(pal::WindowHandle window);
  // eNotInitialized without a window; eSomeError when the shell refuses the icon.
  ZTResult show();
  ZTResult hide();
  ZTResult setIcon(uint32_t iconResourceId);
  ZTResult setTip(const ZTString& text, bool update);
  // A balloon by the icon (kind 0 information, 1 warning, other no icon), shown by the desktop's
  // notification service under the application's name. False when no service takes it. A click
  // on it, its time-out and its closing come back to the record's window as kCallbackMessage
  // with the shell's balloon events (NIN_BALLOONUSERCLICK_ ..) in lParam.
  bool showBalloon(const ZTString& appName, int32_t kind, uint32_t timeoutMs, const ZTString& title,
                   const ZTString& text);

  const pal::NotifyIconData& record() const { return data_; }
  // The bus the icon is published on and its balloons are sent to; empty: the session bus. For
  // tests.
  void setDesktopBus(const std::string& address);
  bool publishedOnStatusNotifier() const { return notifier_ != nullptr; }

 private:
  pal::IconHandle loadIcon(uint32_t iconResourceId) const;
  void publish();

  bool newShell_;
  pal::NotifyIconData data_;
  std::string busAddress_;
  std::unique_ptr<pal::StatusNotifierItem> notifier_;
  std::unique_ptr<pal::DesktopNotifier> balloons_;  // opened by the first balloon, for the window of then
};

}  // namespace uilib
