// CScreenCaptureThread: the presenting side of screen sharing. It owns the screen watcher and turns
// every change the watcher reports into packets on the session's screen-sharing channel: display
// information when the display changes, one tile packet per changed 96 x 64 tile the tile cache
// cannot serve, cursor packets, the round-trip echo and the epoch reference, published as one
// epoch per round with the ids added to and removed from the channel's active set.
//
// Threads: the loop runs on this thread; the host plug-in's threads call the control operations.
// `updateMutex` guards settings, requests, flags and the round-trip map; `appShrMutex` and
// `appShrEvent` carry the always-ask question and its answer. The tile grid, the tile cache, the
// special slots and the packet factory belong to the loop alone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "capture/cpu/ZTProcessorUsageMonitor.h"
#include "capture/quantize/ZTQuantizer.h"
#include "capture/screen/ZTScreenWatcherGeneric.h"
#include "capture/thumbnail/ZTScreenThumbnailCache.h"
#include "capture/tiles/ZTTiledImageEx.h"
#include "codecs/base/ZTImageCodec.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTThread.h"
#include "screenshare/host/PacketFactory.h"
#include "screenshare/host/ZTTileCache.h"
#include "session/mcapi/IMSession.h"

class ZTAnnotationEngine;
class ZTCloakingDevice;

// What the capture thread asks of the host plug-in.
class IScreenCaptureOwner {
 public:
  virtual ~IScreenCaptureOwner() = default;
  // Asks whether an intruding window covers the shared area; the answer comes back through
  // `answerScreenRectTest`.
  virtual void notifyRequestToTestScreenRectForIntruder() = 0;
};

class CScreenCaptureThread : public ZTThread {
 public:
  static constexpr int32_t kTileWidth = 96;
  static constexpr int32_t kTileHeight = 64;
  static constexpr int32_t kAskTimeoutMs = 5000;

  CScreenCaptureThread(IScreenCaptureOwner* owner, int32_t mode, bool cacheTiles, int32_t channel,
                       int32_t positionCacheSize, int32_t sharedCacheSize);
  ~CScreenCaptureThread() override;

  // `registryPath` names the key under the current user that may hold "CacheTiles".
  ZTResult init(const std::shared_ptr<comm::mcapi::IMSession>& session, const ZTString& registryPath);
  ZTResult run() override;
  ZTResult terminate();
  // One round of the loop (what `run` repeats until `finished`); public so a test can drive it.
  ZTResult round(bool& finished);

  ZTResult setCaptureRect(const ZTRect& rect);
  ZTResult setCompressionMode(int32_t mode);
  ZTResult pauseScreenCapture();
  ZTResult resumeScreenCapture();
  bool isPaused();
  ZTResult alwaysAskBeforeSendingScreenUpdates(bool on);
  ZTResult answerScreenRectTest(bool intruder);
  ZTResult recordRoundTripTime(int32_t participant, uint64_t stamp);
  ZTResult setCaptureLocalCursor(bool on);
  ZTResult getCaptureLocalCursor(bool& on);
  ZTResult setCaptureTransparency(bool on);
  ZTResult getCaptureTransparency(bool& on);
  ZTResult setCloakingDevice(const std::shared_ptr<ZTCloakingDevice>& device);
  void setThumbnailCache(const std::weak_ptr<ZTScreenThumbnailCache>& cache) { thumbnails_ = cache; }
  void setAnnotationEngine(const std::shared_ptr<ZTAnnotationEngine>& engine) { annotation_ = engine; }

  // For tests and statistics.
  int32_t lastEpoch() const { return lastEpoch_; }
  int32_t tilesProcessed() const { return tiles_; }
  int32_t cacheHits() const { return hits_; }
  int32_t effectiveMode() const { return effectiveMode_; }
  std::shared_ptr<ZTScreenWatcherGeneric> watcher() const { return watcher_; }

