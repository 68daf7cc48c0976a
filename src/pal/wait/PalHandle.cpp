// The process's handle table: handle value -> one reference on an object.
#include "pal/wait/PalHandle.h"

#include <shared_mutex>
#include <unordered_map>

#include "pal/base/PalLastError.h"
#include "pal/wait/PalWaitHub.h"

namespace pal {
namespace {

struct Table {
  std::shared_mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<detail::Object>> objects;
  // Multiples of 4 like Windows handles, never reused (64 bits do not run out).
  uintptr_t next = 4;
};

// Never destroyed: threads may still close handles while the process exits.
Table& table() {
  static Table* t = new Table;
  return *t;
}

}  // namespace

namespace detail {

Handle insertHandle(std::shared_ptr<Object> object) {
  Table& t = table();
  std::unique_lock lock(t.mutex);
  const uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return Handle(value);
}

std::shared_ptr<Object> resolve(Handle handle) {
  Table& t = table();
  {
    std::shared_lock lock(t.mutex);
    auto it = t.objects.find(handle.value());
    if (it != t.objects.end()) return it->second;
  }
  setLastError(win32::ERROR_INVALID_HANDLE_);
  return nullptr;
}

std::shared_ptr<Object> resolve(Handle handle, Family family) {
  auto object = resolve(handle);
  if (object && object->family() != family) {
    setLastError(win32::ERROR_INVALID_HANDLE_);
    return nullptr;
  }
  return object;
}

}  // namespace detail

bool closeHandle(Handle handle) {
  std::shared_ptr<detail::Object> victim;  // released after the table lock
  {
    Table& t = table();
    std::unique_lock lock(t.mutex);
    auto it = t.objects.find(handle.value());
    if (it != t.objects.end()) {
      victim = std::move(it->second);
      t.objects.erase(it);
    }
  }
  if (!victim) {
    setLastError(win32::ERROR_INVALID_HANDLE_);
    return false;
  }
  return true;
}

Handle duplicateHandle(Handle handle) {
  auto object = detail::resolve(handle);
  if (!object) return Handle();
  return detail::insertHandle(std::move(object));
}

}  // namespace pal
