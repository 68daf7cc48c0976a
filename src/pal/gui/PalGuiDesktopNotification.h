// Desktop notifications (the freedesktop notification service on the session bus): the form the
// notification area's balloons take on desktops that run such a service.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace pal
