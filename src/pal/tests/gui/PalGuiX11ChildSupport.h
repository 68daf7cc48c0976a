// What the X11 test's child programs share: choosing the display while its server comes up, and
// comparing what the X window shows with the window's own image.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"

namespace pal::x11test {

// The X11 display `name`, tried for five seconds: the server may still be starting.
inline bool selectX11(const char* name) {
  for (int i = 0; i < 100; ++i) {
    if (selectDisplay(DisplayKind::X11, name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// 0 when the X window shows exactly the window's image; 3: no pixels, 4: sizes differ, 5: pixels
// differ.
inline int compareShown(WindowHandle w) {
  std::vector<uint32_t> expected, shown;
  Size size, shownSize;
  if (!windowPixels(w, expected, size) || !readBackDisplayPixels(w, shown, shownSize)) return 3;
  if (!(size == shownSize)) return 4;
  for (size_t i = 0; i < expected.size(); ++i)
    if ((expected[i] & 0x00FFFFFFu) != shown[i]) return 5;
  return 0;
}

// What the X window of `w` shows, saved as a PNG at `path`.
inline bool saveShownPng(WindowHandle w, const std::string& path) {
  std::vector<uint32_t> pixels;
  Size size;
  if (!readBackDisplayPixels(w, pixels, size)) return false;
  const DcHandle dc = createCompatibleDC(0);
  uint32_t* bits = nullptr;
  const BitmapHandle bitmap = createDIBSection(dc, DibHeader{size.cx, -size.cy}, reinterpret_cast<void**>(&bits));
  for (size_t i = 0; bits && i < pixels.size(); ++i) bits[i] = pixels[i] | 0xFF000000u;
  const bool saved = bits && saveBitmapPng(bitmap, path);
  deleteObject(bitmap);
  deleteDC(dc);
  return saved;
}

}  // namespace pal::x11test
