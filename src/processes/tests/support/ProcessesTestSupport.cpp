#include "processes/tests/support/ProcessesTestSupport.h"

#include <filesystem>

namespace proctest {

class LogCapture::Sink : public ZTLogLineSink {
 public:
  int32_t writeLine(const char16_t* line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(narrow(ZTString(line)));
    return 0;
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
  ztUninstallLogLineSink();
  ztInstallLogLineSink(sink_, 0);
}

LogCapture::~LogCapture() { ztUninstallLogLineSink(); }

bool LogCapture::contains(const std::string& text) const {
  for (const std::string& line : sink_->lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

std::vector<std::string> LogCapture::lines() const { return sink_->lines(); }

Sleeper::Sleeper() {
  pal::ProcessStart start;
  start.commandLine = u"sleep 60";
  pal::createProcess(start, process, pid);
}

Sleeper::~Sleeper() {
  if (!process) return;
  pal::terminateProcess(process, 1);
  pal::waitOne(process, 5000);
  pal::closeHandle(process);
}

int64_t Sleeper::exitCodeWithin(uint32_t ms) const {
  if (pal::waitOne(process, ms) != pal::win32::WAIT_OBJECT_0_) return -1;
  uint32_t code = 0;
  if (!pal::processExitCode(process, code)) return -2;
  return code;
}

std::string narrow(const ZTString& text) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

ZTString childModuleName() {
#ifdef TVQ_PROCESSES_LAUNCH_CHILD
  const std::string name = std::filesystem::path(TVQ_PROCESSES_LAUNCH_CHILD).filename().string() + ".exe";
  return ZTString(name.c_str());
#else
  return ZTString();
#endif
}

}  // namespace proctest
