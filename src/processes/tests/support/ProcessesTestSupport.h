// What the process-tree tests share: a capture of the log lines, long-running processes to watch,
// and the test plug-in child's module name.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTString.h"

namespace proctest {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Whether a line holding `text` was logged.
  bool contains(const std::string& text) const;
  std::vector<std::string> lines() const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

// A process that runs until it is ended (sleep), with its handle and id.
struct Sleeper {
  pal::Handle process;
  uint32_t pid = 0;
  Sleeper();
  ~Sleeper();
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  // Waits up to `ms` for its end; the exit code, or -1 while it runs.
  int64_t exitCodeWithin(uint32_t ms) const;
};

std::string narrow(const ZTString& text);
// The test plug-in's module name as the comm process declares it (with ".exe").
ZTString childModuleName();

}  // namespace proctest
