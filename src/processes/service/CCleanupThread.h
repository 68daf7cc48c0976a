// CCleanupThread: wipes the loader's credential data when nobody collected it in time. It waits
// for its stop request at most the loader's clean-up time, measured on the layer's clock (so a
// test's manual clock moves it), then clears the data whether stopped or not.
#pragma once

#include <cstdint>

#include "runtime/threads/ZTThread.h"

class CStartHereLoader;

class CCleanupThread final : public ZTThread {
 public:
  CCleanupThread(CStartHereLoader& loader, int32_t waitMs);

 protected:
  ZTResult run() override;

 private:
  CStartHereLoader& loader_;
  int32_t waitMs_;
};
