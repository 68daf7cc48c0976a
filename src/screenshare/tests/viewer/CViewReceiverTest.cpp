#include "screenshare/viewer/CViewReceiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "capture/screen/ZTDisplayInfo.h"
#include "codecs/mpc/ZTImageCodecMPC.h"
#include "runtime/core/ZTByteBuffer.h"
#include "screenshare/host/ScreenSharingPackets.h"
#include "screenshare/tests/channels/FakeChannelSession.h"
#include "screenshare/tests/viewer/ViewerTestSupport.h"
#include "screenshare/viewer/CViewDecompressor.h"

using viewertest::RecordingCanvas;
using Bytes = std::vector<uint8_t>;

namespace {

ZTMemBlockPtr block(const Bytes& bytes) { return std::make_shared<ZTMemBlock>(bytes.data(), uint32_t(bytes.size())); }

ZTMemBlockPtr hostPacket(const ZTResult& r, const std::shared_ptr<ZTByteBuffer>& packet) {
  EXPECT_FALSE(r.isError());
  return packet ? std::static_pointer_cast<ZTMemBlock>(packet) : block({});
}

// Packet 200 as the host writes it, 32 bits per pixel in mode 1.
ZTMemBlockPtr displayInfo(int32_t w, int32_t h, std::vector<ZTRect> monitors = {}, uint32_t tileW = 96,
                          uint32_t tileH = 64, int32_t mode = 1) {
  ZTDisplayInfo d;
  d.rect = {0, 0, w, h};
  d.bitsPerPixel = 32;
  d.monitors = std::move(monitors);
  d.colorInfo = std::make_shared<ZTColorInfo>(32, 0xFF0000, 0xFF00, 0xFF, 0);
  std::shared_ptr<ZTByteBuffer> packet;
  return hostPacket(screenpackets::writeDisplayInfo(d, mode, tileW, tileH, packet), packet);
}

ZTMemBlockPtr tile(uint32_t column, uint32_t row, int32_t w, int32_t h, uint32_t colour = 0x00336699) {
  std::shared_ptr<ZTByteBuffer> packet;
  return hostPacket(screenpackets::writeTile(column, row, viewertest::mpcTile(viewertest::solidTile(w, h, colour)), packet),
                    packet);
}

ZTMemBlockPtr settings(uint32_t quality) {
  std::shared_ptr<ZTByteBuffer> packet;
  return hostPacket(screenpackets::writeCompressionSettings(quality, true, false, packet), packet);
}

ZTMemBlockPtr cursorAt(int32_t x, int32_t y, uint8_t flags) {
  std::shared_ptr<ZTByteBuffer> packet;
  return hostPacket(screenpackets::writeCursorPosition(x, y, flags, packet), packet);
}

ZTMemBlockPtr echoes(const std::map<int32_t, int64_t>& stamps) {
  std::shared_ptr<ZTByteBuffer> packet;
  return hostPacket(screenpackets::writeRoundTripEcho(stamps, packet), packet);
}

// A 640 x 480 display of 32 bits, tiles 96 x 64, no rectangles, written by hand so that single
// fields can be spoilt.
Bytes handDisplayInfo() {
  return {200, 0, 0, 2, 0x80, 0, 0, 1, 0xE0, 0,        // type, width 640, height 480, no rectangles
          0, 0, 0, 1, 0, 0, 0, 96, 0, 0, 0, 64, 32,    // mode 1, tile 96 x 64, 32 bits
          0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF};
}

void putU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

struct Listener : IViewReceiverListener {
  void handleViewReceiverEvent(const CViewReceiverEvent& e) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
    changed.notify_all();
  }
  int count(int32_t kind) {
    std::lock_guard<std::mutex> lock(mutex);
    return int(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; }));
  }
  bool waitFor(int32_t kind) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind; });
    });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CViewReceiverEvent> events;
};

