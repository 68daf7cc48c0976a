// A log sink that keeps the formatted lines written while it lives, for tests of any module.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/core/ZTLog.h"

namespace zttest {

class LogLines {
 public:
  LogLines() : sink_(std::make_shared<Sink>()) {
    ztEnableDebugLines(true);
    ztUninstallLogLineSink();
    ztInstallLogLineSink(sink_, 0);
  }
  ~LogLines() { ztUninstallLogLineSink(); }
  // Lines containing `text`.
  int32_t count(const std::u16string& text) const {
    std::lock_guard<std::mutex> hold(sink_->lock);
    int32_t n = 0;
    for (const auto& line : sink_->lines) n += line.find(text) != std::u16string::npos ? 1 : 0;
    return n;
  }

 private:
  struct Sink : ZTLogLineSink {
    int32_t writeLine(const char16_t* line) override {
      std::lock_guard<std::mutex> hold(lock);
      lines.emplace_back(line);
      return 0;
    }
    std::mutex lock;
    std::vector<std::u16string> lines;
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace zttest
