// x11vnc on a display, as the baseline of the capture benchmark: started on a free loopback port
// with one viewer of our own attached, a minimal RFB 3.8 client (no security, raw encoding only)
// that keeps one incremental update request outstanding, so x11vnc watches the screen as it does
// for a real viewer. `waitForUpdate` reads until an update with at least one rectangle arrives.
// With the frame kept, the viewer also copies the pixels into a frame of its own, which
// `pixelAt` and `awaitPixel` read (the demo session benchmark's baseline).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pal/net/PalSocket.h"
#include "runtime/core/ZTClock.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqShell.h"

class VncProbe {
 public:
  VncProbe() = default;
  VncProbe(const VncProbe&) = delete;
  VncProbe& operator=(const VncProbe&) = delete;
  ~VncProbe() { stop(); }

  static std::string program() { return tvqtest::shellFirstLine("command -v x11vnc").value_or(""); }
  static bool installed() { return !program().empty(); }
  // A loopback port nobody listens on now, 0 when none was found.
  static uint16_t freePort() {
    uint32_t loopback = 0;
    pal::net::parseDottedQuad("127.0.0.1", loopback);
    const int32_t s = pal::net::listenTcp(loopback, 0, 1);
    uint32_t address = 0;
    uint16_t port = 0;
    pal::net::localName(s, address, port);
    pal::net::closeSocket(s);
    return port;
  }

