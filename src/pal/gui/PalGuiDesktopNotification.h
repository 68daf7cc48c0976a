// Desktop notifications (the freedesktop notification service on the session bus): the form the
// notification area's balloons take on desktops that run such a service.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pal/window/PalWindow.h"

namespace pal {

struct DesktopNotification {
  std::u16string appName;
  std::u16string summary;
  std::u16string body;
  // 0 information, 1 warning, anything else no icon.
  int32_t kind = 0;
  // How long the notice shows; -1 leaves it to the service.
  int32_t timeoutMs = -1;
};

// Hands the notice to the service on the bus (busAddress empty: the session bus). False when the
// bus cannot be reached or no service takes the notice; `id` is the service's number for it.
bool showDesktopNotification(const std::string& busAddress, const DesktopNotification& notice, uint32_t* id = nullptr);

namespace win32 {
inline constexpr uint32_t NIN_BALLOONSHOW_ = 0x0402;
inline constexpr uint32_t NIN_BALLOONHIDE_ = 0x0403;
inline constexpr uint32_t NIN_BALLOONTIMEOUT_ = 0x0404;
inline constexpr uint32_t NIN_BALLOONUSERCLICK_ = 0x0405;
}  // namespace win32

// A notification-area icon's balloons as desktop notices whose fate comes back to the icon. The
// service tells a notice's sender only, so the notifier keeps a connection of its own while it
// lives, and a thread of its own posts the icon's callback message to its window as the
// version-3 shell does (wParam the icon's id, lParam the event): NIN_BALLOONSHOW_ once a notice
// is up, NIN_BALLOONUSERCLICK_ when the user clicks it, NIN_BALLOONTIMEOUT_ when it expires or
// the user dismisses it, NIN_BALLOONHIDE_ when it is closed otherwise.
class DesktopNotifier {
 public:
  // busAddress empty: the session bus. Null when the bus cannot be reached.
  static std::unique_ptr<DesktopNotifier> open(const std::string& busAddress, WindowHandle window, uint32_t iconId,
                                               uint32_t callbackMessage);
  virtual ~DesktopNotifier() = default;
  // As showDesktopNotification, the notice clickable (its default action).
  virtual bool show(const DesktopNotification& notice, uint32_t* id = nullptr) = 0;
};

}  // namespace pal