// The viewer's session: packets are fetched from the fake net, interactions are kept.
class ViewerSession : public channeltest::FakeSession {
 public:
  ViewerSession(channeltest::FakeNet& net, int32_t id) : FakeSession(net, id) {}
  ZTResult getPackets(int32_t author, const std::vector<int32_t>& ids, std::vector<ZTMemBlockPtr>& data) override {
    data.clear();
    for (int32_t id : ids) {
      ZTMemBlockPtr packet;
      ZTResult r = getPacket(author, id, packet);
      if (r.isError()) return r;
      data.push_back(packet);
    }
    return ZTError::eNoError;
  }
  ZTResult notifyValidInteraction(const ZTString& interaction) override {
    std::lock_guard<std::mutex> lock(mutex);
    interactions.push_back(interaction);
    return ZTError::eNoError;
  }
  std::mutex mutex;
  std::vector<ZTString> interactions;
};

class ViewReceiverTest : public ::testing::Test {
 protected:
  ViewReceiverTest() { receiver.addListener(&listener); }
  ZTResult epoch(std::vector<ZTMemBlockPtr> packets) { return receiver.handlePackets(packets); }

  // First, so that it outlives the sessions the receiver keeps.
  channeltest::FakeNet net;
  ZTMutex lock{u"CViewPlugin"};
  RecordingCanvas canvas;
  CViewDecompressor decompressor{&lock, &canvas};
  CViewReceiver receiver{&decompressor, 15};
  Listener listener;
};

TEST_F(ViewReceiverTest, HostDisplayInfoDescribesTheDisplayResizesTheCanvasAndTellsTheListeners) {
  const std::vector<ZTRect> monitors = {{0, 0, 512, 700}, {512, -20, 1000, 680}};
  ASSERT_FALSE(epoch({displayInfo(1000, 700, monitors)}).isError());
  const auto& d = receiver.display();
  EXPECT_EQ(d.width, 1000u);
  EXPECT_EQ(d.height, 700u);
  EXPECT_EQ(d.columns, 1000u / 96);
  EXPECT_EQ(d.rows, 700u / 64);
  EXPECT_EQ(d.rects, monitors);
  ASSERT_EQ(canvas.settings.size(), 1u);
  EXPECT_EQ(canvas.image->getSize(), (ZTSize{1000, 700}));
  EXPECT_EQ(canvas.settings[0].bitsPerPixel, 32);
  ASSERT_NE(canvas.settings[0].colorInfo, nullptr);
  EXPECT_EQ(canvas.settings[0].colorInfo->redMask, 0xFF0000u);
  EXPECT_EQ(canvas.settings[0].colorInfo->combinedMask, 0xFFFFFFu);
  EXPECT_EQ(decompressor.compressionMode(), 1);
  ASSERT_EQ(listener.events.size(), 1u);
  const auto& e = listener.events[0];
  EXPECT_EQ(e.kind, CViewReceiverEvent::eDisplayInfo);
  EXPECT_EQ((std::vector<int32_t>{e.bitsPerPixel, e.width, e.height}), (std::vector<int32_t>{32, 1000, 700}));
  EXPECT_EQ(e.displayRects, monitors);
}

TEST_F(ViewReceiverTest, NoRectanglesGiveTheWholeScreenAndAPaletteIsCopiedAsItStands) {
  Bytes p = {200, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 4};  // 4 x 2, 4 bits
  for (int i = 0; i < 16; ++i) p.insert(p.end(), {uint8_t(i), 0x22, 0x11, 0});
  ASSERT_FALSE(epoch({block(p)}).isError());
  EXPECT_EQ(receiver.display().rects, (std::vector<ZTRect>{{0, 0, 4, 2}}));
  const auto& colours = *canvas.settings.at(0).colorInfo;
  uint32_t expected = 0;
  std::memcpy(&expected, &p[23 + 4 * 5], 4);
  EXPECT_EQ(colours.colorTable[5], expected);
  EXPECT_EQ(colours.colorTable[16], 0u);
  EXPECT_EQ(colours.blueMask, 0xFFu);
  p.resize(p.size() - 1);
  EXPECT_EQ(epoch({block(p)}).getCode(), ZTError::eEnd) << "a palette cut short";
}

