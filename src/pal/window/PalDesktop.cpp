/*
 * Keeps one process-wide table of open desktop handles behind a mutex, plus a thread-local record
 * of the handle each thread moved to. Opening a desktop adds a new entry even if that desktop is
 * already open. Moving a thread shifts a use count from its old entry to the new one, and thread
 * end gives the count back. Closing depends on those counts, so every change to them happens under
 * the mutex.
 */
#include "pal/window/PalDesktop.h"

#include <map>
#include <mutex>
#include <optional>

#include "pal/base/PalLastError.h"
#include "pal/text/PalText.h"
#include "pal/base/PalTypes.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalWindow.h"

namespace pal {
namespace {

constexpr const char16_t* kDefaultDesktop = u"Default";

struct Desktop {
  std::u16string name;
  uint32_t access = 0;
  // Counts only threads that moved here through setThreadDesktop. Threads still on the initial
  // desktop by default are not in it.
  uint32_t users = 0;  // threads on it
};

struct Desktops {
  std::mutex lock;
  std::map<DesktopHandle, Desktop> open;
  // Only ever goes up, so a closed handle is not found again instead of naming a later desktop.
  DesktopHandle next = 0x20000;
  DesktopHandle initial = 0;  // the handle threads start on; never closed
  // Empty means no input desktop can be opened; inputError is then the last error to report.
  std::optional<std::u16string> inputName{kDefaultDesktop};
  uint32_t inputError = 0;
};

// Never freed: the destructor of a thread's tDesktop still locks it, however late that thread
// ends.
Desktops& state() {
  static auto* s = new Desktops;
  return *s;
}

bool sameName(const std::u16string& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (toLowerUnit(a[i]) != toLowerUnit(b[i])) return false;
  // Both must end together: "default" equals "Default", but "Def" stops at i = 3 with a.size() 7
  // and does not.
  return i == a.size() && b[i] == 0;
}

// Callers hold the lock.
DesktopHandle addHandle(Desktops& s, const std::u16string& name, uint32_t access) {
  const DesktopHandle h = s.next++;
  s.open[h] = Desktop{name, access, 0};
  return h;
}

// The open desktop, or null with ERROR_INVALID_HANDLE. Callers hold the lock.
Desktop* findOpen(Desktops& s, DesktopHandle handle) {
  auto it = s.open.find(handle);
  if (it != s.open.end()) return &it->second;
  setLastError(win32::ERROR_INVALID_HANDLE_);
  return nullptr;
}

// One thread less on the desktop. Callers hold the lock.
void leave(Desktops& s, DesktopHandle handle) {
  auto it = s.open.find(handle);
  if (it != s.open.end() && it->second.users > 0) --it->second.users;
}

// Callers hold the lock. The entry is made on first request, so s.initial is 0 until then.
DesktopHandle initialHandle(Desktops& s) {
  if (s.initial == 0) s.initial = addHandle(s, kDefaultDesktop, 0);
  return s.initial;
}

// The calling thread's desktop; 0 until it moves, meaning the initial one. Released at thread end.
struct ThreadDesktop {
  DesktopHandle handle = 0;
  ~ThreadDesktop() {
    if (handle == 0) return;
    Desktops& s = state();
    std::lock_guard lock(s.lock);
    leave(s, handle);
  }
};
thread_local ThreadDesktop tDesktop;

}  // namespace

DesktopHandle openDesktop(const char16_t* name, bool inherit, uint32_t access) {
  (void)inherit;  // no child process inherits desktops
  if (!name) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  Desktops& s = state();
  std::lock_guard lock(s.lock);
  std::u16string found;
  // Tested first, so "Default" opens even while a test names another input desktop. The entry
  // takes the desktop's own spelling, not the caller's.
  if (sameName(kDefaultDesktop, name))
    found = kDefaultDesktop;
  else if (s.inputName && sameName(*s.inputName, name))
    found = *s.inputName;
  else {
    setLastError(win32::ERROR_FILE_NOT_FOUND_);
    return 0;
  }
  return addHandle(s, found, access);
}

DesktopHandle openInputDesktop(uint32_t access) {
  Desktops& s = state();
  std::lock_guard lock(s.lock);
  if (!s.inputName) {
    setLastError(s.inputError);
    return 0;
  }
  return addHandle(s, *s.inputName, access);
}

DesktopHandle threadDesktop() {
  if (tDesktop.handle != 0) return tDesktop.handle;
  Desktops& s = state();
  std::lock_guard lock(s.lock);
  // tDesktop stays 0 here, so the thread is not counted as a user.
  return initialHandle(s);
}

bool setThreadDesktop(DesktopHandle desktop) {
  Desktops& s = state();
  std::lock_guard lock(s.lock);
  Desktop* d = findOpen(s, desktop);
  if (!d) return false;
  // Runs with the desktop lock held, so threadOwnsWindows must not call back into this API: the
  // mutex is not recursive.
  if (threadOwnsWindows(currentThreadId())) {
    setLastError(win32::ERROR_BUSY_);
    return false;
  }
  if (tDesktop.handle == desktop) return true;
  if (tDesktop.handle != 0) leave(s, tDesktop.handle);
  ++d->users;
  tDesktop.handle = desktop;
  return true;
}

bool closeDesktop(DesktopHandle desktop) {
  Desktops& s = state();
  std::lock_guard lock(s.lock);
  Desktop* d = findOpen(s, desktop);
  if (!d) return false;
  // The initial handle needs its own test because the threads on it by default do not show in
  // users.
  if (desktop == s.initial || d->users > 0) {
    setLastError(win32::ERROR_BUSY_);
    return false;
  }
  s.open.erase(desktop);
  return true;
}

bool desktopName(DesktopHandle desktop, std::u16string& name) {
  Desktops& s = state();
  std::lock_guard lock(s.lock);
  const Desktop* d = findOpen(s, desktop);
  if (!d) return false;
  name = d->name;
  return true;
}

void setInputDesktopForTesting(const InputDesktopOverride* override) {
  Desktops& s = state();
  std::lock_guard lock(s.lock);
  if (!override) {
    s.inputName = kDefaultDesktop;
    s.inputError = 0;
  } else if (override->name) {
    // Copied, so the override need not outlive the call. Handles already open keep the name they
    // were opened with.
    s.inputName = override->name;
  } else {
    s.inputName.reset();
    s.inputError = override->error;
  }
}

}  // namespace pal
