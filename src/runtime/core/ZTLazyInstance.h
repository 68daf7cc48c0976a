// A process-wide instance made on first use without a lock, and destroyed on request (runtime
// clean-up). Two threads that race to make it both build one; the first stored wins and the
// other is deleted again, so T's constructor must tolerate running twice.
#pragma once

#include <atomic>

template <typename T>
class ZTLazyInstance {
 public:
  constexpr ZTLazyInstance() = default;
  ZTLazyInstance(const ZTLazyInstance&) = delete;
  ZTLazyInstance& operator=(const ZTLazyInstance&) = delete;

  T* get() {
    T* current = instance_.load(std::memory_order_acquire);
    if (current != nullptr) return current;
    T* made = new T();
    if (instance_.compare_exchange_strong(current, made, std::memory_order_acq_rel, std::memory_order_acquire))
      return made;
    delete made;
    return current;
  }
  // The instance when one exists, else null; makes none.
  T* peek() const { return instance_.load(std::memory_order_acquire); }
  // Callers make sure nobody still uses the instance.
  void destroy() { delete instance_.exchange(nullptr, std::memory_order_acq_rel); }

 private:
  std::atomic<T*> instance_{nullptr};
};