// Each spoilt packet is refused, and the display, canvas and listeners keep what the last good
// packet gave them.
TEST_F(ViewReceiverTest, HostileDisplayInfoIsRefusedAndTheDisplayInUseStays) {
  ASSERT_FALSE(epoch({block(handDisplayInfo())}).isError());
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {{"tile width 0", 14, 0},          {"tile height 0", 18, 0},       {"width 0", 1, 0},
               {"width over 24576", 1, 24577},   {"height over 16384", 5, 16385}, {"height 0", 5, 0},
               {"width 2^32 - 1", 1, 0xFFFFFFFF}, {"tile wider than the display", 14, 641}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes p = handDisplayInfo();
    putU32(p, c.at, c.value);
    EXPECT_EQ(epoch({block(p)}).getCode(), ZTError::eUnexpected);
  }
  Bytes badDepth = handDisplayInfo();
  badDepth[22] = 15;
  EXPECT_EQ(epoch({block(badDepth)}).getCode(), ZTError::eUnexpected);
  const Bytes good = handDisplayInfo();
  for (size_t n = 1; n < good.size(); ++n)
    EXPECT_EQ(epoch({block(Bytes(good.begin(), good.begin() + n))}).getCode(), ZTError::eEnd) << n;
  EXPECT_EQ(receiver.display().width, 640u);
  EXPECT_EQ(receiver.display().tileWidth, 96u);
  EXPECT_EQ(canvas.settings.size(), 1u);
  EXPECT_EQ(listener.events.size(), 1u);
}

TEST(ViewReceiverLimits, TheLargestDisplayIsTaken) {
  CViewReceiver receiver(nullptr, 15);
  Bytes p = handDisplayInfo();
  putU32(p, 1, CViewReceiver::kMaxWidth);
  putU32(p, 5, CViewReceiver::kMaxHeight);
  ASSERT_FALSE(receiver.handlePackets({block(p)}).isError());
  EXPECT_EQ(receiver.display().width, 24576u);
  EXPECT_EQ(receiver.display().columns, 256u);
}

TEST_F(ViewReceiverTest, TheLastPartialColumnAndRowCarryTheRemainder) {
  ASSERT_FALSE(epoch({displayInfo(1000, 100, {}, 64, 64)}).isError());
  ASSERT_EQ(receiver.display().columns, 15u);
  ASSERT_FALSE(epoch({tile(15, 1, 40, 36)}).isError());
  EXPECT_EQ(receiver.tileRect(), (ZTRect{960, 64, 1000, 100}));
  ASSERT_FALSE(epoch({tile(14, 0, 64, 64)}).isError());
  EXPECT_EQ(receiver.tileRect(), (ZTRect{896, 0, 960, 64}));
  EXPECT_EQ(canvas.updates, (std::vector<ZTRect>{{960, 64, 1000, 100}, {896, 0, 960, 64}}));
}

TEST_F(ViewReceiverTest, TilesOffTheGridAreRefusedBeforeTheyAreBound) {
  ASSERT_FALSE(epoch({displayInfo(960, 100, {}, 64, 64)}).isError());
  for (auto [column, row] : {std::pair{15u, 0u}, {16u, 0u}, {255u, 255u}, {0u, 2u}}) {
    EXPECT_EQ(epoch({tile(column, row, 64, 64)}).getCode(), ZTError::eUnexpected) << column << "," << row;
  }
  EXPECT_TRUE(canvas.updates.empty());
  EXPECT_EQ(listener.count(CViewReceiverEvent::eFirstScreen), 0);
}

TEST_F(ViewReceiverTest, TilesNeedDisplayInfoThatMayComeLaterInTheSameEpoch) {
  const ZTResult r = epoch({tile(0, 0, 96, 64)});
  EXPECT_EQ(r.getCode(), ZTError::eUnexpected);
  EXPECT_GE(ZTString(r.getMessage()).find(u"Must get display info before getting screen info"), 0);
  EXPECT_TRUE(canvas.updates.empty());
  ASSERT_FALSE(epoch({tile(0, 0, 96, 64), displayInfo(200, 64)}).isError());
  EXPECT_EQ(canvas.updates, (std::vector<ZTRect>{{0, 0, 96, 64}}));
}

