// Helpers of the capture thread's tests: a session whose packet store is the fake net's, an owner
// that can answer the always-ask question at once, and the viewer's view of the channel: the
// packets of each published epoch and the tiles decoded into one screen image.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/mpc/ZTImageCodecMPC.h"
#include "codecs/smpc/ZTImageDecompressorSMPC.h"
#include "runtime/core/ZTMemReader.h"
#include "screenshare/host/CScreenCaptureThread.h"
#include "screenshare/tests/host/CaptureStoreSession.h"

namespace capturehost {

class Owner : public IScreenCaptureOwner {
 public:
  void notifyRequestToTestScreenRectForIntruder() override {
    ++questions;
    if (thread && answerAtOnce) thread->answerScreenRectTest(intruder);
  }
  CScreenCaptureThread* thread = nullptr;
  bool answerAtOnce = false;
  bool intruder = false;
  int32_t questions = 0;
};

// What one epoch added, by packet type (first byte).
struct Epoch {
  std::vector<std::vector<uint8_t>> added;
  size_t removed = 0;
  int32_t count(uint8_t type) const {
    int32_t n = 0;
    for (const auto& p : added) n += !p.empty() && p[0] == type ? 1 : 0;
    return n;
  }
  const std::vector<uint8_t>* first(uint8_t type) const {
    for (const auto& p : added)
      if (!p.empty() && p[0] == type) return &p;
    return nullptr;
  }
};

inline std::vector<Epoch> epochs(channeltest::FakeNet& net, int32_t author, size_t from = 0) {
  std::vector<Epoch> out;
  std::lock_guard<std::mutex> lock(net.mutex);
  for (size_t i = from; i < net.sent.size(); ++i) {
    Epoch e;
    e.removed = net.sent[i].removed.size();
    for (int32_t id : net.sent[i].added) {
      auto it = net.published.find({author, id});
      if (it != net.published.end()) e.added.emplace_back(it->second->data(), it->second->data() + it->second->size());
    }
    out.push_back(std::move(e));
  }
  return out;
}

inline uint32_t be32(const std::vector<uint8_t>& p, size_t at) {
  return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
}

// Decodes a tile packet of mode 0 (8 bits, MPC), 1 (32 bits, MPC) or 3 (32 bits, SMPC) into
// `screen` at its column and row.
inline ::testing::AssertionResult decodeTile(const std::vector<uint8_t>& packet, int32_t mode, ZTImage& screen) {
  if (packet.size() < 3 || packet[0] != 201) return ::testing::AssertionFailure() << "not a tile packet";
  const int32_t x = packet[1] * 96, y = packet[2] * 64;
  const int32_t w = std::min(96, screen.getWidth() - x), h = std::min(64, screen.getHeight() - y);
  const int32_t bits = mode == 0 ? 8 : 32;
  auto tile = ztCodecImage(w, h, bits, bits == 32 ? std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0) : nullptr);
  ZTMemBlock block(packet.data() + 3, static_cast<uint32_t>(packet.size() - 3));
  ZTMemReader in(&block);
  ZTResult r;
  if (mode == 3) {
    ZTImageDecompressorSMPC smpc;
    r = smpc.decompress(in, tile);
  } else {
    ZTImageDecompressorMPC mpc;
    r = mpc.decompress(in, tile);
  }
  if (r.isError()) return ::testing::AssertionFailure() << "tile " << int(packet[1]) << "," << int(packet[2])
                                                        << " does not decode: " << r.getCode();
  const int32_t bytes = bits / 8;
  for (int32_t row = 0; row < h; ++row)
    std::memcpy(screen.getScanLine(y + row) + x * bytes, tile->getScanLine(row), static_cast<size_t>(w * bytes));
  return ::testing::AssertionSuccess();
}

}  // namespace capturehost
