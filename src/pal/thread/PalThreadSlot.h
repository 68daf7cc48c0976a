// A slot that holds one pointer per thread, with a clean-up that runs for a thread's value when
// that thread ends.
//
// The clean-up runs on the ending thread for a value that is still set then; values left in other
// threads when the slot is destroyed are not cleaned up (their owner frees them, or they leak).
// A slot whose creation failed (valid() false) holds nothing: get answers null, set false.
#pragma once

namespace pal {

class ThreadSlot {
 public:
  using Cleanup = void (*)(void* value);

  explicit ThreadSlot(Cleanup cleanup);
  ~ThreadSlot();
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  bool valid() const { return valid_; }
  // The calling thread's value; null when none was set.
  void* get() const;
  // False when the slot is not valid or the value cannot be stored.
  bool set(void* value);

 private:
  unsigned key_ = 0;
  bool valid_ = false;
};

}  // namespace pal
