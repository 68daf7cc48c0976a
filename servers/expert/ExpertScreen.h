// The expert's view of the customer's screen: the viewer's own receiver and decompressor on the
// expert's session, decoding the presenter's tiles into an image of the expert's, which it can
// save as a PNG file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/sync/ZTMutex.h"
#include "screenshare/viewer/CViewDecompressor.h"
#include "screenshare/viewer/CViewReceiver.h"
#include "session/mcapi/IMSession.h"

namespace expert {

class ScreenView : public IViewCanvasLayer, public IViewReceiverListener {
 public:
  // The channel the customer's Host publishes its screen on.
  static constexpr int32_t kScreenChannel = 15;

  ScreenView();
  ~ScreenView() override;
  ScreenView(const ScreenView&) = delete;
  ScreenView& operator=(const ScreenView&) = delete;

  ZTResult start(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t presenter);
  void stop();
  bool started() const { return started_; }
  // Whether the whole first screen came within `seconds`.
  bool awaitFirstScreen(int seconds);
  // The image as it stands, as a PNG; its size in `width` and `height`.
  bool savePng(const std::string& path, int32_t& width, int32_t& height);
  // The image as it stands, in 0x00RRGGBB pixels row by row; false before any display.
  bool picture(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);
  int32_t updates() const { return updates_.load(); }
  // The compression mode of the presenter's last display information (-1 before any).
  int32_t compressionMode() const { return mode_.load(); }
  // When the view started and when its first whole screen came (wall clock, 0 before).
  std::chrono::system_clock::time_point startedAt() const { return wall(startedNs_); }
  std::chrono::system_clock::time_point firstScreenAt() const { return wall(firstScreenNs_); }
  // The decoded pixel at (x, y) as 0x00RRGGBB; false outside the image.
  bool pixelAt(int32_t x, int32_t y, uint32_t& rgb);
  // Follows the pixel at (x, y) until a decoded update brings it near `rgb` (each channel at most
  // 48 off, as the lossy layer may leave it); awaitWatched gives that update's moment.
  void watch(int32_t x, int32_t y, uint32_t rgb);
  bool awaitWatched(int seconds, std::chrono::steady_clock::time_point& at);

  std::shared_ptr<ZTImage> getImage() override;
  ZTResult handleDisplaySettings(const ZTDisplaySettings& settings) override;
  ZTResult handleScreenUpdate(const ZTRect& rect) override;
  ZTResult handleCursorPosition(const ViewCursorUpdate& update) override;
  void handleViewReceiverEvent(const CViewReceiverEvent& event) override;

 private:
  bool readPixel(int32_t x, int32_t y, uint32_t& rgb) const;

  ZTMutex lock_{u"expert::ScreenView"};
  std::shared_ptr<ZTImage> image_;
  std::atomic<bool> firstScreen_{false};
  std::atomic<int32_t> updates_{0};
  std::atomic<int32_t> mode_{-1};
  static std::chrono::system_clock::time_point wall(const std::atomic<int64_t>& ns) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::nanoseconds(ns.load())));
  }
  std::atomic<int64_t> startedNs_{0}, firstScreenNs_{0};
  std::atomic<int32_t> watchX_{-1}, watchY_{-1};
  std::atomic<uint32_t> watchedTarget_{0};
  std::atomic<int64_t> watchedArrivalNs_{0};  // 0 while the pixel has not come
  bool started_ = false;
  CViewDecompressor decompressor_{&lock_, this};
  CViewReceiver receiver_{&decompressor_, kScreenChannel};
};

}  // namespace expert
