// What the monitor and snapshot tests share: a watch listener that counts its calls.
#pragma once

#include <atomic>

#include "net/snapshot/JRegMonitor.h"

namespace snapshottest {

class CountingListener : public comm::dodiv::JRegWatchListener {
 public:
  void changed(void*) override { ++changes; }
  void stopped(void*) override { ++stops; }
  std::atomic<int> changes{0};
  std::atomic<int> stops{0};
};

}  // namespace snapshottest