TEST_F(ViewReceiverTest, TwoTilesGiveOneUpdateAndTheFirstScreenIsToldOnce) {
  ASSERT_FALSE(epoch({displayInfo(300, 64), tile(0, 0, 96, 64), tile(1, 0, 96, 64, 0x00FF0000)}).isError());
  EXPECT_EQ(canvas.updates, (std::vector<ZTRect>{{0, 0, 192, 64}}));
  EXPECT_EQ(receiver.tileCount(), 2);
  EXPECT_EQ(listener.count(CViewReceiverEvent::eFirstScreen), 1);
  ASSERT_FALSE(epoch({tile(2, 0, 96, 64)}).isError());
  EXPECT_EQ(listener.count(CViewReceiverEvent::eFirstScreen), 1);
}

TEST_F(ViewReceiverTest, AnUnknownTypeEndsTheEpochSilently) {
  ASSERT_FALSE(epoch({displayInfo(300, 64), tile(0, 0, 96, 64), block({199, 1, 2})}).isError());
  EXPECT_TRUE(canvas.updates.empty()) << "the epoch's tiles are not drawn";
  EXPECT_EQ(listener.count(CViewReceiverEvent::eFirstScreen), 0);
  ASSERT_FALSE(epoch({tile(0, 0, 96, 64)}).isError());
  EXPECT_EQ(listener.count(CViewReceiverEvent::eFirstScreen), 1);
}

// Settings before a display change in one epoch: the change must still be taken.
TEST_F(ViewReceiverTest, EveryDisplayInfoOfAnEpochIsHandled) {
  ASSERT_FALSE(epoch({displayInfo(320, 200)}).isError());
  ASSERT_FALSE(epoch({settings(40), displayInfo(640, 480)}).isError());
  EXPECT_EQ(receiver.display().width, 640u);
  EXPECT_EQ(canvas.image->getSize(), (ZTSize{640, 480}));
  EXPECT_EQ(listener.events.size(), 2u);
}

TEST_F(ViewReceiverTest, CursorPositionAndShapeGoDownTheLayers) {
  ASSERT_FALSE(epoch({cursorAt(-5, 300, 1)}).isError());
  ASSERT_FALSE(epoch({block({203, 0, 0, 0, 3, 7, 8, 9}), block({203, 0, 0, 0, 0})}).isError());
  ASSERT_EQ(canvas.cursors.size(), 3u);
  EXPECT_EQ((std::vector<int32_t>{canvas.cursors[0].x, canvas.cursors[0].y, canvas.cursors[0].flags}),
            (std::vector<int32_t>{-5, 300, 1}));
  EXPECT_EQ(canvas.cursors[0].shape, nullptr);
  ASSERT_NE(canvas.cursors[1].shape, nullptr);
  EXPECT_EQ(Bytes(canvas.cursors[1].shape->data(), canvas.cursors[1].shape->data() + 3), (Bytes{7, 8, 9}));
  EXPECT_EQ(canvas.cursors[1].x, -5) << "the shape keeps the last position";
  EXPECT_EQ(canvas.cursors[2].shape, nullptr);
  // A length past the packet's end is refused before anything is allocated for it.
  EXPECT_EQ(epoch({block({203, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3})}).getCode(), ZTError::eEnd);
  EXPECT_EQ(epoch({block({203, 0, 0, 0, 4, 1, 2, 3})}).getCode(), ZTError::eEnd);
  EXPECT_EQ(canvas.cursors.size(), 3u);
}

TEST_F(ViewReceiverTest, ShortPacketsEndTheEpochBeforeItsLaterPackets) {
  const Bytes shorts[] = {{}, {202, 0, 1, 0, 2}, {203, 0, 0}, {205, 0, 0, 0}, {206, 0, 0, 0, 50, 1}};
  ASSERT_FALSE(epoch({displayInfo(300, 64)}).isError());
  for (const Bytes& s : shorts) {
    SCOPED_TRACE(s.empty() ? -1 : s[0]);
    EXPECT_EQ(epoch({block(s), cursorAt(1, 2, 1)}).getCode(), ZTError::eEnd);
  }
  EXPECT_TRUE(canvas.cursors.empty());
  EXPECT_EQ(epoch({block({201, 0})}).getCode(), ZTError::eEnd);
  EXPECT_TRUE(canvas.updates.empty());
  EXPECT_FALSE(epoch({block({205, 0xFF, 0xFF, 0xFF, 0xFF})}).isError());
}

