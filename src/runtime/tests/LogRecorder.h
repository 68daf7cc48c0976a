// A recorder of the texts the log helpers hand to the logger, for tests of any module.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/core/ZTLog.h"

namespace zttest {

struct LoggedText {
  int32_t level;
  std::u16string text;
};

// Installed for its lifetime on a fresh logger core; records every text with its level.
class LogRecorder : public ZTLogForwarder {
 public:
  static std::shared_ptr<LogRecorder> install() {
    ztDestroyLogCore();
    auto recorder = std::make_shared<LogRecorder>();
    ztInstallLogForwarder(recorder, 0);
    return recorder;
  }
  static void uninstall() {
    ztUninstallLogForwarder();
    ztDestroyLogCore();
  }
  int32_t forward(int32_t level, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                  const char16_t* text) override {
    std::lock_guard<std::mutex> g(lock_);
    texts_.push_back({level, text ? text : u""});
    return 0;
  }
  std::vector<LoggedText> texts() {
    std::lock_guard<std::mutex> g(lock_);
    return texts_;
  }
  bool contains(const std::u16string& part) {
    for (const auto& t : texts())
      if (t.text.find(part) != std::u16string::npos) return true;
    return false;
  }
  size_t count(const std::u16string& part) {
    size_t n = 0;
    for (const auto& t : texts())
      if (t.text.find(part) != std::u16string::npos) ++n;
    return n;
  }

 private:
  std::mutex lock_;
  std::vector<LoggedText> texts_;
};

}  // namespace zttest
