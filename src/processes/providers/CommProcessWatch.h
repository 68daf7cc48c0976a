// CommProcessWatch: a plug-in process's watch on the comm process that started it. A comm process
// that is killed cannot stop its plug-in processes, and nothing else would: when it ends while the
// watch runs, this process gives up its object-call endpoint (its socket and class files go) and
// ends within kEndWithinMs, whatever its threads are doing.
//
// The watch sleeps on the comm process's handle and a stop event; stop (or the destructor) ends it
// without effect on the process.
#pragma once

#include <cstdint>
#include <thread>

#include "pal/wait/PalHandle.h"
#include "runtime/core/ZTResult.h"

class CommProcessWatch {
 public:
  static constexpr int32_t kEndWithinMs = 2000;
  // The exit code of a process whose comm process ended.
  static constexpr uint32_t kCommEndedExitCode = 2001;

  CommProcessWatch() = default;
  ~CommProcessWatch() { stop(); }
  CommProcessWatch(const CommProcessWatch&) = delete;
  CommProcessWatch& operator=(const CommProcessWatch&) = delete;

  // Watches this process's parent, the comm process. When it has ended already, this process ends
  // at once as well. 2019 when a watch runs already.
  ZTResult start();
  void stop();

 private:
  void watch(pal::Handle comm, pal::Handle stop);

  std::thread thread_;
  pal::Handle stopEvent_;
};
