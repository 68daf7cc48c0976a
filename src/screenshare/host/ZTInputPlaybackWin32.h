// ZTInputPlaybackWin32: the last handler of the host's input chain. It plays remote key strokes,
// characters, pointer moves, buttons and wheel turns into the desktop through pal's injector,
// keeping the local Shift, Ctrl and Alt in step with the remote user's. Runs on the host's
// dispatcher thread; keeps no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/desktop/PalInputInjector.h"
#include "screenshare/host/ZTInputHandler.h"
#include "screenshare/host/ZTKeyboard.h"

class ZTInputPlaybackWin32 : public ZTInputHandler {
 public:
  ZTInputPlaybackWin32(std::shared_ptr<pal::desktop::InputInjector> injector, std::shared_ptr<ZTKeyboard> keyboard);
  // Releases every key and button it may hold down.
  ~ZTInputPlaybackWin32() override;
  // eNoMemory when it cannot be made; ePreconditionFailed without an injector or keyboard.
  static ZTResult create(std::shared_ptr<pal::desktop::InputInjector> injector, std::shared_ptr<ZTKeyboard> keyboard,
                         std::shared_ptr<ZTInputPlaybackWin32>& out);

  // Kinds 0 (release all), 1 and 2 (keys) and 3 (mouse); others are ignored. Always ok.
  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  // Playback ends the chain.
  void setNextHandler(const std::shared_ptr<ZTInputHandler>&) override {}
  // False only for the key-up of a character that no key gives (nothing is played).
  bool unicodePlayback(uint32_t keyFlags, uint16_t keyCode, bool down);

 private:
  void releaseAll();
  void setKeyState(uint32_t virtualKey, bool down);
  void alignModifiers(uint32_t modifiers);
  void playKey(uint32_t virtualKey, uint32_t modifiers, bool down, bool altGr);
  void syncLock(uint32_t virtualKey, uint32_t keyFlags);
  void playMouse(uint32_t flags, int32_t x, int32_t y, int32_t wheel);

  std::shared_ptr<pal::desktop::InputInjector> injector_;
  std::shared_ptr<ZTKeyboard> keyboard_;
  uint32_t lastMouseFlags_ = 0;
  int32_t lastX_ = 0, lastY_ = 0;
};
