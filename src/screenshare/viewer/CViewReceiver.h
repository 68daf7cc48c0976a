// CViewReceiver: the viewer's end of the screen-sharing stream. It subscribes to the presenter's
// channel, runs its own dispatcher thread and acts on each epoch's packets 200 to 206: display
// information and compression settings first, then cursor, round-trip echoes and the epoch
// reference, then the tiles.
//
// The packets come from a remote presenter and are not trusted: sizes, counts and tile positions
// are bounded before they size or index anything, and a refused display-information packet
// leaves the description in use untouched.
//
// Threads: epochs run on the dispatcher thread without the receiver mutex; `initialize` and
// `terminate` run on the caller's thread under it. Listeners are told on the dispatcher thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "capture/image/ZTGeometry.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/sync/ZTMutex.h"
#include "screenshare/channels/IChannelEventHandler.h"
#include "screenshare/channels/MDispatcher.h"
#include "session/mcapi/IMSession.h"

class CViewDecompressor;
class ZTMemReader;

struct CViewReceiverEvent {
  enum Kind : int32_t { eDisplayInfo = 0, eFirstScreen = 3 };
  int32_t kind = eDisplayInfo;
  int32_t bitsPerPixel = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<ZTRect> displayRects;
};

class IViewReceiverListener {
 public:
  virtual ~IViewReceiverListener() = default;
  virtual void handleViewReceiverEvent(const CViewReceiverEvent& event) = 0;
};

class CViewReceiver {
 public:
  // The largest display a presenter may announce: the canvas is sized from it.
  static constexpr uint32_t kMaxWidth = 24576;
  static constexpr uint32_t kMaxHeight = 16384;
  static constexpr int32_t kIntMaxBin = 2147483647;

  CViewReceiver(CViewDecompressor* decompressor, int32_t channelNumber);
  virtual ~CViewReceiver();
  CViewReceiver(const CViewReceiver&) = delete;
  CViewReceiver& operator=(const CViewReceiver&) = delete;

  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t presenter);
  ZTResult terminate();

  void addListener(IViewReceiverListener* listener);
  void removeListener(IViewReceiverListener* listener);

  ZTResult handleEpoch(const comm::types::ChannelUUId& channel, const comm::mcapi::IdSet& packetIds);
  // The passes over one epoch's packets, in ascending packet id.
  ZTResult handlePackets(const std::vector<ZTMemBlockPtr>& packets);

  ZTResult recvDisplayInfo_(ZTMemReader& reader);
  ZTResult recvCompressionSettings_(ZTMemReader& reader);
  ZTResult recvTile_(ZTMemReader& reader);
  ZTResult recvCursorPosition_(ZTMemReader& reader);
  ZTResult recvCursorShape_(ZTMemReader& reader);
  ZTResult recvRoundTripTimes_(ZTMemReader& reader);
  ZTResult recvEpochReference_(ZTMemReader& reader);

  // The display description of the last accepted packet 200.
  struct Display {
    uint32_t width = 0, height = 0;
    uint32_t tileWidth = 0, tileHeight = 0;
    uint32_t columns = 0, rows = 0;
    uint8_t bitsPerPixel = 0;
    int32_t compressionMode = 0;
    std::vector<ZTRect> rects;
  };
  const Display& display() const { return display_; }
  bool hasDisplayInfo() const { return hasDisplayInfo_; }
  const ZTRect& tileRect() const { return tileRect_; }
  int32_t tileCount() const { return tileCount_; }
  const std::map<int32_t, int32_t>& histogram() const { return histogram_; }
  int32_t measurements() const { return measurements_; }
  bool firstScreenPending() const { return firstScreenPending_; }
  // What a silence of `elapsedMs` without tiles is reported as; null below 15 s.
  static const char16_t* silenceText(uint32_t elapsedMs);
  // Test seam: the session that `recvRoundTripTimes_` asks, without `initialize`.
  void setSessionForTest(const std::shared_ptr<comm::mcapi::IMSession>& session) { session_ = session; }

 private:
  void handleChannelEvent(const MChannelEvent& event);
  ZTResult runPass0(const std::vector<ZTMemBlockPtr>& packets);
  ZTResult runPass1(const std::vector<ZTMemBlockPtr>& packets, int32_t& tiles, bool& unknown);
  ZTResult runPass2(const std::vector<ZTMemBlockPtr>& packets, int32_t tiles, bool& allTiles);
  void finishEpoch(bool allTiles);
  void addMeasurement(int32_t ms);
  void notifyListeners(const CViewReceiverEvent& event);
  void logSilence(uint32_t now) const;
  void logStatsDb();

  ChannelEventCallback<CViewReceiver> callback_;
  CViewDecompressor* decompressor_;
  int32_t channelNumber_;
  ZTMutex mutex_{u"CViewReceiver"};
  std::shared_ptr<comm::mcapi::IMSession> session_;
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> channel_;
  std::unique_ptr<MDispatcher> dispatcher_;
  int32_t heldEpoch_ = 0;
  Display display_;
  bool hasDisplayInfo_ = false;
  ZTRect tileRect_;
  int32_t cursorX_ = 0, cursorY_ = 0;
  uint8_t cursorFlags_ = 0;
  uint32_t firstTileTime_ = 0, latestTileTime_ = 0, startTime_ = 0;
  int32_t tileCount_ = 0;
  std::map<int32_t, int32_t> histogram_;
  int32_t measurements_ = 0;
  int64_t lastStamp_ = 0;
  bool hasLastStamp_ = false;
  bool firstScreenPending_ = true;
  bool validInteraction_ = false;
  std::vector<IViewReceiverListener*> listeners_;
};