 private:
  using Handle = PacketFactory::Handle;
  enum Slot { eDisplaySlot, eCursorShapeSlot, eCursorPositionSlot, eRoundTripSlot, eEpochSlot, eSlotCount };
  struct Round {
    comm::mcapi::IdSet removed;
    std::vector<Handle> added;
    int32_t hits = 0;
  };

  ZTResult createImageCompressor_();
  ZTResult applyRequests_();
  ZTResult takeDisplay_(const std::shared_ptr<ZTDisplayInfo>& display);
  ZTResult update_(const std::shared_ptr<ZTDisplayInfo>& display, const std::shared_ptr<ZTScreenChangeInfo>& change,
                   const std::shared_ptr<ZTCursorInfoWin32>& cursor);
  bool askBeforeSending_();
  ZTResult tileLoop_(const std::shared_ptr<ZTScreenChangeInfo>& change, Round& round);
  ZTResult processTile_(const std::shared_ptr<ZTImage>& tile, const ZTRect& rect, Round& round);
  ZTResult compressTile_(const std::shared_ptr<ZTImage>& tile, int32_t column, int32_t row,
                         std::shared_ptr<ZTByteBuffer>& packet);
  ZTResult sendDisplayInfo(const ZTDisplayInfo& display, Round& round);
  void cursorPackets_(const ZTCursorInfoWin32& cursor, Round& round);
  void roundTripPacket_(Round& round);
  void epochReference_(bool send, Round& round);
  ZTResult publish_(Round& round);
  ZTResult thumbnailStep_(const std::shared_ptr<ZTScreenChangeInfo>& change);
  void replace_(Handle& slot, const std::shared_ptr<ZTByteBuffer>& packet, Round& round);
  void replace_(Handle& slot, const Handle& handle, Round& round);
  void emptyTiles_(Round* round);
  void logStatistics_();

  IScreenCaptureOwner* owner_;
  std::shared_ptr<ZTScreenWatcherGeneric> watcher_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<comm::mcapi::IMCastChannelRoot> root_;
  std::shared_ptr<ZTImageCompressor> compressor_;
  ZTTiledImageEx tiled_;
  ZTQuantizer quantizer_;
  std::weak_ptr<ZTScreenThumbnailCache> thumbnails_;
  std::shared_ptr<ZTAnnotationEngine> annotation_;
  std::unique_ptr<ZTProcessorUsageMonitor> monitor_;
  PacketFactory factory_;

  bool cacheTiles_;
  int32_t channel_;
  size_t positionCacheSize_, sharedCacheSize_;
  int32_t requestedMode_, currentMode_, effectiveMode_;
  int32_t displayWidth_ = 0, displayHeight_ = 0, bitsPerPixel_ = 0;
  ZTRect requestedRect_;
  bool rectPending_ = false;

  std::atomic<bool> stop_{false};
  bool paused_ = false;
  bool alwaysAsk_ = false;
  bool answer_ = false;
  bool previousAnswer_ = true;
  bool capturing_ = false;
  bool previousWasMinusOne_ = false;
  bool thumbnailPending_ = false;
  bool interactionAnnounced_ = false;
  bool roundTripChanged_ = false;
  bool terminated_ = false;
  int32_t pauseCounter_ = 0;
  int32_t pausePolls_ = 0;

  std::vector<std::vector<Handle>> grid_;
  std::array<Handle, eSlotCount> slots_;
  ZTTileCache cache_;
  std::map<int32_t, int64_t> roundTrips_;
  int32_t lastEpoch_ = 0;
  bool monitorReady_ = false;

  int32_t tiles_ = 0, hits_ = 0, misses_ = 0, quantizations_ = 0;
  uint64_t tileUs_ = 0, compressUs_ = 0, quantizeUs_ = 0;
  uint32_t createdTick_;
  std::shared_ptr<ZTImage> quantized_;
  std::shared_ptr<ZTImage> flattened_;

  ZTMutex updateMutex_;
  ZTMutex appShrMutex_;
  ZTEvent appShrEvent_;
};
