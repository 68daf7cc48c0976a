// MSharedSpaceAgent: the thread that receives a shared space's packets. ReceiveBackoff is the
// pause after a failed receive and the flag that keeps a run of failures to one warning; one of
// it serves every space of the process.
#pragma once

#include <cstdint>
#include <mutex>

#include "runtime/threads/ZTThread.h"

class MSharedSpace;

class ReceiveBackoff {
 public:
  static constexpr int32_t kFirstMs = 10;
  static constexpr int32_t kDoubleBelowMs = 5000;

  // After a failure: the pause to wait now; `warn` is true for the first failure of a run.
  int32_t onFailure(bool& warn);
  // After a success or a time-out.
  void onSuccess();

  static ReceiveBackoff& shared();

 private:
  std::mutex mutex_;
  int32_t delayMs_ = kFirstMs;
  bool warned_ = false;
};

class MSharedSpaceAgent : public ZTThread {
 public:
  static constexpr int32_t kReceiveTimeoutMs = 20;
  static constexpr int32_t kLoopPauseMs = 10;

  MSharedSpaceAgent(MSharedSpace& space, const ZTString& name);
  ~MSharedSpaceAgent() override;
  ZTResult run() override;
  // One receive and the handling of what it brought; answers the receive's result.
  ZTResult receiveOnce();

 private:
  MSharedSpace& space_;
};
