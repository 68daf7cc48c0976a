// An injector that records what playback would inject and keeps the key state that implies.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "pal/desktop/PalInputInjector.h"

namespace hosttest {

class RecordingInjector : public pal::desktop::InputInjector {
 public:
  bool keyDown(uint32_t vk) override {
    if (vk >= 16 && vk <= 18) return down.count(vk) || down.count(160 + 2 * (vk - 16)) || down.count(161 + 2 * (vk - 16));
    return down.count(vk) != 0;
  }
  bool lockOn(uint32_t vk) override { return locks.count(vk) != 0; }
  void sendKey(uint32_t vk, bool up, bool) override {
    log.push_back("key " + std::to_string(vk) + (up ? " up" : " down"));
    if (up) {
      down.erase(vk);
    } else {
      down.insert(vk);
    }
  }
  void sendCharacter(char16_t c) override { log.push_back("char " + std::to_string(c)); }
  void moveTo(int32_t x, int32_t y) override { log.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
  void sendButton(int32_t button, bool isDown) override {
    log.push_back("button " + std::to_string(swapped && button != 2 ? 4 - button : button) + (isDown ? " down" : " up"));
  }
  void sendWheel(int32_t delta) override { log.push_back("wheel " + std::to_string(delta)); }
  bool buttonsSwapped() override { return swapped; }
  void setButtonsSwapped(bool on) override {
    swapped = on;
    log.push_back(on ? "swap" : "unswap");
  }
  bool cursorPosition(int32_t& x, int32_t& y) override {
    x = 5;
    y = 6;
    return true;
  }
  pal::desktop::Rect screenRect() override { return {0, 0, 640, 480}; }
  void flush() override {}

  std::vector<std::string> log;
  std::set<uint32_t> down;
  std::set<uint32_t> locks;
  bool swapped = false;
};

}  // namespace hosttest
