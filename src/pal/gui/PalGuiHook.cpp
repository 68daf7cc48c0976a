// Every sent message reaches its procedure through deliverSent, which runs the thread's hooks.
#include "pal/gui/PalGuiHook.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "pal/gui/PalGuiInternal.h"

namespace pal {
namespace gui {
namespace {

// Keeps one process-wide list of hooks, each tied to the thread that installed it, and runs them
// ahead of the delivery of a sent message. deliverSent calls only the newest hook of the current
// thread; an older one runs only when the hook before it calls callNextHookEx, which finds its
// place in the list by handle. The list's mutex is released before a hook or window procedure is
// called, so a hook can itself add, remove or chain hooks without deadlock.
struct Hook {
  HookHandle handle = 0;
  uint32_t thread = 0;
  HookProc procedure = nullptr;
};

struct Hooks {
  std::mutex lock;
  std::vector<Hook> list;  // newest first
  HookHandle next = 0x30000;
};

Hooks& hooks() {
  // Allocated once and not deleted, so the list and its mutex still exist while static objects are
  // being destroyed.
  static auto* h = new Hooks;
  return *h;
}

// The first hook of `thread` after `after` (0: the first of all); null procedure for none.
Hook nextHook(uint32_t thread, HookHandle after) {
  Hooks& h = hooks();
  std::lock_guard lock(h.lock);
  auto it = h.list.begin();
  if (after) {
    it = std::find_if(h.list.begin(), h.list.end(), [&](const Hook& k) { return k.handle == after; });
    // A hook that was removed while it was still running has no place in the list any more, so the
    // chain ends there and callNextHookEx returns 0.
    if (it == h.list.end()) return Hook{};
    ++it;
  }
  it = std::find_if(it, h.list.end(), [&](const Hook& k) { return k.thread == thread; });
  return it == h.list.end() ? Hook{} : *it;
}

}  // namespace

int64_t deliverSent(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, bool fromThisThread) {
  const Hook first = nextHook(currentThreadId(), 0);
  if (first.procedure) {
    CallWndProcRecord record{lParam, wParam, message, window};
    // The hook's result is dropped and the record holds copies, so a hook can neither stop the
    // message nor alter what the procedure receives.
    first.procedure(win32::HC_ACTION_, fromThisThread ? 1 : 0, reinterpret_cast<int64_t>(&record));
  }
  const WindowProc procedure = windowProcedure(window);
  return procedure ? procedure(window, message, wParam, lParam) : 0;
}

}  // namespace gui

HookHandle setWindowsHookEx(int32_t kind, HookProc procedure, uint32_t thread) {
  if (kind != win32::WH_CALLWNDPROC_) {
    setLastError(win32::ERROR_HOOK_TYPE_NOT_ALLOWED_);
    return 0;
  }
  if (!procedure) {
    setLastError(win32::ERROR_INVALID_FILTER_PROC_);
    return 0;
  }
  const uint32_t self = currentThreadId();
  if (thread != 0 && thread != self) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  gui::Hooks& h = gui::hooks();
  std::lock_guard lock(h.lock);
  const HookHandle handle = h.next++;
  // The caller's own id is stored even when `thread` is 0, because nextHook matches by exact id.
  h.list.insert(h.list.begin(), gui::Hook{handle, self, procedure});
  return handle;
}

bool unhookWindowsHookEx(HookHandle hook) {
  gui::Hooks& h = gui::hooks();
  std::lock_guard lock(h.lock);
  if (std::erase_if(h.list, [&](const gui::Hook& k) { return k.handle == hook; })) return true;
  setLastError(win32::ERROR_INVALID_HOOK_HANDLE_);
  return false;
}

int64_t callNextHookEx(HookHandle hook, int32_t code, uint64_t wParam, int64_t lParam) {
  const gui::Hook next = gui::nextHook(currentThreadId(), hook);
  return next.procedure ? next.procedure(code, wParam, lParam) : 0;
}

}  // namespace pal