  // Starts x11vnc on `display` and attaches the viewer, which reads the first whole frame; false
  // when either fails.
  bool start(const std::string& display, bool keepFrame = false) {
    keepFrame_ = keepFrame;
    const uint16_t port = freePort();
    if (port == 0) return false;
    startedAt_ = std::chrono::steady_clock::now();
    pid_ = tvqtest::spawnProgram(program(), {"-display", display, "-rfbport", std::to_string(port), "-localhost",
                                            "-nopw", "-forever", "-shared", "-quiet", "-noxrecord", "-nolookup"})
               .pid;
    if (pid_ <= 0) return false;
    uint32_t loopback = 0;
    pal::net::parseDottedQuad("127.0.0.1", loopback);
    for (int i = 0; i < 1000 && socket_ < 0; ++i) {
      const int32_t s = pal::net::createSocket(true);
      if (pal::net::connect(s, loopback, port) == 0) {
        socket_ = s;
      } else {
        pal::net::closeSocket(s);
        ZTSleep(10);
      }
    }
    connectedAt_ = std::chrono::steady_clock::now();
    if (socket_ < 0 || !handshake() || !request(false)) return false;
    // The answer to the whole-screen request may come in more than one update.
    uint64_t area = 0;
    while (area < static_cast<uint64_t>(width_) * height_) {
      if (!waitForUpdate()) return false;
      area += lastArea_;
    }
    firstFrameAt_ = std::chrono::steady_clock::now();
    return request(true);
  }
  int32_t pid() const { return pid_; }
  // When start() ran x11vnc, when the viewer's connection was accepted, when the first whole
  // frame had come.
  std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }
  std::chrono::steady_clock::time_point connectedAt() const { return connectedAt_; }
  std::chrono::steady_clock::time_point firstFrameAt() const { return firstFrameAt_; }

  // The kept frame's pixel at (x, y) as 0x00RRGGBB; false without a kept frame or outside it.
  bool pixelAt(int32_t x, int32_t y, uint32_t& rgb) const {
    if (!keepFrame_ || x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    const uint8_t* p = &frame_[(static_cast<size_t>(y) * width_ + x) * bytesPerPixel_];
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytesPerPixel_; ++i)
      v |= static_cast<uint32_t>(p[i]) << (bigEndian_ ? 8 * (bytesPerPixel_ - 1 - i) : 8 * i);
    rgb = 0;
    for (int c = 0; c < 3; ++c)
      rgb |= ((v >> shift_[c]) & max_[c]) * 255 / std::max<uint32_t>(1, max_[c]) << (16 - 8 * c);
    return true;
  }
  // Reads updates until the kept frame's (x, y) is near `rgb` (each channel at most 48 off).
  bool awaitPixel(int32_t x, int32_t y, uint32_t rgb) {
    for (;;) {
      uint32_t now = 0;
      if (!pixelAt(x, y, now)) return false;
      bool near = true;
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((now >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF);
        near = near && d <= 48 && d >= -48;
      }
      if (near) return true;
      if (!waitForUpdate()) return false;
    }
  }

  // Reads messages until a framebuffer update with rectangles; asks for the next one at once.
  bool waitForUpdate() {
    for (;;) {
      uint8_t type = 0;
      if (!read(&type, 1)) return false;
      if (type == 0) {
        uint8_t head[3];
        if (!read(head, 3)) return false;
        const uint16_t rects = static_cast<uint16_t>(head[1] << 8 | head[2]);
        lastArea_ = 0;
        for (uint16_t i = 0; i < rects; ++i)
          if (!skipRect()) return false;
        if (rects > 0) return request(true);
      } else if (type == 2) {
        continue;  // bell
      } else if (type == 3) {
        uint8_t head[7];
        if (!read(head, 7)) return false;
        if (!skip(be32(head + 3))) return false;
      } else {
        return false;
      }
    }
  }

  void stop() {
    if (socket_ >= 0) pal::net::closeSocket(socket_);
    socket_ = -1;
    if (pid_ <= 0) return;
    tvqtest::shellRun("kill -KILL " + std::to_string(pid_));
    tvqtest::reapChild(pid_);
    pid_ = -1;
  }

 private:
  static uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
  }
  // Gives up when nothing comes for 10 s.
  bool read(void* out, size_t size) {
    auto* p = static_cast<uint8_t*>(out);
    for (size_t got = 0; got < size;) {
      pal::net::PollEntry entry{socket_, pal::net::kReadable, 0};
      if (pal::net::poll(&entry, 1, 10000) != 1) return false;
      const int64_t n = pal::net::receive(socket_, p + got, size - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  bool skip(uint64_t size) {
    std::vector<uint8_t> scratch(64 * 1024);
    while (size > 0) {
      const size_t part = static_cast<size_t>(std::min<uint64_t>(size, scratch.size()));
      if (!read(scratch.data(), part)) return false;
      size -= part;
    }
    return true;
  }
  bool write(const void* data, size_t size) {
    return pal::net::send(socket_, data, size) == static_cast<int64_t>(size);
  }
  bool skipRect() {
    uint8_t rect[12];
    if (!read(rect, 12)) return false;
    const uint32_t x = static_cast<uint32_t>(rect[0] << 8 | rect[1]), y = static_cast<uint32_t>(rect[2] << 8 | rect[3]);
    const uint32_t w = static_cast<uint32_t>(rect[4] << 8 | rect[5]), h = static_cast<uint32_t>(rect[6] << 8 | rect[7]);
    const uint32_t encoding = be32(rect + 8);
    if (encoding != 0) return false;  // only raw was offered
    lastArea_ += static_cast<uint64_t>(w) * h;
    if (!keepFrame_) return skip(static_cast<uint64_t>(w) * h * bytesPerPixel_);
    if (x + w > width_ || y + h > height_) return false;
    for (uint32_t row = 0; row < h; ++row)
      if (!read(&frame_[((static_cast<size_t>(y) + row) * width_ + x) * bytesPerPixel_],
                static_cast<size_t>(w) * bytesPerPixel_))
        return false;
    return true;
  }
  bool handshake() {
    char version[12];
    if (!read(version, 12) || std::memcmp(version, "RFB 003.", 8) != 0) return false;
    if (!write("RFB 003.008\n", 12)) return false;
    uint8_t count = 0;
    if (!read(&count, 1) || count == 0) return false;
    std::vector<uint8_t> types(count);
    if (!read(types.data(), count)) return false;
    const uint8_t none = 1;
    uint8_t result[4];
    if (!write(&none, 1) || !read(result, 4) || be32(result) != 0) return false;
    const uint8_t shared = 1;
    uint8_t init[24];
    if (!write(&shared, 1) || !read(init, 24)) return false;
    width_ = static_cast<uint16_t>(init[0] << 8 | init[1]);
    height_ = static_cast<uint16_t>(init[2] << 8 | init[3]);
    bytesPerPixel_ = init[4] / 8;
    bigEndian_ = init[6] != 0;
    for (int c = 0; c < 3; ++c) {
      max_[c] = static_cast<uint32_t>(init[8 + 2 * c] << 8 | init[9 + 2 * c]);
      shift_[c] = init[14 + c];
    }
    frame_.assign(keepFrame_ ? static_cast<size_t>(width_) * height_ * bytesPerPixel_ : 0, 0);
    return bytesPerPixel_ > 0 && skip(be32(init + 20));
  }
  bool request(bool incremental) {
    const uint8_t message[10] = {3,
                                 static_cast<uint8_t>(incremental ? 1 : 0),
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<uint8_t>(width_ >> 8),
                                 static_cast<uint8_t>(width_),
                                 static_cast<uint8_t>(height_ >> 8),
                                 static_cast<uint8_t>(height_)};
    return write(message, sizeof message);
  }

  int32_t pid_ = -1;
  int32_t socket_ = -1;
  uint16_t width_ = 0, height_ = 0;
  uint32_t bytesPerPixel_ = 4;
  bool keepFrame_ = false;
  bool bigEndian_ = false;
  uint32_t max_[3] = {255, 255, 255}, shift_[3] = {16, 8, 0};  // red, green, blue
  std::vector<uint8_t> frame_;
  uint64_t lastArea_ = 0;  // pixels the last update covered
  std::chrono::steady_clock::time_point startedAt_, connectedAt_, firstFrameAt_;
};
