// ZTScreenSaver: ends a running screen saver so that the desktop can be shown or locked. The
// screen saver is the X server's (MIT-SCREEN-SAVER); pointer motion as input ends it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pal/desktop/PalScreenSaver.h"
#include "runtime/core/ZTResult.h"

class ZTScreenSaver {
 public:
  // Its ways into the platform; tests replace any of them.
  struct Services {
    // The screen saver of the session's display; null when none can be opened.
    std::function<std::unique_ptr<pal::desktop::ScreenSaver>()> open;
    std::function<ZTResult()> toInputDesktop;
    std::function<uint32_t()> tickCount;
    std::function<void(uint32_t ms)> sleep;
    static Services defaults();
  };

  // True when a screen saver still runs after the attempt, or its state could not be read;
  // false when none runs. A positive `waitMs` is slept after an attempt.
  static bool stopIfRunning(int32_t waitMs);
  static bool stopIfRunning(int32_t waitMs, const Services& services);
};
