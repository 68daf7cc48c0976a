// A private Xvfb for the tests of real capture: started on a display number no other server holds
// (its lock file names our server's pid), killed and cleaned up by the destructor.
#pragma once

#include <cstdint>
#include <string>

namespace capturetest {

class XvfbServer {
 public:
  // `screen` as Xvfb's -screen takes it ("640x480x24"). installed() false: Xvfb is missing.
  explicit XvfbServer(const std::string& screen);
  ~XvfbServer();
  static bool installed();
  // ":N", or empty when no server came up.
  const std::string& display() const { return display_; }
  int32_t pid() const { return pid_; }

 private:
  std::string display_;
  int32_t pid_ = -1;
};

}  // namespace capturetest
