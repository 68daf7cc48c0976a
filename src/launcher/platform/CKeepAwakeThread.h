// The keep-awake thread ("unattendedThread"): while it runs the machine does not sleep, so an
// expert can still reach it for unattended support. Its stop lets the machine sleep again.
#pragma once

#include <functional>

#include "runtime/threads/ZTThread.h"

class CKeepAwakeThread : public ZTThread {
 public:
  // Keeps the machine awake until the answer is released; -1 with pal::lastError() on failure.
  using Inhibit = std::function<int()>;

  explicit CKeepAwakeThread(Inhibit inhibit);
  ~CKeepAwakeThread() override;
  CKeepAwakeThread(const CKeepAwakeThread&) = delete;
  CKeepAwakeThread& operator=(const CKeepAwakeThread&) = delete;

  // Waits for the stop request; answers that wait's result (2000 on a stop).
  ZTResult run() override;

 private:
  Inhibit inhibit_;
};