TEST_F(ViewReceiverTest, RoundTripEchoesFillTheHistogram) {
  auto session = std::make_shared<ViewerSession>(net, 7);
  receiver.setSessionForTest(session);
  net.setTime(100000);
  ASSERT_FALSE(epoch({echoes({{3, 99000}, {7, 99970}})}).isError());
  ASSERT_FALSE(epoch({echoes({{7, 99970}})}).isError()) << "a repeated stamp is counted once";
  ASSERT_FALSE(epoch({echoes({{7, 99750}})}).isError());
  ASSERT_FALSE(epoch({echoes({{7, 94000}})}).isError());
  ASSERT_FALSE(epoch({echoes({{7, 95000}})}).isError());
  EXPECT_EQ(receiver.measurements(), 4);
  const auto& bins = receiver.histogram();
  EXPECT_EQ(bins.at(50), 1);
  EXPECT_EQ(bins.at(300), 1);
  EXPECT_EQ(bins.at(5000), 1) << "exactly 5000 ms";
  EXPECT_EQ(bins.at(CViewReceiver::kIntMaxBin), 1);
  EXPECT_EQ(epoch({block({204, 0, 0, 0, 7, 0, 0})}).getCode(), ZTError::eEnd);
}

TEST(ViewReceiverSilence, NoTilesAreReportedBySpanOfFifteenSeconds) {
  const struct {
    uint32_t ms;
    const char16_t* text;
  } cases[] = {{10000, nullptr},
               {15000, u"fifteen to thirty seconds"},
               {40000, u"thirty to sixty seconds"},
               {59999, u"thirty to sixty seconds"},
               {60000, u"one to two minutes"},
               {119999, u"one to two minutes"},
               {120000, u"over two minutes"}};
  for (const auto& c : cases) {
    const char16_t* text = CViewReceiver::silenceText(c.ms);
    EXPECT_EQ(text ? ZTString(text) : ZTString(), c.text ? ZTString(c.text) : ZTString()) << c.ms;
  }
}

// Over the fake net: the host publishes an epoch on its channel 15, the receiver's dispatcher
// hands it over, and terminate gives the channel back.
TEST_F(ViewReceiverTest, InitializeSubscribesToThePresentersChannelAndTerminateGivesItBack) {
  channeltest::FakeSession host(net, 3);
  auto viewer = std::make_shared<ViewerSession>(net, 7);
  EXPECT_EQ(receiver.initialize(nullptr, 3).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(receiver.initialize(viewer, 3).isError());
  EXPECT_EQ(receiver.initialize(viewer, 3).getCode(), ZTError::ePreconditionFailed);
  std::shared_ptr<comm::mcapi::IMCastChannelRoot> root;
  ASSERT_FALSE(host.createMCastChannelRoot(15, 1, 0, false, {}, root).isError());
  comm::mcapi::IdSet added;
  for (const auto& packet : {displayInfo(200, 64), tile(0, 0, 96, 64), tile(1, 0, 96, 64)}) {
    int32_t id = 0;
    ASSERT_FALSE(host.createPacket(packet, id).isError());
    added.insert(id);
  }
  int32_t number = 0;
  ASSERT_FALSE(root->send(comm::mcapi::IdSet(), added, number).isError());
  ASSERT_TRUE(listener.waitFor(CViewReceiverEvent::eFirstScreen));
  ASSERT_FALSE(receiver.terminate().isError());
  EXPECT_EQ(canvas.updates, (std::vector<ZTRect>{{0, 0, 192, 64}}));
  EXPECT_EQ(viewer->interactions, (std::vector<ZTString>{u"ScreenSharing"}));
  EXPECT_EQ(viewer->destroyed, (std::vector<comm::types::ChannelUUId>{{3, 15}}));
  EXPECT_TRUE(receiver.firstScreenPending()) << "armed again for the next start";
  ASSERT_FALSE(receiver.initialize(viewer, 3).isError()) << "a terminated receiver starts again";
  ASSERT_FALSE(receiver.terminate().isError());
}
