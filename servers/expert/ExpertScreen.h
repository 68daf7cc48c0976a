// The expert's view of the customer's screen: the viewer's own receiver and decompressor on the
// expert's session, decoding the presenter's tiles into an image of the expert's, which it can
// save as a PNG file.
#pragma once

#include <atomic>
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

  std::shared_ptr<ZTImage> getImage() override;
  ZTResult handleDisplaySettings(const ZTDisplaySettings& settings) override;
  ZTResult handleScreenUpdate(const ZTRect& rect) override;
  ZTResult handleCursorPosition(const ViewCursorUpdate& update) override;
  void handleViewReceiverEvent(const CViewReceiverEvent& event) override;

 private:
  ZTMutex lock_{u"expert::ScreenView"};
  std::shared_ptr<ZTImage> image_;
  std::atomic<bool> firstScreen_{false};
  std::atomic<int32_t> updates_{0};
  std::atomic<int32_t> mode_{-1};
  bool started_ = false;
  CViewDecompressor decompressor_{&lock_, this};
  CViewReceiver receiver_{&decompressor_, kScreenChannel};
};

}  // namespace expert
