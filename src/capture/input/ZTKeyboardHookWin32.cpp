#include "capture/input/ZTKeyboardHookWin32.h"

#include <algorithm>
#include <atomic>

#include "pal/desktop/PalKeyboardMonitor.h"

namespace {

std::atomic<ZTKeyboardHookWin32*> gCurrentHook{nullptr};
std::mutex gHookLock;
std::unique_ptr<ZTKeyboardHookWin32> gHook;

constexpr uint32_t kInjected = 0x10;

}  // namespace

void ZTNotifier::removeListener(IZTKeyboardListener* l) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void ZTNotifier::notify(ZTKeyboardEvent& event) {
  for (IZTKeyboardListener* l : listeners_) l->handleEvent(event);
}

ZTKeyboardHookWin32::ZTKeyboardHookWin32(const char* display) {
  gCurrentHook = this;
  if (!display) return;
  monitor_ = pal::desktop::KeyboardMonitor::startX11(display, [](const pal::desktop::RawKeyEvent& k) {
    hookProc(kHcAction, ZTKeyboardEvent{k.virtualKey, k.scanCode, k.flags, k.time, false});
  });
}

ZTKeyboardHookWin32::~ZTKeyboardHookWin32() {
  monitor_.reset();
  gCurrentHook = nullptr;
}

int64_t ZTKeyboardHookWin32::hookProc(int32_t code, const ZTKeyboardEvent& raw) {
  ZTKeyboardHookWin32* hook = gCurrentHook.load();
  return hook ? hook->handleHookEvent_(code, raw) : 0;
}

int64_t ZTKeyboardHookWin32::handleHookEvent_(int32_t code, const ZTKeyboardEvent& raw) {
  // The next hook's answer: X has none, the key goes on.
  if (code != kHcAction || (raw.flags & kInjected) != 0) return 0;
  ZTKeyboardEvent event = raw;
  event.swallow = false;
  notify(event);
  return event.swallow ? -1 : 0;
}

void ZTKeyboardHookWin32::setEscapeGrab(bool on) {
  if (monitor_) monitor_->setEscapeGrab(on);
}

void ZTKeyboardHook::addListener(IZTKeyboardListener* listener, const char* display) {
  std::lock_guard<std::mutex> hold(gHookLock);
  if (!gHook) gHook = std::make_unique<ZTKeyboardHookWin32>(display);
  gHook->addListener(listener);
}

void ZTKeyboardHook::removeListener(IZTKeyboardListener* listener) {
  std::lock_guard<std::mutex> hold(gHookLock);
  if (!gHook) return;
  gHook->removeListener(listener);
  if (gHook->empty()) gHook.reset();
}

bool ZTKeyboardHook::hookExists() {
  std::lock_guard<std::mutex> hold(gHookLock);
  return gHook != nullptr;
}
