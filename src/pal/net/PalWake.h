// WakeDescriptor: a descriptor another thread makes readable to end a poll early (an eventfd).
// Wakes are counted, not queued: any number of signals before a drain make one readable state.
#pragma once

#include <cstdint>

namespace pal::net {

class WakeDescriptor {
 public:
  WakeDescriptor();
  ~WakeDescriptor();
  WakeDescriptor(const WakeDescriptor&) = delete;
  WakeDescriptor& operator=(const WakeDescriptor&) = delete;

  // False when the system gave no descriptor; signal and drain then do nothing.
  bool valid() const { return handle_ >= 0; }
  // For a poll entry (readable while signalled); -1 when not valid.
  int32_t handle() const { return handle_; }
  // From any thread; never blocks.
  void signal();
  // Clears the signalled state; true when it was set.
  bool drain();

 private:
  int32_t handle_ = -1;
};

}  // namespace pal::net
