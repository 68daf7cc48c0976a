// pal::desktop::FakeDisplay: a scripted screen for tests of the capture engine. Pixels live in a
// frame buffer of the scripted depth; failures, palettes, monitors and the cursor are set by the
// test. Not locked: tests change it between the engine's calls.
#pragma once

#include <mutex>

#include "pal/desktop/PalDisplay.h"

namespace pal::desktop {

class FakeDisplay : public Display {
 public:
  // A screen of width x height at `bitsPerPixel` (8: the palette is a grey ramp; 16: 5-6-5;
  // 24 and 32: 8-8-8), filled with zero bytes, with one monitor covering it.
  FakeDisplay(int32_t width, int32_t height, int32_t bitsPerPixel);

  // Replaces the screen with a new size and depth (pixels zero, one monitor), as a mode switch.
  void reset(int32_t width, int32_t height, int32_t bitsPerPixel);
  void setOrigin(int32_t x, int32_t y);
  void setPixel(int32_t x, int32_t y, uint32_t value);
  uint32_t pixel(int32_t x, int32_t y) const;
  void fillRect(const Rect& rect, uint32_t value);
  // A translucent window's pixels: read only by captures that include layered windows.
  void fillLayeredRect(const Rect& rect, uint32_t value);
  void setPalette(const std::array<uint32_t, 256>& palette);
  // The palette's entry count and reserved colours (8 bits: 256 and 0 until set).
  void setPaletteLayout(int32_t size, int32_t reserved);
  void setMonitors(std::vector<Rect> monitors, int32_t primary);
  // The next `count` captures fail.
  void failCaptures(int32_t count) { failures_ = count; }
  int32_t captureCount() const { return captures_; }
  void setCursorPosition(int32_t x, int32_t y);
  void setCursorShape(CursorShape shape);
  void clearCursorShape() { hasShape_ = false; }
  void addDamage(const Rect& rect) { damage_.push_back(rect); }
  // Off by default: the fake's drawing reports no damage unless a test adds it.
  void setReportsDamage(bool on) { reportsDamage_ = on; }
  // Another desktop takes input (as a screen saver coming up or going away).
  void switchInputDesktop() { ++inputDesktop_; }
  int32_t desktopSelections() const { return selections_; }

  Rect screenRect() override;
  PixelFormat format() override;
  bool monitors(std::vector<Rect>& out, int32_t& primary) override;
  bool capture(const Rect& rect, uint8_t* pixels, int32_t stride) override;
  bool captureLayered(const Rect& rect, uint8_t* pixels, int32_t stride, bool withLayered) override;
  bool cursorPosition(int32_t& x, int32_t& y) override;
  bool cursor(CursorShape& out) override;
  void takeDamage(std::vector<Rect>& out) override;
  bool reportsDamage() override { return reportsDamage_; }
  bool inputDesktopSelected() override { return inputDesktop_ == selectedDesktop_; }
  void selectInputDesktop() override {
    selectedDesktop_ = inputDesktop_;
    ++selections_;
  }

 private:
  uint8_t* at(int32_t x, int32_t y);
  const uint8_t* at(int32_t x, int32_t y) const;

  Rect rect_;
  PixelFormat format_;
  int32_t stride_ = 0;
  std::vector<uint8_t> frame_;
  // Per pixel: whether a layered window covers it, and its pixel.
  std::vector<uint8_t> layeredMask_;
  std::vector<uint32_t> layered_;
  std::vector<Rect> monitors_;
  int32_t primary_ = 0;
  int32_t failures_ = 0;
  int32_t captures_ = 0;
  int32_t cursorX_ = 0;
  int32_t cursorY_ = 0;
  bool hasShape_ = false;
  CursorShape shape_;
  std::vector<Rect> damage_;
  bool reportsDamage_ = false;
  int32_t inputDesktop_ = 0;
  int32_t selectedDesktop_ = 0;
  int32_t selections_ = 0;
};

}  // namespace pal::desktop
