// A notification-area icon published as a freedesktop StatusNotifierItem on a D-Bus bus, for
// desktops whose panel hosts such items (a StatusNotifierWatcher owns its well-known name). The
// item shows the icon's pixels and tool tip; a host's ContextMenu and Activate calls come back to
// the owner window as its callback message, posted as the version-3 shell sends it (lParam the
// event, WM_CONTEXTMENU_ or NIN_SELECT_; wParam the anchor point, x in the low 16 bits and y in
// the next 16). A thread of the item's own serves the bus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pal/gui/PalGuiIcon.h"
#include "pal/window/PalWindow.h"

namespace pal {

class StatusNotifierItem {
 public:
  // busAddress empty: the session bus. Null when the bus cannot be reached or no watcher takes
  // the item.
  static std::unique_ptr<StatusNotifierItem> open(const std::string& busAddress, WindowHandle window, uint32_t id,
                                                  uint32_t callbackMessage, IconHandle icon, const char16_t* tip);
  virtual ~StatusNotifierItem() = default;
  // New pixels and tip; the host is told.
  virtual void update(IconHandle icon, const char16_t* tip) = 0;
  // The item's bus name, as registered with the watcher.
  virtual std::string serviceName() const = 0;
};

}  // namespace pal
