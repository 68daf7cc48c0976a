// Handles: opaque values that reach reference-counted kernel-style objects (events, mutexes,
// semaphores, thread and process handles, named objects).
//
// A handle holds one reference on its object. Closing a handle drops that reference only; the
// object lives on while other handles, a waiting thread or an owning thread still refer to it, so
// closing a handle that another thread is waiting on is safe (that wait goes on with the object).
// Handle values are never reused within a process, so a stale handle fails with
// ERROR_INVALID_HANDLE_ rather than reaching a newer object. All functions are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pal {

class Handle {
 public:
  constexpr Handle() = default;
  constexpr explicit Handle(uintptr_t value) : value_(value) {}
  constexpr uintptr_t value() const { return value_; }
  // False for the null handle, which no object ever has.
  constexpr explicit operator bool() const { return value_ != 0; }
  friend constexpr bool operator==(Handle, Handle) = default;

 private:
  uintptr_t value_ = 0;
};

// The all-ones value some Windows calls answer on failure. It never names an object here (there
// are no pseudo handles), so every call given it fails with ERROR_INVALID_HANDLE_.
inline constexpr Handle kInvalidHandleValue{~uintptr_t{0}};

// Drops the handle's reference. False (ERROR_INVALID_HANDLE_) for a handle that is not open.
bool closeHandle(Handle handle);

// A second handle to the same object, to be closed on its own. Null (ERROR_INVALID_HANDLE_) for a
// handle that is not open.
Handle duplicateHandle(Handle handle);

}  // namespace pal

template <>
struct std::hash<pal::Handle> {
  size_t operator()(pal::Handle h) const noexcept { return std::hash<uintptr_t>()(h.value()); }
};
