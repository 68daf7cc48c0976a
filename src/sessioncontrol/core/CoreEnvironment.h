// What the core takes from its process: the executor of its listener lists, the clock of its
// waits, the comm process's session provider and the maker of the security coordinator. The
// process's core session uses defaultEnvironment(); tests hand in their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/core/ZTResult.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/threads/ZTDynamicThreadPool.h"
#include "session/mcapi/IMSessionProvider.h"
#include "sessioncontrol/core/ICoreCoordinator.h"

// The clock behind the core's time-outs: the tick count of the timestamp yield (10 ms) and the
// interrupt wait of the shared commands' time-out check (500 ms).
class ICoreClock {
 public:
  virtual ~ICoreClock() = default;
  // Monotonic milliseconds.
  virtual uint64_t tickMs() = 0;
  // Gives up the rest of the time slice.
  virtual void yield() = 0;
  // eNoError when the event was set, 2024 when `ms` passed.
  virtual ZTResult wait(ZTEvent& event, int32_t ms) = 0;
};

class CSystemCoreClock : public ICoreClock {
 public:
  uint64_t tickMs() override;
  void yield() override;
  ZTResult wait(ZTEvent& event, int32_t ms) override;
};

struct CoreEnvironment {
  std::shared_ptr<ZTDynamicThreadPool> executor;
  std::shared_ptr<ICoreClock> clock;
  // The service registered under IMSessionProvider's id; each failure with its location.
  std::function<ZTResult(std::shared_ptr<comm::mcapi::IMSessionProvider>&)> findSessionProvider;
  // A new coordinator, or none when it cannot be made.
  std::function<std::shared_ptr<ICoreCoordinator>()> makeCoordinator;
};

// The plug-in application's executor, the system clock, the provider through the services
// manager, and no coordinator until session security registers its maker.
CoreEnvironment defaultEnvironment();
// Session security's maker, used by defaultEnvironment() from then on.
void setDefaultCoordinatorMaker(std::function<std::shared_ptr<ICoreCoordinator>()> maker);
