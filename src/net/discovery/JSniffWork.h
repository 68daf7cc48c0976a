// The count of a sniffing run's outstanding work (sniffers, resolutions, script runs): every
// begin is matched by one end, and the listener hears when the count falls back to zero.
#pragma once

#include <cstdint>

namespace comm::dodiv {

class JSniffWorkListener {
 public:
  virtual ~JSniffWorkListener() = default;
  virtual void onWorkDone() = 0;
};

class JSniffWork {
 public:
  explicit JSniffWork(JSniffWorkListener* listener = nullptr) : listener_(listener) {}
  void begin() { ++count_; }
  void end() {
    if (count_ == 0) return;
    if (--count_ == 0 && listener_) listener_->onWorkDone();
  }
  uint32_t count() const { return count_; }
  // Drops the count without telling the listener (a cancelled run).
  void reset() { count_ = 0; }

 private:
  JSniffWorkListener* listener_;
  uint32_t count_ = 0;
};

}  // namespace comm::dodiv
