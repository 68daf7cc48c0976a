// What the toolkit's tests share: a message pump, mouse messages delivered as the window system
// would route them, a top-level window that records what reached it, a memory context over a
// top-down DIB whose pixels the test reads directly, and PNG bitmap resources written by python's
// zlib. Log captures are the runtime tests' (runtime/tests/TestSupport.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalResources.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "uilib/window/BaseWindow.h"
#include "uilib/window/WindowHelpers.h"

namespace uilibtest {

inline uilib::ModuleInstance module() { return ZTResourceLibrary::getModuleHandle(); }

inline int64_t packPoint(int32_t x, int32_t y) {
  return static_cast<int64_t>(static_cast<uint16_t>(x)) | (static_cast<int64_t>(static_cast<uint16_t>(y)) << 16);
}
inline pal::Point unpackPoint(int64_t lParam) {
  return pal::Point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

// Runs what is queued for the calling thread; answers how many messages it dispatched.
inline int pump() {
  int count = 0;
  pal::Message m;
  while (pal::peekMessage(m)) {
    pal::dispatchMessage(m);
    ++count;
  }
  return count;
}

// A mouse message at a screen point, to the capture window if there is one, else to the window
// under the point, with the point in that window's client coordinates. Answers the target (0:
// none was under the point).
inline pal::WindowHandle mouse(uint32_t message, pal::Point screen, uint64_t keys = 0) {
  pal::WindowHandle target = pal::getCapture();
  if (!target) target = pal::windowFromPoint(screen);
  if (!target) return 0;
  pal::Point client = screen;
  pal::screenToClient(target, client);
  pal::sendMessage(target, message, keys, packPoint(client.x, client.y));
  return target;
}

// Where a window lies in a top-level window whose client area is the whole window (own frame).
inline pal::Rect placeIn(pal::WindowHandle top, pal::WindowHandle window) {
  pal::Rect outer, r;
  if (!pal::getWindowRect(top, outer) || !pal::getWindowRect(window, r)) return pal::Rect{0, 0, 0, 0};
  return pal::Rect{r.left - outer.left, r.top - outer.top, r.right - outer.left, r.bottom - outer.top};
}

// A top-level custom-frame window that records the commands and the messages it was told of.
class TopWindow : public uilib::BaseWindow {
 public:
  bool make(int32_t x, int32_t y, int32_t width, int32_t height, bool customFrame = true) {
    uilib::WindowCreateParams p;
    p.customFrame = customFrame;
    p.module = module();
    p.style = pal::win32::WS_POPUP_;
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    p.minTrackSize = pal::Size{0, 0};
    p.maxTrackSize = pal::Size{10000, 10000};
    p.className = u"UilibTest.TopWindow";
    return create(p);
  }
  void onCommand(uint64_t wParam, int64_t lParam) override { commands.push_back({wParam, lParam}); }
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    messages.push_back(message);
    return BaseWindow::onMessage(message, wParam, lParam, handled);
  }

  struct Command {
    uint64_t wParam;
    int64_t lParam;
  };
  std::vector<Command> commands;
  std::vector<uint32_t> messages;
};

// The pixels a child window shows in the image of its top-level window `top`, after everything
// due is painted; top-down 0x00RRGGBB.
inline std::vector<uint32_t> shownPixels(pal::WindowHandle top, pal::WindowHandle child, pal::Size& size) {
  uilib::redrawWindow(top, pal::win32::RDW_UPDATENOW_ | pal::win32::RDW_ALLCHILDREN_);
  std::vector<uint32_t> all, part;
  pal::Size whole;
  if (!pal::windowPixels(top, all, whole)) return part;
  pal::Rect r;
  pal::getWindowRect(child, r);
  pal::Point at{r.left, r.top};
  pal::screenToClient(top, at);
  size = pal::Size{r.width(), r.height()};
  for (int32_t y = at.y; y < at.y + r.height(); ++y)
    for (int32_t x = at.x; x < at.x + r.width(); ++x)
      part.push_back(x >= 0 && y >= 0 && x < whole.cx && y < whole.cy ? all[y * whole.cx + x] & 0xFFFFFFu : 0);
  return part;
}

struct Canvas {
  Canvas(int32_t w, int32_t h, uint32_t fill = 0xFFFFFFFFu) : width(w) {
    dc = pal::createCompatibleDC(0);
    pal::DibHeader header;
    header.width = w;
    header.height = -h;
    bitmap = pal::createDIBSection(dc, header, reinterpret_cast<void**>(&bits));
    previous = pal::selectObject(dc, bitmap);
    for (int32_t i = 0; i < w * h; ++i) bits[i] = fill;
  }
  ~Canvas() {
    if (previous) pal::selectObject(dc, previous);
    pal::deleteObject(bitmap);
    pal::deleteDC(dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  // A bitmap is selected into one context at a time: this frees it for a source of a blit.
  pal::BitmapHandle source() {
    if (previous) pal::selectObject(dc, previous);
    previous = 0;
    return bitmap;
  }
  uint32_t& at(int32_t x, int32_t y) { return bits[y * width + x]; }
  uint32_t rgbAt(int32_t x, int32_t y) { return at(x, y) & 0x00FFFFFFu; }
  int32_t width;
  pal::DcHandle dc = 0;
  pal::BitmapHandle bitmap = 0;
  pal::GdiObject previous = 0;
  uint32_t* bits = nullptr;
};

// A resource module in a temporary folder whose bitmaps the test writes.
class ResourceFolder {
 public:
  ResourceFolder() { folder_.write("ui.strings", {'1', '=', 'x', '\n'}); }
  std::string stringsPath() const { return folder_.file("ui.strings"); }
  std::unique_ptr<pal::ResourceModule> module() const { return pal::ResourceModule::load(stringsPath()); }
  // An RGBA PNG of width × height; `rgba` holds 4 bytes a pixel, top row first.
  bool writeBitmap(uint32_t id, int32_t width, int32_t height, const std::vector<uint8_t>& rgba) const {
    folder_.write("ui.bitmaps/raw", rgba);
    static constexpr const char* kScript = R"(
import struct, sys, zlib
w, h = int(sys.argv[2]), int(sys.argv[3])
raw = open(sys.argv[4], "rb").read()
rows = b"".join(bytes([0]) + raw[y * w * 4:(y + 1) * w * 4] for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = bytes([137]) + b"PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
)";
    std::string out;
    return tvqtest::python(kScript,
                           {folder_.file("ui.bitmaps/" + std::to_string(id) + ".png"), std::to_string(width),
                            std::to_string(height), folder_.file("ui.bitmaps/raw")},
                           out);
  }
  // A text file of the module, e.g. "ui.dialogs/9001.dialog" or "ui.strings" itself.
  void writeText(const std::string& relative, const std::string& text) const {
    folder_.write(relative, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // Bitmap `to` as a copy of bitmap `from` (cheaper than writing another).
  bool copyBitmap(uint32_t from, uint32_t to) const {
    std::error_code error;
    return std::filesystem::copy_file(folder_.file("ui.bitmaps/" + std::to_string(from) + ".png"),
                                      folder_.file("ui.bitmaps/" + std::to_string(to) + ".png"),
                                      std::filesystem::copy_options::overwrite_existing, error);
  }
  // width × height pixels all of one RGBA value.
  bool writeSolid(uint32_t id, int32_t width, int32_t height, std::vector<uint8_t> rgba) const {
    std::vector<uint8_t> all;
    for (int32_t i = 0; i < width * height; ++i) all.insert(all.end(), rgba.begin(), rgba.end());
    return writeBitmap(id, width, height, all);
  }

 private:
  tvqtest::TempFolder folder_;
};

// A fixture whose resource folder is the UI resource library (and the strings' module) while
// the test runs.
class ResourceTest : public ::testing::Test {
 protected:
  void loadResources(const std::string& strings) {
    folder.writeText("ui.strings", strings);
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(folder.stringsPath()).c_str()).isError());
    ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
  }
  void TearDown() override {
    ZTString::setInstance(nullptr);
    ZTResourceLibrary::unloadForTesting();
  }
  ResourceFolder folder;
};

// What `draw` (a context and its rectangle) draws into a white canvas of `size`, top-down 0x00RRGGBB.
template <typename Draw>
std::vector<uint32_t> drawnPixels(pal::Size size, Draw draw) {
  Canvas canvas(size.cx, size.cy);
  draw(canvas.dc, pal::Rect{0, 0, size.cx, size.cy});
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < size.cy; ++y)
    for (int32_t x = 0; x < size.cx; ++x) pixels.push_back(canvas.rgbAt(x, y));
  return pixels;
}

}  // namespace uilibtest
