/*
 * Turns each epoch event of the presenter's channel into display changes, cursor updates, decoded
 * tiles and round-trip measurements. handleChannelEvent swaps the held epoch, handleEpoch fetches
 * its packets from the session, and handlePackets walks them in up to three passes between the
 * decompressor's beginEpoch and endEpoch. The passes share the tile grid in display_, the last
 * cursor position and the counters that terminate later writes to the log. A failed initialize
 * leaves partial state behind, which terminate takes down; the destructor calls terminate as well.
 */
#include "screenshare/viewer/CViewReceiver.h"

#include <algorithm>
#include <cstring>

#include <atomic>

#include "capture/image/ZTColorInfo.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "processes/logging/LogStatDb.h"
#include "screenshare/channels/ChannelLog.h"
#include "screenshare/host/ScreenSharingPackets.h"
#include "screenshare/viewer/CViewDecompressor.h"
#include "session/mcapi/MReceiveEvent.h"

using channels::kLogCategory;

namespace {

using namespace screenpackets;

// Inclusive upper bounds in milliseconds, in ascending order because addMeasurement takes the
// first one that fits. logStatsDb repeats the list with kIntMaxBin appended, and its log text
// names each bin, so all three have to change together.
constexpr int32_t kBins[] = {50, 100, 150, 200, 300, 500, 1000, 2000, 5000};

// Binds `reader` to `packet` and reads its type byte.
ZTResult openPacket(const ZTMemBlockPtr& packet, ZTMemReader& reader, uint8_t& type) {
  // Every pass opens the packets afresh, so the recv methods find the reader just behind the type
  // byte whichever pass calls them.
  reader.reset(packet);
  ZTResult r = reader.readUInt8(type);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult readRect(ZTMemReader& reader, ZTRect& rect) {
  int16_t v[4] = {};
  for (int16_t& value : v) {
    ZTResult r = reader.readInt16(value);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  rect = {v[0], v[1], v[2], v[3]};
  return ZTError::eNoError;
}

// The colour description that follows the bit depth in packet 200.
ZTResult readColours(ZTMemReader& reader, uint8_t bits, std::shared_ptr<ZTColorInfo>& out) {
  // Palette formats: the packet carries exactly 1 << bits entries of four bytes, so 4 bits means
  // 16 entries (64 bytes) and 8 bits means 256 (1024 bytes). Entries beyond those stay zero.
  if (bits == 4 || bits == 8) {
    out = std::make_shared<ZTColorInfo>(bits, 0xFF0000, 0xFF00, 0xFF, 0xFFFFFF);
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < (1u << bits); ++i) {
      ZTResult r = reader.readBytes(&table[i], 4);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
    }
    out->colorTable = table;
    return ZTError::eNoError;
  }
  if (bits == 16 || bits == 24 || bits == 32) {
    // Four masks are on the wire but the fourth is read only to consume it; the last argument
    // below is the union of the first three instead.
    uint32_t masks[4] = {};
    for (uint32_t& mask : masks) {
      ZTResult r = reader.readUInt32(mask);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
    }
    out = std::make_shared<ZTColorInfo>(bits, masks[0], masks[1], masks[2], masks[0] | masks[1] | masks[2]);
    return ZTError::eNoError;
  }
  return ztResultAt(ZTResult(ZTError::eUnexpected, u"DisplayInfo received has invalid bits-per-pixel value"),
                    ZT_HERE);
}

// The round-trip histogram goes to the statistics database once per process.
std::atomic<bool> statsLogged{false};

}  // namespace

// The decompressor is held as a plain pointer and not owned, so it must outlive the receiver. A
// null one is logged, not refused: display information is then still checked and stored, settings
// and cursor packets are parsed without effect, and tiles fail with ePreconditionFailed.
CViewReceiver::CViewReceiver(CViewDecompressor* decompressor, int32_t channelNumber)
    : callback_(this, &CViewReceiver::handleChannelEvent), decompressor_(decompressor), channelNumber_(channelNumber) {
  if (!decompressor_)
    ztLogResultAt(ZTLogLevel::eError, ZTResult(ZTError::eNullPointer, u"Decompresser is NULL"), ZT_HERE);
}

CViewReceiver::~CViewReceiver() {
  if (channel_ && heldEpoch_ != 0)
    channels::logIfError(ZTLogLevel::eError, channel_->releaseEpoch(heldEpoch_), ZT_HERE);
  // Zero stands for "no epoch held"; without this reset terminate would release the same epoch a
  // second time.
  heldEpoch_ = 0;
  channels::logIfError(ZTLogLevel::eError, terminate(), ZT_HERE);
}

void CViewReceiver::addListener(IViewReceiverListener* listener) {
  // Adding a listener twice has no effect, so it is told once per event. The list has no lock and
  // notifyListeners walks it on the dispatcher thread: change it while no epoch is running, and
  // not from inside a listener's callback.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void CViewReceiver::removeListener(IViewReceiverListener* listener) { std::erase(listeners_, listener); }

void CViewReceiver::notifyListeners(const CViewReceiverEvent& event) {
  for (IViewReceiverListener* listener : listeners_) listener->handleViewReceiverEvent(event);
}

void CViewReceiver::handleChannelEvent(const MChannelEvent& event) {
  // The kind test is also what makes the downcast to MEpochEvent below valid.
  if (event.kind() != comm::mcapi::ReceiveEventKind::eEpoch) return;
  if (!channel_) {
    ztLogResultAt(ZTLogLevel::eError, ZTResult(ZTError::eNullPointer, u"_channel is NULL"), ZT_HERE);
    return;
  }
  const auto& epoch = static_cast<const comm::mcapi::MEpochEvent&>(event);
  // One epoch is held at a time. The new one is recorded before its packets are handled, so it is
  // released by the next event or by terminate even when handling fails; such a failure is logged
  // and the next epoch is handled as usual.
  if (heldEpoch_ != 0) channels::logIfError(ZTLogLevel::eError, channel_->releaseEpoch(heldEpoch_), ZT_HERE);
  heldEpoch_ = epoch.epoch();
  ZTResult r = handleEpoch(event.channel(), epoch.added());
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
}

ZTResult CViewReceiver::handleEpoch(const comm::types::ChannelUUId& channel, const comm::mcapi::IdSet& packetIds) {
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // The ids keep the set's order, and the passes depend on it: a later cursor or display packet
  // overrides an earlier one.
  const std::vector<int32_t> ids(packetIds.begin(), packetIds.end());
  std::vector<ZTMemBlockPtr> packets;
  ZTResult r = session_->getPackets(channel.author, ids, packets);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return handlePackets(packets);
}

ZTResult CViewReceiver::handlePackets(const std::vector<ZTMemBlockPtr>& packets) {
  // The result decides how far an epoch gets: an error or an unknown packet type returns before
  // the tiles are decoded, and finishEpoch runs only after endEpoch has succeeded. The
  // first-screen event therefore follows the decompressor's end of the epoch.
  if (decompressor_) decompressor_->beginEpoch();
  ZTResult r = runPass0(packets);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  int32_t tiles = 0;
  bool unknown = false;
  r = runPass1(packets, tiles, unknown);
  // An unknown type comes back as a non-error result carrying a message, so the flag is needed to
  // tell it from success. handleChannelEvent logs errors only and stays silent about it.
  if (r.isError() || unknown) return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  bool allTiles = false;
  if (tiles > 0) {
    r = runPass2(packets, tiles, allTiles);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (decompressor_) {
    r = decompressor_->endEpoch();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  finishEpoch(allTiles);
  return ZTError::eNoError;
}

// Every 200 and 206 of the epoch, in order: a later 200 is a display change that must not be lost.
ZTResult CViewReceiver::runPass0(const std::vector<ZTMemBlockPtr>& packets) {
  // Display and compression packets go first so that the tiles of the same epoch are placed and
  // decoded with the new description, even if their ids are lower. A packet without a type byte
  // fails the epoch here, before any cursor or tile is touched.
  ZTMemReader reader;
  for (const auto& packet : packets) {
    uint8_t type = 0;
    ZTResult r = openPacket(packet, reader, type);
    if (!r.isError() && type == kDisplayInfo) r = recvDisplayInfo_(reader);
    if (!r.isError() && type == kCompressionSettings) r = recvCompressionSettings_(reader);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult CViewReceiver::runPass1(const std::vector<ZTMemBlockPtr>& packets, int32_t& tiles, bool& unknown) {
  ZTMemReader reader;
  for (const auto& packet : packets) {
    uint8_t type = 0;
    ZTResult r = openPacket(packet, reader, type);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    switch (type) {
      case kDisplayInfo:
      case kCompressionSettings: break;
      // Tiles are just counted here; the count lets runPass2 be skipped when zero and tells it
      // which tile is the last.
      case kTile: ++tiles; break;
      case kCursorPosition: r = recvCursorPosition_(reader); break;
      case kCursorShape: r = recvCursorShape_(reader); break;
      case kRoundTripEcho: r = recvRoundTripTimes_(reader); break;
      case kEpochReference: r = recvEpochReference_(reader); break;
      default:
        // Packets ahead of the unknown one have already taken effect and stay applied.
        unknown = true;
        return ZTResult(ZTError::eNoError, u"%s - unknown packet type %d", u"CViewReceiver::handleEpoch()",
                        static_cast<int32_t>(type));
    }
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult CViewReceiver::runPass2(const std::vector<ZTMemBlockPtr>& packets, int32_t tiles, bool& allTiles) {
  ZTMemReader reader;
  for (const auto& packet : packets) {
    uint8_t type = 0;
    ZTResult r = openPacket(packet, reader, type);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (type != kTile) continue;
    // Pass 0 of this same epoch may have set the flag. Without a description there is no grid to
    // turn a tile's column and row into pixels.
    if (!hasDisplayInfo_)
      return ztResultAt(ZTResult(ZTError::eUnexpected, u"Must get display info before getting screen info"), ZT_HERE);
    r = recvTile_(reader);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    // Counts down to the last tile and stops, leaving packets behind it unopened. With 3 tiles the
    // count goes 2, 1, 0, and allTiles is set only after the third has decoded.
    if (--tiles == 0) {
      allTiles = true;
      break;
    }
  }
  return ZTError::eNoError;
}

void CViewReceiver::finishEpoch(bool allTiles) {
  // An epoch without tiles leaves allTiles false, so a cursor-only epoch does not use up the
  // first-screen event. The event fires once, until terminate arms it again.
  if (allTiles && firstScreenPending_) {
    firstScreenPending_ = false;
    CViewReceiverEvent event;
    event.kind = CViewReceiverEvent::eFirstScreen;
    notifyListeners(event);
    ztLog(ZTLogLevel::eStatistics, nullptr, kLogCategory, u"AUTH UPDATE SHOWN %u", ztGetTickCount());
  }
  if (!validInteraction_ && session_) {
    // Set before the call, so a failed notification is logged and not repeated. Any epoch that
    // completes is enough, with or without tiles, and terminate does not clear the flag.
    validInteraction_ = true;
    channels::logIfError(ZTLogLevel::eError, session_->notifyValidInteraction(u"ScreenSharing"), ZT_HERE);
  }
}

// The description is built aside and taken only when the whole packet is sound: a refused packet
// leaves the display in use, and the canvas sized from it, as they were.
ZTResult CViewReceiver::recvDisplayInfo_(ZTMemReader& reader) {
  Display d;
  uint8_t count = 0;
  ZTResult r = reader.readUInt32(d.width);
  if (!r.isError()) r = reader.readUInt32(d.height);
  if (!r.isError()) r = reader.readUInt8(count);
  // The count is one byte, so at most 255 rectangles are read, and the loop stops at the first
  // failed read. A partial list is dropped along with d by the error return below.
  for (uint8_t i = 0; i < count && !r.isError(); ++i) {
    ZTRect rect;
    r = readRect(reader, rect);
    d.rects.push_back(rect);
  }
  uint32_t mode = 0;
  if (!r.isError()) r = reader.readUInt32(mode);
  if (!r.isError()) r = reader.readUInt32(d.tileWidth);
  if (!r.isError()) r = reader.readUInt32(d.tileHeight);
  if (!r.isError()) r = reader.readUInt8(d.bitsPerPixel);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  d.compressionMode = static_cast<int32_t>(mode);
  ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory,
        u"%s -- size[%d x %d] bpp[%d] compression mode[%d] tile size[%d x %d]", u"CViewReceiver::recvDisplayInfo_()",
        d.width, d.height, d.bitsPerPixel, d.compressionMode, d.tileWidth, d.tileHeight);
  // Checked while still unsigned: past this point both sizes fit an int32_t, which the casts below
  // rely on.
  if (d.width == 0 || d.height == 0 || d.width > kMaxWidth || d.height > kMaxHeight)
    return ztResultAt(ZTResult(ZTError::eUnexpected, u"DisplayInfo received has invalid size %u x %u", d.width,
                               d.height), ZT_HERE);
  // Refusing zero protects the divisions below, and a tile no larger than the display gives at
  // least one whole column and row.
  if (d.tileWidth == 0 || d.tileHeight == 0 || d.tileWidth > d.width || d.tileHeight > d.height)
    return ztResultAt(ZTResult(ZTError::eUnexpected, u"DisplayInfo received has invalid tile size %u x %u",
                               d.tileWidth, d.tileHeight), ZT_HERE);
  // A packet that lists no rectangles is treated as a single display covering the whole area.
  if (count == 0) d.rects.push_back({0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)});
  // Counts whole tiles only. Width 1920 with 500-pixel tiles gives 3 columns, and index 3 is then
  // the narrower column at the right edge, which recvTile_ handles.
  d.columns = d.width / d.tileWidth;
  d.rows = d.height / d.tileHeight;
  std::shared_ptr<ZTColorInfo> colours;
  r = readColours(reader, d.bitsPerPixel, colours);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Stored after readColours, the last step that can refuse the packet's contents.
  display_ = d;
  hasDisplayInfo_ = true;
  if (!decompressor_) return ZTError::eNoError;
  ZTDisplaySettings settings;
  settings.rect = {0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)};
  settings.bitsPerPixel = d.bitsPerPixel;
  settings.colorInfo = colours;
  settings.displayRects = d.rects;
  r = decompressor_->handleDisplaySettings(&settings);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  (void)decompressor_->setCompressionMode(d.compressionMode);
  // The kind keeps its default, eDisplayInfo. Listeners are told after the decompressor has
  // accepted the settings; if it refuses them, or there is none, no event is sent.
  CViewReceiverEvent event;
  event.bitsPerPixel = d.bitsPerPixel;
  event.width = static_cast<int32_t>(d.width);
  event.height = static_cast<int32_t>(d.height);
  event.displayRects = d.rects;
  notifyListeners(event);
  return ZTError::eNoError;
}

// Any nonzero flag byte counts as true. The fields are read before the decompressor is looked at,
// so a short packet is an error even without one.
ZTResult CViewReceiver::recvCompressionSettings_(ZTMemReader& reader) {
  uint32_t quality = 0;
  uint8_t subsampling = 0, headers = 0;
  ZTResult r = reader.readUInt32(quality);
  if (!r.isError()) r = reader.readUInt8(subsampling);
  if (!r.isError()) r = reader.readUInt8(headers);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!decompressor_) return ZTError::eNoError;
  ZTContainer options;
  options.setInt32(u"compressionQuality", static_cast<int32_t>(quality));
  options.setBool(u"useSubsampling", subsampling != 0);
  options.setBool(u"useHeaders", headers != 0);
  r = decompressor_->applyCompressionSettings(options);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CViewReceiver::recvTile_(ZTMemReader& reader) {
  if (!decompressor_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t now = ztGetTickCount();
  // Times and count are taken before the tile is checked, so a tile refused below still counts as
  // received in the statistics and keeps logSilence from reporting.
  if (tileCount_ == 0) firstTileTime_ = now;
  latestTileTime_ = now;
  ++tileCount_;
  uint8_t column = 0, row = 0;
  ZTResult r = reader.readUInt8(column);
  if (!r.isError()) r = reader.readUInt8(row);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const Display& d = display_;
  const uint64_t left = uint64_t{column} * d.tileWidth, top = uint64_t{row} * d.tileHeight;
  // A position off the grid would bind the tile outside the canvas image.
  if (left >= d.width || top >= d.height)
    return ztResultAt(ZTResult(ZTError::eUnexpected, u"Tile [%d,%d] outside the %u x %u grid", column, row,
                               d.columns, d.rows), ZT_HERE);
  // Index d.columns is the cut-off edge column: with width 1920 and 500-pixel tiles, column 3
  // starts at 1500 and gets 1920 - 1500 = 420 pixels. When the width divides evenly, as with 480,
  // column 4 starts at 1920 and was already refused above. Rows work the same way.
  const uint64_t right = left + (column < d.columns ? d.tileWidth : d.width - left);
  const uint64_t bottom = top + (row < d.rows ? d.tileHeight : d.height - top);
  tileRect_ = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
               static_cast<int32_t>(bottom)};
  // The reader now stands behind the two index bytes, at the tile's data.
  r = decompressor_->decodeTile(tileRect_, reader);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CViewReceiver::recvCursorPosition_(ZTMemReader& reader) {
  int16_t x = 0, y = 0;
  uint8_t flags = 0;
  ZTResult r = reader.readInt16(x);
  if (!r.isError()) r = reader.readInt16(y);
  if (!r.isError()) r = reader.readUInt8(flags);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (decompressor_) {
    // The null shape marks a move without a new image. The position is remembered below only once
    // the decompressor has accepted it.
    r = decompressor_->putCursor({x, y, flags, nullptr});
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  cursorX_ = x;
  cursorY_ = y;
  cursorFlags_ = flags;
  return ZTError::eNoError;
}

ZTResult CViewReceiver::recvCursorShape_(ZTMemReader& reader) {
  uint32_t length = 0;
  ZTResult r = reader.readUInt32(length);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The length is checked against what the packet holds before it sizes an allocation.
  if (length > reader.remaining()) return ztErrorAt(ZTError::eEnd, ZT_HERE);
  std::shared_ptr<ZTMemBlock> shape;
  if (length > 0) {
    shape = std::make_shared<ZTMemBlock>(reader.getReadPointer(), length);
    if (shape->size() < length) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    r = reader.skip(length);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (!decompressor_) return ZTError::eNoError;
  // A shape packet carries no position, so the last accepted one is sent with it; it is 0, 0 with
  // no flags until a position packet arrives. A zero length reaches the decompressor as a null
  // shape, the same as a plain move.
  r = decompressor_->putCursor({cursorX_, cursorY_, cursorFlags_, shape});
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CViewReceiver::recvRoundTripTimes_(ZTMemReader& reader) {
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  int32_t self = 0;
  ZTResult r = session_->getParticipantId(self);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  uint32_t participant = 0;
  // The packet is a run of 12-byte records, participant then stamp, with no count: failing to read
  // another participant is the normal end, while a record cut off before its stamp is an error.
  while (!reader.readUInt32(participant).isError()) {
    uint64_t stamp = 0;
    r = reader.readUInt64(stamp);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (static_cast<int32_t>(participant) != self) continue;
    // The same echo can appear in more than one packet; comparing with the last stamp measures it
    // once.
    if (hasLastStamp_ && static_cast<int64_t>(stamp) == lastStamp_) continue;
    int64_t now = 0;
    r = session_->getTime(now);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    // Subtracting the low 32 bits stays correct across a wrap: now 0x100000005 and stamp
    // 0xFFFFFFFB give 5 - 0xFFFFFFFB = 10.
    addMeasurement(static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(stamp)));
    lastStamp_ = static_cast<int64_t>(stamp);
    hasLastStamp_ = true;
  }
  return ZTError::eNoError;
}

void CViewReceiver::addMeasurement(int32_t ms) {
  ++measurements_;
  // A value equal to a bound belongs to it: 50 goes to bin 50, 51 to bin 100, 5001 to kIntMaxBin.
  // A negative time, from a stamp ahead of the session clock, lands in bin 50.
  for (int32_t bound : kBins)
    if (bound >= ms) {
      ++histogram_[bound];
      return;
    }
  ++histogram_[kIntMaxBin];
}

ZTResult CViewReceiver::recvEpochReference_(ZTMemReader& reader) {
  // The value is read to check that the packet holds it and is then dropped.
  uint32_t reference = 0;
  ZTResult r = reader.readUInt32(reference);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CViewReceiver::initialize(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t presenter) {
  ZTGuard<ZTMutex> guard(&mutex_);
  ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u">>> %s", u"CViewReceiver::initialize()");
  // dispatcher_ doubles as the "already initialized" mark. It stays set when a later step fails,
  // so terminate has to run before initialize can be tried again.
  if (!session || dispatcher_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  session_ = session;
  // Tiles of the new session are refused until its presenter has sent display information.
  hasDisplayInfo_ = false;
  dispatcher_ = std::make_unique<MDispatcher>(session_, u"CViewReceiver");
  if (!dispatcher_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = session_->createMCastChannelLeaf({presenter, channelNumber_}, 1, channel_);
  if (!r.isError()) r = channel_ ? channel_->subscribe() : ZTResult(ZTError::eNullPointer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The handler is attached before the dispatcher starts, so the thread does not run without it.
  dispatcher_->addHandler(channel_, &callback_);
  r = dispatcher_->start();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // try_emplace leaves existing counts alone, so a second session adds to the histogram of the
  // first.
  for (int32_t bound : kBins) histogram_.try_emplace(bound, 0);
  startTime_ = ztGetTickCount();
  ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u"<<< %s", u"CViewReceiver::initialize()");
  return ZTError::eNoError;
}

ZTResult CViewReceiver::terminate() {
  ZTGuard<ZTMutex> guard(&mutex_);
  ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u">>> %s", u"CViewReceiver::terminate()");
  ZTResult result(ZTError::eNoError);
  if (dispatcher_) {
    dispatcher_->stop();
    // The thread must be finished before its handler, channel and held epoch are taken away below.
    // A failed join is added to the result and the teardown still goes on.
    if (dispatcher_->isRunning().getCode() == ZTStatus::eYes) {
      // A running epoch may finish meanwhile; it takes no receiver mutex.
      guard.unlock();
      ZTResult joined = dispatcher_->join(-1, false, false);
      guard.lock();
      if (joined.isError()) result.appendResult(joined, ZT_HERE);
    }
    if (channel_) dispatcher_->removeHandler(channel_, &callback_);
    dispatcher_.reset();
  }
  if (channel_) {
    // The held epoch is released while the channel is still subscribed; after channel_.reset()
    // nothing could release it.
    if (heldEpoch_ != 0) channels::logIfError(ZTLogLevel::eError, channel_->releaseEpoch(heldEpoch_), ZT_HERE);
    heldEpoch_ = 0;
    ZTResult r = channel_->unsubscribe();
    if (r.isError()) result.appendResult(r, ZT_HERE);
    if (session_) {
      r = session_->destroyMChannel(channel_);
      if (r.isError()) result.appendResult(r, ZT_HERE);
    }
    channel_.reset();
  }
  firstScreenPending_ = true;
  logStatsDb();
  const uint32_t now = ztGetTickCount();
  ztLog(ZTLogLevel::eInfo, nullptr, kLogCategory, u"Statistics: Viewer terminate: elapsed ms: %ld; tile count: %d",
        static_cast<long>(latestTileTime_ >= firstTileTime_ ? latestTileTime_ - firstTileTime_
                                                            : firstTileTime_ - latestTileTime_),
        tileCount_);
  // Reports silence only for a receiver that got as far as setting startTime_ at the end of
  // initialize and received no tile.
  if (tileCount_ == 0 && startTime_ != 0) logSilence(now);
  session_.reset();
  ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u"<<< %s", u"CViewReceiver::terminate()");
  return result.isError() ? ztResultAt(result, ZT_HERE) : result;
}

const char16_t* CViewReceiver::silenceText(uint32_t elapsedMs) {
  // Rounds down to a multiple of 15 seconds: 59000 ms gives 59, then 45, "thirty to sixty
  // seconds"; 119000 ms gives 105, "one to two minutes"; 120000 ms gives 120, "over two minutes".
  const uint32_t seconds = elapsedMs / 1000 / 15 * 15;
  if (seconds == 0) return nullptr;
  if (seconds == 15) return u"fifteen to thirty seconds";
  if (seconds <= 45) return u"thirty to sixty seconds";
  if (seconds <= 105) return u"one to two minutes";
  return u"over two minutes";
}

void CViewReceiver::logSilence(uint32_t now) const {
  const uint32_t elapsed = now >= startTime_ ? now - startTime_ : startTime_ - now;
  if (const char16_t* text = silenceText(elapsed))
    ztLog(ZTLogLevel::eError, nullptr, kLogCategory, u"Reliability metrics: Viewer rec'd no tiles for %s", text);
}

void CViewReceiver::logStatsDb() {
  // The atomic exchange lets exactly one caller through, so the row holds the figures of the first
  // receiver to get here, not a sum over all receivers.
  if (statsLogged.exchange(true)) return;
  // Slot 0 is the number of measurements and slots 1 to 10 are the bins in the order of bounds.
  int32_t values[11] = {measurements_};
  const int32_t bounds[] = {50, 100, 150, 200, 300, 500, 1000, 2000, 5000, kIntMaxBin};
  for (int i = 0; i < 10; ++i) {
    auto it = histogram_.find(bounds[i]);
    // A bin may be absent: initialize does not create the kIntMaxBin entry, which appears with the
    // first time above 5000 ms.
    values[i + 1] = it == histogram_.end() ? 0 : it->second;
  }
  channels::logIfError(ZTLogLevel::eError, logStatDb(1, 113, values, 11), ZT_HERE);
  ztLog(ZTLogLevel::eStatistics, nullptr, kLogCategory,
        u"CViewReceiver::_logStatsDb [113] rtrip measurements=%d Bins[50=%d 100=%d 150=%d 200=%d 300=%d 500=%d "
        u"1000=%d 2000=%d 5000=%d INT_MAX=%d]",
        values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7], values[8], values[9],
        values[10]);
}
