// A task of the core thread that runs one stored call; its outcome is only logged.
#pragma once

#include <functional>
#include <utility>

#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTTask.h"

class CoreFunctionTask : public ZTTask {
 public:
  explicit CoreFunctionTask(std::function<ZTResult()> call) : ZTTask(u"ZTMethodTask", 0), call_(std::move(call)) {}
  ZTResult run(ZTThread*) override {
    const ZTResult r = call_();
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    return ZTError::eNoError;
  }

 private:
  std::function<ZTResult()> call_;
};
