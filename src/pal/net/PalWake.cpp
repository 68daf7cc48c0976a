#include "pal/net/PalWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace pal::net {

WakeDescriptor::WakeDescriptor() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeDescriptor::~WakeDescriptor() {
  if (handle_ >= 0) ::close(handle_);
}

void WakeDescriptor::signal() {
  if (handle_ < 0) return;
  const uint64_t one = 1;
  // A full counter (never reached) or EAGAIN leaves it readable: the wake is not lost.
  [[maybe_unused]] const ssize_t written = ::write(handle_, &one, sizeof one);
}

bool WakeDescriptor::drain() {
  if (handle_ < 0) return false;
  uint64_t count = 0;
  return ::read(handle_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

}  // namespace pal::net
